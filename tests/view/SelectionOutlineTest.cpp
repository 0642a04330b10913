// The selected segment in the view: which columns show it (checked against the columns the
// view itself colours), the outline's pixels, a draw with nothing selected that is exactly the
// plain view, and the segments on their own (a span) drawn exactly as the table that holds them.

#include "view/SelectionOutline.h"
#include "tests/support/NamedCases.h"
#include "tests/support/TestWav.h"
#include "tests/view/RecordingCanvas.h"
#include "view/WaveformView.h"
#include "wave/read/WaveFile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace {

using testwav::CaseName;
using testwav::PrintTo;
using viewtest::RecordingCanvas;

constexpr int ViewWidth = 939;
constexpr int ViewHeight = 289;

// A mono 16-bit file of frameCount frames at sampleRate; every sample is level, so the bars
// are all alike.
void LoadFlat(WaveFile &file, const testwav::TempDir &dir, std::int32_t sampleRate,
              std::int32_t frameCount, std::int32_t level)
{
    testwav::Format format;
    format.channels = 1;
    format.sampleRate = sampleRate;
    const std::vector<std::int32_t> samples(static_cast<std::size_t>(frameCount), level);
    const std::string path = dir.Write(
        "selection.wav", testwav::CanonicalWav(format, testwav::EncodeSamples(format, samples)));
    ASSERT_TRUE(file.Load(path));
    ASSERT_EQ(file.GetFrameCount(), frameCount);
}

std::unique_ptr<SegmentTable> MakeTable(const std::vector<Segment> &segments)
{
    auto table = std::make_unique<SegmentTable>();
    for (std::size_t index = 0; index < segments.size(); ++index)
        table->segments[index] = segments[index];
    table->segmentCount = static_cast<std::int32_t>(segments.size());
    return table;
}

// ---- which columns show a segment ----

struct ColumnsCase
{
    const char *name;
    Segment segment;
    bool visible;
    int firstColumn;
    int lastColumn;
    bool beginsLeft;
    bool endsRight;
};

class ColumnsOfSegmentTest : public ::testing::TestWithParam<ColumnsCase>
{
};

TEST_P(ColumnsOfSegmentTest, AreTheColumnsBeginningInsideIt)
{
    // Column x begins at frame 1000 + 100 x; 50 columns show frames 1000..5999.
    const ViewPlacement placement{1000, 100, 50};
    const ColumnsCase &row = GetParam();
    const SegmentColumns columns = ColumnsOfSegment(placement, row.segment);
    ASSERT_EQ(columns.visible, row.visible);
    if (!row.visible)
        return;
    EXPECT_EQ(columns.firstColumn, row.firstColumn);
    EXPECT_EQ(columns.lastColumn, row.lastColumn);
    EXPECT_EQ(columns.beginsLeftOfView, row.beginsLeft);
    EXPECT_EQ(columns.endsRightOfView, row.endsRight);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Segments, ColumnsOfSegmentTest, ::testing::Values(
    ColumnsCase{"OnColumnStarts", {1500, 2000}, true, 5, 9, false, false},
    ColumnsCase{"BetweenColumnStarts", {1550, 2001}, true, 6, 10, false, false},
    ColumnsCase{"OneColumn", {1500, 1600}, true, 5, 5, false, false},
    ColumnsCase{"ShorterThanAColumn", {1510, 1590}, true, 5, 5, false, false},
    ColumnsCase{"OneFrameOnAColumnStart", {1600, 1601}, true, 6, 6, false, false},
    ColumnsCase{"BeginsLeftOfView", {500, 1300}, true, 0, 2, true, false},
    ColumnsCase{"EndsRightOfView", {5500, 9000}, true, 45, 49, false, true},
    ColumnsCase{"CoversTheView", {0, 99999}, true, 0, 49, true, true},
    ColumnsCase{"StartsInsideColumnMinusOne", {950, 1100}, true, 0, 0, false, false},
    ColumnsCase{"EndsWhereTheViewBegins", {0, 1000}, false, 0, 0, false, false},
    ColumnsCase{"PastTheView", {6000, 7000}, false, 0, 0, false, false},
    ColumnsCase{"Empty", {1500, 1500}, false, 0, 0, false, false}),
    CaseName);
