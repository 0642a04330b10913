// detect and split over several files: each file's output as a run of its own would give it, in
// the order given, whatever the number of workers; failing files among good ones; JSON lines;
// pieces of same-named files in one folder; options that take one file only; the progress line.

#include "tests/cli/CliRunner.h"

#include "tests/support/NamedCases.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <fstream>
#include <map>
#include <stdexcept>

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

using clitest::CliResult;
using clitest::FrameRange;
using clitest::RunCli;
using testwav::Format;

const Format Mono8k{1, 1, 8000, 16};

// A recording of burstCount bursts of 800 frames, 800 frames apart: the default settings find
// burstCount segments in it.
std::vector<std::uint8_t> Bursts(int burstCount)
{
    std::vector<FrameRange> bursts;
    for (int index = 0; index < burstCount; ++index)
        bursts.emplace_back(800 + 1600 * index, 1600 + 1600 * index);
    return clitest::BurstWav(Mono8k, 1600 * burstCount + 800, bursts);
}

const std::vector<std::uint8_t> NotAWave{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'A', 'V', 'I', ' '};

// Writes the recordings every test uses, relative names inside folder: four good ones of
// different lengths and one that is no WAV file, third in the list.
std::vector<std::string> WriteInputs(const fs::path &folder)
{
    const std::vector<std::pair<std::string, std::vector<std::uint8_t>>> inputs{
        {"one.wav", Bursts(1)}, {"four.wav", Bursts(4)},  {"bad.wav", NotAWave},
        {"two.wav", Bursts(2)}, {"three.wav", Bursts(3)},
    };
    std::vector<std::string> names;
    for (const auto &[name, bytes] : inputs) {
        std::ofstream(folder / name, std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        names.push_back(name);
    }
    return names;
}

// Every file under folder, by its path relative to folder, with its bytes.
std::map<std::string, std::vector<std::uint8_t>> Snapshot(const fs::path &folder)
{
    std::map<std::string, std::vector<std::uint8_t>> files;
    for (const fs::directory_entry &entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), folder).string()] = testwav::ReadAll(entry.path());
    }
    return files;
}

// out with what a batch adds to each file's output taken away: a JSON object's leading
// "file":"<name>.wav", member and a table's leading "<name>.wav: ".
std::string WithoutFileNames(const std::string &out)
{
    std::string result;
    std::size_t lineStart = 0;
    while (lineStart < out.size()) {
        std::size_t lineEnd = out.find('\n', lineStart);
        lineEnd = lineEnd == std::string::npos ? out.size() : lineEnd + 1;
        std::string line = out.substr(lineStart, lineEnd - lineStart);
        const std::string jsonPrefix = "{\"file\":\"";
        if (line.rfind(jsonPrefix, 0) == 0) {
            const std::size_t memberEnd = line.find(".wav\",", jsonPrefix.size());
            if (memberEnd != std::string::npos)
                line.erase(1, memberEnd + 6 - 1); // keeps the opening brace
        } else {
            const std::size_t nameEnd = line.find(".wav: ");
            if (nameEnd != std::string::npos && line.find(' ') > nameEnd)
                line.erase(0, nameEnd + 6);
        }
        result += line;
        lineStart = lineEnd;
    }
    return result;
}

