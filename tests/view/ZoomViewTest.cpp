// The view's zoom: where zoomed-out and finely scrolled views place their columns, the level
// summary against frame-by-frame sums, the zoomed-out drawing, decibel bars, the column at an
// edge shared by two touching segments, and the time ruler's choice of ticks.

#include "detect/LevelCache.h"
#include "tests/support/TestWav.h"
#include "tests/view/RecordingCanvas.h"
#include "view/LevelSummary.h"
#include "view/RulerTicks.h"
#include "view/ViewPlacement.h"
#include "view/WaveformView.h"
#include "wave/read/WaveFile.h"

#include "tests/support/NamedCases.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using testwav::CaseName;
using testwav::PrintTo;
using viewtest::RecordingCanvas;

constexpr int ViewWidth = 939;
constexpr int ViewHeight = 289;
constexpr std::int32_t Hour = 3600;

void LoadMono(WaveFile &file, const testwav::TempDir &dir, std::int32_t sampleRate,
              const std::vector<std::int32_t> &samples)
{
    testwav::Format format;
    format.channels = 1;
    format.sampleRate = sampleRate;
    const std::string path = dir.Write(
        "zoom.wav", testwav::CanonicalWav(format, testwav::EncodeSamples(format, samples)));
    ASSERT_TRUE(file.Load(path));
    ASSERT_EQ(file.GetFrameCount(), static_cast<std::int32_t>(samples.size()));
}

std::unique_ptr<SegmentTable> MakeTable(const std::vector<Segment> &segments)
{
    auto table = std::make_unique<SegmentTable>();
    for (std::size_t index = 0; index < segments.size(); ++index)
        table->segments[index] = segments[index];
    table->segmentCount = static_cast<std::int32_t>(segments.size());
    return table;
}

std::vector<std::int32_t> RandomSamples(std::size_t count, unsigned seed)
{
    std::mt19937 generator(seed);
    std::uniform_int_distribution<std::int32_t> sample(-32768, 32767);
    std::vector<std::int32_t> samples(count);
    for (auto &value : samples)
        value = sample(generator);
    return samples;
}

// The level sum of frames first..end - 1 worked out from the samples written, not from the file.
std::int64_t LevelSumOf(const std::vector<std::int32_t> &samples, std::int64_t first,
                        std::int64_t end)
{
    std::int64_t sum = 0;
    for (std::int64_t frame = std::max<std::int64_t>(first, 0);
         frame < std::min<std::int64_t>(end, static_cast<std::int64_t>(samples.size())); ++frame)
        sum += std::abs(samples[static_cast<std::size_t>(frame)]);
    return sum;
}

// ---- the scroll range: every part of the file can be shown ----

struct ScrollCase
{
    const char *name;
    std::int32_t seconds;
    ViewZoom zoom;
    bool keepsSeedRange; // the 1/1024 mapping
};

class ScrollRangeTest : public testing::TestWithParam<ScrollCase>
{
};

