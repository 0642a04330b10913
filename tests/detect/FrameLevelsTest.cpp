// Sums of frame levels over a range (the waveform view's column sums), decoded straight from the
// bytes, against SampleAt frame by frame: every depth, mono, stereo and more channels, random
// samples with the extremes mixed in, and ranges that start before or run past the file.

#include "detect/BlockLevelSums.h"
#include "tests/support/TestWav.h"
#include "wave/read/WaveFile.h"

#include "tests/support/NamedCases.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

using testwav::PrintTo;

// One row of the format matrix. The parameterised test turns each row into a wave file of that
// depth and channel count and compares SumFrameLevels with the per-frame reference over the same
// list of ranges.
struct FormatCase
{
    const char *name;
    std::uint16_t bitsPerSample;
    std::uint16_t channels;
};

class FrameLevelsTest : public testing::TestWithParam<FormatCase>
{
};

// Random samples on the depth's own scale, with its lowest and highest values mixed in.
std::vector<std::int32_t> RandomSamples(std::uint16_t bitsPerSample, std::size_t sampleTotal)
{
    // The 16-bit limits serve every depth other than 8 and 24. 8-bit wave samples are unsigned,
    // hence 0 to 255.
    std::int32_t lowest = -32768;
    std::int32_t highest = 32767;
    if (bitsPerSample == 8) {
        lowest = 0;
        highest = 255;
    } else if (bitsPerSample == 24) {
        lowest = -8388608;
        highest = 8388607;
    }
    // A fixed seed per depth makes a failure repeatable.
    std::mt19937 generator(bitsPerSample);
    std::uniform_int_distribution<std::int32_t> value(lowest, highest);
    std::vector<std::int32_t> samples(sampleTotal);
    // Index 77 divides by both 7 and 11 and gets the lowest value, since 7 is tested first.
    // Neither 7 nor 11 shares a factor with the channel counts used here, so the extremes reach
    // every channel instead of staying in one.
    for (std::size_t index = 0; index < sampleTotal; ++index)
        samples[index] = index % 7 == 0 ? lowest : index % 11 == 0 ? highest : value(generator);
    return samples;
}

std::int64_t SumThroughSampleAt(const WaveFile &file, std::int64_t firstFrame,
                                std::int64_t endFrame)
{
    // 5000 frames at the 24-bit extreme of 8388608 come to 41943040000, far past 32 bits.
    std::int64_t sum = 0;
    for (std::int64_t frame = firstFrame; frame < endFrame; ++frame) {
        // Checking the bounds first also keeps the narrowing cast below within range.
        if (frame < 0 || frame >= file.GetFrameCount())
            continue; // SampleAt's answer outside the file is 0
        const std::int32_t sample = file.SampleAt(static_cast<std::int32_t>(frame));
        sum += sample < 0 ? -sample : sample;
    }
    return sum;
}

TEST_P(FrameLevelsTest, EqualsTheSumOfSampleAt)
{
    constexpr std::int32_t FrameTotal = 5000;
    testwav::Format format;
    format.bitsPerSample = GetParam().bitsPerSample;
    format.channels = GetParam().channels;
    const std::vector<std::int32_t> samples =
        RandomSamples(format.bitsPerSample, static_cast<std::size_t>(FrameTotal) * format.channels);
    testwav::TempDir dir;
    const std::string path = dir.Write(
        "amplitude.wav", testwav::CanonicalWav(format, testwav::EncodeSamples(format, samples)));
    WaveFile file;
    ASSERT_TRUE(file.Load(path));
    ASSERT_EQ(file.GetFrameCount(), FrameTotal);

    // Besides ranges inside the file, these cover an end past it (4900 to 5341), a start before it
    // (-300), ranges wholly outside, an empty one and a reversed one, which must sum to 0. The
    // last two use bounds that don't fit in 32 bits: 1 << 33 cut to 32 bits would be 0 and make
    // the whole file look empty.
    const std::int64_t ranges[][2] = {{0, FrameTotal},
                                      {0, 441},
                                      {441, 882},
                                      {1, 2},
                                      {FrameTotal - 1, FrameTotal},
                                      {4900, 5341},
                                      {-300, 141},
                                      {-10, 0},
                                      {FrameTotal, FrameTotal + 441},
                                      {2000, 2000},
                                      {3000, 2000},
                                      {0, std::int64_t{1} << 33},
                                      {std::int64_t{3} << 31, std::int64_t{4} << 31}};
    // The reference visits each frame of its range, so its end is capped at 10000. That is still
    // past the 5000 frames, so the expected sum is unchanged and the loop stays short.
    for (const auto &range : ranges)
        EXPECT_EQ(SumFrameLevels(file, range[0], range[1]),
                  SumThroughSampleAt(file, range[0], std::min<std::int64_t>(range[1], 10000)))
            << "frames " << range[0] << ".." << range[1];
}

