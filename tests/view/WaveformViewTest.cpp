// The waveform view drawn on a recording canvas: grid, segment colours, bars, scrolling,
// the label, and files whose rates or lengths push the arithmetic to its edges.

#include "view/WaveformView.h"
#include "tests/support/TestWav.h"
#include "tests/view/RecordingCanvas.h"
#include "wave/read/WaveFile.h"

#include "tests/support/NamedCases.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using testwav::PrintTo;

using testwav::CaseName;

using viewtest::RecordingCanvas;

// Both sizes matter to the expected numbers. At scale 1 the view spans 939 * 441 = 414,099 frames,
// and its last column, 938, falls on no grid mark. With 289 rows the centre is row 144, so even a
// full-scale bar leaves one background row at the bottom.
constexpr int ViewWidth = 939;
constexpr int ViewHeight = 289;
constexpr std::uint32_t Black = 0x00000000;
// The marks are expected as they stand on black only. On a segment the mark and the segment colour
// combine, so GridTest lists those sums separately.
constexpr std::uint32_t TenthMark = 0x00101010;
constexpr std::uint32_t SecondMark = 0x00303030;
// This is 44100 / 100, the column width at scale 1. Tests that draw at another scale must not use
// it.
constexpr std::int32_t FramesPerColumnAt44100 = 441;

// Writes samples as a mono 16-bit file at sampleRate into dir and loads it into file.
void LoadMono(WaveFile &file, const testwav::TempDir &dir, std::int32_t sampleRate,
              const std::vector<std::int32_t> &samples)
{
    testwav::Format format;
    format.channels = 1;
    format.sampleRate = sampleRate;
    // The path is the same on each call, so a second call with the same dir would write to the
    // same file. The tests here give each load its own TempDir.
    const std::string path = dir.Write(
        "view.wav", testwav::CanonicalWav(format, testwav::EncodeSamples(format, samples)));
    // Fatal gtest assertions need a function returning void, which is why the file is filled
    // through a reference. A failure here returns from this helper only; the calling test carries
    // on.
    ASSERT_TRUE(file.Load(path));
    // With one channel a frame is one sample, so the counts must agree. The bar tests rely on
    // this, since they place samples by frame index.
    ASSERT_EQ(file.GetFrameCount(), static_cast<std::int32_t>(samples.size()));
}

// Builds a table holding exactly the given segments, in the given order. The list must fit in
// table->segments; the longest one passed here has MaxSegments entries.
std::unique_ptr<SegmentTable> MakeTable(const std::vector<Segment> &segments)
{
    auto table = std::make_unique<SegmentTable>();
    for (std::size_t index = 0; index < segments.size(); ++index)
        table->segments[index] = segments[index];
    // The count alone says which entries are in use. SegmentColorTest depends on this when it
    // writes an entry past the count and expects it to be ignored.
    table->segmentCount = static_cast<std::int32_t>(segments.size());
    return table;
}

// Every row of column x: lime on rows height / 2 - r .. height / 2 + r - 1, background
// elsewhere.
void ExpectColumn(const RecordingCanvas &canvas, int x, std::uint32_t background, int barHalfHeight)
{
    // The recorded bar height is checked first, so a wrong bar is reported as one height rather
    // than as a mismatched row.
    ASSERT_EQ(canvas.BarHalfHeight(x), barHalfHeight) << "column " << x;
    // Integer division puts the centre of 289 rows at 144. A half-height of 9 then covers rows 135
    // to 152, and a half-height of 0 matches no row, leaving the whole column as background.
    const int centreRow = canvas.Height() / 2;
    for (int y = 0; y < canvas.Height(); ++y) {
        const bool onBar = y >= centreRow - barHalfHeight && y < centreRow + barHalfHeight;
        // The assertion is fatal, so a bad column gives one message and not one for each row below
        // it.
        ASSERT_EQ(canvas.PixelAt(x, y), onBar ? BarColor : background)
            << "column " << x << ", row " << y;
    }
}

// ---- the two values worked out once per draw ----

struct ColumnCase
{
    const char *name;
    std::int32_t sampleRate;
    std::int32_t scale;
    // Expected value of sampleRate / (100 * scale), truncated, and raised to 1 when the result is
    // lower.
    std::int32_t samplesPerColumn;
};

class SamplesPerColumnTest : public testing::TestWithParam<ColumnCase>
{
};

TEST_P(SamplesPerColumnTest, IsRateOverColumnsPerSecondAtLeastOne)
{
    EXPECT_EQ(ViewSamplesPerColumn(GetParam().sampleRate, GetParam().scale),
              GetParam().samplesPerColumn);
}