std::vector<std::string> Concat(std::vector<std::string> first,
                                const std::vector<std::string> &second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

struct CommandCase
{
    const char *name;
    std::vector<std::string> before; // the command and the options before the files
    std::vector<std::string> after;  // options after the files
};
using testwav::PrintTo;

const std::vector<CommandCase> Commands{
    {"DetectTable", {"detect"}, {}},
    {"DetectJson", {"detect", "--json"}, {}},
    {"DetectHoldAndPad", {"detect", "--hold-ms", "150"}, {"--pad-before", "20"}},
    {"SplitBeside", {"split"}, {}},
    {"SplitIntoFolder", {"split", "--out", "pieces/"}, {"--digits", "3"}},
    {"SplitDryRun", {"split", "--dry-run"}, {"--out", "pieces/"}},
};

class BatchCommands : public testing::TestWithParam<CommandCase>
{
protected:
    std::vector<std::string> Args(const std::vector<std::string> &files,
                                  const std::vector<std::string> &jobs = {}) const
    {
        return Concat(Concat(Concat(GetParam().before, jobs), files), GetParam().after);
    }
};

// With one bad file among good ones, the batch prints what a run of each good file on its own
// prints, in the order given, names the bad file as a run of it would, goes on after it, says
// how many failed and exits with 1. The files written are those the single runs write.
TEST_P(BatchCommands, GiveWhatEachFileGivesOnItsOwnWithTheBadOneNamed)
{
    testwav::TempDir batchFolder;
    testwav::TempDir singleFolder;
    const std::vector<std::string> files = WriteInputs(batchFolder.Path());
    WriteInputs(singleFolder.Path());

    std::string expectedOut;
    std::string expectedErr;
    for (const std::string &file : files) {
        const CliResult single = RunCli(Args({file}), {singleFolder.Path(), ""});
        ASSERT_EQ(single.exitCode, file == "bad.wav" ? 1 : 0) << file << ": " << single.err;
        expectedOut += single.out;
        expectedErr += single.err;
    }
    ASSERT_NE(expectedErr, "");
    expectedErr += "tondrel-cli: 1 of 5 files failed\n";

    const CliResult batch = RunCli(Args(files, {"-j", "3"}), {batchFolder.Path(), ""});

    EXPECT_EQ(batch.exitCode, 1);
    // In a batch, JSON objects name their file first and tables name it at the start of their
    // first line (see BatchDetect); the rest is alike.
    EXPECT_EQ(WithoutFileNames(batch.out), expectedOut);
    EXPECT_EQ(batch.err, expectedErr);
    EXPECT_EQ(Snapshot(batchFolder.Path()), Snapshot(singleFolder.Path()));
}

// One worker and four give the same output and the same files, byte for byte; so does the
// default number of workers.
TEST_P(BatchCommands, AnyNumberOfWorkersGivesTheSameResult)
{
    std::vector<CliResult> results;
    std::vector<std::map<std::string, std::vector<std::uint8_t>>> snapshots;
    for (const std::vector<std::string> &jobs :
         {std::vector<std::string>{"-j", "1"}, std::vector<std::string>{"--jobs", "4"},
          std::vector<std::string>{}}) {
        testwav::TempDir folder;
        // More files than workers, so that workers take a second and third file.
        std::vector<std::string> files = WriteInputs(folder.Path());
        for (const char *extra : {"five.wav", "six.wav", "seven.wav"}) {
            fs::copy_file(folder.Path() / "four.wav", folder.Path() / extra);
            files.push_back(extra);
        }
        results.push_back(RunCli(Args(files, jobs), {folder.Path(), ""}));
        snapshots.push_back(Snapshot(folder.Path()));
    }
    EXPECT_EQ(results[0].exitCode, 1);
    EXPECT_NE(results[0].out, "");
    for (std::size_t index = 1; index < results.size(); ++index) {
        SCOPED_TRACE(index);
        EXPECT_EQ(results[index].exitCode, results[0].exitCode);
        EXPECT_EQ(results[index].out, results[0].out);
        EXPECT_EQ(results[index].err, results[0].err);
        EXPECT_EQ(snapshots[index], snapshots[0]);
    }
}

INSTANTIATE_TEST_SUITE_P(Cli, BatchCommands, testing::ValuesIn(Commands), testwav::CaseName);

// detect over several files starts each file's table with its name; alone, it does not.
TEST(BatchDetect, EachTableNamesItsFile)
{
    testwav::TempDir folder;
    WriteInputs(folder.Path());

    const CliResult batch = RunCli({"detect", "four.wav", "one.wav"}, {folder.Path(), ""});
    const CliResult single = RunCli({"detect", "one.wav"}, {folder.Path(), ""});

    ASSERT_EQ(batch.exitCode, 0) << batch.err;
    const std::vector<std::string> lines = clitest::Lines(batch.out);
    ASSERT_EQ(lines.size(), 9u) << batch.out;
    EXPECT_EQ(lines[0], "four.wav: 4 segments in 0.900000 s (7200 frames at 8000 Hz)");
    EXPECT_EQ(lines[6], "one.wav: 1 segment in 0.300000 s (2400 frames at 8000 Hz)");
    EXPECT_EQ(clitest::Lines(single.out).at(0), "1 segment in 0.300000 s (2400 frames at 8000 Hz)");
}

// detect --json over several files prints one object a line, each naming its file first and
// otherwise the object a run of that file alone prints; a lone file's object has no "file".
TEST(BatchDetect, OneJsonObjectPerLineEachWithItsFile)
{
    testwav::TempDir folder;
    const std::vector<std::string> files = WriteInputs(folder.Path());
    const std::vector<std::string> goodFiles{"one.wav", "four.wav", "two.wav", "three.wav"};

    const CliResult batch = RunCli(Concat({"detect", "--json"}, files), {folder.Path(), ""});

    EXPECT_EQ(batch.exitCode, 1);
    const std::vector<std::string> lines = clitest::Lines(batch.out);
    ASSERT_EQ(lines.size(), goodFiles.size()) << batch.out;
    for (std::size_t index = 0; index < goodFiles.size(); ++index) {
        SCOPED_TRACE(goodFiles[index]);
        const nlohmann::ordered_json object = nlohmann::ordered_json::parse(lines[index]);
        ASSERT_TRUE(object.is_object());
        EXPECT_EQ(object.begin().key(), "file");
        EXPECT_EQ(object.at("file"), goodFiles[index]);
        EXPECT_EQ(object.at("segments").size(), index == 1 ? 4u : index == 0 ? 1u : index + 0u);

        const CliResult single =
            RunCli({"detect", "--json", goodFiles[index]}, {folder.Path(), ""});
        ASSERT_EQ(single.exitCode, 0) << single.err;
        nlohmann::ordered_json withoutFile = object;
        withoutFile.erase("file");
        EXPECT_EQ(withoutFile.dump() + "\n", single.out);
        EXPECT_FALSE(nlohmann::json::parse(single.out).contains("file"));
    }
}

// Same-named files from different folders split into one folder: the first keeps the names,
// the later one is named on standard error and not split, whatever the number of workers; a
// file given twice is split once.
TEST(BatchOutFolder, SameNamedFilesDoNotReplaceEachOthersPieces)
{
    for (const char *jobs : {"1", "4"}) {
        SCOPED_TRACE(jobs);
        testwav::TempDir folder;
        fs::create_directories(folder.Path() / "a");
        fs::create_directories(folder.Path() / "b");
        folder.Write("a/take.wav", Bursts(2));
        folder.Write("b/take.wav", Bursts(3));
        folder.Write("c.wav", Bursts(1));

        const CliResult result = RunCli(
            {"split", "-j", jobs, "--out", "out/", "a/take.wav", "b/take.wav", "c.wav", "c.wav"},
            {folder.Path(), ""});

        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.out, "out/take_00.wav\nout/take_01.wav\nout/c_00.wav\n");
        EXPECT_EQ(result.err,
                  "tondrel-cli: b/take.wav: not split: its pieces would replace those of "
                  "a/take.wav (out/take_*.wav)\n"
                  "tondrel-cli: c.wav: not split: its pieces would replace those of c.wav "
                  "(out/c_*.wav)\n"
                  "tondrel-cli: 2 of 4 files failed\n");
        EXPECT_EQ(testwav::FolderEntries(folder.Path() / "out"),
                  (std::vector<std::string>{"c_00.wav", "take_00.wav", "take_01.wav"}));

        // a's pieces, as a split of a alone writes them.
        testwav::TempDir single;
        single.Write("take.wav", Bursts(2));
        ASSERT_EQ(RunCli({"split", "take.wav"}, {single.Path(), ""}).exitCode, 0);
        EXPECT_EQ(testwav::ReadAll(folder.Path() / "out/take_01.wav"),
                  testwav::ReadAll(single.Path() / "take_01.wav"));
    }
}

