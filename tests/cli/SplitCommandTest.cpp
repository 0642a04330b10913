/*
 * Runs the tool's split command the way a user would and checks what it leaves behind: exit code,
 * both output streams and the files in a temporary folder. A test writes a recording with known
 * bursts, calls RunCli, then compares the printed names and the pieces with frame ranges worked
 * out by hand. Tables of rows feed the parameterised tests, so a further naming or shaping rule is
 * one more row. The burst constants at the top are shared: moving a burst, the length or the 8000
 * Hz rate shifts the frame counts expected further down.
 */
#include "tests/cli/CliRunner.h"

#include "wave/read/WaveFile.h"

#include "tests/support/NamedCases.h"

#include <gtest/gtest.h>

namespace {

using clitest::FrameRange;
using clitest::RunCli;
using testwav::Format;

// Three bursts at 8000 Hz; the default settings find them as these segments (see the detect
// tests for why).
const std::vector<FrameRange> Bursts{{800, 1600}, {2400, 3200}, {4000, 4800}};
// Start included, end excluded. Each segment opens 8 frames, 1 ms at 8000 Hz, before its burst and
// closes with it, so each is 1600 - 792 = 808 frames long. The gaps between segments are 2392 -
// 1600 = 792 frames, or 99 ms, and the shaping rows further down depend on that.
const std::vector<FrameRange> BurstSegments{{792, 1600}, {2392, 3200}, {3992, 4800}};
// This is 0.7 s at 8000 Hz and leaves 800 frames after the last burst. Padding or a label region
// that reaches further is cut at this frame.
constexpr std::int32_t BurstFrameCount = 5600;

// Keeps the order of the names, so a comparison with the printed lines checks the order and number
// of pieces as well as their names. It only builds text and does not look at the disk.
std::vector<std::string> Paths(const std::filesystem::path &folder,
                               const std::vector<std::string> &names)
{
    std::vector<std::string> paths;
    for (const std::string &name : names)
        paths.push_back((folder / name).string());
    return paths;
}

// One row of the format table. The format decides how the same burst frames are encoded, so the
// expected ranges stay the same while the bytes per frame change.
struct FormatCase
{
    const char *name;
    Format format;
};

// Test names in listings show the case name, not the bytes of the case.
void PrintTo(const FormatCase &row, std::ostream *out)
{
    *out << row.name;
}

// Holds no state: the test makes its own folder for each row, so rows cannot see each other's
// files.
class SplitFormats : public testing::TestWithParam<FormatCase>
{
};

// Each piece is the input's sample bytes for its range behind a canonical header (built here by
// the test support's own writer), and reads back with the input's values.
TEST_P(SplitFormats, PiecesHoldTheInputsBytesAndReloadAlike)
{
    const Format format = GetParam().format;
    testwav::TempDir folder;
    const std::vector<std::int32_t> samples =
        clitest::BurstSamples(format, BurstFrameCount, Bursts);
    // The encoded bytes are kept apart from the file, so that the expected pieces are sliced from
    // them and not from what WaveFile reads back.
    const std::vector<std::uint8_t> sampleBytes = testwav::EncodeSamples(format, samples);
    const std::string inputPath =
        folder.Write("take.wav", testwav::CanonicalWav(format, sampleBytes));
    // An earlier file of the same name is replaced.
    folder.Write("take_00.wav", {'o', 'l', 'd'});

    // Without --out the pieces go beside the input and take their stem from it.
    const clitest::CliResult result = RunCli({"split", inputPath});

    // Stops here on failure, because the steps below open the pieces; the tool's own message is
    // shown as the reason.
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // Standard error is no terminal here, so no progress line.
    EXPECT_EQ(result.err, "");
    const std::vector<std::string> expectedPaths =
        Paths(folder.Path(), {"take_00.wav", "take_01.wav", "take_02.wav"});
    ASSERT_EQ(clitest::Lines(result.out), expectedPaths);

    // The input is read with the same class as the pieces, so the sample comparison below is like
    // with like.
    WaveFile input;
    ASSERT_TRUE(input.Load(inputPath));
    // Stereo 24-bit, for example, has 2 * 3 = 6 bytes in each frame.
    const std::size_t bytesPerFrame = sampleBytes.size() / BurstFrameCount;
    for (std::size_t index = 0; index < BurstSegments.size(); ++index) {
        SCOPED_TRACE(expectedPaths[index]);
        // The end is excluded, as in the iterator range below. In stereo 24-bit the first piece is
        // bytes 792 * 6 = 4752 up to 1600 * 6 = 9600.
        const auto [startFrame, endFrame] = BurstSegments[index];
        const std::vector<std::uint8_t> rangeBytes(
            sampleBytes.begin() + static_cast<std::ptrdiff_t>(startFrame * bytesPerFrame),
            sampleBytes.begin() + static_cast<std::ptrdiff_t>(endFrame * bytesPerFrame));
        // Compares the whole file, header included. Anything left of the three old bytes in
        // take_00.wav, or anything added after the samples, would show here.
        EXPECT_EQ(testwav::ReadAll(expectedPaths[index]),
                  testwav::CanonicalWav(format, rangeBytes));

        WaveFile piece;
        ASSERT_TRUE(piece.Load(expectedPaths[index]));
        // Must hold before the loop below, which uses the piece's length to index the input from
        // startFrame.
        ASSERT_EQ(piece.GetFrameCount(), endFrame - startFrame);
        EXPECT_EQ(piece.GetSampleRate(), format.sampleRate);
        for (std::int32_t frame = 0; frame < piece.GetFrameCount(); ++frame)
            ASSERT_EQ(piece.SampleAt(frame), input.SampleAt(startFrame + frame)) << frame;
    }
}

// The rows vary channels and sample width but stay at 8000 Hz, the rate for which BurstSegments is
// worked out.
INSTANTIATE_TEST_SUITE_P(Table, SplitFormats,
                         testing::Values(FormatCase{"Mono16", {1, 1, 8000, 16}},
                                         FormatCase{"Stereo16", {1, 2, 8000, 16}},
                                         FormatCase{"Mono8", {1, 1, 8000, 8}},
                                         FormatCase{"Stereo24", {1, 2, 8000, 24}}),
                         testwav::CaseName);

// One way to choose the output names and the names that must follow from it.
struct NamingCase
{
    const char *name;
    std::vector<std::string> folders;   // made inside the test folder first
    std::vector<std::string> outOption; // relative to the test folder; empty: no --out
    bool relativeInput;                 // run inside the test folder, naming the input "take.wav"
    std::vector<std::string> expected;  // printed names, relative to the test folder
};

// Test names in listings show the case name, not the bytes of the case.
void PrintTo(const NamingCase &row, std::ostream *out)
{
    *out << row.name;
}

// The table is about names alone, so its test uses one plain format for all rows.
class SplitNaming : public testing::TestWithParam<NamingCase>
{
};

TEST_P(SplitNaming, NamesFollowTheChosenPath)
{
    // A reference is enough here, since the parameter outlives the test body.
    const NamingCase &naming = GetParam();
    testwav::TempDir folder;
    // Made before the run, so that a row can point --out into a folder that exists.
    for (const std::string &subfolder : naming.folders)
        std::filesystem::create_directories(folder.Path() / subfolder);
    const std::string inputPath =
        folder.Write("take.wav", clitest::BurstWav({1, 1, 8000, 16}, BurstFrameCount, Bursts));

    // The printed names follow the form in which the input was given, so the relative row passes
    // the bare name and the others the full path.
    std::vector<std::string> args{"split", naming.relativeInput ? "take.wav" : inputPath};
    // Runs once or not at all in the present rows: an empty list leaves --out off the command
    // line.
    for (const std::string &out : naming.outOption)
        args.insert(args.end(), {"--out", (folder.Path() / out).string()});
    // The bare name only resolves when the tool runs inside the test folder. The other rows use
    // full paths and leave the options at their defaults.
    clitest::CliRunOptions options;
    if (naming.relativeInput)
        options.workingDirectory = folder.Path();

    const clitest::CliResult result = RunCli(args, options);

    ASSERT_EQ(result.exitCode, 0) << result.err;
    // A relative input prints relative names; otherwise each name carries the test folder in
    // front.
    const std::vector<std::string> printed =
        naming.relativeInput ? naming.expected : Paths(folder.Path(), naming.expected);
    EXPECT_EQ(clitest::Lines(result.out), printed);
    // The printed names alone would not show that the pieces exist, so each is looked up on disk,
    // by its place in the test folder in both forms.
    for (const std::string &name : naming.expected)
        EXPECT_TRUE(std::filesystem::is_regular_file(folder.Path() / name)) << name;
}

INSTANTIATE_TEST_SUITE_P(
    Table, SplitNaming,
    testing::Values(
        NamingCase{
            "DefaultBesideInput", {}, {}, false, {"take_00.wav", "take_01.wav", "take_02.wav"}},
        NamingCase{"RelativeInput", {}, {}, true, {"take_00.wav", "take_01.wav", "take_02.wav"}},
        NamingCase{"OutWithWavExtension",
                   {},
                   {"pieces.wav"},
                   false,
                   {"pieces_00.wav", "pieces_01.wav", "pieces_02.wav"}},
        NamingCase{"OutWithoutExtension",
                   {},
                   {"pieces"},
                   false,
                   {"pieces_00.wav", "pieces_01.wav", "pieces_02.wav"}},
        NamingCase{"OutOtherExtension",
                   {},
                   {"pieces.aiff"},
                   false,
                   {"pieces_00.wav", "pieces_01.wav", "pieces_02.wav"}},
        NamingCase{"OutTwoDots",
                   {},
                   {"take.alt.wav"},
                   false,
                   {"take.alt_00.wav", "take.alt_01.wav", "take.alt_02.wav"}},
        NamingCase{"DotOnlyInFolderName",
                   {"rec.d"},
                   {"rec.d/take"},
                   false,
                   {"rec.d/take_00.wav", "rec.d/take_01.wav", "rec.d/take_02.wav"}}),
    testwav::CaseName);

// Past 100 pieces every number has the width of the largest, so that the names sort.
TEST(SplitNumbering, PadsEveryNumberPast99ToThreeDigits)
{
    testwav::TempDir folder;
    // Silence with attack 0 and release 1 gives 125 one-frame segments at 1000 Hz.
    const std::string inputPath =
        folder.Write("take.wav", clitest::MonoWav(1000, std::vector<std::int32_t>(250, 0)));

    // The 250 frames hold 125 segments, one for each two frames. The largest number is therefore
    // 124, and its three digits set the width for all names.
    const clitest::CliResult result =
        RunCli({"split", inputPath, "--attack", "0", "--release", "1"});

    ASSERT_EQ(result.exitCode, 0) << result.err;
    std::vector<std::string> expected;
    // Numbers run from 000 to 124. Two-digit padding would give take_99.wav, which sorts after
    // take_100.wav.
    for (int index = 0; index < 125; ++index) {
        char name[32];
        // The longest name, take_124.wav, needs 13 bytes with its end mark and fits the buffer
        // easily.
        std::snprintf(name, sizeof name, "take_%03d.wav", index);
        expected.push_back(name);
    }
    EXPECT_EQ(clitest::Lines(result.out), Paths(folder.Path(), expected));
    // One frame of one 16-bit channel is 2 bytes, behind the 44-byte canonical header. This also
    // shows that the last piece was written in full.
    EXPECT_EQ(testwav::ReadAll(folder.Path() / "take_124.wav").size(), 44u + 2u);
}

TEST(SplitDryRun, PrintsTheNamesAndWritesNothing)
{
    testwav::TempDir folder;
    const std::string inputPath =
        folder.Write("take.wav", clitest::BurstWav({1, 2, 8000, 16}, BurstFrameCount, Bursts));
    // A label file is asked for as well, since a dry run must hold back each kind of output and
    // not just the pieces.
    const std::string labelPath = (folder.Path() / "labels.txt").string();

    const clitest::CliResult result =
        RunCli({"split", inputPath, "--dry-run", "--out", (folder.Path() / "x.wav").string(),
                "--labels", labelPath});

    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    // The names are those a real run would print, with the stem taken from --out.
    EXPECT_EQ(clitest::Lines(result.out),
              Paths(folder.Path(), {"x_00.wav", "x_01.wav", "x_02.wav"}));
    // The input is the only entry: neither a piece nor labels.txt was made.
    EXPECT_EQ(clitest::FolderEntries(folder.Path()), std::vector<std::string>{"take.wav"});
}

TEST(SplitNothingFound, WritesNothingAndSucceeds)
{
    testwav::TempDir folder;
    // 800 frames with an empty burst list, so there is nothing for the detection to find.
    const std::string inputPath =
        folder.Write("take.wav", clitest::BurstWav({1, 1, 8000, 16}, 800, {}));

    const clitest::CliResult result = RunCli({"split", inputPath});

    // Finding no segment is a valid result and not an error, so a script sees success and both
    // streams stay empty.
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(clitest::FolderEntries(folder.Path()), std::vector<std::string>{"take.wav"});
}

// A folder standing where piece 01 should go: that piece fails, the others are still written,
// and the exit code tells the script.
TEST(SplitWriteFailure, NamesTheFileTriesTheRestAndExitsOne)
{
    testwav::TempDir folder;
    const Format format{1, 1, 8000, 16};
    const std::string inputPath =
        folder.Write("take.wav", clitest::BurstWav(format, BurstFrameCount, Bursts));
    // Piece 01 lies between two that can be written, so the test shows that the run goes on after
    // a failure.
    const std::filesystem::path blocked = folder.Path() / "take_01.wav";
    std::filesystem::create_directory(blocked);

    const clitest::CliResult result = RunCli({"split", inputPath});

    EXPECT_EQ(result.exitCode, 1);
    // One failure gives one line and no total. The text after the path is the system's own reason
    // for opening a folder as a file.
    EXPECT_EQ(result.err, "tondrel-cli: " + blocked.string() + ": Is a directory\n");
    // A piece is listed only if it was written, so the failed name is missing here.
    EXPECT_EQ(clitest::Lines(result.out), Paths(folder.Path(), {"take_00.wav", "take_02.wav"}));
    EXPECT_TRUE(std::filesystem::is_directory(blocked));
    // The pieces around the failed one keep their own numbers and ranges: take_02.wav holds the
    // third segment, not the second.
    for (const auto &[name, segment] :
         {std::pair{"take_00.wav", BurstSegments[0]}, std::pair{"take_02.wav", BurstSegments[2]}}) {
        WaveFile piece;
        ASSERT_TRUE(piece.Load((folder.Path() / name).string())) << name;
        EXPECT_EQ(piece.GetFrameCount(), segment.second - segment.first) << name;
    }
    // take_01.wav in this list is the blocking folder, which stays. Nothing else, such as a partly
    // written file, may remain.
    EXPECT_EQ(clitest::FolderEntries(folder.Path()),
              (std::vector<std::string>{"take.wav", "take_00.wav", "take_01.wav", "take_02.wav"}));
}

TEST(SplitWriteFailure, SeveralFailuresNameEachWithItsReasonAndCountThem)
{
    testwav::TempDir folder;
    const std::string inputPath =
        folder.Write("take.wav", clitest::BurstWav({1, 1, 8000, 16}, BurstFrameCount, Bursts));
    // A folder in the place of each piece: a failure of that piece alone, so each is tried.
    for (const char *name : {"x_00.wav", "x_01.wav", "x_02.wav"})
        std::filesystem::create_directory(folder.Path() / name);

    // The stem x comes from --out, so the three folders made above stand exactly where x_00.wav to
    // x_02.wav should go.
    const clitest::CliResult result =
        RunCli({"split", inputPath, "--out", (folder.Path() / "x.wav").string()});

    EXPECT_EQ(result.exitCode, 1);
    // No piece was written, so no name is printed.
    EXPECT_EQ(result.out, "");
    const std::string base = (folder.Path() / "x").string();
    // Three lines name the pieces in order, and a fourth gives the total under the input's name.
    // The total is absent when just one piece fails, as the test above shows.
    EXPECT_EQ(clitest::Lines(result.err),
              (std::vector<std::string>{"tondrel-cli: " + base + "_00.wav: Is a directory",
                                        "tondrel-cli: " + base + "_01.wav: Is a directory",
                                        "tondrel-cli: " + base + "_02.wav: Is a directory",
                                        "tondrel-cli: " + inputPath +
                                            ": 3 of 3 segment files could not be written"}));
}

// --out with a file name in a missing folder makes the folder, as --out FOLDER/ does.
TEST(SplitOut, MakesTheMissingFolderOfAFileName)
{
    testwav::TempDir folder;
    const std::string inputPath =
        folder.Write("take.wav", clitest::BurstWav({1, 1, 8000, 16}, BurstFrameCount, Bursts));
    // Two levels are missing, so making only the last folder would not be enough.
    const std::filesystem::path out = folder.Path() / "missing" / "deeper" / "x.wav";

    const clitest::CliResult result = RunCli({"split", inputPath, "--out", out.string()});

    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(clitest::FolderEntries(out.parent_path()),
              (std::vector<std::string>{"x_00.wav", "x_01.wav", "x_02.wav"}));
}

TEST(SplitLabels, MatchDetectsLabels)
{
    testwav::TempDir folder;
    const std::string inputPath =
        folder.Write("take.wav", clitest::BurstWav({1, 1, 8000, 24}, BurstFrameCount, Bursts));
    const std::string splitLabels = (folder.Path() / "split.txt").string();
    const std::string detectLabels = (folder.Path() / "detect.txt").string();

    // Both commands read the same input with default settings, so their segments, and with them
    // the label texts, must agree.
    ASSERT_EQ(RunCli({"split", inputPath, "--labels", splitLabels}).exitCode, 0);
    ASSERT_EQ(RunCli({"detect", inputPath, "--labels", detectLabels}).exitCode, 0);

    // Checked first because two empty files would also be equal; there is one line for each burst.
    EXPECT_EQ(clitest::Lines(clitest::ReadText(splitLabels)).size(), 3u);
    EXPECT_EQ(clitest::ReadText(splitLabels), clitest::ReadText(detectLabels));
}

} // namespace

