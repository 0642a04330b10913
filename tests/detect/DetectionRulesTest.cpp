// The rules beyond the four settings: the opening window loading the hold, a full table that
// says where it stopped, the speech band's levels and the edges walked to the sound.

#include "detect/DetectionRules.h"
#include "detect/BandLevelSums.h"
#include "detect/BlockLevelSums.h"
#include "detect/DetectionPass.h"
#include "detect/EdgeRefinement.h"
#include "detect/WindowScan.h"
#include "tests/detect/DetectTestSupport.h"
#include "tests/detect/LiteralDetector.h"
#include "tests/support/NamedCases.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>

namespace {

using testwav::PrintTo;

// Every window in turn, as the literal pass tests them, except that the opening window loads
// the hold counter. Step 1: the frame count is the block count.
void ScanLoadingTheHold(const std::vector<std::int64_t> &sums, const DetectionParams &params,
                        SegmentTable &table)
{
    std::int32_t segmentIndex = 0;
    bool inSegment = false;
    std::int64_t holdCounter = 0;
    const std::size_t blockCount = sums.size() - 1;
    for (std::size_t block = 0; block < blockCount; ++block) {
        const std::int64_t windowSum = sums[block] + sums[block + 1];
        Segment &entry = table.segments[static_cast<std::size_t>(segmentIndex)];
        if (!inSegment) {
            if (windowSum >= params.attackThreshold) {
                entry.start = static_cast<std::int32_t>(block);
                inSegment = true;
                holdCounter = params.releaseSpeed;
            }
        } else if (windowSum >= params.releaseThreshold) {
            holdCounter = params.releaseSpeed;
        } else if (--holdCounter <= 0) {
            entry.end = static_cast<std::int32_t>(block);
            inSegment = false;
            ++segmentIndex;
        }
    }
    if (inSegment) {
        table.segments[static_cast<std::size_t>(segmentIndex)].end =
            static_cast<std::int32_t>(blockCount);
        ++segmentIndex;
    }
    table.segmentCount = segmentIndex;
}

TEST(OpeningLoadsHoldTest, PiecesMatchWindowByWindow)
{
    std::mt19937 random(5);
    std::uniform_int_distribution<int> levels(0, 4);
    std::uniform_int_distribution<std::size_t> stretch(1, 30);
    for (int round = 0; round < 40; ++round) {
        std::vector<std::int64_t> sums;
        while (sums.size() < 4000)
            sums.insert(sums.end(), stretch(random), levels(random) * 1000);
        sums.resize(4000);
        sums.push_back(0);
        DetectionParams params;
        params.attackThreshold = levels(random) * 1000 + 1;
        params.releaseThreshold = levels(random) * 1000;
        params.releaseSpeed = std::uniform_int_distribution<std::int32_t>(0, 60)(random);
        SCOPED_TRACE(::testing::Message() << "round " << round);
        const auto expected = std::make_unique<SegmentTable>();
        ScanLoadingTheHold(sums, params, *expected);
        for (const std::int64_t pieceBlocks : {4000, 1, 7, 9, 333}) {
            const auto table = std::make_unique<SegmentTable>();
            WindowScan scan(params, 1, *table, true);
            for (std::int64_t first = 0; first < 4000; first += pieceBlocks)
                ASSERT_TRUE(scan.Scan(sums.data() + first, first,
                                      std::min<std::int64_t>(pieceBlocks, 4000 - first)));
            scan.CloseOpenSegmentAt(4000);
            ASSERT_EQ(scan.SegmentCount(), expected->segmentCount) << pieceBlocks;
            for (std::int32_t entry = 0; entry < expected->segmentCount; ++entry)
                ASSERT_EQ(table->segments[static_cast<std::size_t>(entry)],
                          expected->segments[static_cast<std::size_t>(entry)])
                    << "entry " << entry << ", " << pieceBlocks << " per piece";
        }
    }
}

// A window at the attack threshold followed by one below the release threshold: the literal
// pass closes at the next window (a segment one step long); loading the hold keeps it open
// until releaseSpeed quiet windows have passed.
TEST(OpeningLoadsHoldTest, NoFragmentOneStepLong)
{
    std::vector<std::int64_t> sums(100, 0);
    sums[39] = 4500;
    sums[40] = 500;
    const DetectionParams params{0, 5000, 1000, 25};
    for (const bool loads : {false, true}) {
        const auto table = std::make_unique<SegmentTable>();
        WindowScan scan(params, 1, *table, loads);
        scan.Scan(sums.data(), 0, 99);
        scan.CloseOpenSegmentAt(99);
        ASSERT_EQ(scan.SegmentCount(), 1);
        // Window 39 sums 5000 and opens; window 40 sums 500.
        EXPECT_EQ(table->segments[0].start, 39);
        EXPECT_EQ(table->segments[0].end, loads ? 39 + 25 : 40) << loads;
    }
}

// A full table: where the pass stopped when sound follows its last entry, -1 when nothing would
// have opened another segment.
struct FullTableCase
{
    const char *name;
    std::int32_t frameCount;
    std::int32_t attackThreshold;
    bool soundAtTheEnd; // the last frame is loud (value 1)
    std::int32_t expectedCount;
    std::int64_t expectedStop;
};

class FullTableTest : public ::testing::TestWithParam<FullTableCase>
{
};

// Frames alternate 1 and 0 for the first 131072 (every window sums 1, and with release 2 a
// segment opens at every other window), then stay 0; attack 0 makes silence open too.
TEST_P(FullTableTest, SaysWhereThePassStopped)
{
    const FullTableCase &row = GetParam();
    std::vector<std::int32_t> values(static_cast<std::size_t>(row.frameCount), 0);
    for (std::size_t frame = 0; frame < 131072 && frame < values.size(); frame += 2)
        values[frame] = 1;
    if (row.soundAtTheEnd)
        values.back() = 1;
    testwav::TempDir folder;
    WaveFile file;
    ASSERT_TRUE(detecttest::LoadMono16(folder, file, 1000, values));
    const DetectionParams params{0, row.attackThreshold, 2, 0};
    LevelCache cache;
    const auto table = std::make_unique<SegmentTable>();
    table->stoppedAtFrame = 12345;
    RunDetectionPass(file, params, cache, *table);
    EXPECT_EQ(table->segmentCount, row.expectedCount);
    EXPECT_EQ(table->stoppedAtFrame, row.expectedStop);

    // The literal pass finds the same entries: the report adds to the seed's table, nothing else.
    const auto literal = std::make_unique<SegmentTable>();
    RunLiteralDetection(file, params, *literal);
    ASSERT_EQ(literal->segmentCount, table->segmentCount);
    for (std::int32_t entry = 0; entry < table->segmentCount; ++entry)
        ASSERT_EQ(literal->segments[static_cast<std::size_t>(entry)],
                  table->segments[static_cast<std::size_t>(entry)]);

    // A ruled pass reports the same way (refining moves edges, never adds or drops entries).
    DetectionRules rules;
    rules.refineEdges = true;
    const auto ruled = std::make_unique<SegmentTable>();
    RunRuledPass(file, params, rules, cache, *ruled);
    EXPECT_EQ(ruled->segmentCount, row.expectedCount);
    EXPECT_EQ(ruled->stoppedAtFrame, row.expectedStop);
}

INSTANTIATE_TEST_SUITE_P(
    DetectionRules, FullTableTest,
    ::testing::Values(
        FullTableCase{"SilenceOpensAfterTheLastEntry", 140000, 0, false, MaxSegments, 131071},
        FullTableCase{"FileEndsWithTheLastEntry", 131072, 0, false, MaxSegments, -1},
        FullTableCase{"OnlySilenceAfterTheLastEntry", 140000, 1, false, MaxSegments, -1},
        FullTableCase{"OneLoudFrameAtTheEnd", 140000, 1, true, MaxSegments, 131071},
        FullTableCase{"RoomToSpare", 60000, 1, true, 30000, -1}),
    testwav::CaseName);

// The speech band: a sine's level after the high-pass, against its level in full (a sine of
// eight samples a period reads up to 0.7 dB apart at another phase).
struct BandCase
{
    const char *name;
    std::int32_t sampleRate;
    double hz;
    double minGainDb;
    double maxGainDb;
};

class SpeechBandTest : public ::testing::TestWithParam<BandCase>
{
};

TEST_P(SpeechBandTest, PassesVoiceAndStopsHum)
{
    const BandCase &row = GetParam();
    std::vector<std::int32_t> values(static_cast<std::size_t>(row.sampleRate));
    for (std::size_t frame = 0; frame < values.size(); ++frame)
        values[frame] = static_cast<std::int32_t>(
            std::lround(10000.0 * std::sin(2.0 * std::numbers::pi * row.hz *
                                           static_cast<double>(frame) / row.sampleRate)));
    testwav::TempDir folder;
    WaveFile file;
    ASSERT_TRUE(detecttest::LoadMono16(folder, file, row.sampleRate, values));
    const std::vector<std::int64_t> full = BandBlockLevelSums(file, 0, LevelBand::Full);
    const std::vector<std::int64_t> speech = BandBlockLevelSums(file, 0, LevelBand::Speech);
    ASSERT_EQ(full.size(), static_cast<std::size_t>(BlockCountOf(file) + 1));
    ASSERT_EQ(speech.size(), full.size());
    EXPECT_EQ(full.back(), 0);
    EXPECT_EQ(speech.back(), 0);

    // The full band is the seed's sums.
    std::vector<std::int64_t> seed(full.size());
    SumBlockLevels(file, 0, 0, static_cast<std::int64_t>(seed.size()), seed.data());
    EXPECT_EQ(full, seed);

    // The second half: the filter has settled.
    std::int64_t fullSum = 0;
    std::int64_t speechSum = 0;
    for (std::size_t block = full.size() / 2; block + 1 < full.size(); ++block) {
        fullSum += full[block];
        speechSum += speech[block];
    }
    const double gainDb = 20.0 * std::log10(std::max<double>(1.0, static_cast<double>(speechSum)) /
                                            static_cast<double>(fullSum));
    EXPECT_GE(gainDb, row.minGainDb);
    EXPECT_LE(gainDb, row.maxGainDb);
}

INSTANTIATE_TEST_SUITE_P(DetectionRules, SpeechBandTest,
                         ::testing::Values(BandCase{"Hum50HzAt16k", 16000, 50.0, -200.0, -45.0},
                                           BandCase{"Hum60HzAt48k", 48000, 60.0, -200.0, -40.0},
                                           BandCase{"Harmonic150HzAt44k", 44100, 150.0, -12.0,
                                                    -8.0},
                                           BandCase{"CornerAt8k", 8000, 200.0, -3.5, -2.5},
                                           BandCase{"Voice1kHzAt8k", 8000, 1000.0, -1.0, 1.0},
                                           BandCase{"Voice3kHzAt48k", 48000, 3000.0, -0.5, 0.5}),
                         testwav::CaseName);

// Edge refinement on block sums at step 1 (1000 Hz): a background of level 100 a frame, sound
// of level 1000 over soundStart..soundEnd, and the segment a pass found around it.
struct EdgeCase
{
    const char *name;
    std::int32_t soundStart;
    std::int32_t soundEnd;
    Segment found;
    Segment previous;    // {0, 0}: none
    Segment expectedMin; // lowest start and end accepted
    Segment expectedMax; // highest start and end accepted
};

class RefineEdgesTest : public ::testing::TestWithParam<EdgeCase>
{
};

TEST_P(RefineEdgesTest, EdgesAtTheSound)
{
    const EdgeCase &row = GetParam();
    constexpr std::int32_t blockCount = 3000;
    std::vector<std::int64_t> sums(blockCount + 1, 100);
    sums.back() = 0;
    for (std::int32_t block = row.soundStart; block < row.soundEnd; ++block)
        sums[static_cast<std::size_t>(block)] = 1000;
    const auto table = std::make_unique<SegmentTable>();
    std::int32_t index = 0;
    if (row.previous.end > 0)
        table->segments[static_cast<std::size_t>(index++)] = row.previous;
    table->segments[static_cast<std::size_t>(index++)] = row.found;
    table->segmentCount = index;

    const double backgroundDbfs = 20.0 * std::log10(100.0 / 32768.0);
    RefineEdges(sums, 1000, blockCount, backgroundDbfs, EdgeMethod{}, *table);
    const Segment &refined = table->segments[static_cast<std::size_t>(index - 1)];
    EXPECT_GE(refined.start, row.expectedMin.start);
    EXPECT_LE(refined.start, row.expectedMax.start);
    EXPECT_GE(refined.end, row.expectedMin.end);
    EXPECT_LE(refined.end, row.expectedMax.end);
    EXPECT_LT(refined.start, refined.end);
    if (row.previous.end > 0) {
        EXPECT_GE(refined.start, table->segments[0].end);
    }
}

// The defaults: 10 ms windows, 5 ms before the first window with sound, 60 ms after the last.
INSTANTIATE_TEST_SUITE_P(
    DetectionRules, RefineEdgesTest,
    ::testing::Values(
        // Opened 30 ms late, closed by a 300 ms hold: back to the sound at both ends.
        EdgeCase{"LateStartAndHoldTail", 1000, 2000, {1030, 2300}, {}, {980, 2000}, {1000, 2075}},
        // A start already at the sound moves only by the window and the guard.
        EdgeCase{"StartAtTheSound", 1000, 2000, {1000, 2300}, {}, {980, 2000}, {1000, 2075}},
        // The end never moves later than where the pass closed.
        EdgeCase{"EndBeforeTheGuard", 1000, 2000, {1000, 2020}, {}, {980, 2000}, {1000, 2020}},
        // The previous segment's end is a wall for the walk.
        EdgeCase{"StopsAtThePreviousSegment",
                 1000,
                 2000,
                 {1030, 2300},
                 {900, 1010},
                 {1010, 2000},
                 {1010, 2075}},
        // Sound to the file's end: the end stays at the frame count.
        EdgeCase{"SoundToTheEnd", 2000, 3000, {2010, 3000}, {}, {1980, 3000}, {2000, 3000}},
        // Nothing louder than the background: the pass's end stands, the start moves by the
        // guard alone.
        EdgeCase{"NoSoundKeepsTheEnd", 0, 0, {1000, 1300}, {}, {995, 1300}, {995, 1300}}),
    testwav::CaseName);

} // namespace
