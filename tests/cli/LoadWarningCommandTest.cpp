// A file whose data chunk declares more than it holds: every command that reads it works on the
// frames present and says so once on standard error, "tondrel-cli: FILE: warning: ...". A whole
// file gives no such line.

#include "tests/cli/CliRunner.h"

#include "tests/support/NamedCases.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using clitest::RunCli;
using testwav::PrintTo;

struct WarnedCommandCase
{
    std::string name;
    std::vector<std::string> args; // "FILE" stands for the input
};

class WarnedCommand : public ::testing::TestWithParam<WarnedCommandCase>
{
protected:
    // 16-bit mono at 1000 Hz: 65 s of bursts present, 125 s declared.
    std::string WriteInput(const testwav::TempDir &folder, bool cutShort) const
    {
        const testwav::Format format{1, 1, 1000, 16};
        const std::vector<std::uint8_t> whole =
            clitest::BurstWav(format, 65000, {{1000, 3000}, {10000, 12000}, {40000, 41000}});
        const std::vector<std::uint8_t> sampleBytes(whole.begin() + 44, whole.end());
        return folder.Write("take.wav", cutShort
                                            ? testwav::CanonicalWav(format, sampleBytes, 250000)
                                            : testwav::CanonicalWav(format, sampleBytes));
    }

    std::vector<std::string> Args(const std::string &path) const
    {
        std::vector<std::string> args = GetParam().args;
        for (std::string &arg : args)
            if (arg == "FILE")
                arg = path;
        return args;
    }
};

TEST_P(WarnedCommand, SaysOnceWhatTheFileLacks)
{
    testwav::TempDir folder;
    const std::string path = WriteInput(folder, true);
    const clitest::CliResult result = RunCli(Args(path));
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err,
              "tondrel-cli: " + path + ": warning: data chunk says 2:05, the file holds 1:05\n");
}

TEST_P(WarnedCommand, GivesTheSameResultAsForTheWholeFileWithoutAWarning)
{
    testwav::TempDir cutFolder;
    testwav::TempDir wholeFolder;
    const clitest::CliResult cut = RunCli(Args(WriteInput(cutFolder, true)));
    const clitest::CliResult whole = RunCli(Args(WriteInput(wholeFolder, false)));
    EXPECT_EQ(whole.exitCode, 0);
    EXPECT_EQ(whole.err, "");
    // The folder is part of info's and split's text; the rest is the same.
    std::string cutOut = cut.out;
    const std::string cutPath = cutFolder.Path().string();
    const std::string wholePath = wholeFolder.Path().string();
    for (std::size_t at = cutOut.find(cutPath); at != std::string::npos;
         at = cutOut.find(cutPath, at + wholePath.size()))
        cutOut.replace(at, cutPath.size(), wholePath);
    EXPECT_EQ(cutOut, whole.out);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, WarnedCommand,
    ::testing::Values(WarnedCommandCase{"Info", {"info", "FILE"}},
                      WarnedCommandCase{"InfoJson", {"info", "FILE", "--json"}},
                      WarnedCommandCase{"Detect", {"detect", "FILE", "--json"}},
                      WarnedCommandCase{"Split", {"split", "FILE"}}),
    testwav::CaseName);

} // namespace
