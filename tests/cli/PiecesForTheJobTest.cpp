// Pieces that fit the job, through the built tondrel-cli: --tile and point labels give pieces
// whose sample bytes, read back by libsndfile and laid end to end, are the source's; --max-length
// cuts a long take; the options' usage errors.

#include "tests/cli/CliRunner.h"

#include "tests/support/NamedCases.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sndfile.h>

#include <algorithm>
#include <cstdlib>
#include <random>

namespace {

using clitest::FrameRange;
using clitest::RunCli;
using testwav::Format;

constexpr std::int32_t FrameCount = 5600;
const std::vector<FrameRange> Bursts{{800, 1600}, {2400, 3200}, {4000, 4800}};

// The sample bytes of a piece as libsndfile reads them (raw frames of the file's own format),
// so that the pieces are checked by a reader other than ours.
std::vector<std::uint8_t> SampleBytesOf(const std::string &path, const Format &format)
{
    SF_INFO info{};
    SNDFILE *file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr)
        return {};
    const std::size_t bytesPerFrame =
        static_cast<std::size_t>(format.channels) * (format.bitsPerSample / 8u);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(info.frames) * bytesPerFrame);
    const sf_count_t read = sf_read_raw(file, bytes.data(), static_cast<sf_count_t>(bytes.size()));
    sf_close(file);
    bytes.resize(static_cast<std::size_t>(std::max<sf_count_t>(read, 0)));
    return bytes;
}

// Bursts over a murmur of noise, with one silent millisecond-wide stretch in each pause, so
// that the quietest 10 ms of each pause is a place of its own.
std::vector<std::int32_t> NoisyBursts(const Format &format, bool murmurs)
{
    std::vector<std::int32_t> samples = clitest::BurstSamples(format, FrameCount, Bursts);
    std::mt19937 random(7);
    const auto channels = static_cast<std::size_t>(format.channels);
    const std::int32_t silence = format.bitsPerSample == 8 ? 128 : 0;
    const std::int32_t murmur = format.bitsPerSample == 24 ? 20000 : 80;
    for (std::size_t frame = 0; frame < static_cast<std::size_t>(FrameCount); ++frame) {
        const auto frameIndex = static_cast<std::int32_t>(frame);
        const bool inBurst =
            std::any_of(Bursts.begin(), Bursts.end(), [&](const FrameRange &burst) {
                return frameIndex >= burst.first && frameIndex < burst.second;
            });
        // 20 ms of silence from frame 2000 and from 3600: the cuts' places.
        const bool quiet =
            (frameIndex >= 2000 && frameIndex < 2160) || (frameIndex >= 3600 && frameIndex < 3760);
        if (inBurst || quiet || !murmurs)
            continue;
        for (std::size_t channel = 0; channel < channels; ++channel)
            samples[frame * channels + channel] =
                silence +
                static_cast<std::int32_t>(random() % static_cast<unsigned>(2 * murmur + 1)) -
                murmur;
    }
    return samples;
}

struct TileCase
{
    const char *name;
    Format format;
    bool murmurs; // noise in the pauses but for a silent 20 ms in each (8-bit: pauses silent)
    std::vector<FrameRange> cutPlaces; // where each cut must lie
};

// Silent pauses cut in their first 10 ms; murmuring ones in their silent 20 ms.
const std::vector<FrameRange> SilentPauseCuts{{1600, 1700}, {3200, 3300}};
const std::vector<FrameRange> QuietStretchCuts{{2000, 2160}, {3600, 3760}};

void PrintTo(const TileCase &row, std::ostream *out)
{
    *out << row.name;
}

class SplitTile : public testing::TestWithParam<TileCase>
{
};

