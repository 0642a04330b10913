// The same sound stored at every depth gives the same cut: sox writes a 16-bit recording again at
// 24 and 32 bits and as 32- and 64-bit float (values kept exactly, no dither), and detect finds
// the same segments in each as in the 16-bit original, with the defaults and with a gate.

#include "tests/cli/CliRunner.h"

#include "tests/support/NamedCases.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using clitest::RunCli;
using testwav::PrintTo;

struct DepthCase
{
    std::string name;
    std::string soxOutputOptions; // how sox stores the copy
    std::int32_t bitsPerSample;
    std::string sampleFormat; // as info --json names it
};

class SameCutAtEveryDepth : public ::testing::TestWithParam<DepthCase>
{
};

// Stereo tones under a 3 Hz tremolo that reaches silence: the levels sweep slowly through every
// threshold, so a sample mapped one step off moves an edge.
constexpr const char *MakeOriginal =
    "sox -n -r 16000 -b 16 -c 2 \"$OUT\" synth 3 sine 300 sine 500 tremolo 3 100 gain -3";

TEST_P(SameCutAtEveryDepth, DetectFindsTheSegmentsOfTheSixteenBitOriginal)
{
    const DepthCase &depth = GetParam();
    testwav::TempDir folder;
    const std::string original = (folder.Path() / "original.wav").string();
    const std::string copy = (folder.Path() / "copy.wav").string();
    const std::string command = "OUT='" + original + "'; " + MakeOriginal + " && sox -D '" +
                                original + "' " + depth.soxOutputOptions + " '" + copy + "' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    const clitest::CliResult info = RunCli({"info", copy, "--json"});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    const nlohmann::json format = nlohmann::json::parse(info.out);
    EXPECT_EQ(format["bitsPerSample"], depth.bitsPerSample);
    EXPECT_EQ(format["sampleFormat"], depth.sampleFormat);

    const std::vector<std::vector<std::string>> detectorSettings = {
        {},
        {"--gate", "1500", "--attack", "40000", "--release", "1900", "--release-speed", "5"},
        {"--release-speed", "10"}};
    for (const std::vector<std::string> &settings : detectorSettings) {
        std::vector<std::string> originalArgs = {"detect", original, "--json"};
        originalArgs.insert(originalArgs.end(), settings.begin(), settings.end());
        std::vector<std::string> copyArgs = {"detect", copy, "--json"};
        copyArgs.insert(copyArgs.end(), settings.begin(), settings.end());
        const clitest::CliResult fromOriginal = RunCli(originalArgs);
        const clitest::CliResult fromCopy = RunCli(copyArgs);
        ASSERT_EQ(fromOriginal.exitCode, 0) << fromOriginal.err;
        ASSERT_EQ(fromCopy.exitCode, 0) << fromCopy.err;
        const nlohmann::json expected = nlohmann::json::parse(fromOriginal.out);
        // The sound is cut into several pieces, so the table tells something.
        ASSERT_GE(expected["segments"].size(), 3u) << fromOriginal.out;
        EXPECT_EQ(nlohmann::json::parse(fromCopy.out), expected)
            << "settings: " << ::testing::PrintToString(settings);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Depths, SameCutAtEveryDepth,
    ::testing::Values(DepthCase{"Int24", "-b 24", 24, "integer"},
                      DepthCase{"Int32", "-b 32", 32, "integer"},
                      DepthCase{"Float32", "-e floating-point -b 32", 32, "float"},
                      DepthCase{"Float64", "-e floating-point -b 64", 64, "float"}),
    testwav::CaseName);

} // namespace