namespace {

// The frame count of each piece file, in name order: the pieces must be the shaped segments.
std::vector<std::int32_t> PieceFrameCounts(const std::vector<std::string> &paths)
{
    // A file that does not load counts as -1, which no expected list contains, so a missing piece
    // shows up as a mismatch at its own place.
    std::vector<std::int32_t> counts;
    for (const std::string &path : paths) {
        WaveFile piece;
        // The pieces of these tests are short.
        counts.push_back(piece.Load(path) ? static_cast<std::int32_t>(piece.GetFrameCount()) : -1);
    }
    return counts;
}

// One --out value that names a folder, or in the last row a file, with the pieces that must
// result.
struct FolderCase
{
    const char *name;
    std::vector<std::string> folders;  // made inside the test folder first
    std::string out;                   // relative to the test folder, as given to --out
    std::vector<std::string> extra;    // more options
    std::vector<std::string> expected; // pieces, relative to the test folder
};

// Used by the table and also as the suite name of the plain tests below it would clash in
// GoogleTest, so fixture and name must be kept in step.
class SplitOutFolder : public testing::TestWithParam<FolderCase>
{
};

// Covers the choice between folder and file name for --out, which SplitNaming leaves to names with
// no such folder.
TEST_P(SplitOutFolder, PiecesAreNamedAfterTheInputInsideIt)
{
    const FolderCase &row = GetParam();
    testwav::TempDir folder;
    for (const std::string &subfolder : row.folders)
        std::filesystem::create_directories(folder.Path() / subfolder);
    const std::string inputPath =
        folder.Write("take.wav", clitest::BurstWav({1, 1, 8000, 16}, BurstFrameCount, Bursts));
    // The path is joined as plain text, so that a closing slash in the row reaches the tool as
    // written.
    std::vector<std::string> args{"split", inputPath, "--out",
                                  folder.Path().string() + "/" + row.out};
    args.insert(args.end(), row.extra.begin(), row.extra.end());

    const clitest::CliResult result = RunCli(args);

    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    std::vector<std::string> printed;
    // Built by the same text join as the argument, so that the comparison below is exact.
    for (const std::string &name : row.expected)
        printed.push_back(folder.Path().string() + "/" + name);
    EXPECT_EQ(clitest::Lines(result.out), printed);
    // The names change from row to row but the cuts do not: each piece is still 808 frames.
    EXPECT_EQ(PieceFrameCounts(printed), (std::vector<std::int32_t>{808, 808, 808}));
}

// An existing folder is recognised with or without a closing slash, while a missing one needs the
// slash. Without it, pieces would be a file stem, as in the OutWithoutExtension row. --digits sets
// the width of the number: 3 gives take_000.wav and 1 gives x_0.wav.
INSTANTIATE_TEST_SUITE_P(
    Table, SplitOutFolder,
    testing::Values(
        FolderCase{"ExistingFolder",
                   {"pieces"},
                   "pieces",
                   {},
                   {"pieces/take_00.wav", "pieces/take_01.wav", "pieces/take_02.wav"}},
        FolderCase{"ExistingFolderWithSlash",
                   {"pieces"},
                   "pieces/",
                   {},
                   {"pieces/take_00.wav", "pieces/take_01.wav", "pieces/take_02.wav"}},
        FolderCase{"MissingFoldersAreMade",
                   {},
                   "a/b/",
                   {},
                   {"a/b/take_00.wav", "a/b/take_01.wav", "a/b/take_02.wav"}},
        FolderCase{"ThreeDigits",
                   {"pieces"},
                   "pieces",
                   {"--digits", "3"},
                   {"pieces/take_000.wav", "pieces/take_001.wav", "pieces/take_002.wav"}},
        FolderCase{"OneDigit", {}, "x.wav", {"--digits", "1"}, {"x_0.wav", "x_1.wav", "x_2.wav"}}),
    testwav::CaseName);

TEST(SplitOutFolder, DryRunNamesThePiecesAndMakesNoFolder)
{
    testwav::TempDir folder;
    const std::string inputPath =
        folder.Write("take.wav", clitest::BurstWav({1, 1, 8000, 16}, BurstFrameCount, Bursts));
    // The slash marks this as a folder, although none of that name exists.
    const std::string out = (folder.Path() / "new").string() + "/";

    const clitest::CliResult result = RunCli({"split", inputPath, "--out", out, "--dry-run"});

    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(
        clitest::Lines(result.out),
        (std::vector<std::string>{out + "take_00.wav", out + "take_01.wav", out + "take_02.wav"}));
    // A dry run does not even make the output folder.
    EXPECT_EQ(clitest::FolderEntries(folder.Path()), std::vector<std::string>{"take.wav"});
}

TEST(SplitOutFolder, FolderThatCannotBeMadeExitsOne)
{
    testwav::TempDir folder;
    const std::string inputPath =
        folder.Write("take.wav", clitest::BurstWav({1, 1, 8000, 16}, BurstFrameCount, Bursts));
    // A file stands where the folder's parent should be.
    const std::string out = (folder.Path() / "take.wav" / "pieces").string() + "/";

    const clitest::CliResult result = RunCli({"split", inputPath, "--out", out});

    // Without the folder no piece can be written, so the run ends with one message about the
    // folder.
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "");
    // Searching backwards from position 0 can only match at the start, so this tests a prefix. The
    // system's reason after it is left open.
    EXPECT_EQ(result.err.rfind("tondrel-cli: " + out + ": ", 0), 0u) << result.err;
    EXPECT_EQ(clitest::FolderEntries(folder.Path()), std::vector<std::string>{"take.wav"});
}

