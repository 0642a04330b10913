/*
 * Runs the built program with unreadable recordings, wrong arguments, help and version requests
 * and an output that cannot be written, and checks the exit code and both streams each time. Two
 * tables drive most of it: one pairs the bytes of a bad file with the message expected for it and
 * is tried on each command that reads a file, the other pairs arguments with a complaint and the
 * help to point to. The codes are kept apart throughout: 1 for a file or stream that failed, 2 for
 * a command line that was refused.
 */
#include "tests/cli/CliRunner.h"

#include "tests/support/NamedCases.h"

#include "Version.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <sstream>

namespace {

using clitest::RunCli;
using testwav::Format;

// Every subcommand that reads a file, with the arguments it needs besides the file.
const std::vector<std::vector<std::string>> CommandsReadingAFile{
    {"info"},    {"detect"},
    {"split"},   {"sweep", "--vary", "attack", "--from", "0", "--to", "10", "--by", "5"},
    {"suggest"}, {"detect", "--auto"},
};

// Puts the path right behind the subcommand, ahead of its options: sweep becomes {"sweep", path,
// "--vary", ...}. The command is taken by value, so the shared list stays as it is for the next
// test. It must not be empty, since the insertion point is one past its first word.
std::vector<std::string> WithFile(std::vector<std::string> command, const std::string &path)
{
    command.insert(command.begin() + 1, path);
    return command;
}

// A canonical 16-bit stereo file of 4 silent frames whose bytes edit may change.
std::vector<std::uint8_t> EditedWav(void (*edit)(std::vector<std::uint8_t> &))
{
    // Four frames of two channels at two bytes each make the 16 bytes of sound. They follow a
    // 44-byte header, and the edits in the table below rely on its fixed offsets.
    std::vector<std::uint8_t> bytes =
        testwav::CanonicalWav(Format{}, std::vector<std::uint8_t>(16, 0));
    edit(bytes);
    return bytes;
}

// One bad file and the text it must be refused with. The message leaves out the "tondrel-cli:
// <path>: " in front, which the test adds because the folder is created only when the test runs.
struct RefusalCase
{
    const char *name;
    std::vector<std::uint8_t> input;
    std::string message;
};

// Test names in listings show the case name, not the bytes of the case.
void PrintTo(const RefusalCase &row, std::ostream *out)
{
    *out << row.name;
}

// Carries the table's rows into the TEST_P below. Those run under the suite name
// Table/RefusedInput, so the plain TEST further down can use RefusedInput as its own suite name.
class RefusedInput : public testing::TestWithParam<RefusalCase>
{
};

// The core's refusal reaches standard error word for word, behind the program and file name.
TEST_P(RefusedInput, ExitsOneWithTheCoresMessage)
{
    testwav::TempDir folder;
    const std::string path = folder.Write("take.wav", GetParam().input);
    // The same file goes through each command in turn, so a message that differs between commands,
    // or a command that changes the file, shows up here. The trace prints the subcommand only;
    // detect stands in the list twice, with and without --auto.
    for (const std::vector<std::string> &command : CommandsReadingAFile) {
        SCOPED_TRACE(command.front());
        const clitest::CliResult result = RunCli(WithFile(command, path));
        EXPECT_EQ(result.exitCode, 1);
        // The whole stream is compared, not a part of it, so an additional warning or a second
        // line fails the test as well.
        EXPECT_EQ(result.err, "tondrel-cli: " + path + ": " + GetParam().message + "\n");
        EXPECT_EQ(result.out, "");
    }
    // Checked once after all commands: a refused split must not leave a piece or a folder beside
    // the input.
    EXPECT_EQ(clitest::FolderEntries(folder.Path()), std::vector<std::string>{"take.wav"});
}

// Each edit changes one field of the canonical header and leaves the rest valid, so a row reaches
// just the check it is named after. Byte 3 ends the RIFF id, 12 starts the first chunk's id, 20
// holds the format tag, 22 the channel count, 34 the bits per sample and 36 the id of the data
// chunk. The numbers are little-endian and small, so setting the low byte sets the whole value: 20
// at offset 34 reads as 20 bits.
INSTANTIATE_TEST_SUITE_P(
    Table, RefusedInput,
    testing::Values(RefusalCase{"BigEndianRifx", EditedWav([](auto &bytes) { bytes[3] = 'X'; }),
                                "RIFF chunk not found"},
                    RefusalCase{"EmptyFile", {}, "RIFF chunk not found (the file is empty)"},
                    RefusalCase{"JunkChunkFirst", EditedWav([](auto &bytes) {
                                    // Exactly four bytes are copied, without the literal's closing
                                    // null, which would overwrite the first byte of the chunk's
                                    // size.
                                    std::copy_n("JUNK", 4, bytes.begin() + 12);
                                }),
                                "WAVEfmt chunk not found"},
                    RefusalCase{"ALawTag", EditedWav([](auto &bytes) { bytes[20] = 6; }),
                                "Compressed files are not supported"},
                    // Float samples load at 32 and 64 bits; this file's are 16 bits.
                    RefusalCase{"FloatTag16Bits", EditedWav([](auto &bytes) { bytes[20] = 3; }),
                                "Only 32- and 64-bit float files supported"},
                    RefusalCase{"TwentyBits", EditedWav([](auto &bytes) { bytes[34] = 20; }),
                                "Only 8-, 16-, and 24-bit files supported"},
                    RefusalCase{"ZeroChannels", EditedWav([](auto &bytes) { bytes[22] = 0; }),
                                "Files with 0 channels are not supported"},
                    RefusalCase{"DataTagInCapitals", EditedWav([](auto &bytes) {
                                    // Chunk ids are compared with their case, so "DATA" does not
                                    // count as the "data" chunk and the file has none.
                                    std::copy_n("DATA", 4, bytes.begin() + 36);
                                }),
                                "DATA chunk not found"}),
    testwav::CaseName);

// An MP3 that no decoder can read: the decoder's reason, and what the file is.
TEST(RefusedInput, UndecodableMp3IsNamedAsSuch)
{
    testwav::TempDir folder;
    // Ten bytes that start with the ID3 mark and have no audio behind them. The name ends in .wav
    // on purpose: the file has to be recognized by its content.
    const std::string path = folder.Write("take.wav", {'I', 'D', '3', 4, 0, 0, 0, 0, 0, 0});
    for (const std::vector<std::string> &command : CommandsReadingAFile) {
        SCOPED_TRACE(command.front());
        const clitest::CliResult result = RunCli(WithFile(command, path));
        EXPECT_EQ(result.exitCode, 1);
        // rfind with position 0 can match only at the very start, which makes this a "starts with"
        // check. The decoder's own reason is not fixed here; only the text around it is, up to the
        // colon after "decoded".
        EXPECT_EQ(result.err.rfind("tondrel-cli: " + path + ": ", 0), 0u) << result.err;
        EXPECT_NE(result.err.find("(this is an MP3 file that could not be decoded: "),
                  std::string::npos)
            << result.err;
        EXPECT_EQ(result.out, "");
    }
    EXPECT_EQ(clitest::FolderEntries(folder.Path()), std::vector<std::string>{"take.wav"});
}

TEST(MissingInput, ExitsOneSayingItCannotBeOpened)
{
    testwav::TempDir folder;
    // The path lies in a folder that exists, but no file is written to it, so opening the file
    // itself is what fails.
    const std::string path = (folder.Path() / "missing.wav").string();
    for (const std::vector<std::string> &command : CommandsReadingAFile) {
        SCOPED_TRACE(command.front());
        const clitest::CliResult result = RunCli(WithFile(command, path));
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err, "tondrel-cli: " + path + ": cannot open file\n");
        EXPECT_EQ(result.out, "");
    }
}

