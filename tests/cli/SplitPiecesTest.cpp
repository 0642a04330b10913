// tondrel-cli split's pieces as people use them: names from label texts, the manifest and the
// CUE sheet for a known table, FLAC pieces, numbering from a start, and --quiet.

#include "tests/cli/CliRunner.h"

#include "tests/support/NamedCases.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using clitest::RunCli;
using testwav::PrintTo;

// Four seconds at 8000 Hz, mono 16-bit: the label regions below cut it.
std::vector<std::uint8_t> Recording()
{
    // The bursts begin on whole seconds and last half a second: 0..0.5, 1..1.5 and 2..2.5 s.
    // Default detection therefore finds three pieces, while the label tests cut at their own
    // regions.
    return clitest::BurstWav({1, 1, 8000, 16}, 32000, {{0, 4000}, {8000, 12000}, {16000, 20000}});
}

// A label text and the part of it that may appear in a file name; an empty pieceName means that
// the piece has only its number.
struct LabelNameCase
{
    std::string name;
    std::string labelText;
    std::string pieceName;
};

class SplitNames : public ::testing::TestWithParam<LabelNameCase>
{
};

// Each label text, however hostile, gives one piece inside the --out folder, beside a second
// label of the same text that still gives its own piece.
TEST_P(SplitNames, StayInsideTheFolderAndApart)
{
    testwav::TempDir folder;
    const std::string input = folder.Write("take.wav", Recording());
    const std::string labels = folder.Write("labels.txt", [&] {
        // Two regions share the text under test and a third has none, so its piece is plainly
        // take_02.wav in each row.
        const std::string text =
            "0\t0.5\t" + GetParam().labelText + "\n1\t1.5\t" + GetParam().labelText + "\n2\t2.5\n";
        return std::vector<std::uint8_t>(text.begin(), text.end());
    }());

    // With --names the label text joins the file name after the number, and that number keeps two
    // equal texts apart.
    const clitest::CliResult result = RunCli({"split", input, "--from-labels", labels, "--names",
                                              "--out", (folder.Path() / "out/").string()});

    ASSERT_EQ(result.exitCode, 0) << result.err;
    // When nothing of the text is left, the underscore before it goes too: take_01.wav, not
    // take_01_.wav.
    const std::string second =
        GetParam().pieceName.empty() ? "take_01.wav" : "take_01_" + GetParam().pieceName + ".wav";
    const std::string first =
        GetParam().pieceName.empty() ? "take_00.wav" : "take_00_" + GetParam().pieceName + ".wav";
    EXPECT_EQ(testwav::FolderEntries(folder.Path() / "out"),
              (std::vector<std::string>{first, second, "take_02.wav"}));
    // Looks one level up as well: a text such as ../x that escaped from out would leave an extra
    // entry here.
    EXPECT_EQ(testwav::FolderEntries(folder.Path()),
              (std::vector<std::string>{"labels.txt", "out", "take.wav"}));
}

// Leading dots and slashes go, while a slash inside becomes an underscore: a/b gives a_b. The
// control character text is split into two literals because a hex escape takes in all hex digits
// that follow, and the b would become part of it.
INSTANTIATE_TEST_SUITE_P(Labels, SplitNames,
                         ::testing::Values(LabelNameCase{"Plain", "intro", "intro"},
                                           LabelNameCase{"ParentFolder", "../x", "x"},
                                           LabelNameCase{"SubFolder", "a/b", "a_b"},
                                           LabelNameCase{"Hidden", ".hidden", "hidden"},
                                           LabelNameCase{"ControlCharacters",
                                                         "a\x01\x1b"
                                                         "b",
                                                         "ab"},
                                           LabelNameCase{"NothingLeft", "../..", ""}),
                         testwav::CaseName);

