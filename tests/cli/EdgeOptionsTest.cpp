// The detector's rules on the command line: --auto and --refine-edges end pieces where the sound
// ends, --band speech leaves hum out, and a pass stopped by a full table says so.

#include "tests/cli/CliRunner.h"

#include "tests/support/NamedCases.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <numbers>

namespace {

using clitest::FrameRange;
using clitest::RunCli;
using testwav::PrintTo;

std::vector<FrameRange> JsonSegments(const std::string &out)
{
    const nlohmann::json result = nlohmann::json::parse(out);
    std::vector<FrameRange> segments;
    for (const nlohmann::json &segment : result.at("segments"))
        segments.emplace_back(segment.at("start").get<std::int32_t>(),
                              segment.at("end").get<std::int32_t>());
    return segments;
}

constexpr std::int32_t Rate = 16000;
// Three 1 s tones (the frames alternate +-10000) with 1 s between them, in 7 s.
const std::vector<FrameRange> Tones{{16000, 32000}, {48000, 64000}, {80000, 96000}};

struct EdgeCase
{
    const char *name;
    std::vector<std::string> options;
    double startEarlyMs; // how far before a tone's start its segment may start
    double startLateMs;  // ... and after it
    double endFromMs;    // a segment's end lies this much after its tone's end or more
    double endToMs;      // ... and at most this much
};

class EdgeOptions : public testing::TestWithParam<EdgeCase>
{
};

// The seed's pass keeps the hold as a tail (a 1 s tone ends 299 ms late with --hold-ms 300);
// with the edges refined the hold decides only where to split, and --pad-after means what it
// says. A refined end lies at most 90 ms after the tone's: the 10 ms level window, the 60 ms
// guard and the speech band filter's ringing.
TEST_P(EdgeOptions, EndsWhereTheSoundEnds)
{
    const EdgeCase &row = GetParam();
    testwav::TempDir folder;
    const std::string path =
        folder.Write("take.wav", clitest::BurstWav({1, 1, Rate, 16}, 7 * Rate, Tones));
    std::vector<std::string> args{"detect", path, "--json"};
    args.insert(args.end(), row.options.begin(), row.options.end());

    const clitest::CliResult result = RunCli(args);

    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::vector<FrameRange> segments = JsonSegments(result.out);
    ASSERT_EQ(segments.size(), Tones.size()) << result.out;
    const double framesPerMs = Rate / 1000.0;
    for (std::size_t index = 0; index < segments.size(); ++index) {
        const double startMs = (segments[index].first - Tones[index].first) / framesPerMs;
        const double endMs = (segments[index].second - Tones[index].second) / framesPerMs;
        EXPECT_GE(startMs, -row.startEarlyMs) << index;
        EXPECT_LE(startMs, row.startLateMs) << index;
        EXPECT_GE(endMs, row.endFromMs) << index;
        EXPECT_LE(endMs, row.endToMs) << index;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, EdgeOptions,
    testing::Values(
        EdgeCase{"SeedKeepsTheHold",
                 {"--attack-db", "-40", "--release-db", "-40", "--hold-ms", "300"},
                 1,
                 0,
                 298,
                 300},
        EdgeCase{
            "RefineEdges",
            {"--attack-db", "-40", "--release-db", "-40", "--hold-ms", "300", "--refine-edges"},
            20,
            0,
            0,
            90},
        EdgeCase{"Auto", {"--auto", "--hold-ms", "300"}, 20, 0, 0, 90},
        EdgeCase{"AutoFullBand", {"--auto", "--hold-ms", "300", "--band", "full"}, 20, 0, 0, 90},
        EdgeCase{
            "AutoPadAfter", {"--auto", "--hold-ms", "400", "--pad-after", "250"}, 20, 0, 250, 340}),
    testwav::CaseName);

// 50 Hz hum far above the threshold with 1 kHz tones on it: over every frequency the hum holds
// one segment open from start to end; in the speech band only the tones count.
TEST(BandOption, SpeechLeavesHumOut)
{
    std::vector<std::int32_t> samples(static_cast<std::size_t>(7 * Rate));
    for (std::size_t frame = 0; frame < samples.size(); ++frame) {
        const double seconds = static_cast<double>(frame) / Rate;
        double value = 8000.0 * std::sin(2.0 * std::numbers::pi * 50.0 * seconds);
        for (const FrameRange &tone : Tones)
            if (static_cast<std::int32_t>(frame) >= tone.first &&
                static_cast<std::int32_t>(frame) < tone.second)
                value += 3000.0 * std::sin(2.0 * std::numbers::pi * 1000.0 * seconds);
        samples[frame] = static_cast<std::int32_t>(std::lround(value));
    }
    testwav::TempDir folder;
    const std::string path = folder.Write("hum.wav", clitest::MonoWav(Rate, samples));
    const std::vector<std::string> base{"detect",       path,  "--json",    "--attack-db", "-30",
                                        "--release-db", "-30", "--hold-ms", "100"};

    std::vector<std::string> full = base;
    full.insert(full.end(), {"--band", "full"});
    const clitest::CliResult fullResult = RunCli(full);
    ASSERT_EQ(fullResult.exitCode, 0) << fullResult.err;
    EXPECT_EQ(JsonSegments(fullResult.out).size(), 1u) << fullResult.out;

    std::vector<std::string> speech = base;
    speech.insert(speech.end(), {"--band", "speech"});
    const clitest::CliResult speechResult = RunCli(speech);
    ASSERT_EQ(speechResult.exitCode, 0) << speechResult.err;
    const std::vector<FrameRange> segments = JsonSegments(speechResult.out);
    ASSERT_EQ(segments.size(), Tones.size()) << speechResult.out;
    for (std::size_t index = 0; index < segments.size(); ++index) {
        EXPECT_NEAR(segments[index].first, Tones[index].first, 0.01 * Rate) << index;
        EXPECT_NEAR(segments[index].second, Tones[index].second + 0.1 * Rate, 0.01 * Rate) << index;
    }

    const clitest::CliResult wrong = RunCli({"detect", path, "--band", "voice"});
    EXPECT_EQ(wrong.exitCode, 2);
    EXPECT_NE(wrong.err.find("--band"), std::string::npos) << wrong.err;
}

// A pass that fills the table's 65,536 entries before the end of the file: detect prints what it
// found and exits 1 naming the time it stopped at; split writes no piece. At 1000 Hz, silence
// with attack 0 opens a segment at every other frame, so 140000 frames fill the table at frame
// 131071; 131072 frames end there.
TEST(FullTable, StopIsReported)
{
    struct Row
    {
        const char *name;
        std::int32_t frameCount;
        int exitCode;
    };
    for (const Row &row :
         {Row{"SoundAfterTheLastEntry", 140000, 1}, Row{"FileEndsThere", 131072, 0}}) {
        SCOPED_TRACE(row.name);
        testwav::TempDir folder;
        const std::string path = folder.Write(
            "take.wav", clitest::MonoWav(1000, std::vector<std::int32_t>(
                                                   static_cast<std::size_t>(row.frameCount), 0)));
        const std::vector<std::string> settings{"--attack",        "0", "--release", "1",
                                                "--release-speed", "0"};
        std::vector<std::string> detect{"detect", path};
        detect.insert(detect.end(), settings.begin(), settings.end());
        const clitest::CliResult detected = RunCli(detect);
        EXPECT_EQ(detected.exitCode, row.exitCode) << detected.err;
        EXPECT_EQ(detected.out.rfind("65536 segments", 0), 0u) << detected.out.substr(0, 80);
        if (row.exitCode == 1) {
            EXPECT_NE(detected.err.find("full (65536 segments)"), std::string::npos)
                << detected.err;
            EXPECT_NE(detected.err.find("stopped at 131.071000 s"), std::string::npos)
                << detected.err;
        } else {
            EXPECT_EQ(detected.err, "");
        }

        std::vector<std::string> split{"split", path, "--out", (folder.Path() / "out/").string()};
        split.insert(split.end(), settings.begin(), settings.end());
        if (row.exitCode == 1) {
            const clitest::CliResult splitResult = RunCli(split);
            EXPECT_EQ(splitResult.exitCode, 1);
            EXPECT_NE(splitResult.err.find("stopped at 131.071000 s"), std::string::npos)
                << splitResult.err;
            EXPECT_FALSE(std::filesystem::exists(folder.Path() / "out" / "take_00000.wav"));
            EXPECT_FALSE(std::filesystem::exists(folder.Path() / "out" / "take_00.wav"));
        }
    }
}

} // namespace
