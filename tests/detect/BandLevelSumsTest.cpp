// The speech band's block sums against a literal reference: every frame read through SampleAt,
// passed through two HighPassFilter sections one after the other, rounded with lround, gated
// and added to its block. The fast form filters stretches of the file side by side from rest
// and stitches them where their states agree; these files are long enough for it to do so
// (with one thread and with two) or short enough for it to filter in one stretch, some with
// digital silence across the places where the stretches meet (the state there decays toward
// the smallest doubles rather than following the samples).

#include "detect/BandLevelSums.h"
#include "detect/BlockLevelSums.h"
#include "detect/HighPassFilter.h"
#include "tests/detect/DetectTestSupport.h"
#include "wave/read/WaveFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

std::vector<std::int64_t> LiteralSpeechSums(const WaveFile &file, std::int32_t gateThreshold)
{
    const std::int32_t sampleRate = file.GetSampleRate();
    HighPassFilter first(SpeechBandCutoffHz, sampleRate, 0.54119610);
    HighPassFilter second(SpeechBandCutoffHz, sampleRate, 1.30656296);
    const std::int64_t stepFrames = DetectionStepFrames(sampleRate);
    std::vector<std::int64_t> sums(static_cast<std::size_t>(BlockCountOf(file) + 1), 0);
    for (std::int64_t frame = 0; frame < file.GetFrameCount(); ++frame) {
        const double filtered = second.Next(first.Next(file.SampleAt(frame)));
        const auto level =
            static_cast<std::int64_t>(std::lround(std::min(std::fabs(filtered), 65536.0)));
        if (level >= gateThreshold)
            sums[static_cast<std::size_t>(frame / stepFrames)] += level;
    }
    return sums;
}

// Where digital silence lies in a case's signal.
enum class Silence
{
    None,
    // The middle half of the file: from before one stretch's start to past the next ones'.
    MiddleHalf,
    // The whole file after its first second.
    AfterFirstSecond,
};

struct BandCase
{
    std::string name;
    testwav::Format format;
    double seconds;
    std::int32_t gateThreshold;
    Silence silence;
};

void PrintTo(const BandCase &row, std::ostream *out)
{
    *out << row.name;
}

class SpeechBandSums : public testing::TestWithParam<BandCase>
{
};

TEST_P(SpeechBandSums, EqualTheLiteralFilterFrameByFrame)
{
    const BandCase &row = GetParam();
    std::mt19937 random(20261218);
    const auto frameCount =
        static_cast<std::int64_t>(row.seconds * static_cast<double>(row.format.sampleRate));
    std::vector<std::int32_t> samples =
        detecttest::RandomSignal(random, row.format, frameCount, true);
    const std::int64_t channels = row.format.channels;
    const auto silenceFrom = [&](std::int64_t firstFrame, std::int64_t endFrame) {
        // Digital silence on the depth's own scale: 8-bit samples are unsigned around 128.
        const std::int32_t zero = row.format.bitsPerSample == 8 ? 128 : 0;
        std::fill(samples.begin() + firstFrame * channels, samples.begin() + endFrame * channels,
                  zero);
    };
    if (row.silence == Silence::MiddleHalf)
        silenceFrom(frameCount / 4, frameCount * 3 / 4);
    if (row.silence == Silence::AfterFirstSecond)
        silenceFrom(row.format.sampleRate, frameCount);
    testwav::TempDir folder;
    WaveFile file;
    ASSERT_TRUE(detecttest::WriteAndLoad(folder, "band.wav", file, row.format, samples));
    ASSERT_EQ(file.GetFrameCount(), frameCount);

    const std::vector<std::int64_t> expected = LiteralSpeechSums(file, row.gateThreshold);
    const std::vector<std::int64_t> actual =
        BandBlockLevelSums(file, row.gateThreshold, LevelBand::Speech);
    ASSERT_EQ(actual.size(), expected.size());
    const auto firstDifference = std::mismatch(actual.begin(), actual.end(), expected.begin());
    EXPECT_TRUE(firstDifference.first == actual.end())
        << "block " << (firstDifference.first - actual.begin()) << ": " << *firstDifference.first
        << " instead of " << *firstDifference.second;
}

const testwav::Format Mono16At8k{1, 1, 8000, 16};
const testwav::Format Stereo16At44k{1, 2, 44100, 16};
const testwav::Format Stereo16At48k{1, 2, 48000, 16};
const testwav::Format Mono8At22k{1, 1, 22050, 8};
const testwav::Format Stereo24At96k{1, 2, 96000, 24};

INSTANTIATE_TEST_SUITE_P(
    Files, SpeechBandSums,
    testing::Values(
        // Too short for stretches side by side: filtered in one.
        BandCase{"Stereo16_44k_ShortOneStretch", Stereo16At44k, 3.0, 0, Silence::None},
        BandCase{"Mono16_8k_ShortOneStretch", Mono16At8k, 20.0, 0, Silence::None},
        // Eight stretches on one thread.
        BandCase{"Mono16_8k_EightStretches", Mono16At8k, 40.5, 0, Silence::None},
        BandCase{"Mono8_22k_EightStretches", Mono8At22k, 41.0, 0, Silence::None},
        BandCase{"Stereo24_96k_EightStretches", Stereo24At96k, 36.0, 0, Silence::None},
        // Sixteen stretches on two threads (more than 16 MiB of samples).
        BandCase{"Stereo16_48k_TwoThreads", Stereo16At48k, 95.0, 0, Silence::None},
        // A gate between the levels, and one above every level.
        BandCase{"Mono16_8k_Gated", Mono16At8k, 40.5, 300, Silence::None},
        BandCase{"Mono16_8k_GateAboveAll", Mono16At8k, 40.5, 65537, Silence::None},
        // Stretches that begin in digital silence after sound: refiltered in order.
        BandCase{"Mono16_8k_SilentMiddle", Mono16At8k, 40.5, 0, Silence::MiddleHalf},
        BandCase{"Stereo16_48k_SilentMiddleTwoThreads", Stereo16At48k, 95.0, 0,
                 Silence::MiddleHalf},
        BandCase{"Mono16_8k_SilentAfterFirstSecond", Mono16At8k, 40.5, 0,
                 Silence::AfterFirstSecond}),
    [](const testing::TestParamInfo<BandCase> &row) { return row.param.name; });

} // namespace