// One command line that must be refused. The arguments are complete except for the word "FILE",
// which the test replaces with a real path once its folder exists.
struct UsageCase
{
    const char *name;
    std::vector<std::string> args; // "FILE" stands for a good input file
    // Only its command words are used, by SeeHelpLine, so it makes no difference that the help of
    // detect and split ends in "FILE..." and these rows say "FILE".
    std::string usageLine;         // the usage shown must start with this line
    std::string complaint;         // part of the first line
};

// Test names in listings show the case name, not the bytes of the case.
void PrintTo(const UsageCase &row, std::ostream *out)
{
    *out << row.name;
}

class UsageError : public testing::TestWithParam<UsageCase>
{
};

// "see tondrel-cli sweep --help" for the usage line "Usage: tondrel-cli sweep [OPTIONS] FILE":
// the words of the command, up to its first option or argument.
std::string SeeHelpLine(const std::string &usageLine)
{
    // Reading starts behind the first colon, which drops "Usage" itself; the stream then skips the
    // blanks between words.
    std::istringstream words(usageLine.substr(usageLine.find(':') + 1));
    std::string command;
    std::string word;
    // A word that starts with '[' ends the command, and so does one without any lower-case letter,
    // such as FILE or SUBCOMMAND. "Usage: tondrel-cli [OPTIONS] SUBCOMMAND" thus gives
    // "tondrel-cli" alone. The test for '[' has to be there as well, since an option in brackets
    // could be written in lower case.
    while (words >> word && word.front() != '[' &&
           std::any_of(word.begin(), word.end(), [](char c) { return std::islower(c) != 0; }))
        command += (command.empty() ? "" : " ") + word;
    return "see " + command + " --help";
}

