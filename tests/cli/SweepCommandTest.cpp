/*
 * Checks the sweep command against detect, run as separate commands on the same generated WAV
 * file. A table row names one setting, its range and step, and the options held fixed; the test
 * runs sweep once, then detect once for each value the row expects. The printed value and segment
 * count must agree line by line. Rows marked countsDiffer also need at least two distinct counts,
 * so agreement there cannot come from a setting that has no effect on the recording.
 */
#include "tests/cli/CliRunner.h"

#include "tests/support/NamedCases.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>

namespace {

using clitest::RunCli;

// 16-bit mono at 8000 Hz (step 8 frames, 1 ms): bursts of different loudness behind gaps of
// different length, so that every setting changes the count somewhere in its range.
std::vector<std::uint8_t> VariedBurstsWav()
{
    // A 16-frame window wholly inside a burst sums 16 times its amplitude: 4800 for 300, 32000 for
    // 2000, 64000 for 4000. An attack sweep up to 64000 therefore passes the quieter bursts one by
    // one.
    const std::vector<std::int32_t> amplitudes{300, 900, 2000, 4000, 7000, 12000, 20000};
    // At 8 frames per millisecond these gaps last 3, 10, 25, 50, 80 and 120 ms, so release speeds
    // from 0 to 100 steps fall on both sides of several of them.
    const std::vector<std::int32_t> gapFrames{24, 80, 200, 400, 640, 960};
    std::vector<std::int32_t> samples(400, 0);
    // The lists have 7 and 6 entries, with no common factor, so the 21 bursts never repeat a
    // pairing of loudness and gap.
    for (std::size_t burst = 0; burst < 21; ++burst) {
        const std::int32_t amplitude = amplitudes[burst % amplitudes.size()];
        // Lengths cycle through 160, 200, 240 and 280 frames, or 20 to 35 ms, so even the shortest
        // burst holds several full windows.
        for (std::int32_t frame = 0; frame < 160 + 40 * static_cast<std::int32_t>(burst % 4);
             ++frame)
            samples.push_back(frame % 2 == 0 ? amplitude : -amplitude);
        samples.insert(samples.end(), static_cast<std::size_t>(gapFrames[burst % gapFrames.size()]),
                       0);
    }
    return clitest::MonoWav(8000, samples);
}

struct SweepCase
{
    const char *name;
    // Option name without its dashes: sweep takes it bare after --vary, while the detect runs put
    // "--" in front.
    std::string varied;
    std::int32_t fromValue;
    std::int32_t toValue;
    std::int32_t byValue;
    // Passed unchanged to both commands; must not name the varied setting, which is added
    // separately.
    std::vector<std::string> baseOptions;
    std::vector<std::int32_t> values; // the values the sweep must visit
    bool countsDiffer;                // the file must show the setting's effect in this range
};

// Test names in listings show the case name, not the bytes of the case.
void PrintTo(const SweepCase &row, std::ostream *out)
{
    *out << row.name;
}

class SweepCommand : public testing::TestWithParam<SweepCase>
{
};

// Each line must equal what a detect run with that one value finds.
TEST_P(SweepCommand, LinesMatchSeparateDetectRuns)
{
    const SweepCase &sweep = GetParam();
    testwav::TempDir folder;
    const std::string path = folder.Write("take.wav", VariedBurstsWav());
    std::vector<std::string> args{"sweep",  path,
                                  "--vary", sweep.varied,
                                  "--from", std::to_string(sweep.fromValue),
                                  "--to",   std::to_string(sweep.toValue),
                                  "--by",   std::to_string(sweep.byValue)};
    // Both commands need the same fixed options, or their counts would differ for reasons
    // unrelated to the sweep.
    args.insert(args.end(), sweep.baseOptions.begin(), sweep.baseOptions.end());

    const clitest::CliResult result = RunCli(args);

    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const std::vector<std::string> lines = clitest::Lines(result.out);
    // Stops here on a mismatch, because the loop below indexes both lists by the same position.
    ASSERT_EQ(lines.size(), sweep.values.size()) << result.out;
    std::set<std::string> counts;
    for (std::size_t index = 0; index < lines.size(); ++index) {
        const std::string value = std::to_string(sweep.values[index]);
        std::vector<std::string> detectArgs{"detect", path, "--json"};
        detectArgs.insert(detectArgs.end(), sweep.baseOptions.begin(), sweep.baseOptions.end());
        detectArgs.insert(detectArgs.end(), {"--" + sweep.varied, value});
        const clitest::CliResult detected = RunCli(detectArgs);
        ASSERT_EQ(detected.exitCode, 0) << detected.err;
        const std::string count =
            std::to_string(nlohmann::json::parse(detected.out).at("segments").size());
        // The whole line is compared, so a heading, extra column or different separator fails too.
        EXPECT_EQ(lines[index], value + "\t" + count);
        counts.insert(count);
    }
    // If all counts were equal, a sweep that ignored its varied value would still match every
    // detect run. Short rows such as OneValue, which can yield just one count, leave this off.
    if (sweep.countsDiffer) {
        EXPECT_GT(counts.size(), 1u) << "the fixture does not exercise --vary " << sweep.varied;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SweepCommand,
    testing::Values(SweepCase{"Attack",
                              "attack",
                              0,
                              64000,
                              8000,
                              {},
                              {0, 8000, 16000, 24000, 32000, 40000, 48000, 56000, 64000},
                              true},
                    SweepCase{"Release",
                              "release",
                              0,
                              2000,
                              250,
                              {"--attack", "4000"},
                              {0, 250, 500, 750, 1000, 1250, 1500, 1750, 2000},
                              true},
                    SweepCase{"Gate",
                              "gate",
                              0,
                              8192,
                              1024,
                              {"--attack", "4000"},
                              {0, 1024, 2048, 3072, 4096, 5120, 6144, 7168, 8192},
                              true},
                    SweepCase{"ReleaseSpeed",
                              "release-speed",
                              0,
                              100,
                              10,
                              {},
                              {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100},
                              true},
                    // The last value is the last one not past --to.
                    SweepCase{
                        "StepPastTheEnd", "attack", 100, 1000, 400, {}, {100, 500, 900}, false},
                    SweepCase{"OneValue", "release-speed", 7, 7, 5, {}, {7}, false},
                    SweepCase{"FromZero", "gate", 0, 2, 1, {}, {0, 1, 2}, false}),
    testwav::CaseName);

} // namespace
