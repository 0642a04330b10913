// The level cache: which changes reuse the level sums and which decode the samples again, and
// the memory it takes.

#include "detect/LevelCache.h"
#include "detect/BlockLevelSums.h"
#include "detect/DetectionPass.h"
#include "tests/detect/DetectTestSupport.h"
#include "tests/detect/LiteralDetector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Five seconds of 44.1 kHz 16-bit stereo bursts and pauses, loaded into file.
class LevelCacheTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(LoadRandom("first.wav", 1)); }

    bool LoadRandom(const std::string &name, std::uint32_t seed)
    {
        std::mt19937 random(seed);
        testwav::Format format;
        return detecttest::WriteAndLoad(folder, name, file, format,
                                        detecttest::RandomSignal(random, format, 5 * 44100, false));
    }

    // A pass with params through cache, checked against the literal pass; returns the count.
    std::int32_t PassAndCheck(const DetectionParams &params)
    {
        RunDetectionPass(file, params, cache, *table);
        const auto literalTable = std::make_unique<SegmentTable>();
        RunLiteralDetection(file, params, *literalTable);
        EXPECT_EQ(detecttest::ValidSegments(*table), detecttest::ValidSegments(*literalTable));
        return table->segmentCount;
    }

    testwav::TempDir folder;
    WaveFile file;
    LevelCache cache;
    std::unique_ptr<SegmentTable> table = std::make_unique<SegmentTable>();
};

TEST_F(LevelCacheTest, ThresholdAndSpeedChangesReuseTheSums)
{
    EXPECT_GT(PassAndCheck(DetectionParams{0, 32768, 1000, 0}), 0);
    EXPECT_EQ(cache.ComputeCount(), 1u);
    PassAndCheck(DetectionParams{0, 40000, 1000, 0});
    PassAndCheck(DetectionParams{0, 40000, 3000, 0});
    PassAndCheck(DetectionParams{0, 40000, 3000, 200});
    PassAndCheck(DetectionParams{0, 32768, 1000, 0});
    EXPECT_EQ(cache.ComputeCount(), 1u);
}

// The samples are read whole once per file; a gate change decodes only the blocks of windows
// that the bounds leave on both sides of a threshold, and the way back to gate 0 none.
TEST_F(LevelCacheTest, GateChangesDecodeOnlyWindowsInDoubt)
{
    PassAndCheck(DetectionParams{0, 32768, 1000, 0});
    ASSERT_TRUE(cache.BoundsGates());
    EXPECT_EQ(cache.ComputeCount(), 1u);
    EXPECT_EQ(cache.GatedBlockCount(), 0u);
    PassAndCheck(DetectionParams{500, 32768, 1000, 0});
    const std::uint64_t decoded = cache.GatedBlockCount();
    EXPECT_GT(decoded, 0u);
    EXPECT_LT(decoded, static_cast<std::uint64_t>(BlockCountOf(file)) / 2);
    // The same gate and thresholds again: everything they need is exact already.
    PassAndCheck(DetectionParams{500, 32768, 1000, 7});
    EXPECT_EQ(cache.GatedBlockCount(), decoded);
    PassAndCheck(DetectionParams{500, 20000, 1500, 5});
    PassAndCheck(DetectionParams{0, 32768, 1000, 0});
    EXPECT_EQ(cache.ComputeCount(), 1u);
}