TEST_P(ScrollRangeTest, StepsNoWiderThanTheViewAndReachTheEnd)
{
    const ScrollCase &row = GetParam();
    const std::int32_t frameCount = row.seconds * 44100;
    const std::int64_t perColumn = FramesPerColumnOf(row.zoom, 44100);
    const ViewScrollRange range =
        ScrollRangeOf(frameCount, ViewWidth, perColumn, row.zoom.ZoomedOut());
    const std::int64_t viewFrames = std::int64_t{ViewWidth} * perColumn;
    EXPECT_EQ(range.stepFrames == 0, row.keepsSeedRange);
    if (row.keepsSeedRange) {
        EXPECT_EQ(range.maximum, 1024);
        // The same placement the display scales always had.
        for (int scroll : {0, 1, 511, 1024}) {
            const ViewPlacement placed =
                PlaceZoomedView(frameCount, 44100, ViewWidth, row.zoom, scroll);
            const ViewPlacement seed =
                PlaceView(frameCount, 44100, ViewWidth, row.zoom.scale, scroll);
            EXPECT_EQ(placed.firstFrame, seed.firstFrame) << "scroll " << scroll;
        }
        return;
    }
    EXPECT_LE(range.stepFrames, viewFrames / 10);
    EXPECT_EQ(range.stepFrames, perColumn);
    // Each step moves the view by no more than a tenth of it, and the last one shows the end.
    std::int64_t previous = -1;
    for (int scroll = 0; scroll <= range.maximum; scroll += std::max(range.maximum / 97, 1)) {
        const ViewPlacement placement =
            PlaceZoomedView(frameCount, 44100, ViewWidth, row.zoom, scroll);
        EXPECT_GT(placement.firstFrame, previous);
        previous = placement.firstFrame;
    }
    const ViewPlacement last =
        PlaceZoomedView(frameCount, 44100, ViewWidth, row.zoom, range.maximum);
    EXPECT_GE(FirstFrameOfColumn(last, ViewWidth), frameCount);
    const ViewPlacement beforeLast =
        PlaceZoomedView(frameCount, 44100, ViewWidth, row.zoom, range.maximum - 1);
    EXPECT_LT(FirstFrameOfColumn(beforeLast, ViewWidth), frameCount);
    EXPECT_LE(last.firstFrame - beforeLast.firstFrame, viewFrames / 10);
}

INSTANTIATE_TEST_SUITE_P(Zooms, ScrollRangeTest,
                         testing::Values(ScrollCase{"TenMinutesAtScale1", 600, {1, 0}, true},
                                         ScrollCase{"HourAtScale1", Hour, {1, 0}, true},
                                         // An hour's 1/1024 step is 154838 frames: scale 2's view
                                         // (206580 frames) is wider, scale 3's (138033) is not.
                                         ScrollCase{"HourAtScale2", Hour, {2, 0}, true},
                                         ScrollCase{"HourAtScale3", Hour, {3, 0}, false},
                                         ScrollCase{"HourAtScale16", Hour, {16, 0}, false},
                                         ScrollCase{"FourHoursAtScale16", 4 * Hour, {16, 0}, false},
                                         ScrollCase{"FourHoursAtScale4", 4 * Hour, {4, 0}, false},
                                         ScrollCase{"HourZoomedOutTwice", Hour, {1, 882}, false},
                                         ScrollCase{"HourZoomedOutFar", Hour, {1, 44100}, false}),
                         CaseName);

TEST(ScrollPositionFor, FindsThePositionBeginningAtOrBeforeTheTarget)
{
    const std::int32_t frameCount = 4 * Hour * 44100;
    for (const ViewZoom zoom : {ViewZoom{1, 0}, ViewZoom{16, 0}, ViewZoom{1, 5000}}) {
        const ViewPlacement start = PlaceZoomedView(frameCount, 44100, ViewWidth, zoom, 0);
        for (std::int64_t target :
             {std::int64_t{0}, std::int64_t{123456789}, std::int64_t{frameCount} / 2}) {
            const int position = ScrollPositionFor(frameCount, start, target);
            const ViewPlacement placed =
                PlaceZoomedView(frameCount, 44100, ViewWidth, zoom, position);
            const ViewPlacement next =
                PlaceZoomedView(frameCount, 44100, ViewWidth, zoom, position + 1);
            EXPECT_LE(placed.firstFrame, target) << zoom.scale << " " << target;
            EXPECT_GT(next.firstFrame, target) << zoom.scale << " " << target;
        }
    }
}

// ---- zoom levels ----

struct FitCase
{
    const char *name;
    std::int32_t frameCount;
    std::int32_t sampleRate;
    int widthPixels;
    bool zoomedOut;
};

class FitZoomTest : public testing::TestWithParam<FitCase>
{
};

