// The detector's worked examples: small 16-bit mono files whose window sums can be followed by
// hand, each run through the fast pass and the literal reference.

#include "detect/DetectionPass.h"
#include "tests/detect/DetectTestSupport.h"
#include "tests/detect/LiteralDetector.h"

#include "tests/support/NamedCases.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using detecttest::ValidSegments;

struct ExampleCase
{
    std::string name;
    std::int32_t sampleRate;
    std::vector<std::int32_t> values; // one 16-bit mono sample per frame
    DetectionParams params;
    std::vector<Segment> expected;
};

const std::vector<std::int32_t> EightFrames = {0, 0, 500, 500, 0, 0, 0, 0};
const std::vector<std::int32_t> FourteenFrames = {0, 0, 500, 500, 0, 0, 0, 0, 0, 700, 0, 0, 0, 0};
const std::vector<std::int32_t> TenSilentFrames(10, 0);
const std::vector<Segment> EveryOtherStep = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {8, 9}};

// Settings are {gate, attack, release, release speed}.
const ExampleCase Examples[] = {
    // Window sums 0, 500, 1000, 500, 0, 0, 0, 0: opens at 2, loud at 3 (hold 2), quiet at 4
    // and 5 (1, then 0).
    {"EightFramesOneSegment", 1000, EightFrames, {0, 600, 100, 2}, {{2, 5}}},
    // The hold counter is still 1 after the window at 7, where the file ends: the segment is
    // closed at the frame count.
    {"SlowReleaseClosesAtTheEnd", 1000, EightFrames, {0, 600, 100, 5}, {{2, 8}}},
    {"GateAboveEveryLevel", 1000, EightFrames, {501, 600, 100, 2}, {}},
    {"GateEqualToLevelCountsInFull", 1000, EightFrames, {500, 600, 100, 2}, {{2, 5}}},
    {"Rate1999StepsLike1000", 1999, EightFrames, {0, 600, 100, 2}, {{2, 5}}},
    {"RateBelow1000StepsFrameByFrame", 500, EightFrames, {0, 600, 100, 2}, {{2, 5}}},
    {"RateZeroStepsFrameByFrame", 0, EightFrames, {0, 600, 100, 2}, {{2, 5}}},
    // Every window inside a segment is loud: only the end of the file closes it.
    {"ReleaseThresholdZeroClosesAtTheEnd", 1000, EightFrames, {0, 600, 0, 2}, {{2, 8}}},
    // A sound from the first frame to the last is one segment, the whole file.
    {"SoundThroughoutIsTheWholeFile",
     1000,
     std::vector<std::int32_t>(9, 400),
     {0, 600, 100, 0},
     {{0, 9}}},
    // Step 2 on 9 silent frames: windows at 0, 2, 4, 6, 8. The segment opened by the last window
    // ends at the frame count, which is not a whole number of steps.
    {"OpenedAtTheLastWindowEndsAtTheFrameCount",
     2000,
     std::vector<std::int32_t>(9, 0),
     {0, 0, 1, 0},
     {{0, 2}, {4, 6}, {8, 9}}},
    {"AttackZeroOnSilence", 1000, TenSilentFrames, {0, 0, 1, 0}, EveryOtherStep},
    // No loud window ever reloads the counter, so the release speed plays no part.
    {"AttackZeroOnSilenceSlowRelease", 1000, TenSilentFrames, {0, 0, 1, 1000}, EveryOtherStep},
    // Frames 0, 300, 300, 0, 0, 0: sums 300, 600, 300, 0, 0, 0. 600 equals the attack threshold
    // and opens at 1; 300 equals the release threshold and is loud (hold 1); 0 closes at 3.
    {"SumsEqualToThresholdsCount", 1000, {0, 300, 300, 0, 0, 0}, {0, 600, 300, 1}, {{1, 3}}},
    // The hold counter starts at 0: a segment whose first window after the opening one is
    // quiet closes there, the first of the pass as well as later ones.
    {"FourteenFramesHoldStartsAtZero", 1000, FourteenFrames, {0, 600, 800, 3}, {{2, 3}, {8, 9}}},
    {"FourteenFramesSlowestRelease", 1000, FourteenFrames, {0, 600, 800, 1000}, {{2, 3}, {8, 9}}},
    // Step 2 at 2000 Hz: windows of 4 frames at 0, 2, 4, 6, 8, overlapping by one step; the
    // sound at frame 5 lies in the windows at 2 and 4.
    {"StepTwoWindowsOverlapByOneStep",
     2000,
     {0, 0, 0, 0, 0, 500, 0, 0, 0, 0},
     {0, 500, 500, 0},
     {{2, 6}}},
    // The last window (at 7) holds only frame 7; the one at 6 holds frames 6 and 7.
    {"LastWindowsReachPastTheEnd", 1000, {0, 0, 0, 0, 0, 0, 0, 400}, {0, 400, 500, 0}, {{6, 7}}},
    // -32768 counts as 32768; window sums 65536 and 32768.
    {"MostNegativeSampleCountsFull",
     1000,
     {-32768, -32768, 0, 0},
     {32768, 65536, 32769, 0},
     {{0, 1}}},
};

class DetectionExampleTest : public ::testing::TestWithParam<ExampleCase>
{
};

