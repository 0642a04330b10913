// The level cache: which changes reuse the level sums and which decode the samples again, and
// the memory it takes.

#include "detect/LevelCache.h"
#include "detect/DetectionPass.h"
#include "tests/detect/DetectTestSupport.h"
#include "tests/detect/LiteralDetector.h"

#include <gtest/gtest.h>

#include <memory>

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

TEST_F(LevelCacheTest, EveryGateChangeDecodesAgain)
{
    PassAndCheck(DetectionParams{0, 32768, 1000, 0});
    PassAndCheck(DetectionParams{500, 32768, 1000, 0});
    EXPECT_EQ(cache.ComputeCount(), 2u);
    PassAndCheck(DetectionParams{500, 20000, 1000, 5});
    EXPECT_EQ(cache.ComputeCount(), 2u);
    PassAndCheck(DetectionParams{0, 32768, 1000, 0});
    EXPECT_EQ(cache.ComputeCount(), 3u);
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
    EXPECT_EQ(
        file.Load(folder.Write("float.wav", testwav::CanonicalWav(compressed, {0, 0, 0, 0})))
            .status,
        LoadStatus::Refused);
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

// The sums of a common file take a small share of its bytes and are kept whole.
TEST_F(LevelCacheTest, SumsTakeAtMostAnEighthOfTheFile)
{
    PassAndCheck(DetectionParams{});
    EXPECT_TRUE(cache.KeepsWhole());
    EXPECT_GT(cache.MemoryBytes(), 0u);
    EXPECT_LE(cache.MemoryBytes(),
              std::max(static_cast<std::size_t>(file.fileSize) / 8, LevelCache::MinBudgetBytes));
    // 4 bytes per 44-frame block of 4-byte frames, and one more for the next block's sum.
    EXPECT_EQ(cache.MemoryBytes(), 4u * static_cast<std::size_t>(BlockCountOf(file) + 1));
}

} // namespace
