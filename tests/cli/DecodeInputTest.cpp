// tondrel-cli on compressed inputs: a FLAC or Ogg file finds what its WAV original finds, a cut
// one loads as far as it decodes with a warning, and no cache file outlives the run (nor one
// that an ended run left behind).

#include "tests/cli/CliRunner.h"

#include "tests/support/NamedCases.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using clitest::RunCli;
using testwav::PrintTo;

struct DecodeInputCase
{
    const char *name;
    const char *fileName;
    const char *command; // makes {out} from the WAV original {in}
    double keptFraction; // of the compressed bytes; 1 for the whole file
    bool sameAsOriginal; // detect prints what it prints for the WAV original
    const char *warning; // the start of the warning on standard error, or ""
};

const DecodeInputCase DecodeInputCases[] = {
    {"Flac16", "a.flac", "sox {in} {out}", 1.0, true, ""},
    {"Flac24", "b.flac", "sox {in} -b 24 {out}", 1.0, true, ""},
    {"Aiff", "c.aiff", "sox {in} {out}", 1.0, true, ""},
    {"FlacCut", "d.flac", "sox {in} {out}", 0.6, false, "decoded 0:"},
};

class DecodeInputTest : public ::testing::TestWithParam<DecodeInputCase>
{
};

TEST_P(DecodeInputTest, DetectFindsTheSegmentsAndLeavesNoCache)
{
    const DecodeInputCase &row = GetParam();
    testwav::TempDir folder;
    // Four bursts in 4 s of 16-bit stereo at 16 kHz.
    const std::string original = folder.Write(
        "original.wav",
        clitest::BurstWav({1, 2, 16000, 16}, 64000,
                          {{4000, 12000}, {20000, 26000}, {36000, 44000}, {52000, 60000}}));
    const std::string whole = (folder.Path() / ("whole-" + std::string(row.fileName))).string();
    std::string command = row.command;
    command.replace(command.find("{in}"), 4, original);
    command.replace(command.find("{out}"), 5, whole);
    ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
    std::vector<std::uint8_t> bytes = testwav::ReadAll(whole);
    bytes.resize(static_cast<std::size_t>(static_cast<double>(bytes.size()) * row.keptFraction));
    const std::string input = folder.Write(row.fileName, bytes);

    const fs::path cacheHome = folder.Path() / "cache";
    setenv("XDG_CACHE_HOME", cacheHome.c_str(), 1);
    const clitest::CliResult expected = RunCli({"detect", original});
    const clitest::CliResult result = RunCli({"detect", input});
    unsetenv("XDG_CACHE_HOME");

    EXPECT_EQ(result.exitCode, 0) << result.err;
    if (row.sameAsOriginal)
        EXPECT_EQ(result.out, expected.out);
    else
        EXPECT_FALSE(result.out.empty());
    if (row.warning[0] == '\0')
        EXPECT_EQ(result.err, "");
    else
        EXPECT_NE(result.err.find(input + ": " + row.warning), std::string::npos) << result.err;
    EXPECT_TRUE(!fs::exists(cacheHome / "tondrel") ||
                testwav::FolderEntries(cacheHome / "tondrel").empty());
}

INSTANTIATE_TEST_SUITE_P(Inputs, DecodeInputTest, ::testing::ValuesIn(DecodeInputCases),
                         testwav::CaseName);

// A cache file that an ended run left behind goes at the next start, even of a run that
// decodes nothing; a running process's file stays.
TEST(DecodeCacheCleanup, RemovesFilesOfEndedRunsAtStart)
{
    testwav::TempDir folder;
    const fs::path cacheFolder = folder.Path() / "cache" / "tondrel";
    fs::create_directories(cacheFolder);
    fs::permissions(cacheFolder, fs::perms::owner_all, fs::perm_options::replace);
    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    ASSERT_GT(child, 0);
    int status;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    const std::string ended = "decode-" + std::to_string(child) + "-3.wav";
    const std::string running = "decode-" + std::to_string(getpid()) + "-3.wav";
    std::ofstream(cacheFolder / ended) << "left by a crash";
    std::ofstream(cacheFolder / running) << "in use";
    const std::string input =
        folder.Write("input.wav", clitest::BurstWav({1, 1, 16000, 16}, 16000, {{4000, 8000}}));

    setenv("XDG_CACHE_HOME", (folder.Path() / "cache").c_str(), 1);
    const clitest::CliResult result = RunCli({"info", input});
    unsetenv("XDG_CACHE_HOME");

    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(testwav::FolderEntries(cacheFolder), std::vector<std::string>{running});
}

// A cache folder that cannot be used is named as the cause, without a word of the file being
// damaged; a damaged file is still told what it is.
TEST(DecodeInput, TheCacheFolderIsBlamedAloneWhenItFails)
{
    testwav::TempDir folder;
    const std::string flac = (folder.Path() / "take.flac").string();
    ASSERT_EQ(std::system(("sox -n -r 8000 -c 1 -b 16 '" + flac + "' synth 0.5 sine 440").c_str()),
              0);
    std::filesystem::create_directories(folder.Path() / "cache");
    folder.Write("cache/tondrel", {'x'});

    setenv("XDG_CACHE_HOME", (folder.Path() / "cache").c_str(), 1);
    const clitest::CliResult refused = RunCli({"info", flac});
    unsetenv("XDG_CACHE_HOME");

    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.err.rfind("tondrel-cli: " + flac + ": The cache folder ", 0), 0u)
        << refused.err;
    EXPECT_EQ(refused.err.find("FLAC"), std::string::npos) << refused.err;
    EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;
}

} // namespace