TEST_P(DetectionExampleTest, FastAndLiteralPassesGiveTheWorkedResult)
{
    const ExampleCase &example = GetParam();
    testwav::TempDir folder;
    WaveFile file;
    ASSERT_TRUE(detecttest::LoadMono16(folder, file, example.sampleRate, example.values));

    const auto fastTable = std::make_unique<SegmentTable>();
    const auto literalTable = std::make_unique<SegmentTable>();
    LevelCache cache;
    RunDetectionPass(file, example.params, cache, *fastTable);
    RunLiteralDetection(file, example.params, *literalTable);

    EXPECT_EQ(ValidSegments(*fastTable), example.expected);
    EXPECT_EQ(ValidSegments(*literalTable), example.expected);
}

INSTANTIATE_TEST_SUITE_P(WorkedExamples, DetectionExampleTest, ::testing::ValuesIn(Examples),
                         testwav::CaseName);

// The entries a pass did not reach keep what was there; a file without frames touches none.
TEST(DetectionPassTest, NothingLoadedGivesNoSegmentsAndLeavesTheEntries)
{
    WaveFile file;
    const auto table = std::make_unique<SegmentTable>();
    detecttest::FillWithMarkers(*table);
    const auto untouched = std::make_unique<SegmentTable>(*table);
    LevelCache cache;
    RunDetectionPass(file, DetectionParams{0, 0, 0, 0}, cache, *table);
    EXPECT_EQ(table->segmentCount, 0);
    EXPECT_TRUE(table->segments == untouched->segments);

    detecttest::FillWithMarkers(*table);
    RunLiteralDetection(file, DetectionParams{0, 0, 0, 0}, *table);
    EXPECT_EQ(table->segmentCount, 0);
    EXPECT_TRUE(table->segments == untouched->segments);
}

TEST(DetectionPassTest, EmptyDataChunkGivesNoSegmentsAndLeavesTheEntries)
{
    testwav::TempDir folder;
    WaveFile file;
    ASSERT_TRUE(detecttest::LoadMono16(folder, file, 1000, {}));
    const auto table = std::make_unique<SegmentTable>();
    detecttest::FillWithMarkers(*table);
    const auto untouched = std::make_unique<SegmentTable>(*table);
    LevelCache cache;
    RunDetectionPass(file, DetectionParams{0, 0, 0, 0}, cache, *table);
    EXPECT_EQ(table->segmentCount, 0);
    EXPECT_TRUE(table->segments == untouched->segments);
}

// A pass writes entries 0..segmentCount - 1, nothing more.
TEST(DetectionPassTest, PassWritesOnlyItsOwnEntries)
{
    testwav::TempDir folder;
    WaveFile file;
    ASSERT_TRUE(detecttest::LoadMono16(folder, file, 1000, FourteenFrames));
    const auto table = std::make_unique<SegmentTable>();
    detecttest::FillWithMarkers(*table);
    const auto before = std::make_unique<SegmentTable>(*table);
    LevelCache cache;
    RunDetectionPass(file, DetectionParams{0, 600, 800, 3}, cache, *table);
    ASSERT_EQ(table->segmentCount, 2);
    for (std::size_t entry = 2; entry < table->segments.size(); ++entry)
        ASSERT_EQ(table->segments[entry], before->segments[entry]) << "entry " << entry;
}

// Silence with attack 0 gives a segment every other step: 140000 frames at step 1 would give
// 70000, but the pass stops when the 65536th closes, at window 131071.
TEST(DetectionPassTest, FullTableStopsThePass)
{
    testwav::TempDir folder;
    WaveFile file;
    ASSERT_TRUE(detecttest::LoadMono16(folder, file, 1000, std::vector<std::int32_t>(140000, 0)));
    const DetectionParams params{0, 0, 1, 0};
    for (const bool literal : {false, true}) {
        SCOPED_TRACE(literal ? "literal" : "fast");
        const auto table = std::make_unique<SegmentTable>();
        detecttest::FillWithMarkers(*table);
        LevelCache cache;
        if (literal)
            RunLiteralDetection(file, params, *table);
        else
            RunDetectionPass(file, params, cache, *table);
        ASSERT_EQ(table->segmentCount, MaxSegments);
        for (std::int32_t index = 0; index < MaxSegments; ++index)
            ASSERT_EQ(table->segments[static_cast<std::size_t>(index)],
                      (Segment{2 * index, 2 * index + 1}));
    }
}

// Silence with attack 0 at step 1: the 65536th segment opens at window 131070. With 131071
// frames that is the last window and the end of the file closes it; with 131072 the last window
// does. Either way the table is full and its last entry is {131070, 131071}.
TEST(DetectionPassTest, LastEntryOfAFullTableMayEndAtTheFrameCount)
{
    for (const std::int32_t frameCount : {131071, 131072}) {
        SCOPED_TRACE(::testing::Message() << frameCount << " frames");
        testwav::TempDir folder;
        WaveFile file;
        ASSERT_TRUE(detecttest::LoadMono16(
            folder, file, 1000,
            std::vector<std::int32_t>(static_cast<std::size_t>(frameCount), 0)));
        const DetectionParams params{0, 0, 1, 0};
        for (const bool literal : {false, true}) {
            SCOPED_TRACE(literal ? "literal" : "fast");
            const auto table = std::make_unique<SegmentTable>();
            LevelCache cache;
            if (literal)
                RunLiteralDetection(file, params, *table);
            else
                RunDetectionPass(file, params, cache, *table);
            ASSERT_EQ(table->segmentCount, MaxSegments);
            EXPECT_EQ(table->segments[MaxSegments - 1], (Segment{131070, 131071}));
            EXPECT_EQ(table->segments[MaxSegments - 2], (Segment{131068, 131069}));
        }
    }
}

} // namespace