INSTANTIATE_TEST_SUITE_P(Formats, FrameLevelsTest,
                         testing::Values(FormatCase{"Mono8", 8, 1}, FormatCase{"Stereo8", 8, 2},
                                         FormatCase{"Three8", 8, 3}, FormatCase{"Mono16", 16, 1},
                                         FormatCase{"Stereo16", 16, 2},
                                         FormatCase{"Three16", 16, 3}, FormatCase{"Six16", 16, 6},
                                         FormatCase{"Mono24", 24, 1}, FormatCase{"Stereo24", 24, 2},
                                         FormatCase{"Four24", 24, 4}),
                         testwav::CaseName);

// A range longer than twice 32767 frames at full scale: the total passes 32 bits and is added up
// in several pieces, each of which must count every frame once.
TEST(FrameLevelsTest, LongRangesAtFullScalePassThirtyTwoBits)
{
    constexpr std::int32_t FrameTotal = 100000;
    testwav::Format format;
    format.channels = 1;
    const std::vector<std::int32_t> samples(FrameTotal, -32768);
    testwav::TempDir dir;
    const std::string path = dir.Write(
        "loud.wav", testwav::CanonicalWav(format, testwav::EncodeSamples(format, samples)));
    WaveFile file;
    ASSERT_TRUE(file.Load(path));

    // 100000 * 32768 is 3276800000, above the signed 32-bit limit of 2147483647.
    EXPECT_EQ(SumFrameLevels(file, 0, FrameTotal), std::int64_t{FrameTotal} * 32768);
    // Starts away from frame 0 and is still longer than 32767 frames.
    EXPECT_EQ(SumFrameLevels(file, 32000, 70000), std::int64_t{38000} * 32768);
    // A single frame of -32768 has level 32768, one more than a signed 16-bit value can hold.
    EXPECT_EQ(SumFrameLevels(file, 32767, 32768), 32768);
}

TEST(FrameLevelsTest, NothingLoadedSumsToZero)
{
    WaveFile emptyFile;
    EXPECT_EQ(SumFrameLevels(emptyFile, 0, 441), 0);
    EXPECT_EQ(SumFrameLevels(emptyFile, -5, std::int64_t{1} << 40), 0);
}

TEST(FrameLevelsTest, RefusedFileSumsToZero)
{
    testwav::TempDir dir;
    testwav::Format format;
    // As 16-bit samples the bytes 0x80 0x80 read as -32640, so this file is loud.
    const std::string goodPath =
        dir.Write("good.wav", testwav::CanonicalWav(format, std::vector<std::uint8_t>(4000, 0x80)));
    const std::string badPath = dir.Write("bad.wav", {'R', 'I', 'F', 'X', 0, 0, 0, 0});
    WaveFile file;
    ASSERT_TRUE(file.Load(goodPath));
    // Shows that the 0 expected at the end comes from the refused load and not from a silent file.
    ASSERT_GT(SumFrameLevels(file, 0, 1000), 0);
    EXPECT_TRUE(file.Load(badPath).Failed(FailureKind::Refused));
    EXPECT_EQ(SumFrameLevels(file, 0, 1000), 0);
}

} // namespace