// At scale 16 a second takes 1600 columns, so 44100 / 1600 = 27.56 truncates to 27, while 1599 /
// 1600 gives 0 and is raised to 1. Zero and negative rates must also come out as 1, so that the
// result stays usable as a column width and a divisor.
INSTANTIATE_TEST_SUITE_P(
    Rates, SamplesPerColumnTest,
    testing::Values(ColumnCase{"Cd", 44100, 1, 441}, ColumnCase{"CdScale2", 44100, 2, 220},
                    ColumnCase{"CdScale16", 44100, 16, 27},
                    ColumnCase{"Dat48kScale16", 48000, 16, 30}, ColumnCase{"Zero", 0, 1, 1},
                    ColumnCase{"Negative", -44100, 1, 1},
                    ColumnCase{"BelowColumnsPerSecond", 99, 1, 1},
                    ColumnCase{"BelowColumnsPerSecondScale16", 1599, 16, 1},
                    ColumnCase{"AtColumnsPerSecond", 100, 1, 1},
                    ColumnCase{"Largest", std::numeric_limits<std::int32_t>::max(), 1, 21474836}),
    CaseName);

struct FirstFrameCase
{
    const char *name;
    std::int32_t frameCount;
    std::int32_t widthPixels;
    std::int32_t samplesPerColumn;
    std::int32_t scroll;
    // Expected value of span / 1024 * scroll, where span is frameCount - widthPixels *
    // samplesPerColumn and a negative span gives 0. The division comes first, so the result is a
    // multiple of scroll and can stop short of the span.
    std::int32_t firstFrame;
};

class FirstFrameTest : public testing::TestWithParam<FirstFrameCase>
{
};

TEST_P(FirstFrameTest, StaysInsideTheFile)
{
    const FirstFrameCase &row = GetParam();
    EXPECT_EQ(ViewFirstFrame(row.frameCount, row.widthPixels, row.samplesPerColumn, row.scroll),
              row.firstFrame);
}

// ViewFirstFrame takes plain numbers, so this limit can be tested without writing a file of that
// length.
constexpr std::int32_t LargestFrameCount = std::numeric_limits<std::int32_t>::max();

// Dividing first shows at the edge of one step: a span of 1023 gives 1023 / 1024 * 1024 = 0, and a
// span of 1024 gives 1024. For the largest count the span is 2,147,069,548, which gives 2,096,747
// * 1024 = 2,147,068,928 and still fits 32 bits. In the widest view the product is 87,960,928,256;
// wrapped to 32 bits, it too would leave a positive span.
INSTANTIATE_TEST_SUITE_P(
    Spans, FirstFrameTest,
    testing::Values(
        // 441,000 frames at 441 per column on 939 columns: span 26,901, span / 1024 = 26.
        FirstFrameCase{"TenSecondsScroll0", 441000, 939, 441, 0, 0},
        FirstFrameCase{"TenSecondsScroll1", 441000, 939, 441, 1, 26},
        FirstFrameCase{"TenSecondsScroll512", 441000, 939, 441, 512, 13312},
        FirstFrameCase{"TenSecondsScroll1024", 441000, 939, 441, 1024, 26624},
        FirstFrameCase{"ShorterThanViewScroll1024", 1000, 939, 441, 1024, 0},
        FirstFrameCase{"ExactlyFillsViewScroll1024", 414099, 939, 441, 1024, 0},
        FirstFrameCase{"Span1023Scroll1024", 414099 + 1023, 939, 441, 1024, 0},
        FirstFrameCase{"Span1024Scroll1024", 414099 + 1024, 939, 441, 1024, 1024},
        FirstFrameCase{"NoColumns", 5000, 0, 441, 1024, 4096},
        FirstFrameCase{"EmptyFile", 0, 939, 441, 1024, 0},
        FirstFrameCase{"LargestFileScroll1024", LargestFrameCount, 939, 441, 1024, 2147068928},
        // 939 * 21,474,836 passes 32 bits; wrapped, the span would come out positive.
        FirstFrameCase{"WideViewAtLargestRate", 100, 939, 21474836, 1024, 0},
        FirstFrameCase{"WidestViewAtLargestRate", LargestFrameCount, 4096, 21474836, 1024, 0}),
    CaseName);

// ---- the time grid ----

struct GridCase
{
    const char *name;
    std::int32_t scale;
    bool onSegment; // a segment covers the whole view
    int x;
    std::uint32_t color;
};

class GridTest : public testing::TestWithParam<GridCase>
{
};

