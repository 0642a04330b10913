// No output of a command lands on one of its inputs or on another output of the same run: the
// run is refused before anything is written (exit 2), with one line naming both files, and the
// folder is left exactly as it was.

#include "tests/cli/CliRunner.h"

#include <gtest/gtest.h>

#include <sndfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using clitest::RunCli;

namespace {

// Runs the command-line tool on small recordings in temporary folders and compares its exit code,
// messages and the files left behind. Two table-driven suites share one pattern: a test builds a
// folder, runs the row's arguments with that folder as working directory, then checks the result
// against the row. OutputClash covers outputs that name an input or another output; SpecialFiles
// covers pipes, sockets and a device in the place of files. The set-up has to be complete before
// RunCli, since the later checks compare the folder with its state before the run.
const std::vector<clitest::FrameRange> Bursts{{800, 1600}, {2400, 3200}, {4000, 4800}};
// At 8000 Hz this is 0.7 s: the last burst ends at frame 4800, which leaves 800 frames (0.1 s)
// after it, as long as the lead-in before frame 800.
constexpr std::int32_t BurstFrameCount = 5600;

// take.flac: the bursts as 16-bit FLAC, written by libsndfile.
void WriteFlac(const std::filesystem::path &path)
{
    const std::vector<std::int32_t> samples =
        clitest::BurstSamples({1, 1, 8000, 16}, BurstFrameCount, Bursts);
    // sf_write_short takes shorts, so the range constructor narrows each 32-bit value; 16-bit
    // samples fit without loss.
    std::vector<short> shorts(samples.begin(), samples.end());
    SF_INFO info{};
    info.samplerate = 8000;
    info.channels = 1;
    info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    SNDFILE *sound = sf_open(path.c_str(), SFM_WRITE, &info);
    // A failed sf_open returns no handle to ask, so sf_strerror gets a null one to report the open
    // error. ASSERT macros leave through a bare return, so this helper has to return void.
    ASSERT_NE(sound, nullptr) << sf_strerror(nullptr);
    // The count is in items, not frames; with one channel the two are equal.
    ASSERT_EQ(sf_write_short(sound, shorts.data(), static_cast<sf_count_t>(shorts.size())),
              static_cast<sf_count_t>(shorts.size()));
    // Closing finishes the FLAC file, which must happen before the test reads its bytes as the
    // reference.
    sf_close(sound);
}

// One refused command line. The paths in args are relative and resolve inside the test's folder.
struct ClashCase
{
    // Becomes the suffix of the test's name, so it must be unique in the table and hold no spaces
    // or punctuation.
    const char *name;
    const char *input; // take.wav or take.flac, written into an empty folder
    std::vector<std::string> args;
    // Compared with the whole of standard error, so a second line or a changed word fails the row.
    std::string err;
};

class OutputClash : public testing::TestWithParam<ClashCase>
{
};

TEST_P(OutputClash, IsRefusedBeforeAnythingIsWritten)
{
    const ClashCase &row = GetParam();
    testwav::TempDir folder;
    const std::filesystem::path input = folder.Path() / row.input;
    if (input.extension() == ".flac")
        WriteFlac(input);
    else
        folder.Write(row.input, clitest::BurstWav({1, 1, 8000, 16}, BurstFrameCount, Bursts));
    // The target is relative and resolves from the link's own folder, so "link" leads to whichever
    // input the row uses.
    std::filesystem::create_symlink(row.input, folder.Path() / "link");
    folder.Write("fixed.txt", {'0', '.', '1', '\t', '0', '.', '2', '\n'});
    // Both snapshots are taken after the set-up and before the run. The entry list shows added or
    // removed names but not changed contents, so the bytes are kept separately.
    const std::vector<std::uint8_t> inputBytes = testwav::ReadAll(input);
    const std::vector<std::string> entriesBefore = clitest::FolderEntries(folder.Path());
    clitest::CliRunOptions options;
    options.workingDirectory = folder.Path();

    const clitest::CliResult result = RunCli(row.args, options);

    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.err, row.err);
    // Holds for the --dry-run row too: a refused run prints no plan on standard output.
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(testwav::ReadAll(input), inputBytes);
    EXPECT_EQ(testwav::ReadAll(folder.Path() / "fixed.txt"),
              (std::vector<std::uint8_t>{'0', '.', '1', '\t', '0', '.', '2', '\n'}));
    EXPECT_EQ(clitest::FolderEntries(folder.Path()), entriesBefore);
}