// take_00.wav beside take.wav is a piece of an earlier run of the same split: the batch skips
// it with one line, whichever file the workers take first, instead of splitting it again, and
// take.wav's pieces replace it.
TEST(BatchInputs, PiecesOfAnEarlierRunAreSkipped)
{
    for (const char *jobs : {"1", "2"}) {
        SCOPED_TRACE(jobs);
        testwav::TempDir folder;
        folder.Write("take.wav", Bursts(2));
        folder.Write("take_00.wav", Bursts(1));

        const CliResult result =
            RunCli({"split", "-j", jobs, "take.wav", "take_00.wav"}, {folder.Path(), ""});

        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.err,
                  "tondrel-cli: take_00.wav: skipped: a piece of take.wav from an earlier split\n");
        EXPECT_EQ(testwav::FolderEntries(folder.Path()),
                  (std::vector<std::string>{"take.wav", "take_00.wav", "take_01.wav"}));

        // take.wav's pieces, as a split of it alone writes them.
        testwav::TempDir single;
        single.Write("take.wav", Bursts(2));
        ASSERT_EQ(RunCli({"split", "take.wav"}, {single.Path(), ""}).exitCode, 0);
        EXPECT_EQ(testwav::ReadAll(folder.Path() / "take_00.wav"),
                  testwav::ReadAll(single.Path() / "take_00.wav"));
    }
}