TEST(SplitManifest, CsvAndJsonLinesForKnownRegions)
{
    testwav::TempDir folder;
    const std::string input = folder.Write("take.wav", Recording());
    // The second region has no text, which shows what each output puts in its place. Its end, 1.25
    // s, is frame 10000.
    const std::string text = "0\t0.5\tintro\n1\t1.25\n";
    const std::string labels =
        folder.Write("labels.txt", std::vector<std::uint8_t>(text.begin(), text.end()));

    // The names are relative and resolve against the working folder passed as the first option.
    ASSERT_EQ(RunCli({"split", "take.wav", "--from-labels", "labels.txt", "--manifest", "m.csv",
                      "--cue", "take.cue", "--quiet"},
                     {folder.Path(), ""})
                  .exitCode,
              0);
    // Without --names the label stays out of the file name but still fills the last column, which
    // is empty for the second piece.
    EXPECT_EQ(clitest::ReadText(folder.Path() / "m.csv"),
              "file,start_frame,end_frame,start_seconds,end_seconds,duration_seconds,label\n"
              "take_00.wav,0,4000,0.000000,0.500000,0.500000,intro\n"
              "take_01.wav,8000,10000,1.000000,1.250000,0.250000,\n");
    // The sheet points into the uncut recording, so FILE is the input and each INDEX is a start as
    // minutes, seconds and 75ths of a second. A piece without a label takes its file name as
    // title.
    EXPECT_EQ(clitest::ReadText(folder.Path() / "take.cue"), "FILE \"take.wav\" WAVE\n"
                                                             "  TRACK 01 AUDIO\n"
                                                             "    TITLE \"intro\"\n"
                                                             "    INDEX 01 00:00:00\n"
                                                             "  TRACK 02 AUDIO\n"
                                                             "    TITLE \"take_01.wav\"\n"
                                                             "    INDEX 01 00:01:00\n");

    // The .jsonl ending selects one JSON object for each line in place of CSV. Starting at 1 moves
    // only the file numbers; frames and times equal those of the first run.
    ASSERT_EQ(RunCli({"split", "take.wav", "--from-labels", "labels.txt", "--manifest", "m.jsonl",
                      "--start-number", "1"},
                     {folder.Path(), ""})
                  .exitCode,
              0);
    EXPECT_EQ(clitest::ReadText(folder.Path() / "m.jsonl"),
              "{\"file\":\"take_01.wav\",\"start_frame\":0,\"end_frame\":4000,"
              "\"start_seconds\":0.000000,\"end_seconds\":0.500000,\"duration_seconds\":0.500000,"
              "\"label\":\"intro\"}\n"
              "{\"file\":\"take_02.wav\",\"start_frame\":8000,\"end_frame\":10000,"
              "\"start_seconds\":1.000000,\"end_seconds\":1.250000,\"duration_seconds\":0.250000,"
              "\"label\":\"\"}\n");
}

// The manifest names the pieces as seen from its own folder, wherever it and they are.
TEST(SplitManifest, FileColumnIsRelativeToTheManifest)
{
    // Pairs a place for the manifest with a place for the pieces; the last field is the relative
    // path that leads from one to the other.
    struct Case
    {
        const char *name;
        std::vector<std::string> options;
        const char *manifest; // relative to the working folder
        const char *firstFile;
    };
    for (const Case &row : {
             Case{"side by side", {}, "m.csv", "take_00.wav"},
             Case{"manifest in a subfolder", {}, "sheets/m.csv", "../take_00.wav"},
             Case{"pieces in a subfolder", {"--out", "out/"}, "m.csv", "out/take_00.wav"},
             Case{"both in one subfolder", {"--out", "out/"}, "out/m.csv", "take_00.wav"},
             Case{"in sibling folders", {"--out", "out/"}, "sheets/m.csv", "../out/take_00.wav"},
         }) {
        SCOPED_TRACE(row.name);
        testwav::TempDir folder;
        folder.Write("take.wav", Recording());
        // Both folders are made for each row, so no row depends on the tool making them.
        std::filesystem::create_directories(folder.Path() / "sheets");
        std::filesystem::create_directories(folder.Path() / "out");
        std::vector<std::string> args = {"split", "take.wav", "--manifest", row.manifest};
        args.insert(args.end(), row.options.begin(), row.options.end());

        const clitest::CliResult result = RunCli(args, {folder.Path(), ""});

        ASSERT_EQ(result.exitCode, 0) << result.err;
        const std::vector<std::string> lines =
            clitest::Lines(clitest::ReadText(folder.Path() / row.manifest));
        // The first line is the column header, so the first piece is on the second line.
        ASSERT_GE(lines.size(), 2u);
        // The file name is the first column, so the text before the first comma is enough.
        EXPECT_EQ(lines[1].substr(0, lines[1].find(',')), row.firstFile);
    }
}

