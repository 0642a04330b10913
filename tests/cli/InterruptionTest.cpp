// Signals sent to a real tondrel-cli while it writes pieces or decodes: the run ends with
// 128 + the signal's number, its temporary files are gone, and the pieces in place are whole.
// And the temporary files a killed run left behind, removed by the next run into the folder
// unless another run holds it.

#include "tests/cli/CliRunner.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using clitest::RunCli;
using clitest::StartCli;

bool IsTemporary(const std::string &name)
{
    return name.rfind(".tondrel-", 0) == 0 && name.size() > 4 &&
           name.compare(name.size() - 4, 4, ".tmp") == 0;
}

std::vector<std::string> Matching(const fs::path &folder, bool (*match)(const std::string &))
{
    std::vector<std::string> names;
    if (!fs::is_directory(folder)) // not made yet
        return names;
    for (const std::string &name : testwav::FolderEntries(folder))
        if (match(name))
            names.push_back(name);
    return names;
}

// Waits until an entry that match accepts shows in folder; false after 20 s.
bool WaitForEntry(const fs::path &folder, bool (*match)(const std::string &))
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        if (!Matching(folder, match).empty())
            return true;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
}

// Whether libsndfile reads every frame of the piece at path and finds some.
bool PieceIsWhole(const fs::path &path)
{
    SF_INFO info = {};
    SNDFILE *sound = sf_open(path.c_str(), SFM_READ, &info);
    if (sound == nullptr)
        return false;
    std::vector<short> frames(static_cast<std::size_t>(info.channels) * 4096);
    sf_count_t total = 0;
    for (sf_count_t read; (read = sf_readf_short(sound, frames.data(), 4096)) > 0;)
        total += read;
    const bool whole = sf_error(sound) == SF_ERR_NO_ERROR && total == info.frames && total > 0;
    sf_close(sound);
    return whole;
}

// A recording of 1,200 bursts of tone, 0.3 s each with 0.2 s of silence after each (10 min,
// 16 kHz mono), as WAV or FLAC: long enough that writing its pieces or decoding it is still
// going when the signal comes.
class InterruptedRun : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        folder = new testwav::TempDir;
        const std::string burst = (folder->Path() / "burst.wav").string();
        recording = (folder->Path() / "take.wav").string();
        compressed = (folder->Path() / "take.flac").string();
        const std::string commands = "sox -n -r 16000 -c 1 -b 16 '" + burst +
                                     "' synth 0.3 sine 440 gain -6 pad 0 0.2" + " && sox '" +
                                     burst + "' '" + recording + "' repeat 1199" + " && sox '" +
                                     recording + "' '" + compressed + "'";
        ASSERT_EQ(std::system(commands.c_str()), 0);
    }
    static void TearDownTestSuite() { delete folder; }

    static testwav::TempDir *folder;
    static std::string recording;
    static std::string compressed;
};

testwav::TempDir *InterruptedRun::folder = nullptr;
std::string InterruptedRun::recording;
std::string InterruptedRun::compressed;

struct SignalCase
{
    const char *name;
    std::vector<std::string> options; // after "split <input> --out <folder>/"
    bool batch;                       // two inputs at once
    int signalNumber;
};

class InterruptedSplit : public InterruptedRun, public ::testing::WithParamInterface<SignalCase>
{
};