// Draws a file with no frames, so no bar can hide the background and the whole column must have
// the expected colour. Scroll is 0, which makes column x also column number x.
TEST_P(GridTest, MarksFollowColumnNumbers)
{
    const GridCase &row = GetParam();
    WaveFile emptyFile; // 44100 frames per second, no frames
    // The segment reaches frame 10,000,000, far past the 414,099 frames in view at scale 1. The
    // file itself is empty, so segment colours must not depend on its length.
    const auto table = row.onSegment ? MakeTable({{0, 10000000}}) : MakeTable({});
    RecordingCanvas canvas(ViewWidth, ViewHeight);
    DrawWaveformView(canvas, emptyFile, *table, row.scale, 0);
    ExpectColumn(canvas, row.x, row.color, 0);
}

// Tenth marks fall every 10 * scale columns and second marks every 100 * scale. Column 100 is a
// multiple of both and must show the second mark alone, not the two added. Marks go by column
// number and not by exact time: at scale 2 a column is 220 frames, so 20 columns are 4400 frames
// rather than the 4410 in a tenth of a second.
INSTANTIATE_TEST_SUITE_P(
    Columns, GridTest,
    testing::Values(GridCase{"Second0OnBlack", 1, false, 0, SecondMark},
                    GridCase{"Second100OnBlack", 1, false, 100, SecondMark},
                    GridCase{"Second200OnBlack", 1, false, 200, SecondMark},
                    GridCase{"Second900OnBlack", 1, false, 900, SecondMark},
                    GridCase{"Second0OnSegmentColor0", 1, true, 0, 0x00307030},
                    GridCase{"Second100OnSegmentColor0", 1, true, 100, 0x00307030},
                    GridCase{"Tenth10OnBlack", 1, false, 10, TenthMark},
                    GridCase{"Tenth20OnBlack", 1, false, 20, TenthMark},
                    GridCase{"Tenth90OnBlack", 1, false, 90, TenthMark},
                    GridCase{"Tenth110OnBlack", 1, false, 110, TenthMark},
                    GridCase{"Tenth10OnSegmentColor0", 1, true, 10, 0x00105010},
                    GridCase{"Plain1", 1, false, 1, Black},
                    GridCase{"Plain99", 1, false, 99, Black},
                    GridCase{"Plain938", 1, false, 938, Black},
                    GridCase{"PlainOnSegmentColor0", 1, true, 5, SegmentColors[0]},
                    GridCase{"Scale2Second0", 2, false, 0, SecondMark},
                    GridCase{"Scale2Tenth20", 2, false, 20, TenthMark},
                    GridCase{"Scale2Plain10", 2, false, 10, Black},
                    GridCase{"Scale2Tenth100", 2, false, 100, TenthMark},
                    GridCase{"Scale2Second200", 2, false, 200, SecondMark},
                    // 27 frames per column at scale 16: marks every 160 and 1600 columns.
                    GridCase{"Scale16Tenth160", 16, false, 160, TenthMark},
                    GridCase{"Scale16Plain100", 16, false, 100, Black},
                    GridCase{"Scale16Plain10", 16, false, 10, Black}),
    CaseName);

// ---- segment colours ----

// 441 frames per column, so column x begins at frame 441 * x.
constexpr std::int32_t ColumnStart(int x)
{
    // Holds for scale 1 and scroll 0, which is how SegmentColorTest draws.
    return FramesPerColumnAt44100 * x;
}

struct SegmentColorCase
{
    const char *name;
    int x;
    std::uint32_t color;
};

class SegmentColorTest : public testing::TestWithParam<SegmentColorCase>
{
};