// More pieces than a CUE sheet holds: refused before any piece is written, a dry run too.
TEST(SplitCue, MoreThan99PiecesAreRefusedFirst)
{
    testwav::TempDir folder;
    folder.Write("take.wav", Recording());
    std::string labels;
    // Regions start 0.01 s apart and last 0.005 s, so they do not overlap, and the last ends at
    // 0.995 s, well inside the recording. One hundred is the smallest number that is refused.
    for (int region = 0; region < 100; ++region)
        labels +=
            std::to_string(region * 0.01) + "\t" + std::to_string(region * 0.01 + 0.005) + "\n";
    folder.Write("labels.txt", std::vector<std::uint8_t>(labels.begin(), labels.end()));
    // Both runs share one folder, which works only because the first must leave nothing behind.
    for (const bool dryRun : {false, true}) {
        SCOPED_TRACE(dryRun ? "dry run" : "split");
        std::vector<std::string> args = {"split", "take.wav", "--from-labels", "labels.txt",
                                         "--cue", "take.cue", "--out",         "out/"};
        if (dryRun)
            args.push_back("--dry-run");

        const clitest::CliResult result = RunCli(args, {folder.Path(), ""});

        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err, "tondrel-cli: take.cue: a CUE sheet holds at most 99 tracks; this "
                              "split has 100 pieces; nothing was written\n");
        EXPECT_EQ(result.out, "");
        // The missing folder out was not made either, so the refusal comes before any output is
        // prepared.
        EXPECT_EQ(testwav::FolderEntries(folder.Path()),
                  (std::vector<std::string>{"labels.txt", "take.wav"}));
    }
}

// Options with all that must follow: out is the whole of standard output and entries the whole
// folder, so an extra line or file fails the row.
struct OutputCase
{
    std::string name;
    std::vector<std::string> options;
    std::string out;
    std::vector<std::string> entries;
};

class SplitOutputs : public ::testing::TestWithParam<OutputCase>
{
};

// No label file is given, so the three bursts are found by detection.
TEST_P(SplitOutputs, NameAndPrintAsAsked)
{
    testwav::TempDir folder;
    folder.Write("take.wav", Recording());
    std::vector<std::string> args{"split", "take.wav"};
    args.insert(args.end(), GetParam().options.begin(), GetParam().options.end());

    const clitest::CliResult result = RunCli(args, {folder.Path(), ""});

    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, GetParam().out);
    EXPECT_EQ(testwav::FolderEntries(folder.Path()), GetParam().entries);
}

// --start-number moves the numbers of files and printed names alike. --quiet, or -q, replaces the
// list of names with one line of totals, while the files stay the same. --format flac changes the
// extension as well as the content.
INSTANTIATE_TEST_SUITE_P(
    Options, SplitOutputs,
    ::testing::Values(OutputCase{"Default",
                                 {},
                                 "take_00.wav\ntake_01.wav\ntake_02.wav\n",
                                 {"take.wav", "take_00.wav", "take_01.wav", "take_02.wav"}},
                      OutputCase{"StartNumber",
                                 {"--start-number", "1"},
                                 "take_01.wav\ntake_02.wav\ntake_03.wav\n",
                                 {"take.wav", "take_01.wav", "take_02.wav", "take_03.wav"}},
                      OutputCase{"Quiet",
                                 {"--quiet"},
                                 "take.wav: 3 of 3 pieces written\n",
                                 {"take.wav", "take_00.wav", "take_01.wav", "take_02.wav"}},
                      OutputCase{"Flac",
                                 {"--format", "flac"},
                                 "take_00.flac\ntake_01.flac\ntake_02.flac\n",
                                 {"take.wav", "take_00.flac", "take_01.flac", "take_02.flac"}},
                      OutputCase{"Flac24",
                                 {"--format", "flac", "--bits", "24", "-q"},
                                 "take.wav: 3 of 3 pieces written\n",
                                 {"take.wav", "take_00.flac", "take_01.flac", "take_02.flac"}}),
    testwav::CaseName);