TEST_P(InterruptedSplit, LeavesNoTemporaryFileAndOnlyWholePieces)
{
    const SignalCase &signalCase = GetParam();
    testwav::TempDir output;
    std::vector<std::string> args = {"split", recording};
    if (signalCase.batch) {
        fs::copy_file(recording, output.Path() / "second.wav");
        args = {"split", "--jobs", "2", recording, (output.Path() / "second.wav").string()};
    }
    const fs::path pieces = output.Path() / "pieces";
    args.insert(args.end(), {"--out", pieces.string() + "/"});
    args.insert(args.end(), signalCase.options.begin(), signalCase.options.end());

    clitest::RunningCli child = StartCli(args);
    // The first temporary piece shows that writing has begun.
    ASSERT_TRUE(WaitForEntry(pieces, [](const std::string &name) { return IsTemporary(name); }));
    ASSERT_EQ(kill(child.Pid(), signalCase.signalNumber), 0);
    const clitest::CliResult result = child.Wait();

    EXPECT_EQ(result.exitCode, 128 + signalCase.signalNumber) << result.err;
    EXPECT_NE(result.err.find("tondrel-cli: interrupted\n"), std::string::npos) << result.err;
    EXPECT_EQ(Matching(pieces, [](const std::string &name) { return IsTemporary(name); }),
              std::vector<std::string>{});
    for (const std::string &name : testwav::FolderEntries(pieces))
        EXPECT_TRUE(PieceIsWhole(pieces / name)) << name;
}

INSTANTIATE_TEST_SUITE_P(
    Signals, InterruptedSplit,
    ::testing::Values(SignalCase{"WavPiecesCtrlC", {}, false, SIGINT},
                      SignalCase{"FlacPiecesTerminate", {"--format", "flac"}, false, SIGTERM},
                      SignalCase{"BatchHangUp", {}, true, SIGHUP},
                      SignalCase{"FlacBatchCtrlC", {"--format", "flac"}, true, SIGINT}),
    [](const ::testing::TestParamInfo<SignalCase> &param) { return param.param.name; });

// A batch stopped while it writes its second input's pieces: the first input's pieces, renamed
// into place before the signal, stay whole.
TEST_F(InterruptedRun, PiecesAlreadyInPlaceStay)
{
    testwav::TempDir output;
    const std::string first = output.Write(
        "first.wav", clitest::BurstWav({1, 1, 16000, 16}, 16000, {{2000, 6000}, {9000, 13000}}));
    const fs::path pieces = output.Path() / "pieces";
    clitest::RunningCli child =
        StartCli({"split", "--jobs", "1", first, recording, "--out", pieces.string() + "/"});
    ASSERT_TRUE(WaitForEntry(pieces, [](const std::string &name) { return IsTemporary(name); }));
    // The first input is done once its two pieces are in place; the second then writes.
    const auto isFirstPiece = [](const std::string &name) { return name.rfind("first_", 0) == 0; };
    ASSERT_TRUE(WaitForEntry(pieces, isFirstPiece));
    ASSERT_EQ(kill(child.Pid(), SIGINT), 0);
    const clitest::CliResult result = child.Wait();

    EXPECT_EQ(result.exitCode, 130) << result.err;
    EXPECT_EQ(Matching(pieces, isFirstPiece),
              (std::vector<std::string>{"first_00.wav", "first_01.wav"}));
    for (const std::string &name : testwav::FolderEntries(pieces))
        EXPECT_TRUE(PieceIsWhole(pieces / name)) << name;
}

// A decode into the cache, stopped half way: the cache file goes with the process.
TEST_F(InterruptedRun, DecodeLeavesNoCacheFile)
{
    testwav::TempDir cache;
    setenv("XDG_CACHE_HOME", cache.Path().c_str(), 1);
    clitest::RunningCli child = StartCli({"info", compressed});
    unsetenv("XDG_CACHE_HOME");
    const fs::path cacheFolder = cache.Path() / "tondrel";
    const auto isCacheFile = [](const std::string &name) { return name.rfind("decode-", 0) == 0; };
    // The cache file shows that the decode has begun.
    ASSERT_TRUE(WaitForEntry(cacheFolder, isCacheFile));
    ASSERT_EQ(kill(child.Pid(), SIGINT), 0);
    const clitest::CliResult result = child.Wait();

    EXPECT_EQ(result.exitCode, 130) << result.err;
    EXPECT_EQ(Matching(cacheFolder, isCacheFile), std::vector<std::string>{});
}

// Whether process pid has ended: gone, or a zombie that its new parent has not reaped yet.
bool Ended(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return true;
    const std::size_t close = line.rfind(')');
    return close != std::string::npos && line.size() > close + 2 && line[close + 2] == 'Z';
}