// clang-format on

TEST(ColumnsOfSegment, NothingOnAViewWithoutColumns)
{
    EXPECT_FALSE(ColumnsOfSegment(ViewPlacement{0, 100, 0}, Segment{0, 1000}).visible);
}

// The window maps the pointer and the selection with PlaceView and ColumnsOfSegment; the view
// colours columns on its own. Both must agree on every column, at every scale and scroll.
TEST(ColumnsOfSegment, AgreesWithTheColumnsTheViewColours)
{
    const testwav::TempDir dir;
    WaveFile file;
    const std::int32_t frameCount = 3 * 44100 + 17;
    LoadFlat(file, dir, 44100, frameCount, 0);
    std::mt19937 random(4242);
    const int width = 300;

    for (int round = 0; round < 60; ++round) {
        const std::int32_t scale = std::uniform_int_distribution<std::int32_t>(1, 16)(random);
        const std::int32_t scroll = std::uniform_int_distribution<std::int32_t>(0, 1024)(random);
        const std::int32_t start =
            std::uniform_int_distribution<std::int32_t>(0, frameCount - 1)(random);
        const std::int32_t length = std::uniform_int_distribution<std::int32_t>(1, 60000)(random);
        const Segment segment{start, std::min(start + length, frameCount)};
        const auto table = MakeTable({segment});

        RecordingCanvas canvas(width, 40);
        DrawWaveformView(canvas, file, *table, scale, scroll);
        const ViewPlacement placement = PlaceView(frameCount, 44100, width, scale, scroll);
        const SegmentColumns columns = ColumnsOfSegment(placement, segment);

        bool anyColoured = false;
        for (int x = 0; x < width; ++x) {
            // Black plus grid marks stays below 64 in green; SegmentColors[0] is 64 green.
            const bool coloured = ((canvas.PixelAt(x, 39) >> 8) & 0xFF) >= 64;
            anyColoured = anyColoured || coloured;
            ASSERT_EQ(FirstFrameOfColumn(placement, x),
                      std::int64_t{placement.firstFrame} +
                          std::int64_t{x} * placement.samplesPerColumn);
            const bool outlined =
                columns.visible && columns.firstColumn <= x && x <= columns.lastColumn;
            if (coloured) {
                ASSERT_TRUE(outlined)
                    << "column " << x << ", scale " << scale << ", scroll " << scroll
                    << ", segment " << segment.start << ".." << segment.end;
            } else if (outlined) {
                // Only the column that stands for a segment between two column starts is
                // outlined without being coloured.
                ASSERT_EQ(columns.firstColumn, columns.lastColumn) << "column " << x;
            }
        }
        if (anyColoured) {
            EXPECT_TRUE(columns.visible);
        }
    }
}

// ---- the outline ----

class OutlineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // 20 s at 44100 frames per second: 441 frames per column at scale 1, span > 0.
        LoadFlat(file, dir, 44100, 20 * 44100, 4000);
        // Columns 10..29; a piece of column 40 only; columns 900..1199, past the view's end.
        table = MakeTable(
            {{441 * 10, 441 * 30}, {441 * 40 + 5, 441 * 40 + 100}, {441 * 900, 441 * 1200}});
    }

    // The plain view and the view with entry selectedIndex selected, on two canvases.
    void DrawBoth(std::int32_t selectedIndex, std::int32_t scroll = 0)
    {
        DrawWaveformView(plain, file, *table, 1, scroll);
        DrawViewWithSelection(selected, file, *table, 1, scroll, selectedIndex);
    }

    // Every pixel of the selected draw is white where expected (x in [left, right], and on
    // the bands), and the plain draw's pixel everywhere else.
    void ExpectOutline(int left, int right, bool leftSide, bool rightSide)
    {
        const int band = SelectionOutlineThickness;
        for (int x = 0; x < ViewWidth; ++x)
            for (int y = 0; y < ViewHeight; ++y) {
                const bool inColumns = x >= left && x <= right;
                const bool onBand =
                    inColumns && (y < band || y >= ViewHeight - band ||
                                  (leftSide && x < left + band) || (rightSide && x > right - band));
                ASSERT_EQ(selected.PixelAt(x, y),
                          onBand ? SelectionOutlineColor : plain.PixelAt(x, y))
                    << "pixel " << x << ", " << y;
            }
    }

    testwav::TempDir dir;
    WaveFile file;
    std::unique_ptr<SegmentTable> table;
    RecordingCanvas plain{ViewWidth, ViewHeight};
    RecordingCanvas selected{ViewWidth, ViewHeight};
};