// Pieces of an earlier split with higher numbers than this one wrote stay; standard error
// counts them. Other names, lower numbers (replaced) and the input itself do not count.
TEST(SplitOlderPieces, RemainingHigherNumbersAreCounted)
{
    testwav::TempDir folder;
    const std::string inputPath =
        folder.Write("take.wav", clitest::BurstWav({1, 1, 8000, 16}, BurstFrameCount, Bursts));
    // The run writes 00 to 02. It replaces take_01.wav, while 03, 07 and 100 remain and make the
    // count of 3. take_x.wav and take_.wav carry no number, take_04.txt has another extension and
    // other_05.wav another stem.
    for (const char *name : {"take_01.wav", "take_03.wav", "take_07.wav", "take_100.wav",
                             "take_x.wav", "take_04.txt", "other_05.wav", "take_.wav"})
        folder.Write(name, {'o', 'l', 'd'});

    const clitest::CliResult result = RunCli({"split", inputPath});

    // Older pieces are worth a note but are no failure, and none is deleted.
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(clitest::Lines(result.out).size(), 3u);
    EXPECT_EQ(result.err, "tondrel-cli: " + (folder.Path() / "take").string() +
                              "_*.wav: 3 older pieces with higher numbers remain beside the new "
                              "ones\n");

    // Nothing left over: no word.
    for (const char *name : {"take_03.wav", "take_07.wav", "take_100.wav"})
        std::filesystem::remove(folder.Path() / name);
    // The second run replaces its own three pieces. The names that do not count are still there,
    // so this also shows that they cause no note by themselves.
    EXPECT_EQ(RunCli({"split", inputPath}).err, "");
}