// An input that is no piece of another input beside it is never written over by a piece: out/
// take_00.wav is an input, and also the name of in/take.wav's first piece with --out out/.
TEST(BatchInputs, NoPieceReplacesAnotherInput)
{
    testwav::TempDir folder;
    fs::create_directory(folder.Path() / "in");
    fs::create_directory(folder.Path() / "out");
    folder.Write("in/take.wav", Bursts(2));
    const std::vector<std::uint8_t> other = Bursts(1);
    folder.Write("out/take_00.wav", other);

    const CliResult result =
        RunCli({"split", "in/take.wav", "out/take_00.wav", "--out", "out/"}, {folder.Path(), ""});

    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("tondrel-cli: out/take_00.wav: would overwrite an input"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(testwav::ReadAll(folder.Path() / "out/take_00.wav"), other);
    EXPECT_TRUE(fs::exists(folder.Path() / "out/take_01.wav"));
}

struct RefusalCase
{
    const char *name;
    std::vector<std::string> args;
    std::string message;
};

class OneFileOnly : public testing::TestWithParam<RefusalCase>
{
};

// Options that name one output or one input for the cuts refuse several files before anything
// is read or written; with one file they work as before.
TEST_P(OneFileOnly, RefusesSeveralFilesAndWritesNothing)
{
    testwav::TempDir folder;
    folder.Write("one.wav", Bursts(1));
    folder.Write("two.wav", Bursts(2));
    folder.Write("cuts.txt", {'0', '.', '1', '\t', '0', '.', '2', '\n'});
    const std::vector<std::string> before = testwav::FolderEntries(folder.Path());

    const CliResult several =
        RunCli(Concat(GetParam().args, {"one.wav", "two.wav"}), {folder.Path(), ""});

    EXPECT_EQ(several.exitCode, 2);
    EXPECT_EQ(several.out, "");
    EXPECT_EQ(several.err, "tondrel-cli: " + GetParam().message + " (2 were given)\n");
    EXPECT_EQ(testwav::FolderEntries(folder.Path()), before);

    const CliResult one = RunCli(Concat(GetParam().args, {"one.wav"}), {folder.Path(), ""});
    EXPECT_EQ(one.exitCode, 0) << one.err;
    EXPECT_NE(testwav::FolderEntries(folder.Path()), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cli, OneFileOnly,
    testing::Values(
        RefusalCase{"DetectLabels",
                    {"detect", "--labels", "out.txt"},
                    "--labels: writes one label file, so it takes one FILE"},
        RefusalCase{"SplitLabels",
                    {"split", "--labels", "out.txt"},
                    "--labels: writes one label file, so it takes one FILE"},
        RefusalCase{"SplitFromLabels",
                    {"split", "--from-labels", "cuts.txt"},
                    "--from-labels: holds the cuts of one recording, so it takes one FILE"},
        RefusalCase{"SplitOutNotAFolder",
                    {"split", "--out", "piece.wav"},
                    "--out: names the pieces of one FILE; for several, give a folder ending in "
                    "'/'"}),
    testwav::CaseName);

// Runs tondrel-cli with standard error on a pseudo-terminal and standard output on a file;
// returns what the terminal received. Standard error is read as the child writes it, so that
// the child never waits on a full terminal.
CliResult RunWithTerminal(const std::vector<std::string> &args, const fs::path &folder)
{
    int master = -1;
    int slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        throw std::runtime_error("openpty failed");
    const std::string outPath = (folder / "stdout.txt").string();
    std::vector<std::string> argStrings{TONDREL_CLI_PATH};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &arg : argStrings)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    const pid_t child = fork();
    if (child < 0)
        throw std::runtime_error("fork failed");
    if (child == 0) {
        const int outFd = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int inFd = open("/dev/null", O_RDONLY);
        if (outFd < 0 || inFd < 0 || dup2(inFd, 0) < 0 || dup2(outFd, 1) < 0 ||
            dup2(slave, 2) < 0 || chdir(folder.c_str()) != 0)
            _exit(126);
        close(master);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(slave);
    CliResult result;
    char buffer[4096];
    for (;;) {
        const ssize_t byteCount = read(master, buffer, sizeof buffer);
        if (byteCount > 0) {
            result.err.append(buffer, static_cast<std::size_t>(byteCount));
            continue;
        }
        // EIO once the child's end of the terminal has closed.
        if (byteCount < 0 && errno == EINTR)
            continue;
        break;
    }
    close(master);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = clitest::ReadText(outPath);
    fs::remove(outPath);
    return result;
}

// On a terminal a batch shows one progress line, files done of all and segments written, and
// empties it before the errors and at the end; captured, standard error holds only the errors.
TEST(BatchProgress, OneLineOnATerminalOnly)
{
    testwav::TempDir folder;
    const std::vector<std::string> files = WriteInputs(folder.Path());
    const std::vector<std::string> args = Concat({"split", "-j", "2", "--out", "pieces/"}, files);
    const std::string clear = "\r\033[K";

    const CliResult terminal = RunWithTerminal(args, folder.Path());

    EXPECT_EQ(terminal.exitCode, 1);
    EXPECT_EQ(clitest::Lines(terminal.out).size(), 10u) << terminal.out;
    // Only the batch's line: no per-piece "Saving" line from the files.
    EXPECT_EQ(terminal.err.find("Saving"), std::string::npos) << terminal.err;
    EXPECT_EQ(terminal.err.rfind(clear + "0/5 files, 0 segments written", 0), 0u) << terminal.err;
    EXPECT_NE(terminal.err.find(clear + "5/5 files, 10 segments written" + clear),
              std::string::npos)
        << terminal.err;
    EXPECT_NE(terminal.err.find(clear + "tondrel-cli: bad.wav: "), std::string::npos)
        << terminal.err;
    // The terminal turns "\n" into "\r\n".
    const std::string summary = "tondrel-cli: 1 of 5 files failed\r\n";
    ASSERT_GE(terminal.err.size(), summary.size());
    EXPECT_EQ(terminal.err.substr(terminal.err.size() - summary.size()), summary);
    EXPECT_EQ(
        terminal.err.substr(terminal.err.size() - summary.size() - clear.size(), clear.size()),
        clear);

    fs::remove_all(folder.Path() / "pieces");
    const CliResult captured = RunCli(args, {folder.Path(), ""});
    EXPECT_EQ(captured.exitCode, 1);
    EXPECT_EQ(captured.out, terminal.out);
    EXPECT_EQ(captured.err.find('\r'), std::string::npos) << captured.err;
    EXPECT_EQ(captured.err.find("files,"), std::string::npos) << captured.err;
}

} // namespace