// One cache through a long walk of settings, each pass against the literal one: the bounds and
// exact marks kept from the passes before must never make a window compare otherwise. Gates
// include those that let every level through (0, 1), none (above full scale) and the levels of
// the signal's bursts and noise; thresholds run over the sliders' ranges and past them.
TEST_F(LevelCacheTest, WalkThroughSettingsMatchesTheLiteralPass)
{
    std::mt19937 random(11);
    const std::array<std::int32_t, 12> gates = {0,    1,    2,    30,    200,   500,
                                                1000, 3000, 8192, 32768, 32769, -5};
    for (int step = 0; step < 120; ++step) {
        DetectionParams params;
        params.gateThreshold = gates[random() % gates.size()];
        params.attackThreshold = static_cast<std::int32_t>(random() % 70000);
        params.releaseThreshold = static_cast<std::int32_t>(random() % 2500);
        params.releaseSpeed = static_cast<std::int32_t>(random() % 40);
        if (step % 10 == 0)
            params.attackThreshold = -1;
        SCOPED_TRACE("step " + std::to_string(step));
        PassAndCheck(params);
    }
    EXPECT_TRUE(cache.BoundsGates());
    EXPECT_EQ(cache.ComputeCount(), 1u);
}

// Pairs of loud blocks (every frame at level 100) in silence, 44-frame blocks, gate 50: each
// block's bounds are 2293 (its sum less 43 frames just below the gate) and 4400, so the window
// over a pair lies between 4586 and 8800 and the windows over one loud block between 2293 and
// 4400. A threshold exactly at an upper bound must still have the window decoded: the pair's
// window reaches an attack of 8800 and one loud block a release of 4400. The pairs sit where
// the windows are taken eight at a time, and in the last ones, taken one by one.
struct ExactThresholdCase
{
    const char *name;
    DetectionParams params;
    std::int32_t segmentsPerPair;
};

void PrintTo(const ExactThresholdCase &row, std::ostream *out)
{
    *out << row.name;
}

class LevelCacheThresholdTest : public LevelCacheTest,
                                public ::testing::WithParamInterface<ExactThresholdCase>
{
};

TEST_P(LevelCacheThresholdTest, WindowAtAThresholdExactlyCompares)
{
    constexpr std::int64_t StepFrames = 44;
    std::vector<std::int32_t> samples(44100, 0); // 1003 blocks, the last one partial
    const std::array<std::int64_t, 3> pairBlocks = {100, 501, 1000};
    for (const std::int64_t block : pairBlocks)
        std::fill(samples.begin() + block * StepFrames, samples.begin() + (block + 2) * StepFrames,
                  100);
    ASSERT_TRUE(detecttest::LoadMono16(folder, file, 44100, samples));
    PassAndCheck(DetectionParams{}); // the bounds come from the pass at gate 0
    const ExactThresholdCase &row = GetParam();
    EXPECT_EQ(PassAndCheck(row.params), row.segmentsPerPair * 3);
    EXPECT_TRUE(cache.BoundsGates());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LevelCacheThresholdTest,
    ::testing::Values(ExactThresholdCase{"AttackAtThePairsSum", {50, 8800, 1, 0}, 1},
                      ExactThresholdCase{"AttackJustAbove", {50, 8801, 1, 0}, 0},
                      ExactThresholdCase{"ReleaseAtOneBlocksSum", {50, 4000, 4400, 0}, 1},
                      ExactThresholdCase{"ReleaseJustAbove", {50, 4000, 4401, 0}, 1}),
    [](const ::testing::TestParamInfo<ExactThresholdCase> &row) { return row.param.name; });