// The input named as a piece (by its path, or through a hard link of another name) is not
// written: the others are, standard error names it, the exit code is 1, and the input keeps
// every byte.
TEST(SplitOverTheInput, IsRefusedAndTheInputKeepsEveryByte)
{
    struct Row
    {
        const char *name;
        std::string inputName;
        bool hardLink; // the input is reached through take_00.wav, a second name of it
        std::vector<std::string> extra;
    };
    // In the first row the stem from --out take.wav makes piece 00 take_00.wav, which is the
    // input's own path. In the second the default name take_00.wav differs from take.wav but leads
    // to the same file, so comparing paths alone would not notice.
    const std::vector<Row> rows{
        {"SamePath", "take_00.wav", false, {"--out", "take.wav"}},
        {"HardLink", "take.wav", true, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        testwav::TempDir folder;
        const std::vector<std::uint8_t> input =
            clitest::BurstWav({1, 1, 8000, 16}, BurstFrameCount, Bursts);
        const std::string inputPath = folder.Write(row.inputName, input);
        if (row.hardLink)
            std::filesystem::create_hard_link(inputPath, folder.Path() / "take_00.wav");
        // The name is relative, so the message and the printed names below carry no folder.
        std::vector<std::string> args{"split", row.inputName};
        args.insert(args.end(), row.extra.begin(), row.extra.end());
        clitest::CliRunOptions options;
        options.workingDirectory = folder.Path();

        const clitest::CliResult result = RunCli(args, options);

        EXPECT_EQ(result.exitCode, 1);
        // Compared with the bytes held in memory since before the run, not with a copy on disk.
        EXPECT_EQ(testwav::ReadAll(inputPath), input);
        EXPECT_EQ(result.err, "tondrel-cli: take_00.wav: would overwrite the input\n");
        EXPECT_EQ(clitest::Lines(result.out),
                  (std::vector<std::string>{"take_01.wav", "take_02.wav"}));
        EXPECT_EQ(PieceFrameCounts({(folder.Path() / "take_01.wav").string(),
                                    (folder.Path() / "take_02.wav").string()}),
                  (std::vector<std::int32_t>{808, 808}));
    }
}

// Options that change the segments before cutting, with the length of each piece that must result.
struct ShapedCase
{
    const char *name;
    std::vector<std::string> options;
    std::vector<std::int32_t> frameCounts;
};

class SplitShaped : public testing::TestWithParam<ShapedCase>
{
};

// The pieces written are the shaped segments (see the detect tests for the frames).
TEST_P(SplitShaped, PiecesAreTheShapedSegments)
{
    testwav::TempDir folder;
    const std::string inputPath =
        folder.Write("take.wav", clitest::BurstWav({1, 2, 8000, 24}, BurstFrameCount, Bursts));
    // LABELS stands for a label file of two regions: frames 400..2400 and 3200..4800.
    const std::string labels = "0.05\t0.3\n0.4\t0.6\n";
    const std::string labelPath =
        folder.Write("labels.txt", std::vector<std::uint8_t>(labels.begin(), labels.end()));
    std::vector<std::string> args{"split", inputPath};
    // The label file's path is known only once the folder exists, so the table holds a marker that
    // is replaced here.
    for (const std::string &option : GetParam().options)
        args.push_back(option == "LABELS" ? labelPath : option);

    const clitest::CliResult result = RunCli(args);

    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(PieceFrameCounts(clitest::Lines(result.out)), GetParam().frameCounts);
}

// Merged: the 792-frame gaps last 99 ms, under 100, so 792..4800 is one piece of 4008. Dropped:
// 808 frames are 101 ms, under 102. Padded: 200 ms are 1600 frames, but neighbours meet halfway,
// at 1996 and 3596, and the file bounds the rest, giving 0..1996, 1996..3596 and 3596..5600.
// FromLabelsPadded: 10 ms add 80 frames to regions of 2000 and 1600.
INSTANTIATE_TEST_SUITE_P(
    Table, SplitShaped,
    testing::Values(
        ShapedCase{"Merged", {"--min-pause", "100"}, {4008}},
        ShapedCase{"Dropped", {"--min-length", "102"}, {}},
        ShapedCase{"Padded", {"--pad-before", "200", "--pad-after", "200"}, {1996, 1600, 2004}},
        ShapedCase{
            "FromLabelsPadded", {"--from-labels", "LABELS", "--pad-after", "10"}, {2080, 1680}}),
    testwav::CaseName);

TEST(SplitFromLabels, CutsAtTheRegionsInsteadOfDetecting)
{
    testwav::TempDir folder;
    const std::string inputPath =
        folder.Write("take.wav", clitest::BurstWav({1, 1, 8000, 16}, BurstFrameCount, Bursts));
    // Audacity's export, with a frequency line and Windows line ends; the last region runs past
    // the file's end (0.7 s) and is cut there.
    const std::string labels = "0.050000\t0.300000\tfirst\r\n\\\t100\t2000\r\n"
                               "0.400000\t0.800000\tsecond\r\n";
    const std::string labelPath =
        folder.Write("labels.txt", std::vector<std::uint8_t>(labels.begin(), labels.end()));
    const std::string outLabels = (folder.Path() / "out.txt").string();

    const clitest::CliResult result =
        RunCli({"split", inputPath, "--from-labels", labelPath, "--labels", outLabels});

    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const std::vector<std::string> pieces = Paths(folder.Path(), {"take_00.wav", "take_01.wav"});
    EXPECT_EQ(clitest::Lines(result.out), pieces);
    // At 8000 Hz the first region is frames 400..2400. The second starts at 3200 and would end at
    // 6400 but stops at 5600, leaving 2400.
    EXPECT_EQ(PieceFrameCounts(pieces), (std::vector<std::int32_t>{2000, 2400}));
    WaveFile input;
    WaveFile second;
    ASSERT_TRUE(input.Load(inputPath));
    ASSERT_TRUE(second.Load(pieces[1]));
    // 0.4 s is frame 3200, so the second piece must match the input from there on.
    for (std::int32_t frame = 0; frame < second.GetFrameCount(); ++frame)
        ASSERT_EQ(second.SampleAt(frame), input.SampleAt(3200 + frame)) << frame;
    // The labels written out carry the piece numbers, not the texts first and second, and the last
    // end is the cut one.
    EXPECT_EQ(clitest::ReadText(outLabels), "0.050000\t0.300000\t00\n0.400000\t0.700000\t01\n");
}

TEST(SplitFromLabels, BadLabelsWriteNothing)
{
    struct Row
    {
        const char *name;
        std::string labels; // empty: no label file at all
        std::string message;
    };
    // Overlap starts its second region at 0.2 s, inside the first, which ends at 0.3. PastTheEnd
    // starts at 0.7 s, exactly the length of the recording, so the limit itself is already
    // refused.
    const std::vector<Row> rows{
        {"BadLine", "0.1\t0.2\nhello\n", "line 2: expected start<TAB>end[<TAB>text] in seconds"},
        {"Overlap", "0.1\t0.3\n0.2\t0.4\n", "line 2: starts before the end of the region above it"},
        {"PastTheEnd", "0.1\t0.2\n0.7\t0.8\n",
         "line 2: starts at or after the end of the recording (0.700000 s)"},
        {"Missing", "", "No such file or directory"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        testwav::TempDir folder;
        const std::string inputPath =
            folder.Write("take.wav", clitest::BurstWav({1, 1, 8000, 16}, BurstFrameCount, Bursts));
        const std::string labelPath = (folder.Path() / "labels.txt").string();
        if (!row.labels.empty())
            folder.Write("labels.txt",
                         std::vector<std::uint8_t>(row.labels.begin(), row.labels.end()));
        // Taken after the label file is written or left out, so one comparison fits all rows.
        const std::vector<std::string> before = clitest::FolderEntries(folder.Path());

        const clitest::CliResult result = RunCli(
            {"split", inputPath, "--from-labels", labelPath, "--labels", labelPath + ".out"});

        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "tondrel-cli: " + labelPath + ": " + row.message + "\n");
        // Neither a piece nor the .out label file may appear, even where the first region was
        // valid.
        EXPECT_EQ(clitest::FolderEntries(folder.Path()), before);
    }
}

} // namespace