TEST_P(FitZoomTest, ShowsTheWholeFileInTheWidth)
{
    const FitCase &row = GetParam();
    const ViewZoom zoom = FitZoom(row.frameCount, row.sampleRate, row.widthPixels);
    EXPECT_EQ(zoom.ZoomedOut(), row.zoomedOut);
    const ViewPlacement placement =
        PlaceZoomedView(row.frameCount, row.sampleRate, row.widthPixels, zoom, 0);
    EXPECT_EQ(placement.firstFrame, 0);
    // The last frame lies in the view, and the last column holds some frame.
    EXPECT_GE(FirstFrameOfColumn(placement, row.widthPixels), row.frameCount);
    // And no fewer frames per column would do.
    if (zoom.ZoomedOut()) {
        EXPECT_LT(std::int64_t{row.widthPixels} * (placement.samplesPerColumn - 1), row.frameCount);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, FitZoomTest,
    testing::Values(FitCase{"ShortFileStaysAtScale1", 44100 * 5, 44100, ViewWidth, false},
                    FitCase{"ExactlyTheViewAtScale1", 441 * ViewWidth, 44100, ViewWidth, false},
                    FitCase{"OneFrameMoreZoomsOut", 441 * ViewWidth + 1, 44100, ViewWidth, true},
                    FitCase{"Hour", Hour * 44100, 44100, ViewWidth, true},
                    FitCase{"FourHoursAt48k", 4 * Hour * 48000, 48000, ViewWidth, true},
                    FitCase{"NarrowView", 44100 * 60, 44100, 7, true}),
    CaseName);

struct StepCase
{
    const char *name;
    ViewZoom from;
    ViewZoom in;
    ViewZoom out;
};

class ZoomStepTest : public testing::TestWithParam<StepCase>
{
};

TEST_P(ZoomStepTest, InAndOut)
{
    const StepCase &row = GetParam();
    const std::int32_t frameCount = Hour * 44100; // fits at 169074 frames per column
    EXPECT_EQ(ZoomInStep(row.from, 44100), row.in);
    EXPECT_EQ(ZoomOutStep(row.from, frameCount, 44100, ViewWidth), row.out);
}

INSTANTIATE_TEST_SUITE_P(Levels, ZoomStepTest,
                         testing::Values(StepCase{"Scale16", {16, 0}, {16, 0}, {8, 0}},
                                         StepCase{"Scale5", {5, 0}, {10, 0}, {2, 0}},
                                         StepCase{"Scale1", {1, 0}, {2, 0}, {1, 882}},
                                         StepCase{"FirstZoomedOut", {1, 882}, {1, 0}, {1, 1764}},
                                         StepCase{"NearFit", {1, 100000}, {1, 50000}, {1, 169074}},
                                         StepCase{"AtFit", {1, 169074}, {1, 84537}, {1, 169074}}),
                         CaseName);

struct RangeCase
{
    const char *name;
    std::int32_t frameCount;
    std::int32_t startFrame;
    std::int32_t endFrame;
    ViewZoom zoom;
};

class ZoomToRangeTest : public testing::TestWithParam<RangeCase>
{
};

TEST_P(ZoomToRangeTest, ShowsTheRangeWithMargins)
{
    const RangeCase &row = GetParam();
    const ZoomedRange zoomed =
        ZoomToRange(row.startFrame, row.endFrame, row.frameCount, 44100, ViewWidth);
    EXPECT_EQ(zoomed.zoom, row.zoom);
    const ViewPlacement start = PlaceZoomedView(row.frameCount, 44100, ViewWidth, zoomed.zoom, 0);
    const ViewPlacement placement =
        PlaceZoomedView(row.frameCount, 44100, ViewWidth, zoomed.zoom,
                        ScrollPositionFor(row.frameCount, start, zoomed.firstFrame));
    EXPECT_LE(placement.firstFrame, row.startFrame);
    EXPECT_GE(FirstFrameOfColumn(placement, ViewWidth), row.endFrame);
}

constexpr std::int32_t HourFrames = Hour * 44100;
constexpr std::int32_t TenMinuteFrames = 600 * 44100;

INSTANTIATE_TEST_SUITE_P(
    Ranges, ZoomToRangeTest,
    testing::Values(
        // 0.2 s and margins (10584 frames) plus a scroll step (27) fit scale 16's 25353 frames.
        RangeCase{"FifthOfASecondAtScale16", HourFrames, 44100 * 600, 44100 * 600 + 8820, {16, 0}},
        // 3 s and margins take 158760 frames. In ten minutes scale 2 (206580 frames) holds them
        // and one 1/1024 step of 25634 frames; in the hour its step is 154838 frames, too many,
        // and scale 3 (138033 frames) is too small: scale 1.
        RangeCase{"ThreeSecondsInTenMinutes", TenMinuteFrames, 44100 * 300, 44100 * 303, {2, 0}},
        RangeCase{"ThreeSecondsInAnHour", HourFrames, 44100 * 1200, 44100 * 1203, {1, 0}},
        // A minute and margins, 3175200 frames, in 938 of the 939 columns: 3386 a column.
        RangeCase{"MinuteZoomedOut", HourFrames, 44100 * 1800, 44100 * 1860, {1, 3386}},
        // More than the file: the fitted zoom.
        RangeCase{"WholeHour", HourFrames, 0, HourFrames, {1, 169074}}),
    CaseName);

// ---- the level summary ----

struct SumCase
{
    const char *name;
    std::int64_t firstFrame;
    std::int64_t endFrame;
};

class LevelSummaryTest : public testing::TestWithParam<SumCase>
{
};

TEST_P(LevelSummaryTest, SumsAsEveryFrameAddedUp)
{
    const testwav::TempDir dir;
    WaveFile file;
    const std::vector<std::int32_t> samples = RandomSamples(100003, 7);
    LoadMono(file, dir, 44100, samples);
    const SumCase &row = GetParam();
    // Built from the samples, from a level cache that keeps the ungated sums, and beside one
    // that keeps gated sums (which must not be taken).
    for (const std::int32_t cachedGate : {-1, 0, 20000}) {
        SCOPED_TRACE(cachedGate < 0 ? "without a cache"
                                    : "cache gate " + std::to_string(cachedGate));
        LevelSummary summary;
        LevelCache cache;
        if (cachedGate < 0) {
            ASSERT_TRUE(summary.Update(file));
        } else {
            DetectionParams params;
            params.gateThreshold = cachedGate;
            ASSERT_GT(cache.SumsFrom(file, params, 0).blockCount, 0);
            ASSERT_EQ(cache.KeptUngatedSums(file).blockCount, BlockCountOf(file));
            ASSERT_TRUE(summary.Update(file, cache));
        }
        ASSERT_TRUE(summary.Covers(file.Samples()));
        ASSERT_EQ(summary.BlockFrames(), 352);
        // Asked again, the range is answered from what was remembered: the same sum.
        for (int ask = 0; ask < 2; ++ask)
            EXPECT_EQ(summary.SumLevels(file.Samples(), row.firstFrame, row.endFrame),
                      LevelSumOf(samples, row.firstFrame, row.endFrame));
    }
}

TEST(LevelSummary, RemembersEachRangesOwnSum)
{
    const testwav::TempDir dir;
    WaveFile file;
    const std::vector<std::int32_t> samples = RandomSamples(400000, 5);
    LoadMono(file, dir, 44100, samples);
    LevelSummary summary;
    ASSERT_TRUE(summary.Update(file));
    // Far more ranges than there are places to remember them, many sharing a start or an end,
    // asked twice over: every answer is the range's own sum.
    for (int round = 0; round < 2; ++round) {
        for (std::int64_t first = 0; first < 390000; first += 37) {
            const std::int64_t end = first + 700 + (first % 3) * 352;
            ASSERT_EQ(summary.SumLevels(file.Samples(), first, end),
                      LevelSumOf(samples, first, end))
                << "frames " << first << ".." << end << " in round " << round;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, LevelSummaryTest,
    testing::Values(SumCase{"WholeFile", 0, 100003}, SumCase{"InsideOneBlock", 10, 300},
                    SumCase{"ExactBlocks", 352, 352 * 20},
                    SumCase{"PartialBothEnds", 351, 352 * 20 + 1},
                    SumCase{"TouchingTheEnd", 99000, 100003}, SumCase{"PastBothEnds", -500, 200000},
                    SumCase{"Empty", 5000, 5000}, SumCase{"Reversed", 6000, 5000}),
    CaseName);

TEST(LevelSummary, IsBuiltAgainForAnotherLoad)
{
    const testwav::TempDir dir;
    WaveFile file;
    LoadMono(file, dir, 44100, std::vector<std::int32_t>(5000, 1000));
    LevelSummary summary;
    ASSERT_TRUE(summary.Update(file));
    ASSERT_EQ(summary.SumLevels(file.Samples(), 0, 5000), 5000 * 1000);
    const std::vector<std::int32_t> louder(5000, 3000);
    LoadMono(file, dir, 44100, louder);
    ASSERT_TRUE(summary.Update(file));
    EXPECT_EQ(summary.SumLevels(file.Samples(), 0, 5000), 5000 * 3000);
}

TEST(LevelSummary, RefusesRatesWhoseBlocksCouldPass32BitsAndSumsFrameByFrame)
{
    const testwav::TempDir dir;
    WaveFile file;
    const std::vector<std::int32_t> samples = RandomSamples(5000, 3);
    // 20 MHz: a step of 20000 frames, a block of 160000 frames could sum past 2^32.
    LoadMono(file, dir, 20000000, samples);
    LevelSummary summary;
    EXPECT_FALSE(summary.Update(file));
    EXPECT_FALSE(summary.Covers(file.Samples()));
    EXPECT_EQ(summary.MemoryBytes(), 0u);
    EXPECT_EQ(summary.SumLevels(file.Samples(), 17, 4999), LevelSumOf(samples, 17, 4999));
}

// ---- the zoomed-out drawing ----

TEST(ZoomedOutView, BarsAreTheMeanLevelOfEachColumnWithOrWithoutTheSummary)
{
    const testwav::TempDir dir;
    WaveFile file;
    std::vector<std::int32_t> samples = RandomSamples(441 * ViewWidth * 3 + 17, 11);
    // A loud stretch and a silent one, so that the bars differ.
    for (std::size_t frame = 100000; frame < 200000; ++frame)
        samples[frame] /= 40;
    LoadMono(file, dir, 44100, samples);
    const ViewZoom zoom = FitZoom(file.GetFrameCount(), 44100, ViewWidth);
    ASSERT_TRUE(zoom.ZoomedOut());
    const ViewPlacement placement =
        PlaceZoomedView(file.GetFrameCount(), 44100, ViewWidth, zoom, 0);
    LevelSummary summary;
    ASSERT_TRUE(summary.Update(file));
    const auto table = MakeTable({});
    for (const LevelSummary *used : {static_cast<const LevelSummary *>(nullptr),
                                     static_cast<const LevelSummary *>(&summary)}) {
        RecordingCanvas canvas(ViewWidth, ViewHeight);
        DrawWaveformView(canvas, file, *table, placement, ViewDrawOptions{used, false});
        for (int x = 0; x < ViewWidth; ++x) {
            const std::int64_t first = FirstFrameOfColumn(placement, x);
            const std::int64_t mean =
                LevelSumOf(samples, first, first + placement.samplesPerColumn) /
                placement.samplesPerColumn;
            ASSERT_EQ(canvas.BarHalfHeight(x), ViewHeight * mean / 65536)
                << "column " << x << (used ? " with" : " without") << " the summary";
        }
    }
}

struct MajorityCase
{
    const char *name;
    std::vector<Segment> segments;
    std::uint32_t background; // of column 1 (frames 1000..1999), grid left out
};

class MajorityColourTest : public testing::TestWithParam<MajorityCase>
{
};

TEST_P(MajorityColourTest, ColumnTakesTheSegmentCoveringMostOfIt)
{
    const testwav::TempDir dir;
    WaveFile file;
    LoadMono(file, dir, 44100, std::vector<std::int32_t>(44100, 0));
    ViewPlacement placement;
    placement.samplesPerColumn = 1000;
    placement.widthPixels = 40;
    placement.scale = 0;
    RecordingCanvas canvas(40, 20);
    DrawWaveformView(canvas, file, *MakeTable(GetParam().segments), placement);
    // At 1000 frames a column the grid marks every 0.5 s (22050 frames): column 1 holds none.
    EXPECT_EQ(canvas.PixelAt(1, 15), GetParam().background);
}

INSTANTIATE_TEST_SUITE_P(
    Segments, MajorityColourTest,
    testing::Values(MajorityCase{"NoSegment", {}, 0},
                    MajorityCase{"WholeColumn", {{500, 3000}}, SegmentColors[0]},
                    MajorityCase{"SecondCoversMore", {{0, 1100}, {1300, 2500}}, SegmentColors[1]},
                    MajorityCase{"FirstCoversMore", {{0, 1800}, {1900, 2500}}, SegmentColors[0]},
                    MajorityCase{"LessThanHalfCovered", {{1000, 1200}, {1700, 1900}}, 0},
                    MajorityCase{"ExactlyHalf", {{1500, 4000}}, SegmentColors[0]},
                    MajorityCase{"ThirdOfFour",
                                 {{0, 10}, {20, 30}, {1000, 1600}, {1600, 2000}},
                                 SegmentColors[2]}),
    CaseName);

// ---- touching segments ----

struct TouchingCase
{
    const char *name;
    std::int32_t scale;
};

class TouchingSegmentsTest : public testing::TestWithParam<TouchingCase>
{
};

TEST_P(TouchingSegmentsTest, EdgeColumnTakesTheSecondSegmentsColour)
{
    const testwav::TempDir dir;
    WaveFile file;
    LoadMono(file, dir, 44100, std::vector<std::int32_t>(44100, 0));
    const std::int32_t perColumn = ViewSamplesPerColumn(44100, GetParam().scale);
    // Segment 0 ends where segment 1 begins, at the first frame of column 5; segment 1 ends
    // where segment 2 begins in the middle of column 9.
    const std::int32_t edge = 5 * perColumn;
    const std::int32_t middleEdge = 9 * perColumn + perColumn / 2;
    const auto table = MakeTable({{0, edge}, {edge, middleEdge}, {middleEdge, 20 * perColumn}});
    RecordingCanvas canvas(30, 20);
    DrawWaveformView(canvas, file, *table, GetParam().scale, 0);
    const auto background = [&](int x) {
        return canvas.PixelAt(x, 19) & 0x00CFCFCF; // without the grid's increments
    };
    EXPECT_EQ(background(4), SegmentColors[0]);
    EXPECT_EQ(background(5), SegmentColors[1]);
    EXPECT_EQ(background(9), SegmentColors[1]);
    EXPECT_EQ(background(10), SegmentColors[2]);
    EXPECT_EQ(background(20), 0u);
}

INSTANTIATE_TEST_SUITE_P(Scales, TouchingSegmentsTest,
                         testing::Values(TouchingCase{"Scale1", 1}, TouchingCase{"Scale3", 3},
                                         TouchingCase{"Scale16", 16}),
                         CaseName);

// ---- levels in dB ----

struct DbCase
{
    const char *name;
    std::int64_t meanLevel;
    int linearHalfHeight;
    int dbHalfHeight;
};

class BarHalfHeightTest : public testing::TestWithParam<DbCase>
{
};

TEST_P(BarHalfHeightTest, LinearAndDecibelScales)
{
    const DbCase &row = GetParam();
    EXPECT_EQ(BarHalfHeight(ViewHeight, row.meanLevel * 441, 441, false), row.linearHalfHeight);
    EXPECT_EQ(BarHalfHeight(ViewHeight, row.meanLevel * 441, 441, true), row.dbHalfHeight);
}

// Half of 289 rows is 144; -20 dB is two thirds of the 60 dB range, -40 dB one third.
INSTANTIATE_TEST_SUITE_P(Levels, BarHalfHeightTest,
                         testing::Values(DbCase{"FullScale", 32768, 144, 144},
                                         DbCase{"Minus20dB", 3277, 14, 96},
                                         DbCase{"Minus40dB", 328, 1, 48},
                                         DbCase{"BelowTheRange", 20, 0, 0},
                                         DbCase{"Silence", 0, 0, 0}),
                         CaseName);

// ---- the ruler's ticks ----

struct TickCase
{
    const char *name;
    double secondsPerColumn;
    std::int64_t majorMilliseconds;
    bool tenths;
};

class RulerTicksTest : public testing::TestWithParam<TickCase>
{
};

constexpr int ClockLabel = 48;
constexpr int TenthsLabel = 60;

TEST_P(RulerTicksTest, SmallestRoundIntervalWhoseLabelsDoNotOverlap)
{
    const TickCase &row = GetParam();
    const RulerTicks ticks = ChooseRulerTicks(row.secondsPerColumn, ClockLabel, TenthsLabel);
    EXPECT_EQ(ticks.majorMilliseconds, row.majorMilliseconds);
    EXPECT_EQ(ticks.tenths, row.tenths);
    if (ticks.majorMilliseconds == 0)
        return;
    const double spacing =
        static_cast<double>(ticks.majorMilliseconds) / (row.secondsPerColumn * 1000.0);
    EXPECT_GE(spacing, (ticks.tenths ? TenthsLabel : ClockLabel) + RulerLabelGapPixels);
    ASSERT_GT(ticks.minorMilliseconds, 0);
    EXPECT_EQ(ticks.majorMilliseconds % ticks.minorMilliseconds, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Zooms, RulerTicksTest,
    testing::Values(
        // Scale 16: 1600 columns a second; 0.1 s is 160 pixels.
        TickCase{"Scale16", 1.0 / 1600, 100, true},
        // Scale 1: 100 columns a second; 0.5 s is 50 pixels, short of 68; 1 s is 100.
        TickCase{"Scale1", 1.0 / 100, 1000, false},
        // Scale 2: 200 columns a second; 0.5 s is 100 pixels.
        TickCase{"Scale2", 1.0 / 200, 500, true},
        // 56 pixels for a clock label: 1 s at 50 columns a second is 50, 2 s is 100.
        TickCase{"ZoomedOutTwice", 0.02, 2000, false},
        // The hour fitted into 939 columns: 3.83 s a column; 5 min is 78 pixels, 2 min only 31.
        TickCase{"HourFitted", 3600.0 / 939, 300000, false},
        // Ten hours fitted: 38.3 s a column; 30 min is 47 pixels, 1 h is 94.
        TickCase{"TenHoursFitted", 36000.0 / 939, 3600000, false},
        // A week in one column per hour: 2 h labels at 2 pixels... 64 h is the first to fit.
        TickCase{"WeekFitted", 3600.0, 64 * 3600000LL, false}, TickCase{"ZeroZoom", 0.0, 0, false},
        TickCase{"NotANumber", std::nan(""), 0, false}),
    CaseName);

} // namespace