// Runs one row against a recording that is fine, so the refusal can come only from the arguments.
// Standard error must then hold exactly two lines, the complaint and the pointer to the help, and
// standard output nothing.
TEST_P(UsageError, ExitsTwoWithOneLineAndWhereTheHelpIs)
{
    testwav::TempDir folder;
    // A tenth of a second at 8000 Hz, with frames 100 to 299 loud.
    const std::string path =
        folder.Write("take.wav", clitest::BurstWav({1, 1, 8000, 16}, 800, {{100, 300}}));
    // A copy, because the parameter is const and shared. Every "FILE" is replaced, so InfoTwoFiles
    // passes the same path twice.
    std::vector<std::string> args = GetParam().args;
    for (std::string &arg : args) {
        if (arg == "FILE")
            arg = path;
    }

    const clitest::CliResult result = RunCli(args);

    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.out, "");
    const std::vector<std::string> lines = clitest::Lines(result.err);
    // The checks below call front() and index the second line, so this and the size check are
    // ASSERTs that stop the test first.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front().rfind("tondrel-cli: ", 0), 0u) << lines.front();
    EXPECT_NE(lines.front().find(GetParam().complaint), std::string::npos) << lines.front();
    // One line of what went wrong, one line of where the help is; never the whole usage.
    ASSERT_EQ(lines.size(), 2u) << result.err;
    // The pointer must name the subcommand that was used, so a wrong option of split leads to "see
    // tondrel-cli split --help" and not to the general help.
    EXPECT_EQ(lines[1], SeeHelpLine(GetParam().usageLine));
    // Many rows are split commands with a usable file; the arguments must be refused before any
    // piece is written.
    EXPECT_EQ(clitest::FolderEntries(folder.Path()), std::vector<std::string>{"take.wav"});
}

const std::string SweepUsage = "Usage: tondrel-cli sweep [OPTIONS] FILE";
const std::string DetectUsage = "Usage: tondrel-cli detect [OPTIONS] FILE";
const std::string SplitUsage = "Usage: tondrel-cli split [OPTIONS] FILE";

