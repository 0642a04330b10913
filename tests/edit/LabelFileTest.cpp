// Audacity label files: the exact text written, the way through a temporary file, the reasons
// of failed writes, and reading back: good files of every kind, bad lines refused by number.

#include "edit/LabelFile.h"

#include "tests/support/NamedCases.h"
#include "tests/support/SegmentPrinting.h"
#include "tests/support/TestWav.h"

#include <gtest/gtest.h>

#include <fstream>
#include <ostream>
#include <random>

namespace {

using testwav::PrintTo;

// Copies the bytes one for one into the string, so the comparisons below see tabs, carriage
// returns and line feeds exactly as they lie on disk.
std::string ReadText(const std::filesystem::path &path)
{
    const std::vector<std::uint8_t> bytes = testwav::ReadAll(path);
    return std::string(bytes.begin(), bytes.end());
}

TEST(WriteLabelFile, OneLinePerSegmentInSecondsWithItsNumber)
{
    testwav::TempDir folder;
    const std::string path = (folder.Path() / "labels.txt").string();
    SegmentList segments;
    // Indexes run from 0 to 100, so the last line is the first whose number needs three digits. At
    // 8000 Hz segment 99 starts at frame 9900, which is 1.237500 s.
    for (std::int32_t index = 0; index < 101; ++index)
        segments.push_back({index * 100, index * 100 + 50});

    const Result<void> result = WriteLabelFile(path, segments, 8000);

    ASSERT_TRUE(result.Ok()) << result.Reason();
    const std::string text = ReadText(path);
    // A line with a two-digit number takes 21 bytes: two times of 8, two tabs, the number and the
    // line end. Two such lines and the next start make 50; at the end, 21 and 22 bytes make 43.
    // The pair 99 and 100 shows that numbers are padded to a least width and not widened to match
    // the largest one.
    EXPECT_EQ(text.substr(0, 50), "0.000000\t0.006250\t00\n0.012500\t0.018750\t01\n0.025000");
    EXPECT_EQ(text.substr(text.size() - 43), "1.237500\t1.243750\t99\n1.250000\t1.256250\t100\n");
}

TEST(WriteLabelFile, NumbersTakeTheLeastDigitsAsked)
{
    testwav::TempDir folder;
    const std::string path = (folder.Path() / "labels.txt").string();
    // The last argument is the least number of digits. Left out, as in the test above, it gives
    // two.
    ASSERT_TRUE(WriteLabelFile(path, {{0, 1500}, {2000, 2500}}, 1000, 3).Ok());
    EXPECT_EQ(ReadText(path), "0.000000\t1.500000\t000\n2.000000\t2.500000\t001\n");
    // Writes over the file of the first call, so the text read next also shows that none of the
    // longer earlier text remains.
    ASSERT_TRUE(WriteLabelFile(path, {{0, 1}}, 1000, 1).Ok());
    EXPECT_EQ(ReadText(path), "0.000000\t0.001000\t0\n");
}

// An earlier file is replaced whole, and nothing else is left in the folder.
TEST(WriteLabelFile, ReplacesAnEarlierFileAndLeavesNoTemporary)
{
    testwav::TempDir folder;
    // The old content is far longer than the new, so bytes left over from it would show in the
    // read below.
    const std::string path = folder.Write("labels.txt", std::vector<std::uint8_t>(5000, 'x'));
    // An empty segment list is no error: it succeeds and gives a file of zero bytes.
    ASSERT_TRUE(WriteLabelFile(path, {}, 44100).Ok());
    EXPECT_EQ(ReadText(path), "");
    // The whole folder listing is compared, so a temporary file left behind under whatever name
    // would fail here.
    EXPECT_EQ(testwav::FolderEntries(folder.Path()), std::vector<std::string>{"labels.txt"});
}

TEST(WriteLabelFile, FailuresGiveTheReasonAndLeaveNothing)
{
    // One failing write. The first two reasons are the system's own error texts, the other two are
    // worded by the label code and name the rejected rate.
    struct Row
    {
        const char *name;
        std::string target; // inside the test folder
        std::int32_t sampleRate;
        std::string reason;
    };
    const Row rows[] = {
        {"FolderMissing", "missing/labels.txt", 1000, "No such file or directory"},
        {"TargetIsAFolder", "folder", 1000, "Is a directory"},
        {"RateZero", "labels.txt", 0, "cannot write labels: the sample rate is 0"},
        {"RateNegative", "labels.txt", -8000, "cannot write labels: the sample rate is -8000"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Each row has a fresh folder, so a file left by one row cannot spoil the listing checked
        // for the next.
        testwav::TempDir folder;
        // Serves twice: as the target that is a directory in one row, and as the single entry that
        // must remain after every row.
        std::filesystem::create_directory(folder.Path() / "folder");
        const Result<void> result =
            WriteLabelFile((folder.Path() / row.target).string(), {{0, 10}}, row.sampleRate);
        EXPECT_FALSE(result.Ok());
        EXPECT_EQ(result.Reason(), row.reason);
        // For the rate rows this also shows that no labels.txt was created. For the missing parent
        // it shows that the writer does not create the folder itself.
        EXPECT_EQ(testwav::FolderEntries(folder.Path()), std::vector<std::string>{"folder"});
    }
}

// What is written reads back as the same frames, at the usual rates and at odd frame positions.
TEST(LabelRoundTrip, WrittenSegmentsReadBackFrameForFrame)
{
    // The fixed seed repeats the same generator output in every run, so a failure can be
    // reproduced. The distribution's mapping is left to the standard library, so another library
    // may give other segments.
    std::mt19937 random(7);
    testwav::TempDir folder;
    const std::string path = (folder.Path() / "labels.txt").string();
    // Times carry six decimals, so rounding moves one by at most 0.0000005 s. At 192000 Hz that is
    // 0.096 of a frame, well below one half, and rounding to the nearest frame restores the
    // position. A much higher rate would lose this margin.
    for (const std::int32_t sampleRate : {8000, 11025, 22050, 44100, 48000, 96000, 192000}) {
        SCOPED_TRACE(sampleRate);
        // One hour and 17 frames, so the recording does not end on a whole second. The largest
        // value, 691200017 at 192000 Hz, still fits in 32 bits with room for the sums in the loop.
        const std::int32_t frameCount = sampleRate * 3600 + 17;
        // Lengths and gaps go up to 20 seconds. Zero is included, so two segments may touch.
        std::uniform_int_distribution<std::int32_t> gaps(0, sampleRate * 20);
        SegmentList segments;
        std::int32_t position = gaps(random);
        // Keeps what the reader demands: the added 1 gives each segment at least one frame, the
        // minimum holds its end inside the recording, and the next start is never below the last
        // end. The first position is at most 20 seconds, so the loop runs at least once and the
        // list is not empty at back() below.
        while (position < frameCount - 1) {
            const std::int32_t end = std::min(frameCount, position + 1 + gaps(random));
            segments.push_back({position, end});
            position = end + gaps(random);
        }
        // Stretches the last segment to the very end, so an end equal to the frame count is
        // covered at every rate.
        segments.back().end = frameCount;
        // A segment and its gap average about 20 seconds, so an hour gives around 180. The check
        // keeps the test from passing on a nearly empty list, and makes the written numbers go
        // past two digits.
        ASSERT_GT(segments.size(), 100u);
        ASSERT_TRUE(WriteLabelFile(path, segments, sampleRate).Ok());

        const Result<LabelRegions> read = ReadLabelFile(path, sampleRate, frameCount);

        ASSERT_TRUE(read.Ok()) << read.Reason();
        EXPECT_EQ(read->segments, segments);
    }
}

// One text that must parse. For regions, names runs parallel to expected, with one entry each; for
// point labels it is empty, even where a point has a text.
struct GoodCase
{
    std::string name;
    std::string text;
    SegmentList expected; // at 1000 Hz, 10000 frames
    SegmentNames names;   // the text of each region, "" where the line has none
};

// A line whose start equals its end is a point. At 1000 Hz 0.0014 s is frame 1.4 and becomes 1,
// while 0.0026 s becomes 3. An end beyond frame 10000 is pulled back to it; 1e300 fits no integer
// frame, so the limit has to act before the conversion. Points are sorted, repeats merged, and
// cuts at 0 or 10000 add no empty piece: 7 and 3 give 0-3000, 3000-7000 and 7000-10000.
const GoodCase GoodCases[] = {
    {"Empty", "", {}, {}},
    {"AudacityExport",
     "1.000000\t2.500000\t00\n3.000000\t4.000000\tsecond phrase\n",
     {{1000, 2500}, {3000, 4000}},
     {"", "second phrase"}},
    {"NoTextField", "1\t2\n", {{1000, 2000}}, {""}},
    {"LastLineWithoutEnd", "1\t2\tx", {{1000, 2000}}, {"x"}},
    {"WindowsLineEnds", "1\t2\tx\r\n3\t4\r\n", {{1000, 2000}, {3000, 4000}}, {"x", ""}},
    {"BlankLinesSkipped", "\n1\t2\n\n  \n3\t4\n", {{1000, 2000}, {3000, 4000}}, {"", ""}},
    {"FrequencyLinesSkipped",
     "1\t2\tlow\n\\\t100.0\t2000.0\n3\t4\thigh\n",
     {{1000, 2000}, {3000, 4000}},
     {"low", "high"}},
    {"TextWithTabsAndSpaces", "1\t2\ta b\tc\n", {{1000, 2000}}, {"a b\tc"}},
    {"BlanksAroundTimes", " 1 \t 2 \tx\n", {{1000, 2000}}, {"x"}},
    {"RoundedToTheNearestFrame", "0.0014\t0.0026\n", {{1, 3}}, {""}},
    {"ExponentForm", "1e0\t2.5e0\n", {{1000, 2500}}, {""}},
    {"TouchingRegions", "1\t2\n2\t3\n", {{1000, 2000}, {2000, 3000}}, {"", ""}},
    {"EndPastTheFileMovedBack", "9\t12\n", {{9000, 10000}}, {""}},
    {"EndFarPastTheFile", "9\t1e300\n", {{9000, 10000}}, {""}},
    // Point labels are cuts: the pieces run from cut to cut over the whole recording.
    {"PointLabelsCutTheRecording",
     "2\t2\tfirst\n5.5\t5.5\n",
     {{0, 2000}, {2000, 5500}, {5500, 10000}},
     {}},
    {"OnePointGivesTwoPieces", "4\t4\n", {{0, 4000}, {4000, 10000}}, {}},
    {"PointsInAnyOrder", "7\t7\n3\t3\n", {{0, 3000}, {3000, 7000}, {7000, 10000}}, {}},
    {"RepeatedPointMakesNoEmptyPiece", "3\t3\n3.0\t3.0\n", {{0, 3000}, {3000, 10000}}, {}},
    {"PointsAtBothEndsCutNothingOff", "0\t0\n10\t10\n", {{0, 10000}}, {}},
    {"PointRoundedToTheNearestFrame", "0.0016\t0.0016\n", {{0, 2}, {2, 10000}}, {}},
};

// Adds nothing to the gtest base; it ties the test body to the table, one run for each row.
class LabelParseGood : public ::testing::TestWithParam<GoodCase>
{
};

TEST_P(LabelParseGood, GivesTheRegions)
{
    const Result<LabelRegions> result = ParseLabelText(GetParam().text, 1000, 10000);
    // Stops the run on failure, so the value is not read from a result that holds none.
    ASSERT_TRUE(result.Ok()) << result.Reason();
    EXPECT_EQ(result->segments, GetParam().expected);
    EXPECT_EQ(result->names, GetParam().names);
}

// CaseName supplies the test names. gtest requires them to be unique within the suite and made of
// letters, digits and underscores, so new rows need such names.
INSTANTIATE_TEST_SUITE_P(Cases, LabelParseGood, ::testing::ValuesIn(GoodCases), testwav::CaseName);

struct BadCase
{
    std::string name;
    std::string text;
    std::string reason; // at 1000 Hz, 10000 frames
};

// Given when the tab is there but a time is unusable: empty, signed, infinite, not a number, or
// followed by other characters. A line with no tab gets the shorter wording in the NoTab row.
const std::string BadTimes = "expected start<TAB>end[<TAB>text] with times in seconds, not below 0";

const std::string MixedReason = "point labels (cuts) and regions cannot be mixed in one file";

const BadCase BadCases[] = {
    {"NoTab", "1\t2\n1 2\n", "line 2: expected start<TAB>end[<TAB>text] in seconds"},
    {"NotANumber", "one\t2\n", "line 1: " + BadTimes},
    {"TrailingGarbage", "1\t2s\n", "line 1: " + BadTimes},
    {"EmptyEnd", "1\t\tx\n", "line 1: " + BadTimes},
    {"NegativeStart", "-1\t2\n", "line 1: " + BadTimes},
    {"PlusSign", "+1\t2\n", "line 1: " + BadTimes},
    {"Infinity", "1\tinf\n", "line 1: " + BadTimes},
    {"NotANumberWord", "nan\t2\n", "line 1: " + BadTimes},
    {"DecimalComma", "1,5\t2\n", "line 1: " + BadTimes},
    {"EndBeforeStart", "3\t2\n", "line 1: the end lies before the start"},
    {"PointAfterARegion", "1\t2\n\n3\t3\tmark\n", "line 3: " + MixedReason},
    {"RegionAfterAPoint", "3\t3\n4\t5\n", "line 2: " + MixedReason},
    {"PointPastTheEnd", "1\t1\n10.001\t10.001\n",
     "line 2: lies after the end of the recording (10.000000 s)"},
    {"RoundsToNoFrame", "1.0001\t1.0004\n", "line 1: the region holds no frame"},
    {"StartsAtTheEnd", "10\t11\n",
     "line 1: starts at or after the end of the recording "
     "(10.000000 s)"},
    {"Overlapping", "1\t3\n2\t4\n", "line 2: starts before the end of the region above it"},
    {"OutOfOrder", "3\t4\n1\t2\n", "line 2: starts before the end of the region above it"},
};

class LabelParseBad : public ::testing::TestWithParam<BadCase>
{
};

TEST_P(LabelParseBad, IsRefusedWithTheLineAndNothingGiven)
{
    const Result<LabelRegions> result = ParseLabelText(GetParam().text, 1000, 10000);
    EXPECT_FALSE(result.Ok());
    // The whole reason is compared, so changing the wording of a message means changing this table
    // as well.
    EXPECT_EQ(result.Reason(), GetParam().reason);
}

INSTANTIATE_TEST_SUITE_P(Cases, LabelParseBad, ::testing::ValuesIn(BadCases), testwav::CaseName);

TEST(ReadLabelFile, FailuresGiveTheReason)
{
    testwav::TempDir folder;
    std::filesystem::create_directory(folder.Path() / "folder");
    // Valid content, so the rate refusal further down cannot come from the file itself.
    const std::string labels = folder.Write("labels.txt", {'1', '\t', '2', '\n'});

    const Result<LabelRegions> missing =
        ReadLabelFile((folder.Path() / "missing.txt").string(), 1000, 10000);
    EXPECT_FALSE(missing.Ok());
    EXPECT_EQ(missing.Reason(), "No such file or directory");

    const Result<LabelRegions> aFolder =
        ReadLabelFile((folder.Path() / "folder").string(), 1000, 10000);
    EXPECT_FALSE(aFolder.Ok());
    EXPECT_EQ(aFolder.Reason(), "Is a directory");

    // The same file is read again below with a usable rate and succeeds, which pins this refusal
    // on the rate.
    const Result<LabelRegions> rateZero = ReadLabelFile(labels, 0, 10000);
    EXPECT_FALSE(rateZero.Ok());
    EXPECT_EQ(rateZero.Reason(), "cannot read labels: the sample rate is 0");

    const Result<LabelRegions> good = ReadLabelFile(labels, 1000, 10000);
    ASSERT_TRUE(good.Ok()) << good.Reason();
    EXPECT_EQ(good->segments, (SegmentList{{1000, 2000}}));
}

} // namespace

// ---- Label texts as segment names ----

struct NamesReadCase
{
    std::string name;
    std::string text;
    SegmentNames expected; // at 1000 Hz, 10000 frames
};

const NamesReadCase NamesReadCases[] = {
    {"TextsBecomeNames", "1\t2\tintro\n3\t4\tsecond phrase\n", {"intro", "second phrase"}},
    {"NoTextFieldIsUnnamed", "1\t2\n3\t4\tx\n", {"", "x"}},
    {"EmptyTextIsUnnamed", "1\t2\t\n", {""}},
    {"WindowsLineEndNotInTheName", "1\t2\tx\r\n", {"x"}},
    {"TabsAfterTheEndKept", "1\t2\ta b\tc\n", {"a b\tc"}},
    {"Utf8Kept", "1\t2\t\xC3\xA9t\xC3\xA9\n", {"\xC3\xA9t\xC3\xA9"}},
    {"FrequencyLinesNameNothing", "1\t2\tlow\n\\\t100.0\t2000.0\n3\t4\thigh\n", {"low", "high"}},
    // The numbers written for unnamed segments come back unnamed; other numbers are names.
    {"OwnNumbersNameNothing", "1\t2\t00\n3\t4\t001\n5\t6\t7\n", {"", "", "7"}},
    {"OtherNumbersAreNames", "1\t2\t01\n3\t4\t0\n5\t6\t02x\n", {"01", "0", "02x"}},
};

class LabelParseNames : public ::testing::TestWithParam<NamesReadCase>
{
};

TEST_P(LabelParseNames, OneNamePerRegion)
{
    const Result<LabelRegions> result = ParseLabelText(GetParam().text, 1000, 10000);
    ASSERT_TRUE(result.Ok()) << result.Reason();
    EXPECT_EQ(result->names, GetParam().expected);
    // Holds because every row here contains regions. Point labels yield pieces without names, so a
    // point row would not fit this table.
    EXPECT_EQ(result->names.size(), result->segments.size());
}

INSTANTIATE_TEST_SUITE_P(Cases, LabelParseNames, ::testing::ValuesIn(NamesReadCases),
                         testwav::CaseName);

// One set of names for the three fixed segments of the test, with the exact text written and the
// names found on reading back.
struct NamesWriteCase
{
    std::string name;
    SegmentNames names;
    std::string expectedText; // segments {0, 1000}, {2000, 3000}, {3000, 4500} at 1000 Hz
    // Differs from names where writing changes them: missing names come back as empty strings, and
    // tabs or line ends as spaces.
    SegmentNames namesReadBack;
};

// An unnamed segment gets its index in the list, not a count of the unnamed ones, so the middle
// one is 01 even after a named first. Each tab, carriage return and line feed becomes one space,
// hence two between e and f. A line feed left in a name would split the label into two lines, and
// the second would be refused for want of a tab.
const NamesWriteCase NamesWriteCases[] = {
    {"NamedAndNumbered",
     {"intro", "", "end"},
     "0.000000\t1.000000\tintro\n2.000000\t3.000000\t01\n3.000000\t4.500000\tend\n",
     {"intro", "", "end"}},
    {"FewerNamesThanSegments",
     {"intro"},
     "0.000000\t1.000000\tintro\n2.000000\t3.000000\t01\n3.000000\t4.500000\t02\n",
     {"intro", "", ""}},
    {"TabsAndLineEndsBecomeSpaces",
     {"a\tb", "c\nd", "e\r\nf"},
     "0.000000\t1.000000\ta b\n2.000000\t3.000000\tc d\n3.000000\t4.500000\te  f\n",
     {"a b", "c d", "e  f"}},
};

class LabelWriteNames : public ::testing::TestWithParam<NamesWriteCase>
{
};

TEST_P(LabelWriteNames, NamesOrNumbersAndReadBack)
{
    testwav::TempDir folder;
    const std::string path = (folder.Path() / "labels.txt").string();
    // The last two segments touch at frame 3000, and the last ends at 4500, inside the 10000
    // frames given to the reader, so no end is moved back.
    const SegmentList segments = {{0, 1000}, {2000, 3000}, {3000, 4500}};

    // This overload takes the names between the segments and the rate. The number width is left at
    // its default of two digits.
    const Result<void> written = WriteLabelFile(path, segments, GetParam().names, 1000);

    ASSERT_TRUE(written.Ok()) << written.Reason();
    EXPECT_EQ(ReadText(path), GetParam().expectedText);
    const Result<LabelRegions> read = ReadLabelFile(path, 1000, 10000);
    ASSERT_TRUE(read.Ok()) << read.Reason();
    EXPECT_EQ(read->segments, segments);
    EXPECT_EQ(read->names, GetParam().namesReadBack);
}

INSTANTIATE_TEST_SUITE_P(Cases, LabelWriteNames, ::testing::ValuesIn(NamesWriteCases),
                         testwav::CaseName);