// Wraps the clash in the fixed text: "--cue link would replace the input take.wav" becomes
// "tondrel-cli: --cue link would replace the input take.wav; nothing was written" and a newline.
std::string Refusal(const std::string &what)
{
    return "tondrel-cli: " + what + "; nothing was written\n";
}

// Messages repeat paths as typed, while the clash is between files: "./take.flac" and "link" both
// count as the input. In the out.txt row neither spelling exists yet, so the match cannot depend
// on finding a file on disk. Pieces count from 00, so take_01.wav is the second one.
INSTANTIATE_TEST_SUITE_P(
    EveryOutput, OutputClash,
    testing::Values(
        ClashCase{"SplitLabels",
                  "take.wav",
                  {"split", "take.wav", "--labels", "take.wav"},
                  Refusal("--labels take.wav would replace the input take.wav")},
        ClashCase{"SplitManifest",
                  "take.wav",
                  {"split", "take.wav", "--manifest", "take.wav"},
                  Refusal("--manifest take.wav would replace the input take.wav")},
        ClashCase{"SplitCue",
                  "take.wav",
                  {"split", "take.wav", "--cue", "take.wav"},
                  Refusal("--cue take.wav would replace the input take.wav")},
        ClashCase{"SplitCueThroughALink",
                  "take.wav",
                  {"split", "take.wav", "--cue", "link"},
                  Refusal("--cue link would replace the input take.wav")},
        ClashCase{"SplitLabelsOfAFlacInput",
                  "take.flac",
                  {"split", "take.flac", "--labels", "./take.flac"},
                  Refusal("--labels ./take.flac would replace the input take.flac")},
        ClashCase{"SplitManifestOverTheLabelsRead",
                  "take.wav",
                  {"split", "take.wav", "--from-labels", "fixed.txt", "--manifest", "fixed.txt"},
                  Refusal("--manifest fixed.txt would replace --from-labels fixed.txt")},
        ClashCase{"SplitManifestAndLabelsOneFile",
                  "take.wav",
                  {"split", "take.wav", "--manifest", "out.txt", "--labels", "./out.txt"},
                  Refusal("--manifest out.txt and --labels ./out.txt name the same file")},
        ClashCase{"SplitManifestOverAPiece",
                  "take.wav",
                  {"split", "take.wav", "--manifest", "take_01.wav"},
                  Refusal("--manifest take_01.wav and the piece take_01.wav name the same file")},
        ClashCase{"SplitDryRunToo",
                  "take.wav",
                  {"split", "take.wav", "--dry-run", "--labels", "take.wav"},
                  Refusal("--labels take.wav would replace the input take.wav")},
        ClashCase{"DetectLabels",
                  "take.wav",
                  {"detect", "take.wav", "--labels", "take.wav"},
                  Refusal("--labels take.wav would replace the input take.wav")},
        ClashCase{"DetectLabelsThroughALink",
                  "take.flac",
                  {"detect", "take.flac", "--labels", "link"},
                  Refusal("--labels link would replace the input take.flac")},
        ClashCase{"RenderPng",
                  "take.wav",
                  {"render", "take.wav", "--png", "link"},
                  Refusal("--png link would replace the input take.wav")}),
    [](const testing::TestParamInfo<ClashCase> &row) { return std::string(row.param.name); });

// Outputs of their own are written as before.
TEST(OutputClash, DistinctOutputsAreWritten)
{
    // The counterpart to the refusals: a check that refused too much would fail here.
    testwav::TempDir folder;
    folder.Write("take.wav", clitest::BurstWav({1, 1, 8000, 16}, BurstFrameCount, Bursts));
    clitest::CliRunOptions options;
    options.workingDirectory = folder.Path();

    const clitest::CliResult result = RunCli({"split", "take.wav", "--manifest", "take.csv",
                                              "--labels", "take.txt", "--cue", "take.cue"},
                                             options);

    EXPECT_EQ(result.exitCode, 0) << result.err;
    for (const char *name : {"take.csv", "take.txt", "take.cue", "take_00.wav"})
        EXPECT_TRUE(std::filesystem::exists(folder.Path() / name)) << name;
}

} // namespace