TEST_F(OutlineTest, NothingSelectedDrawsExactlyThePlainView)
{
    for (const std::int32_t none : {-1, 3, 1000, -5}) {
        DrawBoth(none);
        ASSERT_EQ(selected.fills.size(), plain.fills.size()) << "selection " << none;
        for (std::size_t i = 0; i < plain.fills.size(); ++i) {
            const viewtest::FillCall &a = plain.fills[i];
            const viewtest::FillCall &b = selected.fills[i];
            ASSERT_TRUE(a.left == b.left && a.top == b.top && a.right == b.right &&
                        a.bottom == b.bottom && a.color == b.color)
                << "fill " << i << ", selection " << none;
        }
        ASSERT_EQ(selected.texts.size(), 1u);
        EXPECT_EQ(selected.texts[0].text, "Segments: 3");
        EXPECT_EQ(selected.lockCount, selected.unlockCount);
        plain.ClearCalls();
        selected.ClearCalls();
    }
}

TEST_F(OutlineTest, SurroundsTheSelectedSegmentsColumns)
{
    DrawBoth(0);
    ExpectOutline(10, 29, true, true);
    // The label is drawn again after the outline, so it stays on top of it.
    ASSERT_EQ(selected.texts.size(), 2u);
    EXPECT_EQ(selected.texts.back().text, "Segments: 3");
    EXPECT_EQ(selected.texts.back().fillsBefore, selected.fills.size());
    EXPECT_EQ(selected.texts.back().brushColor, LabelBackgroundColor);
    EXPECT_EQ(selected.texts.back().fontColor, LabelTextColor);
    EXPECT_TRUE(selected.texts.back().insideLock);
    EXPECT_EQ(selected.lockCount, selected.unlockCount);
}

TEST_F(OutlineTest, ASegmentShorterThanAColumnGetsTheColumnOfItsStart)
{
    DrawBoth(1);
    ExpectOutline(40, 40, true, true);
}

// ---- the segments on their own draw as their table ----

// The same calls on both canvases, in the same order.
void ExpectSameCalls(const RecordingCanvas &expected, const RecordingCanvas &actual)
{
    ASSERT_EQ(actual.fills.size(), expected.fills.size());
    for (std::size_t i = 0; i < expected.fills.size(); ++i) {
        const viewtest::FillCall &a = expected.fills[i];
        const viewtest::FillCall &b = actual.fills[i];
        ASSERT_TRUE(a.left == b.left && a.top == b.top && a.right == b.right &&
                    a.bottom == b.bottom && a.color == b.color && a.insideLock == b.insideLock)
            << "fill " << i;
    }
    ASSERT_EQ(actual.texts.size(), expected.texts.size());
    for (std::size_t i = 0; i < expected.texts.size(); ++i) {
        EXPECT_EQ(actual.texts[i].text, expected.texts[i].text);
        EXPECT_EQ(actual.texts[i].fillsBefore, expected.texts[i].fillsBefore);
    }
    EXPECT_EQ(actual.lockCount, expected.lockCount);
}

struct SpanCase
{
    std::string name;
    std::int32_t selectedIndex; // -1: the plain view's forms
    bool zoomedOut;             // the placement forms at 4,410 frames per column; else scale 1
};