// Many rows sit just outside a limit: 0 jobs where 1 is the least, start number -1, 10 digits, a
// gate of 0.1 dB above full scale, a sweep from 10 down to 9. 4294967296 is 2 to the power of 32,
// one more than 32 bits can hold. Others combine options that exclude each other, in either order,
// as in --auto before --attack but after --gate-db. A complaint that is only an option's name
// leaves the wording free; a full sentence pins it, including the value that was given.
INSTANTIATE_TEST_SUITE_P(
    Table, UsageError,
    testing::Values(
        UsageCase{"JobsZero",
                  {"split", "FILE", "-j", "0"},
                  SplitUsage,
                  "--jobs: must be a whole number from 1 to 1024 (is 0)"},
        UsageCase{"StartNumberNegative",
                  {"split", "FILE", "--start-number", "-1"},
                  SplitUsage,
                  "must be a whole number from 0 to 99999999 (is -1)"},
        UsageCase{"FormatUnknown", {"split", "FILE", "--format", "aac"}, SplitUsage, "aac"},
        UsageCase{"BitsOfOgg",
                  {"split", "FILE", "--format", "ogg", "--bits", "24"},
                  SplitUsage,
                  "--bits: sets the bits of WAV or FLAC pieces; ogg pieces have none to set"},
        UsageCase{"BitsNotADepth", {"split", "FILE", "--bits", "12"}, SplitUsage, "12"},
        UsageCase{"BitrateWithoutMp3",
                  {"split", "FILE", "--bitrate", "128"},
                  SplitUsage,
                  "--bitrate: sets the bitrate of MP3 pieces, so it needs --format mp3"},
        UsageCase{"BitrateAboveTheMost",
                  {"split", "FILE", "--format", "mp3", "--bitrate", "400"},
                  SplitUsage,
                  "--bitrate: must be a whole number from 8 to 320 (is 400)"},
        UsageCase{"RateZero",
                  {"split", "FILE", "--rate", "0"},
                  SplitUsage,
                  "--rate: must be a whole number from 1 to 768000 (is 0)"},
        UsageCase{"BitsNotAFlacDepth",
                  {"split", "FILE", "--format", "flac", "--bits", "32"},
                  SplitUsage,
                  "--bits: FLAC pieces have 8, 16 or 24 bits, not 32"},
        UsageCase{"NamesWithoutLabels",
                  {"split", "FILE", "--names"},
                  SplitUsage,
                  "--names: takes the names from the label file"},
        UsageCase{"NoArguments", {}, "Usage: tondrel-cli [OPTIONS] SUBCOMMAND", "subcommand"},
        UsageCase{"UnknownSubcommand",
                  {"cut", "FILE"},
                  "Usage: tondrel-cli [OPTIONS] SUBCOMMAND",
                  "unknown command: cut"},
        UsageCase{"InfoWithoutFile", {"info"}, "Usage: tondrel-cli info [OPTIONS] FILE", "FILE"},
        UsageCase{"InfoTwoFiles", {"info", "FILE", "FILE"}, "Usage: tondrel-cli info", ""},
        UsageCase{
            "UnknownOption", {"detect", "FILE", "--loudness", "3"}, DetectUsage, "--loudness"},
        UsageCase{
            "AttackNotANumber", {"detect", "FILE", "--attack", "abc"}, DetectUsage, "--attack"},
        UsageCase{"GateFraction", {"detect", "FILE", "--gate", "1.5"}, DetectUsage, "--gate"},
        UsageCase{"ReleaseBeyond32Bits",
                  {"detect", "FILE", "--release", "4294967296"},
                  DetectUsage,
                  "--release"},
        UsageCase{"ReleaseSpeedMissingValue",
                  {"detect", "FILE", "--release-speed"},
                  DetectUsage,
                  "--release-speed"},
        UsageCase{"SplitOutMissingValue",
                  {"split", "FILE", "--out"},
                  "Usage: tondrel-cli split [OPTIONS] FILE",
                  "--out"},
        UsageCase{"SweepWithoutVary",
                  {"sweep", "FILE", "--from", "0", "--to", "1", "--by", "1"},
                  SweepUsage,
                  "--vary"},
        UsageCase{"SweepUnknownSetting",
                  {"sweep", "FILE", "--vary", "loudness", "--from", "0", "--to", "1", "--by", "1"},
                  SweepUsage,
                  "loudness"},
        UsageCase{"SweepWithoutBy",
                  {"sweep", "FILE", "--vary", "gate", "--from", "0", "--to", "1"},
                  SweepUsage,
                  "--by"},
        UsageCase{"SweepByZero",
                  {"sweep", "FILE", "--vary", "gate", "--from", "0", "--to", "1", "--by", "0"},
                  SweepUsage,
                  "--by"},
        UsageCase{"SweepByNegative",
                  {"sweep", "FILE", "--vary", "gate", "--from", "0", "--to", "1", "--by", "-3"},
                  SweepUsage,
                  "--by"},
        UsageCase{"SweepFromAboveTo",
                  {"sweep", "FILE", "--vary", "attack", "--from", "10", "--to", "9", "--by", "1"},
                  SweepUsage,
                  "--from"},
        UsageCase{"SweepFromNegative",
                  {"sweep", "FILE", "--vary", "gate", "--from", "-2", "--to", "0", "--by", "1"},
                  SweepUsage,
                  "must not be negative"},
        // Negative settings and times, levels above full scale.
        UsageCase{"GateNegative", {"detect", "FILE", "--gate", "-1"}, DetectUsage, "--gate"},
        UsageCase{"AttackNegative",
                  {"detect", "FILE", "--attack", "-600"},
                  DetectUsage,
                  "must not be negative"},
        UsageCase{
            "ReleaseNegative", {"detect", "FILE", "--release", "-1"}, DetectUsage, "--release"},
        UsageCase{"ReleaseSpeedNegative",
                  {"split", "FILE", "--release-speed", "-1"},
                  SplitUsage,
                  "--release-speed"},
        UsageCase{
            "HoldNegative", {"detect", "FILE", "--hold-ms", "-0.5"}, DetectUsage, "--hold-ms"},
        UsageCase{
            "HoldNotFinite", {"detect", "FILE", "--hold-ms", "inf"}, DetectUsage, "--hold-ms"},
        UsageCase{"PadBeforeNegative",
                  {"split", "FILE", "--pad-before", "-10"},
                  SplitUsage,
                  "--pad-before"},
        UsageCase{"PadAfterNegative",
                  {"detect", "FILE", "--pad-after", "-10"},
                  DetectUsage,
                  "--pad-after"},
        UsageCase{"MinPauseNegative",
                  {"sweep", "FILE", "--vary", "gate", "--from", "0", "--to", "1", "--by", "1",
                   "--min-pause", "-1"},
                  SweepUsage,
                  "--min-pause"},
        UsageCase{"MinLengthNegative",
                  {"detect", "FILE", "--min-length", "-1"},
                  DetectUsage,
                  "--min-length"},
        UsageCase{"GateDbAboveFullScale",
                  {"detect", "FILE", "--gate-db", "0.1"},
                  DetectUsage,
                  "at or below 0 dBFS"},
        UsageCase{"AttackDbAboveFullScale",
                  {"split", "FILE", "--attack-db", "6"},
                  SplitUsage,
                  "--attack-db"},
        UsageCase{"ReleaseDbNotANumber",
                  {"detect", "FILE", "--release-db", "nan"},
                  DetectUsage,
                  "--release-db"},
        // A raw option with its twin, and --auto with thresholds.
        UsageCase{"GateWithItsTwin",
                  {"detect", "FILE", "--gate", "5", "--gate-db", "-60"},
                  DetectUsage,
                  "excludes"},
        UsageCase{"AttackWithItsTwin",
                  {"detect", "FILE", "--attack-db", "-40", "--attack", "9"},
                  DetectUsage,
                  "excludes"},
        UsageCase{"ReleaseWithItsTwin",
                  {"split", "FILE", "--release", "5", "--release-db", "-50"},
                  SplitUsage,
                  "excludes"},
        UsageCase{"ReleaseSpeedWithHold",
                  {"detect", "FILE", "--release-speed", "5", "--hold-ms", "5"},
                  DetectUsage,
                  "excludes"},
        UsageCase{"AutoWithAttack",
                  {"detect", "FILE", "--auto", "--attack", "5"},
                  DetectUsage,
                  "excludes"},
        UsageCase{"AutoWithGateDb",
                  {"split", "FILE", "--gate-db", "-70", "--auto"},
                  SplitUsage,
                  "excludes"},
        UsageCase{"FromLabelsWithDetectorSettings",
                  {"split", "FILE", "--from-labels", "labels.txt", "--auto"},
                  SplitUsage,
                  "excludes"},
        UsageCase{"DigitsZero", {"split", "FILE", "--digits", "0"}, SplitUsage, "--digits"},
        UsageCase{"DigitsTooMany", {"split", "FILE", "--digits", "10"}, SplitUsage, "--digits"},
        UsageCase{"SuggestHoldWithReleaseSpeed",
                  {"suggest", "FILE", "--hold-ms", "300", "--release-speed", "3"},
                  "Usage: tondrel-cli suggest [OPTIONS] FILE",
                  "excludes"},
        UsageCase{"SuggestHoldNegative",
                  {"suggest", "FILE", "--hold-ms", "-3"},
                  "Usage: tondrel-cli suggest [OPTIONS] FILE",
                  "--hold-ms"}),
    testwav::CaseName);