namespace {

// A Unix socket bound at path, left in place for the test (its descriptor closed).
void MakeSocket(const std::filesystem::path &path)
{
    const int descriptor = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(descriptor, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Strictly less leaves room for the terminating null that strcpy also copies. With the 108
    // bytes Linux gives sun_path, the longest path accepted is 107 characters.
    ASSERT_LT(path.string().size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, path.c_str());
    // Binding is what creates the entry in the folder; closing the descriptor does not remove it.
    ASSERT_EQ(bind(descriptor, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
    close(descriptor);
}

struct SpecialCase
{
    const char *name;
    std::vector<std::string> args;
    // In this table, 2 goes with an option's output that is refused up front, 1 with an unusable
    // input or a piece whose name is taken.
    int exitCode;
    std::string err;
};

class SpecialFiles : public testing::TestWithParam<SpecialCase>
{
};

// A pipe, socket or device is never read as a recording (a pipe would wait for a writer for
// ever) and never replaced by an output or a piece (take_01.wav is a pipe); the pipes and the
// socket are still there afterwards.
TEST_P(SpecialFiles, AreRefusedWithAMessage)
{
    const SpecialCase &row = GetParam();
    testwav::TempDir folder;
    folder.Write("take.wav", clitest::BurstWav({1, 1, 8000, 16}, BurstFrameCount, Bursts));
    ASSERT_EQ(mkfifo((folder.Path() / "pipe.wav").c_str(), 0600), 0);
    MakeSocket(folder.Path() / "socket.wav");
    // The bursts make split write numbered pieces, and this pipe occupies the second one's name.
    // Rows that do not split simply leave it alone.
    ASSERT_EQ(mkfifo((folder.Path() / "take_01.wav").c_str(), 0600), 0);
    clitest::CliRunOptions options;
    options.workingDirectory = folder.Path();

    const clitest::CliResult result = RunCli(row.args, options);

    EXPECT_EQ(result.exitCode, row.exitCode);
    EXPECT_EQ(result.err, row.err);
    // Checks the type and not just existence, since a regular file renamed over the pipe would
    // keep the name.
    EXPECT_TRUE(std::filesystem::is_fifo(folder.Path() / "pipe.wav"));
    EXPECT_TRUE(std::filesystem::is_socket(folder.Path() / "socket.wav"));
    EXPECT_TRUE(std::filesystem::is_fifo(folder.Path() / "take_01.wav"));
    // Looks for leftover temporary names only; unlike OutputClash, it does not compare the full
    // list of entries.
    for (const std::string &entry : clitest::FolderEntries(folder.Path()))
        EXPECT_EQ(entry.find(".tmp"), std::string::npos) << entry;
}

// An input's message names the exact kind, while outputs share one wording for all three. The
// piece's message has no "nothing was written", unlike those for --labels and --manifest.
INSTANTIATE_TEST_SUITE_P(
    InputsAndOutputs, SpecialFiles,
    testing::Values(
        SpecialCase{"InfoOfAPipe",
                    {"info", "pipe.wav"},
                    1,
                    "tondrel-cli: pipe.wav: Not a file but a named pipe (FIFO)\n"},
        SpecialCase{"DetectOfASocket",
                    {"detect", "socket.wav"},
                    1,
                    "tondrel-cli: socket.wav: Not a file but a socket\n"},
        SpecialCase{"SplitOfADevice",
                    {"split", "/dev/null"},
                    1,
                    "tondrel-cli: /dev/null: Not a file but a device\n"},
        SpecialCase{"LabelsIntoAPipe",
                    {"detect", "take.wav", "--labels", "pipe.wav"},
                    2,
                    "tondrel-cli: --labels pipe.wav is not a file but a pipe, socket or "
                    "device; nothing was written\n"},
        SpecialCase{"ManifestIntoASocket",
                    {"split", "take.wav", "--manifest", "socket.wav"},
                    2,
                    "tondrel-cli: --manifest socket.wav is not a file but a pipe, socket or "
                    "device; nothing was written\n"},
        SpecialCase{"PieceOverAPipe",
                    {"split", "take.wav"},
                    1,
                    "tondrel-cli: take_01.wav: not a file but a pipe, socket or device\n"}),
    [](const testing::TestParamInfo<SpecialCase> &row) { return std::string(row.param.name); });

} // namespace
