// The cut options: merge, drop and pad, alone and in their order, on hand-made lists at 1000 Hz
// (one frame a millisecond), the conversion at other rates, and the shape of the result on
// random lists.

#include "edit/CutOptions.h"

#include "tests/support/NamedCases.h"
#include "tests/support/SegmentPrinting.h"

#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>

namespace {

using testwav::PrintTo;

struct CutCase
{
    std::string name;
    SegmentList input;
    CutOptions options; // {pad before, pad after, min pause, min length}, in ms
    std::int32_t sampleRate;
    std::int32_t frameCount;
    SegmentList expected;
};

const SegmentList ThreeSegments = {{10, 20}, {26, 40}, {60, 64}};

const CutCase CutCases[] = {
    {"AllZeroLeavesTheListAlone", ThreeSegments, {}, 1000, 100, ThreeSegments},
    {"EmptyListStaysEmpty", {}, {5, 5, 50, 50}, 1000, 100, {}},
    // Pause 6 and pause 20: only the first is below 7.
    {"MergeBelowMinPause", ThreeSegments, {0, 0, 7, 0}, 1000, 100, {{10, 40}, {60, 64}}},
    {"PauseEqualToMinPauseStays", ThreeSegments, {0, 0, 6, 0}, 1000, 100, ThreeSegments},
    {"MergeChainsIntoOne", ThreeSegments, {0, 0, 21, 0}, 1000, 100, {{10, 64}}},
    // Lengths 10, 14 and 4.
    {"DropBelowMinLength", ThreeSegments, {0, 0, 0, 11}, 1000, 100, {{26, 40}}},
    {"LengthEqualToMinLengthStays", ThreeSegments, {0, 0, 0, 4}, 1000, 100, ThreeSegments},
    // Merged first, the two short pieces make one long enough to stay.
    {"MergeBeforeDrop", {{0, 4}, {6, 10}, {50, 53}}, {0, 0, 3, 8}, 1000, 100, {{0, 10}}},
    // Dropped before padding: padding does not save a short segment.
    {"DropBeforePad", {{20, 24}, {50, 70}}, {10, 10, 0, 5}, 1000, 100, {{40, 80}}},
    {"PadClippedAtTheFilesEnds",
     {{3, 10}, {50, 60}, {90, 97}},
     {5, 5, 0, 0},
     1000,
     100,
     {{0, 15}, {45, 65}, {85, 100}}},
    // The pause 20..26: padded, the first ends at 25 and the second starts at 21; they meet at
    // the pause's middle, 23. The pause 40..60 is long enough for both paddings.
    {"OverlappingNeighboursMeetAtTheMiddle",
     ThreeSegments,
     {5, 5, 0, 0},
     1000,
     100,
     {{5, 23}, {23, 45}, {55, 69}}},
    // Pause 20..25: its middle, truncated, is 22.
    {"OddPauseMeetsBelowTheMiddle",
     {{10, 20}, {25, 40}},
     {5, 5, 0, 0},
     1000,
     100,
     {{5, 22}, {22, 45}}},
    // Padded ends that just touch are left as they are.
    {"PaddedNeighboursThatTouch",
     {{10, 20}, {30, 40}},
     {5, 5, 0, 0},
     1000,
     100,
     {{5, 25}, {25, 45}}},
    // Only the first grows after: it takes the whole pause, the second keeps its start.
    {"UnequalPaddingStaysWithinEachOwn",
     {{10, 20}, {30, 40}},
     {0, 20, 0, 0},
     1000,
     100,
     {{10, 30}, {30, 60}}},
    {"UnequalPaddingBefore", {{10, 20}, {30, 40}}, {20, 0, 0, 0}, 1000, 100, {{0, 20}, {20, 40}}},
    // A pause already closed by touching neighbours stays closed.
    {"TouchingNeighboursPadded",
     {{10, 20}, {20, 40}},
     {5, 5, 0, 0},
     1000,
     100,
     {{5, 20}, {20, 45}}},
    // 10 ms at 44100 Hz is 441 frames; 0.5 ms is 22.05, rounded to 22.
    {"MillisecondsAtTheFilesRate", {{1000, 2000}}, {10, 0.5, 0, 0}, 44100, 100000, {{559, 2022}}},
    {"MinLengthAtTheFilesRate",
     {{0, 440}, {1000, 1441}},
     {0, 0, 0, 10},
     44100,
     100000,
     {{1000, 1441}}},
    {"RateZeroLeavesTheListAlone", ThreeSegments, {5, 5, 50, 50}, 0, 100, ThreeSegments},
    {"NegativeTimesCountAsZero", ThreeSegments, {-5, -5, -50, -50}, 1000, 100, ThreeSegments},
};

class CutOptionsTest : public ::testing::TestWithParam<CutCase>
{
};

TEST_P(CutOptionsTest, ShapesTheList)
{
    const CutCase &cut = GetParam();
    EXPECT_EQ(ApplyCutOptions(cut.input, cut.options, cut.sampleRate, cut.frameCount),
              cut.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, CutOptionsTest, ::testing::ValuesIn(CutCases), testwav::CaseName);

TEST(FramesFromMs, RoundsAndStaysInRange)
{
    EXPECT_EQ(FramesFromMs(1, 44100), 44); // 44.1
    EXPECT_EQ(FramesFromMs(1.5, 1000), 2); // halves round away from 0
    EXPECT_EQ(FramesFromMs(300, 8000), 2400);
    // Frames are 64-bit: a duration past 2^31 frames stays whole (20 hours at 48 kHz), and
    // only what no file could hold is limited, to 2^60.
    EXPECT_EQ(FramesFromMs(72e6, 48000), std::int64_t{3456000000});
    EXPECT_EQ(FramesFromMs(1e12, 48000), std::int64_t{48000000000000});
    EXPECT_EQ(FramesFromMs(1e300, 48000), std::int64_t{1} << 60);
    EXPECT_EQ(FramesFromMs(-1, 48000), 0);
    EXPECT_EQ(FramesFromMs(std::nan(""), 48000), 0);
    EXPECT_EQ(FramesFromMs(100, -1), 0);
}

// On random lists and options, the result keeps what the order of the steps promises: in
// order, never overlapping, inside the file; every kept segment covers at least one input
// segment and grows by no more than its padding beyond the segments it covers; every input
// segment left out was short.
TEST(CutOptionsProperties, RandomListsKeepTheirShape)
{
    std::mt19937 random(2024);
    std::uniform_int_distribution<std::int32_t> lengths(1, 60);
    std::uniform_int_distribution<std::int32_t> pauses(0, 60);
    std::uniform_int_distribution<int> millis(0, 40);
    int paddedMeetings = 0;
    for (int round = 0; round < 300; ++round) {
        const std::int32_t frameCount = 2000;
        SegmentList input;
        std::int32_t position = pauses(random);
        while (true) {
            const std::int32_t end = position + lengths(random);
            if (end > frameCount)
                break;
            input.push_back({position, end});
            position = end + pauses(random);
        }
        const CutOptions options{
            static_cast<double>(millis(random)), static_cast<double>(millis(random)),
            static_cast<double>(millis(random)), static_cast<double>(millis(random))};
        SCOPED_TRACE(::testing::Message()
                     << "round " << round << ": pad " << options.padBeforeMs << "/"
                     << options.padAfterMs << ", min pause " << options.minPauseMs
                     << ", min length " << options.minLengthMs);
        const SegmentList result = ApplyCutOptions(input, options, 1000, frameCount);

        std::int64_t previousEnd = 0;
        for (const Segment &segment : result) {
            ASSERT_LT(segment.start, segment.end);
            ASSERT_GE(segment.start, previousEnd);
            ASSERT_LE(segment.end, frameCount);
            paddedMeetings += segment.start == previousEnd && segment.start > 0 ? 1 : 0;
            previousEnd = segment.end;
            // The input segments it covers.
            std::int64_t firstStart = -1;
            std::int64_t lastEnd = -1;
            for (const Segment &original : input) {
                if (original.start >= segment.start && original.end <= segment.end) {
                    if (firstStart < 0)
                        firstStart = original.start;
                    lastEnd = original.end;
                }
            }
            ASSERT_GE(firstStart, 0) << "covers no input segment";
            ASSERT_LE(firstStart - segment.start, options.padBeforeMs);
            ASSERT_LE(segment.end - lastEnd, options.padAfterMs);
        }
        for (const Segment &original : input) {
            bool covered = false;
            for (const Segment &segment : result)
                covered =
                    covered || (original.start >= segment.start && original.end <= segment.end);
            if (!covered) {
                ASSERT_LT(original.end - original.start, options.minLengthMs)
                    << "{" << original.start << ", " << original.end << "} left out";
            }
        }
    }
    EXPECT_GT(paddedMeetings, 50);
}

} // namespace