TEST(Help, GoesToStandardOutputAndExitsZero)
{
    // Each subcommand is asked for its own help, detect through the short -h. No row names a file,
    // so help must be answered before a required argument is found to be absent.
    const std::vector<std::pair<std::vector<std::string>, std::string>> rows{
        {{"--help"}, "Usage: tondrel-cli [OPTIONS] SUBCOMMAND"},
        {{"info", "--help"}, "Usage: tondrel-cli info [OPTIONS] FILE"},
        {{"detect", "-h"}, "Usage: tondrel-cli detect [OPTIONS] FILE..."},
        {{"split", "--help"}, "Usage: tondrel-cli split [OPTIONS] FILE..."},
        {{"sweep", "--help"}, "Usage: tondrel-cli sweep [OPTIONS] FILE"},
        {{"suggest", "--help"}, "Usage: tondrel-cli suggest [OPTIONS] FILE"},
    };
    for (const auto &[args, usageLine] : rows) {
        SCOPED_TRACE(usageLine);
        const clitest::CliResult result = RunCli(args);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.err, "");
        // The line end is part of the search: without it "FILE" would also match "FILE...", and
        // the difference between commands taking one file and those taking several would go
        // unnoticed. The usage may stand anywhere in the text, not only at its top.
        EXPECT_NE(result.out.find(usageLine + "\n"), std::string::npos) << result.out;
    }
}