// A file long enough for two threads to settle the windows, each half of it: the window across
// the middle and the marks of both halves must come out as one thread's would. Around the
// middle block, where the halves meet, a pair of loud blocks in silence gives a window that
// only its exact sum decides (as in WindowAtAThresholdExactlyCompares: 32-frame blocks at level
// 100, bounds 1681 and 3200 each, an attack of 6000 between a single block's and the pair's).
TEST_F(LevelCacheTest, LongFileSettledByTwoThreads)
{
    std::mt19937 random(5);
    testwav::Format format;
    format.sampleRate = 32000;
    constexpr std::int64_t StepFrames = 32;
    std::vector<std::int32_t> samples =
        detecttest::RandomSignal(random, format, std::int64_t{270} * 32000, true);
    const std::int64_t blockCount = 270 * 1000;
    const std::int64_t middle = blockCount / 2 / 8 * 8; // where the halves meet
    // Stereo: two samples a frame, both 100, so the frame's level is 100.
    const auto frameAt = [&](std::int64_t block) {
        return samples.begin() + block * StepFrames * 2;
    };
    std::fill(frameAt(middle - 64), frameAt(middle + 64), 0);
    std::fill(frameAt(middle - 1), frameAt(middle + 1), 100);
    ASSERT_TRUE(detecttest::WriteAndLoad(folder, "long.wav", file, format, samples));
    ASSERT_EQ(BlockCountOf(file), blockCount);
    for (const std::int32_t gate : {0, 400, 4000, 0})
        PassAndCheck(DetectionParams{gate, 30000, 900, 10});
    PassAndCheck(DetectionParams{50, 6000, 1000, 0});
    const auto pairSegment = std::find_if(
        table->segments.begin(), table->segments.begin() + table->segmentCount,
        [&](const Segment &segment) { return segment.start == (middle - 1) * StepFrames; });
    EXPECT_NE(pairSegment, table->segments.begin() + table->segmentCount);
    EXPECT_TRUE(cache.BoundsGates());
    EXPECT_GT(cache.GatedBlockCount(), 0u);
}

TEST_F(LevelCacheTest, EveryLoadDecodesAgain)
{
    PassAndCheck(DetectionParams{});
    ASSERT_TRUE(LoadRandom("second.wav", 2));
    PassAndCheck(DetectionParams{});
    EXPECT_EQ(cache.ComputeCount(), 2u);
    // The same file loaded again is a new file as far as the cache knows.
    ASSERT_TRUE(file.Load((folder.Path() / "second.wav").string()));
    PassAndCheck(DetectionParams{});
    EXPECT_EQ(cache.ComputeCount(), 3u);
}

// A path that cannot be opened leaves the loaded file as it was, and so its sums.
TEST_F(LevelCacheTest, UnopenablePathKeepsFileAndSums)
{
    const std::int32_t segmentCount = PassAndCheck(DetectionParams{});
    EXPECT_FALSE(file.Load((folder.Path() / "missing.wav").string()));
    EXPECT_EQ(PassAndCheck(DetectionParams{}), segmentCount);
    EXPECT_EQ(cache.ComputeCount(), 1u);
}

TEST_F(LevelCacheTest, AnotherWaveFileDecodesAgain)
{
    PassAndCheck(DetectionParams{});
    WaveFile other;
    ASSERT_TRUE(other.Load((folder.Path() / "first.wav").string()));
    RunDetectionPass(other, DetectionParams{}, cache, *table);
    EXPECT_EQ(cache.ComputeCount(), 2u);
}

TEST_F(LevelCacheTest, InvalidateDecodesAgain)
{
    PassAndCheck(DetectionParams{});
    cache.Invalidate();
    EXPECT_EQ(cache.MemoryBytes(), 0u);
    PassAndCheck(DetectionParams{});
    EXPECT_EQ(cache.ComputeCount(), 2u);
}

// After a refused file nothing is loaded: the pass finds no segment and the cache lets go of
// the earlier file's sums.
TEST_F(LevelCacheTest, RefusedLoadLeavesNoSegments)
{
    ASSERT_GT(PassAndCheck(DetectionParams{}), 0);
    testwav::Format compressed;
    compressed.formatTag = 3;
    EXPECT_TRUE(
        file.Load(folder.Write("float.wav", testwav::CanonicalWav(compressed, {0, 0, 0, 0})))
            .Failed(FailureKind::Refused));
    table->Clear(); // as the Load command does
    RunDetectionPass(file, DetectionParams{}, cache, *table);
    EXPECT_EQ(table->segmentCount, 0);
    EXPECT_EQ(cache.MemoryBytes(), 0u);
    // Without the clear as well: a pass over no frames gives 0.
    ASSERT_TRUE(LoadRandom("third.wav", 3));
    ASSERT_GT(PassAndCheck(DetectionParams{}), 0);
    EXPECT_FALSE(
        file.Load(folder.Write("float.wav", testwav::CanonicalWav(compressed, {0, 0, 0, 0}))));
    RunDetectionPass(file, DetectionParams{}, cache, *table);
    EXPECT_EQ(table->segmentCount, 0);
}