// A column is coloured when its first frame is at or after a segment's start and before its end.
// The colour is picked by the segment's index, starting over after four, so segment 6 takes
// SegmentColors[2].
TEST_P(SegmentColorTest, ColumnTakesTheSegmentOfItsFirstFrame)
{
    // The segments are in ascending order and do not overlap. Segment 1 covers frames 1774 to
    // 1783, between the column starts 1764 and 2205, so it colours nothing. Segment 7 starts at
    // frame 7057, one past the start of column 16, so that column stays black.
    auto table = MakeTable({
        {ColumnStart(1), ColumnStart(3)},           // 0: columns 1, 2; column 3 starts at end
        {ColumnStart(4) + 10, ColumnStart(4) + 20}, // 1: between two column starts
        {ColumnStart(6), ColumnStart(6) + 1},       // 2: one frame, a column's first
        {ColumnStart(7), ColumnStart(8)},           // 3
        {ColumnStart(11), ColumnStart(12)},         // 4: colour 0 again
        {ColumnStart(13), ColumnStart(14)},         // 5: colour 1
        {ColumnStart(15) - 5, ColumnStart(15) + 5}, // 6: begins inside column 14
        {ColumnStart(16) + 1, ColumnStart(19)},     // 7: columns 17, 18
    });
    // Left behind by a pass (a dropped open segment) and not counted: must not colour.
    table->segments[8] = {ColumnStart(21), ColumnStart(25)};

    // With no frames there are no bars, so each column shows its background from top to bottom.
    WaveFile emptyFile;
    RecordingCanvas canvas(ViewWidth, ViewHeight);
    DrawWaveformView(canvas, emptyFile, *table, 1, 0);
    ExpectColumn(canvas, GetParam().x, GetParam().color, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SegmentColorTest,
    testing::Values(SegmentColorCase{"BeforeFirstSegment", 9, Black},
                    SegmentColorCase{"Segment0FirstColumn", 1, SegmentColors[0]},
                    SegmentColorCase{"Segment0LastColumn", 2, SegmentColors[0]},
                    SegmentColorCase{"FirstFrameAtEndIsNotColoured", 3, Black},
                    SegmentColorCase{"ShorterThanColumnColoursNothing", 4, Black},
                    SegmentColorCase{"AfterShortSegment", 5, Black},
                    SegmentColorCase{"OneFrameSegmentAtColumnStart", 6, SegmentColors[2]},
                    SegmentColorCase{"Segment3", 7, SegmentColors[3]},
                    SegmentColorCase{"AfterSegment3", 8, Black},
                    SegmentColorCase{"Segment4TakesColor0", 11, SegmentColors[0]},
                    SegmentColorCase{"Segment5TakesColor1", 13, SegmentColors[1]},
                    SegmentColorCase{"SegmentBeganInPreviousColumn", 15, SegmentColors[2]},
                    SegmentColorCase{"FirstFrameBeforeStart", 16, Black},
                    SegmentColorCase{"Segment7", 17, SegmentColors[3]},
                    SegmentColorCase{"Segment7Last", 18, SegmentColors[3]},
                    SegmentColorCase{"Segment7End", 19, Black},
                    SegmentColorCase{"UncountedEntryIgnored", 22, Black}),
    CaseName);

// ---- amplitude bars ----

enum class Pattern
{
    Constant,
    // Shows that magnitudes are averaged. Signed values would cancel: with 441 frames one 8192 is
    // left over, the mean would be 18 and the bar would vanish.
    Alternating,
    // One loud frame among silent ones shows that the bar follows the mean and not the peak: 32768
    // / 441 = 74.
    OneFrame
};

struct BarCase
{
    const char *name;
    Pattern pattern;
    std::int32_t sample;
    int heightPixels;
    // Expected value of heightPixels * mean / 65536, truncated. The full bar reaches this far
    // above the centre and as far below it.
    int barHalfHeight;
};

class BarTest : public testing::TestWithParam<BarCase>
{
};

// Column 1 holds the pattern; columns 0 and 2 are silent.
TEST_P(BarTest, HalfHeightIsHeightTimesMeanOver65536)
{
    const BarCase &row = GetParam();
    // Three whole columns, with silence on both sides of the pattern, so that a bar drawn in the
    // wrong column is noticed.
    std::vector<std::int32_t> samples(3 * FramesPerColumnAt44100, 0);
    for (std::int32_t index = 0; index < FramesPerColumnAt44100; ++index) {
        std::int32_t &sample = samples[static_cast<std::size_t>(FramesPerColumnAt44100 + index)];
        switch (row.pattern) {
        case Pattern::Constant:
            sample = row.sample;
            break;
        case Pattern::Alternating:
            // The negated sample must also fit 16 bits, so -32768 cannot be used with this
            // pattern.
            sample = index % 2 == 0 ? row.sample : -row.sample;
            break;
        case Pattern::OneFrame:
            sample = index == 0 ? row.sample : 0;
            break;
        }
    }
    testwav::TempDir dir;
    WaveFile file;
    LoadMono(file, dir, 44100, samples);
    RecordingCanvas canvas(ViewWidth, row.heightPixels);
    // The temporary table lives until the end of this full statement, so it outlasts the draw.
    DrawWaveformView(canvas, file, *MakeTable({}), 1, 0);

    ExpectColumn(canvas, 0, SecondMark, 0);
    ExpectColumn(canvas, 1, Black, row.barHalfHeight);
    ExpectColumn(canvas, 2, Black, 0);
}

// The magnitude of -32768 is 32768, one more than a 16-bit sample can hold, so it must be taken in
// a wider type. Full scale is half of 65536: 289 rows give 144.5, truncated to 144, 288 rows are
// covered completely, and a single row gives 0.
INSTANTIATE_TEST_SUITE_P(
    Columns, BarTest,
    testing::Values(BarCase{"Silent", Pattern::Constant, 0, 289, 0},
                    // 289 * 8192 / 65536 = 36.125: rows 108..179.
                    BarCase{"Quarter", Pattern::Constant, 8192, 289, 36},
                    BarCase{"QuarterAlternating", Pattern::Alternating, 8192, 289, 36},
                    // Rows 0..287 of 289.
                    BarCase{"FullScaleNegative", Pattern::Constant, -32768, 289, 144},
                    BarCase{"FullScalePositive", Pattern::Constant, 32767, 289, 144},
                    BarCase{"FullScaleEvenHeight", Pattern::Constant, -32768, 288, 144},
                    BarCase{"FullScaleTwoRows", Pattern::Constant, -32768, 2, 1},
                    BarCase{"FullScaleOneRow", Pattern::Constant, -32768, 1, 0},
                    // Mean 74: 289 * 74 / 65536 truncates to 0.
                    BarCase{"OneLoudFrame", Pattern::OneFrame, -32768, 289, 0}),
    CaseName);

// ---- scrolling: 441,000 frames at 44100 frames per second on 939 columns ----

constexpr std::int32_t TenSecondFrames = 441000;
// A canvas this tall makes the bar's half-height equal to the mean amplitude, so that a
// column that began one frame early or late would show.
constexpr int ExactHeight = 65536;

struct ScrollCase
{
    const char *name;
    std::int32_t scroll;
    // Must equal ViewFirstFrame for this scroll, since the samples are placed around it. The step
    // is 26 frames, so scroll 512 gives 13312.
    std::int32_t firstFrame;
    // These are columns on the canvas, not column numbers. Scrolling moves the marks with the
    // file.
    std::vector<int> tenthMarkColumns;
    std::vector<int> secondMarkColumns;
    std::vector<int> plainColumns;
};

class ScrollTest : public testing::TestWithParam<ScrollCase>
{
};

TEST_P(ScrollTest, ColumnZeroBeginsAtFirstFrame)
{
    const ScrollCase &row = GetParam();
    // Column 0's frames at 8192, full-scale frames on both sides of it.
    std::vector<std::int32_t> samples(TenSecondFrames, 0);
    // Exactly the 441 frames of column 0 get 8192. One frame too early or too late would swap in a
    // full-scale frame and raise the mean to 8247.
    for (std::int32_t frame = row.firstFrame; frame < row.firstFrame + FramesPerColumnAt44100;
         ++frame)
        samples[static_cast<std::size_t>(frame)] = 8192;
    // At scroll 0 no frame comes before the view, so there is nothing to mark on that side.
    if (row.firstFrame > 0)
        samples[static_cast<std::size_t>(row.firstFrame - 1)] = -32768;
    samples[static_cast<std::size_t>(row.firstFrame + FramesPerColumnAt44100)] = -32768;

    testwav::TempDir dir;
    WaveFile file;
    LoadMono(file, dir, 44100, samples);
    RecordingCanvas canvas(ViewWidth, ExactHeight, false);
    DrawWaveformView(canvas, file, *MakeTable({}), 1, row.scroll);

    EXPECT_EQ(canvas.BarHalfHeight(0), 8192);
    // The loud frame just after column 0 is the first frame of column 1. Alone among silent frames
    // it gives a mean of 74.
    EXPECT_EQ(canvas.BarHalfHeight(1), 32768 / FramesPerColumnAt44100);
    // Row 0 is clear of the bars: the centre is row 32768 and the tallest bar expected here starts
    // at row 24576. The pixel there is therefore the background and its mark.
    for (int x : row.tenthMarkColumns)
        EXPECT_EQ(canvas.PixelAt(x, 0), TenthMark) << "column " << x;
    for (int x : row.secondMarkColumns)
        EXPECT_EQ(canvas.PixelAt(x, 0), SecondMark) << "column " << x;
    for (int x : row.plainColumns)
        EXPECT_EQ(canvas.PixelAt(x, 0), Black) << "column " << x;
}

// The first column number is firstFrame / 441, truncated: 13312 / 441 gives 30. The mark for
// column number 100 is then drawn at column 70.
INSTANTIATE_TEST_SUITE_P(
    TenSeconds, ScrollTest,
    testing::Values(
        ScrollCase{"Scroll0", 0, 0, {10, 20, 90, 110}, {0, 100, 200, 900}, {5, 15}},
        // Column 0 is column number 30.
        ScrollCase{"Scroll512", 512, 13312, {0, 10, 20, 60, 80}, {70, 170, 270}, {5, 15}},
        // Column 0 is column number 60.
        ScrollCase{"Scroll1024", 1024, 26624, {0, 10, 30, 50}, {40, 140, 840}, {5, 15}}),
    CaseName);

// The first frame stops at 26 * 1024 = 26,624 although the span is 26,901. The view therefore ends
// after frame 440,722, and the 277 frames left are the remainder of the division by 1024.
TEST(WaveformViewTest, ScrolledToTheEndLeavesTheLast277FramesOutOfView)
{
    std::vector<std::int32_t> samples(TenSecondFrames, 0);
    // The last frame in view, then the 277 that never come into view.
    samples[TenSecondFrames - 278] = -32768;
    // These frames are loud so that even one of them coming into view would raise the last bar
    // from 74 to 148.
    for (std::size_t frame = TenSecondFrames - 277; frame < TenSecondFrames; ++frame)
        samples[frame] = -32768;
    testwav::TempDir dir;
    WaveFile file;
    LoadMono(file, dir, 44100, samples);
    RecordingCanvas canvas(ViewWidth, ExactHeight, false);
    DrawWaveformView(canvas, file, *MakeTable({}), 1, 1024);
    EXPECT_EQ(canvas.BarHalfHeight(ViewWidth - 1), 32768 / FramesPerColumnAt44100);
    // A silent column before the last one shows that the loud frame was not drawn one column
    // early.
    EXPECT_EQ(canvas.BarHalfHeight(ViewWidth - 2), 0);
}

// ---- files shorter than the view ----

class ShortFileTest : public testing::TestWithParam<std::int32_t>
{
};

// The file is shorter than the view, so the span is negative and each scroll position must give
// the same picture. Column 2 divides its sum by the full 441 frames and not by the 118 it has;
// dividing by 118 would give a bar of 36 instead of 9.
TEST_P(ShortFileTest, StartsAtFrameZeroAndShowsNoBarsAfterTheEnd)
{
    // 1000 frames: columns 0 and 1 whole, 118 frames in column 2.
    testwav::TempDir dir;
    WaveFile file;
    LoadMono(file, dir, 44100, std::vector<std::int32_t>(1000, 8192));
    RecordingCanvas canvas(ViewWidth, ViewHeight);
    DrawWaveformView(canvas, file, *MakeTable({}), 1, GetParam());

    ExpectColumn(canvas, 0, SecondMark, 36);
    ExpectColumn(canvas, 1, Black, 36);
    // 118 * 8192 / 441 = 2191, 289 * 2191 / 65536 = 9.
    ExpectColumn(canvas, 2, Black, 9);
    // Past the end of the file the bars stop, but the grid goes on to the right edge.
    ExpectColumn(canvas, 3, Black, 0);
    ExpectColumn(canvas, 10, TenthMark, 0);
    ExpectColumn(canvas, 100, SecondMark, 0);
    ExpectColumn(canvas, ViewWidth - 1, Black, 0);
}

INSTANTIATE_TEST_SUITE_P(Scrolls, ShortFileTest, testing::Values(0, 1, 512, 1024),
                         [](const testing::TestParamInfo<std::int32_t> &paramInfo) {
                             return "Scroll" + std::to_string(paramInfo.param);
                         });

// ---- the label, and the frame of the draw ----

class LabelTest : public testing::TestWithParam<std::int32_t>
{
};

TEST_P(LabelTest, WhiteTwelvePointCountOnBlackAtTenTen)
{
    std::vector<Segment> segments;
    // Each segment is 5 frames long with a gap of 5 after it, so none touch. Only their number
    // matters to the label.
    for (std::int32_t index = 0; index < GetParam(); ++index)
        segments.push_back({index * 10, index * 10 + 5});
    const auto table = MakeTable(segments);
    WaveFile emptyFile;
    RecordingCanvas canvas(ViewWidth, ViewHeight);
    DrawWaveformView(canvas, emptyFile, *table, 1, 0);

    // Fatal, because the next line reads the first entry.
    ASSERT_EQ(canvas.texts.size(), 1u);
    const viewtest::TextCall &text = canvas.texts[0];
    EXPECT_EQ(text.text, "Segments: " + std::to_string(GetParam()));
    EXPECT_EQ(text.x, 10);
    EXPECT_EQ(text.y, 10);
    EXPECT_EQ(text.brushColor, Black);
    EXPECT_EQ(text.fontColor, 0x00FFFFFFu);
    EXPECT_EQ(text.fontPoints, 12);
    // Over the columns, inside the one lock.
    EXPECT_EQ(text.fillsBefore, canvas.fills.size());
    EXPECT_TRUE(text.insideLock);
}

// The counts run from an empty table to a full one and include one and two digits, since the
// number is printed without padding.
INSTANTIATE_TEST_SUITE_P(Counts, LabelTest, testing::Values(0, 1, 7, 10, MaxSegments),
                         [](const testing::TestParamInfo<std::int32_t> &paramInfo) {
                             return "Count" + std::to_string(paramInfo.param);
                         });

TEST(WaveformViewTest, EmptyFileShowsTheBareGridInOneLockedDraw)
{
    WaveFile emptyFile;
    RecordingCanvas canvas(ViewWidth, ViewHeight);
    DrawWaveformView(canvas, emptyFile, *MakeTable({}), 1, 0);

    EXPECT_EQ(canvas.lockCount, 1);
    EXPECT_EQ(canvas.unlockCount, 1);
    // Each column takes two fills, 1878 in all, even when its bar has no height. A draw that skips
    // empty bars would have to change this number.
    ASSERT_EQ(canvas.fills.size(), 2u * ViewWidth);
    for (const viewtest::FillCall &fill : canvas.fills)
        EXPECT_TRUE(fill.insideLock);
    for (int x = 0; x < ViewWidth; ++x) {
        // The test for 100 must come first, because multiples of 100 are also multiples of 10.
        const std::uint32_t expected = x % 100 == 0 ? SecondMark : x % 10 == 0 ? TenthMark : Black;
        ExpectColumn(canvas, x, expected, 0);
    }
}

// Draws two different views on one canvas and compares it with a canvas that had only the second.
// A pixel that the second draw failed to paint would keep its value from the first.
TEST(WaveformViewTest, SecondDrawOverwritesEveryPixel)
{
    testwav::TempDir dir;
    WaveFile file;
    std::vector<std::int32_t> samples(200000);
    // A ramp from -32768 to 32767 that repeats every 65,536 frames, so that bar heights vary
    // across the view.
    for (std::size_t frame = 0; frame < samples.size(); ++frame)
        samples[frame] = static_cast<std::int32_t>(frame % 65536) - 32768;
    LoadMono(file, dir, 44100, samples);
    const auto table = MakeTable({{0, 50000}, {60000, 70000}, {90000, 150000}});

    RecordingCanvas redrawn(ViewWidth, ViewHeight);
    DrawWaveformView(redrawn, file, *table, 1, 0);
    // At scale 16 the view is 939 * 27 = 25,353 frames and starts at 170 * 700 = 119,000. It lies
    // wholly inside the third segment, while the first draw showed all three segments and the
    // black gaps between them.
    DrawWaveformView(redrawn, file, *table, 16, 700);
    RecordingCanvas fresh(ViewWidth, ViewHeight);
    DrawWaveformView(fresh, file, *table, 16, 700);

    for (int y = 0; y < ViewHeight; ++y)
        for (int x = 0; x < ViewWidth; ++x)
            ASSERT_EQ(redrawn.PixelAt(x, y), fresh.PixelAt(x, y)) << x << ", " << y;
}

struct ClampCase
{
    const char *name;
    std::int32_t scale;
    std::int32_t scroll;
    std::int32_t clampedScale;
    std::int32_t clampedScroll;
};

class ClampTest : public testing::TestWithParam<ClampCase>
{
};

// Compares a draw at the given position with one at the position it should be clamped to. This
// shows only that the two agree; whether the picture itself is right is left to the other tests.
TEST_P(ClampTest, PositionsOutsideTheControlsRangesAreClamped)
{
    const ClampCase &row = GetParam();
    testwav::TempDir dir;
    WaveFile file;
    // Long enough for each scroll step to move the view: at scale 3 the step is 1818 frames. A
    // scroll of 5000 used unclamped would start at frame 9,090,000, far past the end.
    std::vector<std::int32_t> samples(2000000);
    for (std::size_t frame = 0; frame < samples.size(); ++frame)
        samples[frame] = static_cast<std::int32_t>((frame * 7) % 65536) - 32768;
    LoadMono(file, dir, 44100, samples);
    const auto table = MakeTable({{0, 500000}, {600000, 700000}});

    RecordingCanvas clamped(ViewWidth, ViewHeight);
    DrawWaveformView(clamped, file, *table, row.scale, row.scroll);
    RecordingCanvas inRange(ViewWidth, ViewHeight);
    DrawWaveformView(inRange, file, *table, row.clampedScale, row.clampedScroll);
    for (int y = 0; y < ViewHeight; ++y)
        for (int x = 0; x < ViewWidth; ++x)
            ASSERT_EQ(clamped.PixelAt(x, y), inRange.PixelAt(x, y)) << x << ", " << y;
}

// Scale is held to 1 to 16 and scroll to 0 to 1024, each on its own. The largest scale times 100
// does not fit 32 bits, so it must be clamped before it is used in such a product.
INSTANTIATE_TEST_SUITE_P(
    Positions, ClampTest,
    testing::Values(ClampCase{"ScaleZero", 0, 300, 1, 300},
                    ClampCase{"ScaleNegative", -5, 300, 1, 300},
                    ClampCase{"ScaleAbove16", 17, 300, 16, 300},
                    ClampCase{"ScaleHuge", std::numeric_limits<std::int32_t>::max(), 300, 16, 300},
                    ClampCase{"ScrollNegative", 3, -1, 3, 0},
                    ClampCase{"ScrollAbove1024", 3, 5000, 3, 1024},
                    ClampCase{"ScrollHuge", 3, std::numeric_limits<std::int32_t>::max(), 3, 1024}),
    CaseName);

// ---- rates at the edges ----

struct RateCase
{
    const char *name;
    std::int32_t sampleRate;
    std::int32_t scale;
    std::int32_t scroll;
    std::int32_t frameCount; // all full scale
    // This is frameCount divided by the frames per column: 300,000 / 100,000 = 3. With 21,474,836
    // frames per column, 100 frames fill no column and their mean truncates to 0, so no bar is
    // expected at all.
    int wholeColumns;        // columns lying wholly in the file, each with a full bar
    int tenthMarkColumn;     // a column with a tenth mark only
};

class RateTest : public testing::TestWithParam<RateCase>
{
};

TEST_P(RateTest, DrawsEveryPixelWithoutFault)
{
    const RateCase &row = GetParam();
    testwav::TempDir dir;
    WaveFile file;
    LoadMono(file, dir, row.sampleRate,
             std::vector<std::int32_t>(static_cast<std::size_t>(row.frameCount), -32768));
    RecordingCanvas canvas(ViewWidth, ViewHeight);
    DrawWaveformView(canvas, file, *MakeTable({}), row.scale, row.scroll);

    // Looks for the value that marks a pixel nothing has painted, so that a draw which stops early
    // or skips columns is caught.
    for (int y = 0; y < ViewHeight; ++y)
        for (int x = 0; x < ViewWidth; ++x)
            ASSERT_NE(canvas.PixelAt(x, y), viewtest::Unpainted) << x << ", " << y;
    // ViewHeight / 2 is 144, the same as 289 * 32768 / 65536 truncated, so these bars are at full
    // scale.
    for (int x = 0; x < row.wholeColumns; ++x)
        ASSERT_EQ(canvas.BarHalfHeight(x), ViewHeight / 2) << "column " << x;
    // Column 0 keeps the second mark in the scrolled cases too, because those files are shorter
    // than the view and start at frame 0.
    ExpectColumn(canvas, 0, SecondMark, row.wholeColumns > 0 ? ViewHeight / 2 : 0);
    // Where this column has a full bar, only row 288 is left to show the mark.
    ExpectColumn(canvas, row.tenthMarkColumn, TenthMark,
                 row.tenthMarkColumn < row.wholeColumns ? ViewHeight / 2 : 0);
    ExpectColumn(canvas, ViewWidth - 1, Black, 0);
}

// A rate of 1500 at scale 16 gives 1500 / 1600 = 0, raised to 1 frame per column, with tenth marks
// 160 columns apart. At the largest rate column 100 starts at frame 2,147,483,600, and column 101
// is the first whose start no longer fits 32 bits.
INSTANTIATE_TEST_SUITE_P(
    Rates, RateTest,
    testing::Values(
        // Below 100 * scale a column shows one frame, and the grid counts frames.
        RateCase{"Zero", 0, 1, 0, 20, 20, 10}, RateCase{"Negative", -44100, 1, 0, 20, 20, 10},
        RateCase{"BelowColumnsPerSecond", 99, 1, 0, 20, 20, 10},
        RateCase{"BelowColumnsPerSecondScale16", 1500, 16, 0, 200, 200, 160},
        RateCase{"ZeroScrolledToTheEnd", 0, 1, 1024, 20, 20, 10},
        // 100,000 frames per column: a full-scale column sums to 3,276,800,000, past 32 bits.
        RateCase{"TenMegahertz", 10000000, 1, 0, 300000, 3, 10},
        // 21,474,836 frames per column: the running frame passes 32 bits within the view.
        RateCase{"Largest", std::numeric_limits<std::int32_t>::max(), 1, 0, 100, 0, 10},
        RateCase{"LargestScrolledToTheEnd", std::numeric_limits<std::int32_t>::max(), 1, 1024, 100,
                 0, 10}),
    CaseName);

} // namespace