// The pieces, laid end to end, are the source's sample bytes, and the cuts lie in the silent
// stretches of the two pauses.
TEST_P(SplitTile, PiecesLaidEndToEndAreTheSource)
{
    const Format format = GetParam().format;
    testwav::TempDir folder;
    const std::vector<std::uint8_t> sampleBytes =
        testwav::EncodeSamples(format, NoisyBursts(format, GetParam().murmurs));
    const std::string inputPath =
        folder.Write("take.wav", testwav::CanonicalWav(format, sampleBytes));

    const clitest::CliResult result = RunCli({"split", inputPath, "--tile"});

    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::vector<std::string> pieces = clitest::Lines(result.out);
    ASSERT_EQ(pieces.size(), 3u);
    std::vector<std::uint8_t> joined;
    std::vector<std::size_t> cutBytes;
    for (const std::string &piece : pieces) {
        const std::vector<std::uint8_t> bytes = SampleBytesOf(piece, format);
        ASSERT_FALSE(bytes.empty()) << piece;
        joined.insert(joined.end(), bytes.begin(), bytes.end());
        cutBytes.push_back(joined.size());
    }
    EXPECT_EQ(joined, sampleBytes);
    const std::size_t bytesPerFrame = sampleBytes.size() / FrameCount;
    for (std::size_t cut = 0; cut < 2; ++cut) {
        const auto frame = static_cast<std::int32_t>(cutBytes[cut] / bytesPerFrame);
        EXPECT_GE(frame, GetParam().cutPlaces[cut].first) << cut;
        EXPECT_LT(frame, GetParam().cutPlaces[cut].second) << cut;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SplitTile,
    testing::Values(TileCase{"Mono16", {1, 1, 8000, 16}, true, QuietStretchCuts},
                    TileCase{"Stereo16", {1, 2, 8000, 16}, true, QuietStretchCuts},
                    TileCase{"Mono8", {1, 1, 8000, 8}, false, SilentPauseCuts},
                    TileCase{"Stereo24", {1, 2, 8000, 24}, true, QuietStretchCuts},
                    TileCase{"Stereo16Silent", {1, 2, 8000, 16}, false, SilentPauseCuts}),
    testwav::CaseName);

// Point labels cut the recording from cut to cut: nothing lost, nothing twice.
TEST(SplitFromPointLabels, PiecesRunFromCutToCut)
{
    const Format format{1, 2, 8000, 16};
    testwav::TempDir folder;
    const std::vector<std::uint8_t> sampleBytes =
        testwav::EncodeSamples(format, NoisyBursts(format, true));
    const std::string inputPath =
        folder.Write("take.wav", testwav::CanonicalWav(format, sampleBytes));
    // Audacity writes a point label with its start twice.
    const std::string labels = "0.250000\t0.250000\tside A ends\n0.500000\t0.500000\n";
    const std::string labelPath =
        folder.Write("cuts.txt", std::vector<std::uint8_t>(labels.begin(), labels.end()));

    const clitest::CliResult result = RunCli({"split", inputPath, "--from-labels", labelPath});

    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::vector<std::string> pieces = clitest::Lines(result.out);
    ASSERT_EQ(pieces.size(), 3u);
    std::vector<std::size_t> frameCounts;
    std::vector<std::uint8_t> joined;
    for (const std::string &piece : pieces) {
        const std::vector<std::uint8_t> bytes = SampleBytesOf(piece, format);
        frameCounts.push_back(bytes.size() / 4);
        joined.insert(joined.end(), bytes.begin(), bytes.end());
    }
    EXPECT_EQ(frameCounts, (std::vector<std::size_t>{2000, 2000, 1600}));
    EXPECT_EQ(joined, sampleBytes);
}

// One long take (a burst of 2 s with two short pauses, the first the longer) cut to fit; a
// piece no cut may shorten is named on standard error.
struct MaxLengthCase
{
    const char *name;
    std::vector<std::string> options;
    std::vector<FrameRange> expected;
    std::string note = {}; // standard error after "tondrel-cli: <input>: "; "" for none
};

void PrintTo(const MaxLengthCase &row, std::ostream *out)
{
    *out << row.name;
}

class DetectMaxLength : public testing::TestWithParam<MaxLengthCase>
{
};

TEST_P(DetectMaxLength, LongTakeIsCutAtItsPauses)
{
    testwav::TempDir folder;
    // 8000 Hz: the take 0.1-2.1 s, quiet at 0.8-0.83 s and 1.5-1.52 s (the detector's default
    // hold of 0 would split there, so --min-pause joins the take first).
    const std::string inputPath =
        folder.Write("take.wav", clitest::BurstWav({1, 1, 8000, 16}, 18000,
                                                   {{800, 6400}, {6640, 12000}, {12160, 16800}}));
    std::vector<std::string> args{"detect", inputPath, "--json", "--min-pause", "100"};
    args.insert(args.end(), GetParam().options.begin(), GetParam().options.end());

    const clitest::CliResult result = RunCli(args);

    ASSERT_EQ(result.exitCode, 0) << result.err;
    std::vector<FrameRange> segments;
    const nlohmann::json report = nlohmann::json::parse(result.out);
    for (const auto &segment : report["segments"])
        segments.emplace_back(segment["start"].get<std::int32_t>(),
                              segment["end"].get<std::int32_t>());
    EXPECT_EQ(segments, GetParam().expected);
    const std::string note = GetParam().note;
    EXPECT_EQ(result.err, note.empty() ? "" : "tondrel-cli: " + inputPath + ": " + note + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Table, DetectMaxLength,
    testing::Values(
        MaxLengthCase{"NoLimit", {}, {{792, 16800}}},
        // 2 s over 1.5 s: cut in the longer pause; both parts fit.
        MaxLengthCase{"CutAtTheLongerPause", {"--max-length", "1.5"}, {{792, 6520}, {6520, 16800}}},
        MaxLengthCase{
            "CutAgain", {"--max-length", "0.9"}, {{792, 6520}, {6520, 12080}, {12080, 16800}}},
        // 0.4 s of padding leaves 1.1 s for the sound: cut twice, then padded
        // up to the file's ends (the pieces touch at the cuts).
        MaxLengthCase{"PaddingCountsInTheLimit",
                      {"--max-length", "1.5", "--pad-before", "200", "--pad-after", "200"},
                      {{0, 6520}, {6520, 12080}, {12080, 18000}}},
        // Both parts of 1.1 s or more would need 2.2 s: the take stays whole and is named.
        MaxLengthCase{"StaysWholeAndIsNamed",
                      {"--max-length", "1.5", "--min-length", "1100"},
                      {{792, 16800}},
                      "1 piece stays longer than --max-length 1.500 s: 00 (0.099 s to 2.100 s); "
                      "no cut in it leaves both parts 1.100 s or longer"}),
    testwav::CaseName);

// split names a piece past the limit by the number in its file name: two takes of 2 s, the
// second too short for two pieces of 1.1 s, the first cut at its pause in the middle.
TEST(SplitMaxLength, PiecePastTheLimitIsNamedAsItsFile)
{
    testwav::TempDir folder;
    const std::string inputPath =
        folder.Write("take.wav", clitest::BurstWav({1, 1, 8000, 16}, 48000,
                                                   {{800, 9600}, {10400, 19200}, {28000, 44000}}));

    const clitest::CliResult result =
        RunCli({"split", inputPath, "--max-length", "1.5", "--min-length", "1100", "--min-pause",
                "200", "--start-number", "1", "--digits", "3"});

    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(clitest::Lines(result.out).size(), 3u) << result.out;
    EXPECT_EQ(result.err, "tondrel-cli: " + inputPath +
                              ": 1 piece stays longer than --max-length 1.500 s: 003 (3.499 s to "
                              "5.500 s); no cut in it leaves both parts 1.100 s or longer\n");
}

// --speech on a phrase, a disturbance and a phrase (spoken by espeak-ng, made and joined by
// sox, with 0.7 s of silence around each): without the gate the disturbance is a segment of its
// own; with it, only the two phrases remain.
struct SpeechCase
{
    const char *name;
    std::string synth; // sox's synth effect for one disturbance
};

void PrintTo(const SpeechCase &row, std::ostream *out)
{
    *out << row.name;
}

class DetectSpeech : public testing::TestWithParam<SpeechCase>
{
};

std::vector<FrameRange> SegmentsOf(const std::string &json)
{
    std::vector<FrameRange> segments;
    const nlohmann::json report = nlohmann::json::parse(json);
    for (const auto &segment : report["segments"])
        segments.emplace_back(segment["start"].get<std::int32_t>(),
                              segment["end"].get<std::int32_t>());
    return segments;
}

TEST_P(DetectSpeech, DropsTheDisturbanceAndKeepsThePhrases)
{
    testwav::TempDir folder;
    const auto path = [&](const char *name) { return (folder.Path() / name).string(); };
    const auto shell = [](const std::string &command) {
        return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
    };
    ASSERT_TRUE(shell("espeak-ng -v en -s 160 -w '" + path("one.wav") +
                      "' 'Turn left at the second light.'"));
    ASSERT_TRUE(shell("espeak-ng -v en -s 160 -w '" + path("two.wav") +
                      "' 'The museum opens at nine tomorrow.'"));
    ASSERT_TRUE(
        shell("sox -n -r 22050 -c 1 -b 16 '" + path("noise.wav") + "' " + GetParam().synth));
    ASSERT_TRUE(shell("sox -n -r 22050 -c 1 -b 16 '" + path("gap.wav") + "' trim 0 0.7"));
    const std::string gap = " '" + path("gap.wav") + "' ";
    ASSERT_TRUE(shell("sox" + gap + "'" + path("one.wav") + "'" + gap + "'" + path("noise.wav") +
                      "'" + gap + "'" + path("two.wav") + "'" + gap + "'" + path("take.wav") +
                      "'"));
    // Windows of about 2 ms, a hold of about 300 ms.
    const std::vector<std::string> detect{"detect", path("take.wav"), "--json", "--release-speed",
                                          "300"};
    std::vector<std::string> gated = detect;
    gated.push_back("--speech");

    const clitest::CliResult plain = RunCli(detect);
    const clitest::CliResult spoken = RunCli(gated);

    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    ASSERT_EQ(spoken.exitCode, 0) << spoken.err;
    const std::vector<FrameRange> all = SegmentsOf(plain.out);
    const std::vector<FrameRange> kept = SegmentsOf(spoken.out);
    ASSERT_EQ(all.size(), 3u) << plain.out;
    EXPECT_EQ(kept, (std::vector<FrameRange>{all[0], all[2]}));
}

INSTANTIATE_TEST_SUITE_P(Table, DetectSpeech,
                         testing::Values(SpeechCase{"Hum",
                                                    "synth 1.2 sine 50 sine 150 remix 1-2 vol 0.4"},
                                         SpeechCase{"Fan", "synth 1.5 brownnoise vol 0.8"},
                                         SpeechCase{"Tone", "synth 1 sine 440 vol 0.3"},
                                         // Short bursts faded in and out, as a syllable rises
                                         // and falls.
                                         SpeechCase{"HumBurst", "synth 0.4 sine 50 sine 150 "
                                                                "sine 250 remix 1-3 fade 0.08 "
                                                                "0.4 0.08 vol 0.6"},
                                         SpeechCase{"BuzzBurst", "synth 0.5 sawtooth 60 fade "
                                                                 "0.08 0.5 0.08 vol 0.4"},
                                         SpeechCase{"FanSwell", "synth 0.6 pinknoise tremolo 5 "
                                                                "60 fade 0.1 0.6 0.1 vol 0.6"}),
                         testwav::CaseName);

struct UsageCase
{
    const char *name;
    std::vector<std::string> options;
    std::string message; // part of standard error
};

void PrintTo(const UsageCase &row, std::ostream *out)
{
    *out << row.name;
}

class JobOptionErrors : public testing::TestWithParam<UsageCase>
{
};

TEST_P(JobOptionErrors, AreUsageErrors)
{
    testwav::TempDir folder;
    const std::string inputPath =
        folder.Write("take.wav", clitest::BurstWav({1, 1, 8000, 16}, FrameCount, Bursts));
    std::vector<std::string> args{"split", inputPath};
    args.insert(args.end(), GetParam().options.begin(), GetParam().options.end());

    const clitest::CliResult result = RunCli(args);

    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.err.find(GetParam().message), std::string::npos) << result.err;
    EXPECT_EQ(testwav::FolderEntries(folder.Path()), std::vector<std::string>{"take.wav"});
}

INSTANTIATE_TEST_SUITE_P(
    Table, JobOptionErrors,
    testing::Values(UsageCase{"MaxLengthZero", {"--max-length", "0"}, "above 0 seconds"},
                    UsageCase{"MaxLengthNegative", {"--max-length", "-3"}, "above 0 seconds"},
                    UsageCase{"MaxLengthInfinite", {"--max-length", "inf"}, "above 0 seconds"},
                    UsageCase{"TileWithPadding", {"--tile", "--pad-before", "10"}, "excludes"},
                    UsageCase{"TileWithPaddingAfter", {"--pad-after", "10", "--tile"}, "excludes"}),
    testwav::CaseName);

} // namespace