class SegmentsAlone : public OutlineTest, public ::testing::WithParamInterface<SpanCase>
{
};

// The entries past segmentCount hold segments that would show if they were read.
TEST_P(SegmentsAlone, DrawExactlyAsTheirTable)
{
    table->segments[3] = {441 * 100, 441 * 200};
    table->segments[4] = {441 * 300, 441 * 700};
    const std::span<const Segment> segments(table->segments.data(), 3);
    const SpanCase &row = GetParam();
    const ViewPlacement zoomed{0, 4410, ViewWidth, 0};
    if (row.selectedIndex < 0 && row.zoomedOut) {
        DrawWaveformView(plain, file, *table, zoomed);
        DrawWaveformView(selected, file, segments, zoomed);
    } else if (row.selectedIndex < 0) {
        DrawWaveformView(plain, file, *table, 1, 0);
        DrawWaveformView(selected, file, segments, 1, 0);
    } else if (row.zoomedOut) {
        DrawViewWithSelection(plain, file, *table, zoomed, row.selectedIndex);
        DrawViewWithSelection(selected, file, segments, zoomed, row.selectedIndex);
    } else {
        DrawViewWithSelection(plain, file, *table, 1, 0, row.selectedIndex);
        DrawViewWithSelection(selected, file, segments, 1, 0, row.selectedIndex);
    }
    ExpectSameCalls(plain, selected);
    EXPECT_EQ(selected.texts.back().text, "Segments: 3");
    for (int x = 0; x < ViewWidth; x += 7)
        ASSERT_EQ(selected.PixelAt(x, ViewHeight - 3), plain.PixelAt(x, ViewHeight - 3))
            << "column " << x;
}

INSTANTIATE_TEST_SUITE_P(View, SegmentsAlone,
                         ::testing::Values(SpanCase{"PlainAtScaleOne", -1, false},
                                           SpanCase{"PlainZoomedOut", -1, true},
                                           SpanCase{"SelectedAtScaleOne", 0, false},
                                           SpanCase{"SelectedZoomedOut", 2, true},
                                           SpanCase{"SelectionPastTheSegments", 3, false}),
                         CaseName);

TEST(MostCoveringSegmentColor, OfTheSegmentsAloneIsThatOfTheirTable)
{
    const auto table = MakeTable({{0, 100}, {150, 400}, {400, 1000}});
    table->segments[3] = {1000, 5000};
    const std::span<const Segment> segments(table->segments.data(), 3);
    std::int32_t tableIndex = 0;
    std::int32_t spanIndex = 0;
    for (std::int64_t first = 0; first < 5000; first += 50) {
        const std::uint32_t fromTable =
            MostCoveringSegmentColor(*table, tableIndex, first, first + 50, 5000);
        const std::uint32_t fromSpan =
            MostCoveringSegmentColor(segments, spanIndex, first, first + 50, 5000);
        ASSERT_EQ(fromSpan, fromTable) << "frames " << first;
        ASSERT_EQ(spanIndex, tableIndex) << "frames " << first;
    }
    // Past the third segment nothing covers a column: the fourth entry is not read.
    std::int32_t index = 0;
    EXPECT_EQ(MostCoveringSegmentColor(segments, index, 2000, 2050, 5000), 0u);
}

TEST_F(OutlineTest, LeavesOutTheSidesPastTheViewsEdges)
{
    DrawBoth(2);
    ExpectOutline(900, ViewWidth - 1, true, false);

    // Scrolled to the end: span 882,000 - 939 * 441 = 467,901 frames, so column 0 begins at
    // (467,901 / 1024) * 1024 = 466,944. Entry 2 then begins left of the view and its last
    // column is ceil((529,200 - 466,944) / 441) - 1 = 141.
    plain.ClearCalls();
    selected.ClearCalls();
    DrawBoth(2, 1024);
    ExpectOutline(0, 141, false, true);
}

} // namespace
