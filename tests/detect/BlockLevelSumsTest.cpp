// The level decoder against SampleAt: for every format, step and gate, each block sum must be
// the sum of the frames' |SampleAt| values that reach the gate.

#include "detect/BlockLevelSums.h"
#include "tests/detect/DetectTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <limits>
#include <string>
#include <tuple>

namespace {

// Block sums of blocks firstBlock.. as the detector's rules define them, frame by frame.
std::vector<std::int64_t> ReferenceSums(const WaveFile &file, std::int32_t gateThreshold,
                                        std::int64_t firstBlock, std::int64_t blockCount)
{
    const std::int64_t stepFrames = DetectionStepFrames(file.GetSampleRate());
    std::vector<std::int64_t> sums(static_cast<std::size_t>(blockCount), 0);
    for (std::int64_t index = 0; index < blockCount; ++index) {
        for (std::int64_t frame = (firstBlock + index) * stepFrames;
             frame < (firstBlock + index + 1) * stepFrames && frame < file.GetFrameCount();
             ++frame) {
            const std::int32_t level = std::abs(file.SampleAt(static_cast<std::int32_t>(frame)));
            sums[static_cast<std::size_t>(index)] += level >= gateThreshold ? level : 0;
        }
    }
    return sums;
}

// Gates that matter for file: the level of some frames exactly (equal counts in full), one
// above it, and the extremes.
std::vector<std::int32_t> GatesFor(const WaveFile &file, std::mt19937 &random)
{
    std::vector<std::int32_t> gates = {
        std::numeric_limits<std::int32_t>::min(), -1, 0, 1, 32767, 32768, 32769,
        std::numeric_limits<std::int32_t>::max()};
    std::uniform_int_distribution<std::int64_t> frames(0, file.GetFrameCount() - 1);
    for (int pick = 0; pick < 6; ++pick) {
        const std::int32_t level = std::abs(file.SampleAt(frames(random)));
        gates.push_back(level);
        gates.push_back(level + 1);
    }
    return gates;
}

void ExpectSumsMatch(const WaveFile &file, std::int32_t gate, std::int64_t firstBlock,
                     std::int64_t blockCount)
{
    SCOPED_TRACE(::testing::Message()
                 << "gate " << gate << ", blocks " << firstBlock << " + " << blockCount);
    const std::vector<std::int64_t> expected = ReferenceSums(file, gate, firstBlock, blockCount);
    std::vector<std::int64_t> wideSums(static_cast<std::size_t>(blockCount), -1);
    SumBlockLevels(file, gate, firstBlock, blockCount, wideSums.data());
    EXPECT_EQ(wideSums, expected);
    if (DetectionStepFrames(file.GetSampleRate()) <= MaxNarrowStepFrames) {
        std::vector<std::int32_t> narrowSums(static_cast<std::size_t>(blockCount), -1);
        SumBlockLevels(file, gate, firstBlock, blockCount, narrowSums.data());
        EXPECT_EQ(std::vector<std::int64_t>(narrowSums.begin(), narrowSums.end()), expected);
    }
}

using DecoderCase = std::tuple<std::uint16_t, std::uint16_t, std::int32_t>; // bits, channels, rate

class BlockLevelSumsTest : public ::testing::TestWithParam<DecoderCase>
{
};

TEST_P(BlockLevelSumsTest, EqualSampleAtFrameByFrame)
{
    const auto [bitsPerSample, channels, sampleRate] = GetParam();
    std::mt19937 random(static_cast<std::uint32_t>(sampleRate) + 100u * bitsPerSample + channels);
    testwav::Format format;
    format.channels = channels;
    format.bitsPerSample = bitsPerSample;
    format.sampleRate = sampleRate;
    const std::int64_t stepFrames = DetectionStepFrames(sampleRate);
    // A partial last block.
    const std::int64_t frameCount = stepFrames * 300 + stepFrames / 2 + 1;
    testwav::TempDir folder;
    WaveFile file;
    ASSERT_TRUE(
        detecttest::WriteAndLoad(folder, "levels.wav", file, format,
                                 detecttest::RandomSignal(random, format, frameCount, true)));
    const std::int64_t blockCount = BlockCountOf(file);
    ASSERT_EQ(blockCount, 301 + (stepFrames / 2 + 1 > stepFrames ? 1 : 0));
    for (const std::int32_t gate : GatesFor(file, random)) {
        ExpectSumsMatch(file, gate, 0, blockCount);
        // A range inside the file, and one reaching past its last block (those sums are 0).
        ExpectSumsMatch(file, gate, 17, 40);
        ExpectSumsMatch(file, gate, blockCount - 3, 6);
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, BlockLevelSumsTest,
                         ::testing::Combine(::testing::Values<std::uint16_t>(8, 16, 24),
                                            ::testing::Values<std::uint16_t>(1, 2, 3, 6),
                                            // Steps of 1, 4, 7, 8, 44 and 48 frames: blocks shorter
                                            // than four frames, of whole groups of four or eight,
                                            // with a remainder, and the common ones.
                                            ::testing::Values<std::int32_t>(1000, 4000, 7999, 8000,
                                                                            44100, 48000)),
                         [](const ::testing::TestParamInfo<DecoderCase> &paramInfo) {
                             return "Bits" + std::to_string(std::get<0>(paramInfo.param)) +
                                    "Channels" + std::to_string(std::get<1>(paramInfo.param)) +
                                    "Rate" + std::to_string(std::get<2>(paramInfo.param));
                         });

// A long file, decoded from its start and from within: long enough (36 MB) that its blocks are
// shared out among the processor's cores where it has more than one.
TEST(BlockLevelSumsLongTest, LongRangeEqualsSampleAt)
{
    std::mt19937 random(2);
    testwav::Format format;
    format.channels = 2;
    format.bitsPerSample = 16;
    format.sampleRate = 8000;
    testwav::TempDir folder;
    WaveFile file;
    ASSERT_TRUE(detecttest::WriteAndLoad(folder, "long.wav", file, format,
                                         detecttest::RandomSignal(random, format, 9000001, true)));
    ExpectSumsMatch(file, 0, 0, BlockCountOf(file) + 1);
    ExpectSumsMatch(file, 900, 5, BlockCountOf(file) - 5);

    // Read through the file while the mapping is cold, from the mapped bytes once it is warm:
    // the same sums. A walk that is stopped leaves the mapping cold.
    ASSERT_TRUE(file.Bytes().IsMapped());
    EXPECT_GE(file.Samples().fileDescriptor, 0);
    EXPECT_FALSE(file.Samples().mappingWarm);
    const std::atomic<bool> stopped{true};
    file.WarmMapping(stopped);
    EXPECT_FALSE(file.Samples().mappingWarm);
    const std::atomic<bool> goOn{false};
    file.WarmMapping(goOn);
    ASSERT_TRUE(file.Samples().mappingWarm);
    ExpectSumsMatch(file, 0, 0, BlockCountOf(file) + 1);
    ExpectSumsMatch(file, 900, 5, BlockCountOf(file) - 5);

    // The next load starts cold again.
    const std::string path = file.LoadedPath();
    ASSERT_TRUE(file.Load(path).Ok());
    EXPECT_FALSE(file.Samples().mappingWarm);
}

TEST(DetectionStepTest, StepIsRateOverThousandAndAtLeastOne)
{
    EXPECT_EQ(DetectionStepFrames(44100), 44);
    EXPECT_EQ(DetectionStepFrames(48000), 48);
    EXPECT_EQ(DetectionStepFrames(8000), 8);
    EXPECT_EQ(DetectionStepFrames(1999), 1);
    EXPECT_EQ(DetectionStepFrames(999), 1);
    EXPECT_EQ(DetectionStepFrames(0), 1);
    EXPECT_EQ(DetectionStepFrames(-44100), 1);
    EXPECT_EQ(DetectionStepFrames(std::numeric_limits<std::int32_t>::max()), 2147483);
}

} // namespace