// A floating-point recording made by sox is never written to FLAC without --bits 24.
TEST(SplitFlac, RefusesAFloatSourceWithoutTwentyFourBits)
{
    testwav::TempDir folder;
    const fs::path input = folder.Path() / "float.wav";
    // Half a second of tone and half a second of silence, which gives detection something to cut.
    // The quotes keep a path with spaces as one shell argument.
    const std::string command = "sox -n -r 8000 -c 1 -b 32 -e floating-point '" + input.string() +
                                "' synth 0.5 sine 300 pad 0 0.5 2>/dev/null";
    // The test needs sox on the search path; without it the shell returns a nonzero code and the
    // test stops here.
    ASSERT_EQ(std::system(command.c_str()), 0);

    const clitest::CliResult result = RunCli({"split", input.string(), "--format", "flac"});

    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(testwav::FolderEntries(folder.Path()), std::vector<std::string>{"float.wav"});
    // Refused, whether by the loader or by the FLAC depth; never a piece.
    EXPECT_NE(result.err.find("tondrel-cli: " + input.string() + ": "), std::string::npos)
        << result.err;
}

// Every sample of the file at path as float, through libsndfile; info gets its format.
std::vector<float> ReadFloats(const std::string &path, SF_INFO &info)
{
    // libsndfile expects the format field to be zero when it opens a file for reading, so callers
    // may pass an uninitialised struct.
    info = {};
    SNDFILE *sound = sf_open(path.c_str(), SFM_READ, &info);
    // A file that cannot be opened gives an empty list, which the size checks of the caller then
    // catch.
    if (sound == nullptr)
        return {};
    std::vector<float> samples(static_cast<std::size_t>(info.frames * info.channels));
    // The read returns the number of frames it got, so a short read shrinks the list instead of
    // leaving zeros at its end.
    samples.resize(static_cast<std::size_t>(sf_readf_float(sound, samples.data(), info.frames) *
                                            info.channels));
    sf_close(sound);
    return samples;
}

// With --bits 24 a floating-point recording becomes 24-bit FLAC pieces: read back, each sample
// lies within the dither's reach (under two steps of 24 bits) of the source's.
TEST(SplitFlac, FloatSourceWithTwentyFourBitsIsConvertedWithinTheDither)
{
    testwav::TempDir folder;
    const fs::path input = folder.Path() / "float.wav";
    const std::string command = "sox -n -r 8000 -c 1 -b 32 -e floating-point '" + input.string() +
                                "' synth 0.5 sine 300 vol 0.5 pad 0 0.5 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    // Frames 800..3199 of the tone.
    std::ofstream(folder.Path() / "labels.txt") << "0.1\t0.4\tmiddle\n";

    // The stream that wrote labels.txt was a temporary and closed at the end of its statement, so
    // the file is complete before the tool reads it.
    const clitest::CliResult result =
        RunCli({"split", input.string(), "--from-labels", (folder.Path() / "labels.txt").string(),
                "--format", "flac", "--bits", "24"});
    ASSERT_EQ(result.exitCode, 0) << result.err;

    SF_INFO sourceInfo;
    const std::vector<float> source = ReadFloats(input.string(), sourceInfo);
    SF_INFO pieceInfo;
    const std::vector<float> piece =
        ReadFloats((folder.Path() / "float_00.flac").string(), pieceInfo);
    // Checks the stored depth itself, since samples read as float would not reveal it.
    EXPECT_EQ(pieceInfo.format, SF_FORMAT_FLAC | SF_FORMAT_PCM_24);
    // 0.4 s is frame 3200 and 0.1 s is frame 800, so the piece has 2400 samples in its one
    // channel.
    ASSERT_EQ(piece.size(), 2400u);
    // The loop reads the source up to index 800 + 2399 = 3199, so it needs at least this many
    // samples.
    ASSERT_GE(source.size(), 3200u);
    // One step of a signed 24-bit sample on the scale of -1 to 1, which is 1 divided by 2 to the
    // power 23.
    const double step = 1.0 / 8388608.0;
    // Keeps only the worst sample, so one value is enough for both the upper and the lower bound
    // below.
    double largestError = 0;
    for (std::size_t index = 0; index < piece.size(); ++index)
        largestError = std::max(largestError,
                                std::fabs(static_cast<double>(piece[index]) - source[800 + index]));
    EXPECT_LT(largestError, 2.0 * step);
    // Not a copy of the source's bits: the samples went through 24 bits.
    EXPECT_GT(largestError, 0.0);
}

} // namespace