// Packaging scripts and bug reports read the version from the first word after the name; it
// must not run a command given with it.
TEST(Version, PrintsNameAndVersionOnStandardOutputAndRunsNothing)
{
    testwav::TempDir folder;
    const std::string path =
        folder.Write("take.wav", clitest::BurstWav({1, 1, 8000, 16}, 800, {{100, 300}}));
    // The second row adds a split of a usable file, which would write pieces if --version did not
    // stop it; the folder is checked after the loop.
    const std::vector<std::vector<std::string>> rows{
        {"--version"},
        {"--version", "split", path},
    };
    for (const std::vector<std::string> &args : rows) {
        // The number of arguments, 1 or 3, tells the two rows apart in a failure message.
        SCOPED_TRACE(args.size());
        const clitest::CliResult result = RunCli(args);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.out, std::string("tondrel-cli ") + TondrelVersion + "\n");
    }
    EXPECT_EQ(clitest::FolderEntries(folder.Path()), std::vector<std::string>{"take.wav"});
    // A version Debian's tools can compare: digits and dots, starting with a digit.
    const std::string version = TondrelVersion;
    EXPECT_FALSE(version.empty());
    EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(version.front()))) << version;
    // npos means that no other character was found: "1.4.0" would pass, while "1.4-rc1" would be
    // stopped at the '-'.
    EXPECT_EQ(version.find_first_not_of("0123456789."), std::string::npos) << version;
    EXPECT_NE(RunCli({"--help"}).out.find("--version"), std::string::npos);
}

// A script must learn that its output was lost.
TEST(StandardOutput, WriteFailureExitsOne)
{
    // On Linux every write to /dev/full fails as if the disk were full. Systems without the device
    // skip the test instead of failing it.
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    testwav::TempDir folder;
    const std::string path =
        folder.Write("take.wav", clitest::BurstWav({1, 1, 8000, 16}, 800, {{100, 300}}));
    clitest::CliRunOptions options;
    // StartCli opens this path as the child's standard output, so the failure happens inside the
    // program under test. result.out stays empty in this case and is not checked; standard error
    // is still captured.
    options.stdoutPath = "/dev/full";

    const clitest::CliResult result = RunCli({"detect", path}, options);

    EXPECT_EQ(result.exitCode, 1);
    // The message names the stream and not the recording, because the input was read without
    // trouble and only the result could not be delivered.
    EXPECT_EQ(result.err, "tondrel-cli: standard output: cannot write\n");
}

} // namespace
