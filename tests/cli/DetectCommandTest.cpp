#include "tests/cli/CliRunner.h"

#include "tests/support/NamedCases.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <set>

namespace {

using clitest::FrameRange;
using clitest::RunCli;
using testwav::Format;

// The segments of detect --json's output, checked for the shape of the whole object.
std::vector<FrameRange> JsonSegments(const std::string &out)
{
    const nlohmann::json result = nlohmann::json::parse(out);
    EXPECT_EQ(result.size(), 3u) << out;
    std::vector<FrameRange> segments;
    for (const nlohmann::json &segment : result.at("segments")) {
        EXPECT_EQ(segment.size(), 2u) << segment;
        segments.emplace_back(segment.at("start").get<std::int32_t>(),
                              segment.at("end").get<std::int32_t>());
    }
    return segments;
}

// At 1000 Hz the step is one frame and a window two frames: the window sums of these eight
// frames at positions 0..7 are 0, 500, 1000, 500, 0, 0, 0, 0.
const std::vector<std::int32_t> ShortSound{0, 0, 500, 500, 0, 0, 0, 0};

struct OptionCase
{
    const char *name;
    std::vector<std::string> options;
    std::vector<FrameRange> segments;
};

// Test names in listings show the case name, not the bytes of the case.
void PrintTo(const OptionCase &row, std::ostream *out)
{
    *out << row.name;
}

class DetectorOptions : public testing::TestWithParam<OptionCase>
{
};

// Each option must reach its own setting: every row changes one value from a base that finds
// {2, 5} and gives a result that only that setting can explain.
TEST_P(DetectorOptions, ReachTheirSetting)
{
    testwav::TempDir folder;
    const std::string path = folder.Write("take.wav", clitest::MonoWav(1000, ShortSound));
    std::vector<std::string> args{"detect", path, "--json"};
    args.insert(args.end(), GetParam().options.begin(), GetParam().options.end());

    const clitest::CliResult result = RunCli(args);

    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(JsonSegments(result.out), GetParam().segments);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DetectorOptions,
    testing::Values(
        OptionCase{
            "Base", {"--attack", "600", "--release", "100", "--release-speed", "2"}, {{2, 5}}},
        // The hold of 5 quiet windows outlasts the file: the end of the file closes the segment.
        OptionCase{
            "LongHold", {"--attack", "600", "--release", "100", "--release-speed", "5"}, {{2, 8}}},
        OptionCase{"AttackAboveLoudest",
                   {"--attack", "1001", "--release", "100", "--release-speed", "2"},
                   {}},
        OptionCase{
            "ShortHold", {"--attack", "600", "--release", "100", "--release-speed", "1"}, {{2, 4}}},
        // The window at 3 (sum 500) is now quiet before any loud one: the segment closes there.
        OptionCase{"ReleaseAboveHalf",
                   {"--attack", "600", "--release", "501", "--release-speed", "2"},
                   {{2, 3}}},
        OptionCase{"GateAboveLevel",
                   {"--gate", "501", "--attack", "600", "--release", "100", "--release-speed", "2"},
                   {}},
        OptionCase{"GateAtLevel",
                   {"--gate", "500", "--attack", "600", "--release", "100", "--release-speed", "2"},
                   {{2, 5}}},
        // Defaults: attack 32768 is never reached by these quiet frames.
        OptionCase{"Defaults", {}, {}}),
    testwav::CaseName);

// Three bursts at 8000 Hz (step 8, windows of 16 frames). With the default settings a burst
// [b, e) opens at the first window that holds 8 of its frames, b - 8, and closes at the first
// window wholly behind it, e.
const std::vector<FrameRange> Bursts{{800, 1600}, {2400, 3200}, {4000, 4800}};
const std::vector<FrameRange> BurstSegments{{792, 1600}, {2392, 3200}, {3992, 4800}};
constexpr std::int32_t BurstFrameCount = 5600;

struct FormatCase
{
    const char *name;
    Format format;
};

// Test names in listings show the case name, not the bytes of the case.
void PrintTo(const FormatCase &row, std::ostream *out)
{
    *out << row.name;
}

class DetectFormats : public testing::TestWithParam<FormatCase>
{
};

TEST_P(DetectFormats, JsonGivesRateFrameCountAndSegments)
{
    const Format format = GetParam().format;
    testwav::TempDir folder;
    const std::string path =
        folder.Write("take.wav", clitest::BurstWav(format, BurstFrameCount, Bursts));

    const clitest::CliResult result = RunCli({"detect", path, "--json"});

    ASSERT_EQ(result.exitCode, 0) << result.err;
    const nlohmann::json parsed = nlohmann::json::parse(result.out);
    EXPECT_EQ(parsed.at("sampleRate"), format.sampleRate);
    EXPECT_EQ(parsed.at("frameCount"), BurstFrameCount);
    EXPECT_EQ(JsonSegments(result.out), BurstSegments);
}

TEST_P(DetectFormats, TextTableListsFramesAndSeconds)
{
    const Format format = GetParam().format;
    testwav::TempDir folder;
    const std::string path =
        folder.Write("take.wav", clitest::BurstWav(format, BurstFrameCount, Bursts));

    const clitest::CliResult result = RunCli({"detect", path});

    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const std::vector<std::string> lines = clitest::Lines(result.out);
    ASSERT_EQ(lines.size(), 5u) << result.out;
    EXPECT_EQ(lines[0], "3 segments in 0.700000 s (5600 frames at 8000 Hz)");
    EXPECT_EQ(clitest::Fields(lines[1]),
              (std::vector<std::string>{"index", "start", "frame", "end", "frame", "start", "s",
                                        "end", "s", "duration", "s"}));
    const std::vector<std::vector<std::string>> rows{
        {"00", "792", "1600", "0.099000", "0.200000", "0.101000"},
        {"01", "2392", "3200", "0.299000", "0.400000", "0.101000"},
        {"02", "3992", "4800", "0.499000", "0.600000", "0.101000"},
    };
    for (std::size_t row = 0; row < rows.size(); ++row)
        EXPECT_EQ(clitest::Fields(lines[2 + row]), rows[row]) << "row " << row;
}

INSTANTIATE_TEST_SUITE_P(Table, DetectFormats,
                         testing::Values(FormatCase{"Mono16", {1, 1, 8000, 16}},
                                         FormatCase{"Stereo16", {1, 2, 8000, 16}},
                                         FormatCase{"Mono8", {1, 1, 8000, 8}},
                                         FormatCase{"Stereo24", {1, 2, 8000, 24}}),
                         testwav::CaseName);

// A recording stopped mid-phrase, and a tone with no silence at all: the sound that lasts to
// the end of the file is a segment ending at the frame count, in the JSON and in the labels.
TEST(DetectEndOfFile, SoundLastingToTheEndIsKept)
{
    struct Row
    {
        const char *name;
        std::vector<FrameRange> bursts;
        std::vector<FrameRange> segments;
        std::string labels;
    };
    const std::vector<Row> rows{
        {"StoppedMidPhrase",
         {{800, 1600}, {4000, 5000}},
         {{792, 1600}, {3992, 5000}},
         "0.099000\t0.200000\t00\n0.499000\t0.625000\t01\n"},
        {"ToneThroughout", {{0, 5000}}, {{0, 5000}}, "0.000000\t0.625000\t00\n"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        testwav::TempDir folder;
        const std::string path =
            folder.Write("take.wav", clitest::BurstWav({1, 1, 8000, 16}, 5000, row.bursts));
        const std::string labelPath = (folder.Path() / "labels.txt").string();

        const clitest::CliResult result =
            RunCli({"detect", path, "--json", "--labels", labelPath});

        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(JsonSegments(result.out), row.segments);
        EXPECT_EQ(clitest::ReadText(labelPath), row.labels);
    }
}

// Bursts at the same times in milliseconds, written at several rates and depths: the dB and ms
// options cut them alike, each segment starting within a step or two of its burst and ending
// the hold after it, while the same raw settings would not (they are sums over 2s frames).
TEST(DetectLevelOptions, SameCutAtEveryRateAndDepth)
{
    struct Burst
    {
        double startMs;
        double endMs;
    };
    const std::vector<Burst> bursts{{100, 250}, {400, 700}, {900, 1000}};
    constexpr double HoldMs = 50;
    std::set<std::size_t> rawCounts;
    for (const std::int32_t sampleRate : {8000, 16000, 44100, 48000}) {
        for (const std::uint16_t bitsPerSample : std::initializer_list<std::uint16_t>{8, 16, 24}) {
            SCOPED_TRACE(::testing::Message() << sampleRate << " Hz, " << bitsPerSample << " bits");
            std::vector<FrameRange> frames;
            for (const Burst &burst : bursts)
                frames.emplace_back(static_cast<std::int32_t>(burst.startMs * sampleRate / 1000),
                                    static_cast<std::int32_t>(burst.endMs * sampleRate / 1000));
            testwav::TempDir folder;
            const std::string path = folder.Write(
                "take.wav",
                clitest::BurstWav({1, 1, sampleRate, bitsPerSample}, sampleRate * 6 / 5, frames));

            const clitest::CliResult result =
                RunCli({"detect", path, "--json", "--gate-db", "-60", "--attack-db", "-30",
                        "--release-db", "-40", "--hold-ms", std::to_string(HoldMs)});

            ASSERT_EQ(result.exitCode, 0) << result.err;
            const std::vector<FrameRange> segments = JsonSegments(result.out);
            ASSERT_EQ(segments.size(), bursts.size()) << result.out;
            for (std::size_t index = 0; index < bursts.size(); ++index) {
                const double startMs = segments[index].first * 1000.0 / sampleRate;
                const double endMs = segments[index].second * 1000.0 / sampleRate;
                EXPECT_NEAR(startMs, bursts[index].startMs - 1, 1.1) << "segment " << index;
                EXPECT_NEAR(endMs, bursts[index].endMs + HoldMs, 2.1) << "segment " << index;
            }
            // A window of 16 loud frames at 8000 Hz sums to about 160000, one of 96 at 48000 Hz
            // to 960000.
            const clitest::CliResult raw =
                RunCli({"detect", path, "--json", "--attack", "200000", "--release", "1600"});
            ASSERT_EQ(raw.exitCode, 0) << raw.err;
            rawCounts.insert(JsonSegments(raw.out).size());
        }
    }
    EXPECT_GT(rawCounts.size(), 1u) << "raw sums should cut differently at different rates";
}

// Each twin is its raw option converted for the file: gate round(32768 * 10^(dB / 20)), window
// thresholds round(2s * 32768 * 10^(dB / 20)), the hold in steps of s frames.
TEST(DetectLevelOptions, TwinsEqualTheirRawValues)
{
    struct Row
    {
        const char *name;
        std::int32_t sampleRate;
        std::vector<std::string> twins;
        std::vector<std::string> raw;
    };
    const std::vector<Row> rows{
        // 8000 Hz, s = 8: 16 * 32768 * 0.01 = 5242.88; 16 * 32768 * 10^-2.5 = 1657.95;
        // 32768 * 10^-2.5 = 103.6.
        {"Rate8000",
         8000,
         {"--attack-db", "-40", "--release-db", "-50", "--gate-db", "-50", "--hold-ms", "20"},
         {"--attack", "5243", "--release", "1658", "--gate", "104", "--release-speed", "20"}},
        // 44100 Hz, s = 44 (0.9977 ms): 88 * 327.68 = 28835.84; 20 ms is 20.05 steps.
        {"Rate44100",
         44100,
         {"--attack-db", "-40", "--release-db", "-50", "--hold-ms", "20"},
         {"--attack", "28836", "--release", "9119", "--release-speed", "20"}},
        // 48000 Hz, s = 48: 96 * 32768 * 10^-0.05 = 2803633.03; 30 ms is 30 steps of 1 ms.
        {"NearFullScale", 48000, {"--attack-db", "-1", "--hold-ms", "30"},
         {"--attack", "2803633", "--release-speed", "30"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        testwav::TempDir folder;
        const std::int32_t rate = row.sampleRate;
        // Bursts of rising loudness, so that every threshold shows in the result.
        std::vector<std::int32_t> samples(static_cast<std::size_t>(rate / 10), 0);
        for (const std::int32_t amplitude : {50, 120, 400, 1200, 3000, 9000, 32767}) {
            for (std::int32_t frame = 0; frame < rate / 20; ++frame)
                samples.push_back(frame % 2 == 0 ? amplitude : -amplitude);
            samples.insert(samples.end(), static_cast<std::size_t>(rate / 40), amplitude / 30);
        }
        const std::string path = folder.Write("take.wav", clitest::MonoWav(rate, samples));
        std::vector<std::string> twinArgs{"detect", path, "--json"};
        twinArgs.insert(twinArgs.end(), row.twins.begin(), row.twins.end());
        std::vector<std::string> rawArgs{"detect", path, "--json"};
        rawArgs.insert(rawArgs.end(), row.raw.begin(), row.raw.end());

        const clitest::CliResult twins = RunCli(twinArgs);
        const clitest::CliResult raw = RunCli(rawArgs);

        ASSERT_EQ(twins.exitCode, 0) << twins.err;
        ASSERT_EQ(raw.exitCode, 0) << raw.err;
        EXPECT_EQ(twins.out, raw.out);
        EXPECT_FALSE(JsonSegments(raw.out).empty());
    }
}

// Settings beyond the window's slider ranges are taken as they are.
TEST(DetectLevelOptions, RawValuesAboveTheSliderRangesAreTaken)
{
    testwav::TempDir folder;
    const std::string path = folder.Write("take.wav", clitest::MonoWav(1000, ShortSound));
    const std::vector<std::pair<std::vector<std::string>, std::vector<FrameRange>>> rows{
        {{"--gate", "9000", "--attack", "0", "--release", "1"},
         {{0, 1}, {2, 3}, {4, 5}, {6, 7}}},
        {{"--attack", "600", "--release", "100", "--release-speed", "5000"}, {{2, 8}}},
        {{"--attack", "70000"}, {}},
        {{"--attack", "600", "--release", "2001"}, {{2, 3}}},
    };
    for (const auto &[options, segments] : rows) {
        std::vector<std::string> args{"detect", path, "--json"};
        args.insert(args.end(), options.begin(), options.end());
        const clitest::CliResult result = RunCli(args);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(JsonSegments(result.out), segments) << options.front() << " " << options[1];
    }
}

struct CutCase
{
    const char *name;
    std::vector<std::string> options;
    std::vector<FrameRange> segments;
};

void PrintTo(const CutCase &row, std::ostream *out)
{
    *out << row.name;
}

class DetectCutOptions : public testing::TestWithParam<CutCase>
{
};

// The three bursts at 8000 Hz: segments 101 ms long (808 frames) with pauses of 99 ms (792).
// The JSON and the label file both show the shaped segments.
TEST_P(DetectCutOptions, JsonAndLabelsShowTheShapedSegments)
{
    testwav::TempDir folder;
    const std::string path =
        folder.Write("take.wav", clitest::BurstWav({1, 1, 8000, 16}, BurstFrameCount, Bursts));
    const std::string labelPath = (folder.Path() / "labels.txt").string();
    std::vector<std::string> args{"detect", path, "--json", "--labels", labelPath};
    args.insert(args.end(), GetParam().options.begin(), GetParam().options.end());

    const clitest::CliResult result = RunCli(args);

    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(JsonSegments(result.out), GetParam().segments);
    std::string labels;
    for (std::size_t index = 0; index < GetParam().segments.size(); ++index) {
        char line[80];
        std::snprintf(line, sizeof line, "%.6f\t%.6f\t%02zu\n",
                      GetParam().segments[index].first / 8000.0,
                      GetParam().segments[index].second / 8000.0, index);
        labels += line;
    }
    EXPECT_EQ(clitest::ReadText(labelPath), labels);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DetectCutOptions,
    testing::Values(
        CutCase{"NoneGiven", {}, BurstSegments},
        CutCase{"AllZero",
                {"--pad-before", "0", "--pad-after", "0", "--min-pause", "0", "--min-length", "0"},
                BurstSegments},
        CutCase{"PauseEqualToMinPauseStays", {"--min-pause", "99"}, BurstSegments},
        CutCase{"PauseBelowMinPauseMerges", {"--min-pause", "99.125"}, {{792, 4800}}},
        CutCase{"LengthEqualToMinLengthStays", {"--min-length", "101"}, BurstSegments},
        CutCase{"LengthBelowMinLengthDropped", {"--min-length", "101.125"}, {}},
        // 200 ms is 1600 frames: clipped at 0 and at 5600; neighbours meet mid-pause.
        CutCase{"PaddingClippedAndMeetingMidPause",
                {"--pad-before", "200", "--pad-after", "200"},
                {{0, 1996}, {1996, 3596}, {3596, 5600}}},
        CutCase{"PaddingWithinThePauses",
                {"--pad-before", "10", "--pad-after", "20"},
                {{712, 1760}, {2312, 3360}, {3912, 4960}}},
        // Merged first (one segment of 501 ms), so it is long enough; then padded.
        CutCase{"MergeThenDropThenPad",
                {"--min-pause", "100", "--min-length", "150", "--pad-before", "10"},
                {{712, 4800}}}),
    testwav::CaseName);

TEST(DetectText, NoSegmentsPrintsOnlyTheCount)
{
    testwav::TempDir folder;
    const std::string path = folder.Write("take.wav", clitest::BurstWav({1, 1, 8000, 16}, 800, {}));

    const clitest::CliResult result = RunCli({"detect", path});

    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "0 segments in 0.100000 s (800 frames at 8000 Hz)\n");
}

struct LabelCase
{
    const char *name;
    std::vector<std::uint8_t> input;
    std::vector<std::string> options;
    std::string labels;
};

// Test names in listings show the case name, not the bytes of the case.
void PrintTo(const LabelCase &row, std::ostream *out)
{
    *out << row.name;
}

// Silence at 1000 Hz with attack 0 and release 1: every window opens a segment or closes the
// open one, so 250 frames give the 125 one-frame segments {2i, 2i + 1}.
std::string AlternatingLabels()
{
    std::string labels;
    for (int segment = 0; segment < 125; ++segment) {
        char line[64];
        std::snprintf(line, sizeof line, "0.%03d000\t0.%03d000\t%02d\n", 2 * segment,
                      2 * segment + 1, segment);
        labels += line;
    }
    return labels;
}

class LabelFile : public testing::TestWithParam<LabelCase>
{
};

TEST_P(LabelFile, HoldsOneLinePerSegmentInSeconds)
{
    testwav::TempDir folder;
    const std::string path = folder.Write("take.wav", GetParam().input);
    const std::string labelPath = (folder.Path() / "labels.txt").string();
    std::vector<std::string> args{"detect", path, "--labels", labelPath};
    args.insert(args.end(), GetParam().options.begin(), GetParam().options.end());

    const clitest::CliResult result = RunCli(args);

    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(clitest::ReadText(labelPath), GetParam().labels);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LabelFile,
    testing::Values(
        LabelCase{"ThreeBursts",
                  clitest::BurstWav({1, 2, 8000, 16}, BurstFrameCount, Bursts),
                  {},
                  "0.099000\t0.200000\t00\n0.299000\t0.400000\t01\n0.499000\t0.600000\t02\n"},
        LabelCase{"NumbersPast99",
                  clitest::MonoWav(1000, std::vector<std::int32_t>(250, 0)),
                  {"--attack", "0", "--release", "1"},
                  AlternatingLabels()},
        LabelCase{"NoSegmentsEmptyFile", clitest::MonoWav(1000, ShortSound), {}, ""}),
    testwav::CaseName);

TEST(LabelFileRefused, ExitsOneNamingTheFile)
{
    struct Row
    {
        const char *name;
        std::int32_t sampleRate;
        std::string labelName;
        std::string message;
    };
    const std::vector<Row> rows{
        {"FolderMissing", 8000, "missing/labels.txt", "No such file or directory"},
        {"RateZero", 0, "labels.txt", "cannot write labels: the sample rate is 0"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        testwav::TempDir folder;
        const std::string path = folder.Write(
            "take.wav", clitest::BurstWav({1, 1, row.sampleRate, 16}, 800, {{100, 300}}));
        const std::string labelPath = (folder.Path() / row.labelName).string();

        const clitest::CliResult result = RunCli({"detect", path, "--labels", labelPath});

        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err, "tondrel-cli: " + labelPath + ": " + row.message + "\n");
        EXPECT_FALSE(std::filesystem::exists(labelPath));
    }
}

} // namespace