// The sums of a common file, with the ungated sums and levels that spare a gate change the
// decoding, take a small share of its bytes and are kept whole.
TEST_F(LevelCacheTest, SumsTakeAtMostAnEighthOfTheFile)
{
    PassAndCheck(DetectionParams{500, 32768, 1000, 0});
    EXPECT_TRUE(cache.KeepsWhole());
    EXPECT_TRUE(cache.BoundsGates());
    EXPECT_LE(cache.MemoryBytes(),
              std::max(static_cast<std::size_t>(file.FileSize()) / 8, LevelCache::MinBudgetBytes));
    // 10 bytes and a bit per 44-frame block of 4-byte frames, one entry more for the next
    // block's sum, and the marks of the last pass.
    EXPECT_GE(cache.MemoryBytes(), 10u * static_cast<std::size_t>(BlockCountOf(file) + 1));
    const BlockSumRun ungated = cache.KeptUngatedSums(file);
    ASSERT_EQ(ungated.blockCount, BlockCountOf(file));
    std::vector<std::int32_t> expected(static_cast<std::size_t>(ungated.blockCount + 1));
    SumBlockLevels(file, 0, 0, ungated.blockCount + 1, expected.data());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), ungated.narrowSums));
}

// 16-bit mono at 44.1 kHz, the common speech recording, has 88 bytes a block: the bounds fit
// within an eighth of them.
TEST_F(LevelCacheTest, SixteenBitMonoKeepsTheBounds)
{
    std::mt19937 random(4);
    testwav::Format format;
    format.channels = 1;
    const std::int64_t frames = 60 * 44100; // past the smallest budget
    ASSERT_TRUE(detecttest::WriteAndLoad(folder, "mono.wav", file, format,
                                         detecttest::RandomSignal(random, format, frames, false)));
    PassAndCheck(DetectionParams{0, 32768, 1000, 0});
    PassAndCheck(DetectionParams{700, 32768, 1000, 0});
    EXPECT_TRUE(cache.BoundsGates());
    EXPECT_EQ(cache.ComputeCount(), 1u);
    EXPECT_LE(cache.MemoryBytes(), static_cast<std::size_t>(frames) * 2 / 8);
}

// 8-bit mono has 44 bytes a block: the bounds would pass an eighth, so only the sums for one
// gate are kept, and every gate change decodes the whole file. Their ungated sums are given out
// only while they are for a gate that drops nothing.
TEST_F(LevelCacheTest, NarrowFilesKeepTheSumsOfOneGate)
{
    std::mt19937 random(3);
    testwav::Format format;
    format.channels = 1;
    format.bitsPerSample = 8;
    const std::int64_t frames = 600 * 44100; // past the smallest budget
    ASSERT_TRUE(detecttest::WriteAndLoad(folder, "narrow.wav", file, format,
                                         detecttest::RandomSignal(random, format, frames, false)));
    PassAndCheck(DetectionParams{1, 32768, 1000, 0});
    EXPECT_TRUE(cache.KeepsWhole());
    EXPECT_FALSE(cache.BoundsGates());
    EXPECT_EQ(cache.MemoryBytes(), 4u * static_cast<std::size_t>(BlockCountOf(file) + 1));
    EXPECT_EQ(cache.KeptUngatedSums(file).blockCount, BlockCountOf(file));
    PassAndCheck(DetectionParams{300, 32768, 1000, 0});
    EXPECT_EQ(cache.ComputeCount(), 2u);
    EXPECT_EQ(cache.KeptUngatedSums(file).blockCount, 0);
}

} // namespace