// An ffmpeg decoding for the run ends with it: a stand-in first on the path that gives nothing
// and would sleep for 20 s is killed when the run gets SIGTERM.
TEST(InterruptedDecode, EndsTheFfmpegChild)
{
    testwav::TempDir folder;
    const fs::path pidPath = folder.Path() / "pid";
    std::ofstream(folder.Path() / "ffmpeg")
        << "#!/bin/sh\necho $$ > " << pidPath.string() << "\nexec /bin/sleep 20\n";
    fs::permissions(folder.Path() / "ffmpeg", fs::perms::owner_all);
    // The first bytes of an M4A, which goes to ffmpeg straight away.
    std::string m4a("\0\0\0\x18"
                    "ftypM4A ",
                    12);
    m4a.resize(64, '\0');
    const std::string input =
        folder.Write("take.m4a", std::vector<std::uint8_t>(m4a.begin(), m4a.end()));

    const std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    setenv("PATH", folder.Path().c_str(), 1);
    setenv("XDG_CACHE_HOME", (folder.Path() / "cache").c_str(), 1);
    clitest::RunningCli child = StartCli({"info", input});
    setenv("PATH", path.c_str(), 1);
    unsetenv("XDG_CACHE_HOME");
    long ffmpeg = 0;
    for (int attempt = 0; attempt < 2000 && !(std::ifstream(pidPath) >> ffmpeg); ++attempt)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GT(ffmpeg, 0);
    ASSERT_EQ(kill(child.Pid(), SIGTERM), 0);
    const clitest::CliResult result = child.Wait();

    EXPECT_EQ(result.exitCode, 128 + SIGTERM) << result.err;
    bool ended = false;
    for (int attempt = 0; attempt < 500 && !ended; ++attempt) {
        ended = Ended(static_cast<pid_t>(ffmpeg));
        if (!ended)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(ended) << "the ffmpeg child outlived the run";
}

// Temporary files of a run killed outright: the next run into the folder removes those of its
// own kind, and none while another run holds the folder.
TEST(LeftTemporaries, RemovedByTheNextRunUnlessTheFolderIsHeld)
{
    struct Case
    {
        const char *name;
        bool folderHeld;
        std::vector<std::string> left; // what stays of the files below
    };
    const std::vector<std::string> planted = {
        ".tondrel-4194000-7.tmp", // a killed run's piece
        ".tondrel-12-0.tmp",      // another
        ".tondrel-notes.tmp",     // not a name Tondrel gives
        ".tondrel-12-0.tmp.keep", // nor this
        "take_99.tmp",            // nor this
    };
    for (const Case &testCase :
         {Case{"free", false, {".tondrel-12-0.tmp.keep", ".tondrel-notes.tmp", "take_99.tmp"}},
          Case{"held by another run",
               true,
               {".tondrel-12-0.tmp", ".tondrel-12-0.tmp.keep", ".tondrel-4194000-7.tmp",
                ".tondrel-notes.tmp", "take_99.tmp"}}}) {
        SCOPED_TRACE(testCase.name);
        testwav::TempDir folder;
        const std::string input =
            folder.Write("take.wav", clitest::BurstWav({1, 1, 16000, 16}, 16000, {{4000, 8000}}));
        const fs::path pieces = folder.Path() / "pieces";
        fs::create_directory(pieces);
        for (const std::string &name : planted)
            std::ofstream(pieces / name) << "left behind";
        const int held = open(pieces.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(held, 0);
        if (testCase.folderHeld) {
            ASSERT_EQ(flock(held, LOCK_SH), 0);
        }

        const clitest::CliResult result = RunCli({"split", input, "--out", pieces.string() + "/"});
        close(held);

        EXPECT_EQ(result.exitCode, 0) << result.err;
        std::vector<std::string> expected = testCase.left;
        expected.push_back("take_00.wav");
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(testwav::FolderEntries(pieces), expected);
    }
}

} // namespace
