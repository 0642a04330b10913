// The peak limiter and the interpolated peak meter of the levelled pieces, on a table of
// signals: the limited frames against the input delayed (one gain for all channels of a frame,
// never above 1, moving at most one look-ahead share a frame), their samples and their values
// between samples (interpolated here, independently, at 4x with 32 taps) against the ceiling;
// the meter fed in several block sizes against every step interpolated literally.
#include "wave/write/PeakLimiter.h"

#include "tests/support/NamedCases.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace {

using testwav::PrintTo;

constexpr std::size_t Channels = 2;
constexpr std::size_t LookAheadFrames = 220;
constexpr double Ceiling = 0.668; // -3.5 dBFS

enum class Shape
{
    Quiet,      // noise far under the ceiling
    Spikes,     // quiet noise with single full-scale samples
    LoudNoise,  // noise with little above 5 kHz, as a voice has, passing the ceiling all along
    HighSine,   // a sine near a quarter of the rate whose peaks fall between samples
    OneChannel, // one channel loud, the other quiet
};

struct LimiterCase
{
    const char *name;
    Shape shape;
};

// One second at 44.1 kHz of the shape, interleaved.
std::vector<double> Signal(Shape shape)
{
    constexpr std::size_t Frames = 44100;
    std::mt19937 random(3);
    std::normal_distribution<double> gauss(0.0, 1.0);
    std::vector<double> frames(Frames * Channels);
    // Two one-pole low passes at about 5 kHz for the loud noise.
    const double pole = std::exp(-2.0 * std::numbers::pi * 5000.0 / 44100.0);
    std::array<std::array<double, 2>, Channels> lowPass{};
    for (std::size_t frame = 0; frame < Frames; ++frame)
        for (std::size_t channel = 0; channel < Channels; ++channel) {
            double &value = frames[frame * Channels + channel];
            switch (shape) {
            case Shape::Quiet:
                value = 0.05 * gauss(random);
                break;
            case Shape::Spikes:
                value = frame % 4410 == 100 ? (channel == 0 ? 1.0 : -0.9) : 0.02 * gauss(random);
                break;
            case Shape::LoudNoise:
                value = gauss(random);
                for (double &stage : lowPass[channel]) {
                    stage = (1.0 - pole) * value + pole * stage;
                    value = stage;
                }
                value = std::clamp(0.8 * value, -1.0, 1.0);
                break;
            case Shape::HighSine:
                value = 0.9 * std::sin(2.0 * std::numbers::pi * 11025.0 *
                                           static_cast<double>(frame) / 44100.0 +
                                       0.785);
                break;
            case Shape::OneChannel:
                value = channel == 0 ? 0.95 * std::sin(2.0 * std::numbers::pi * 220.0 *
                                                       static_cast<double>(frame) / 44100.0)
                                     : 0.01 * gauss(random);
                break;
            }
        }
    return frames;
}

// The largest value between the samples of one channel, at 4x: a Hann-windowed sinc of 32
// taps, written here without the limiter's code.
double InterpolatedPeak(const std::vector<double> &frames, std::size_t channel)
{
    const auto frameCount = static_cast<std::int64_t>(frames.size() / Channels);
    const auto at = [&](std::int64_t frame) {
        return frame < 0 || frame >= frameCount
                   ? 0.0
                   : frames[static_cast<std::size_t>(frame) * Channels + channel];
    };
    double peak = 0;
    for (std::int64_t frame = 0; frame < frameCount; ++frame) {
        peak = std::max(peak, std::abs(at(frame)));
        for (int quarter = 1; quarter < 4; ++quarter) {
            double value = 0;
            for (int tap = -15; tap <= 16; ++tap) {
                const double distance = quarter / 4.0 - tap;
                value += at(frame + tap) *
                         (0.5 + 0.5 * std::cos(std::numbers::pi * distance / 17.0)) *
                         std::sin(std::numbers::pi * distance) / (std::numbers::pi * distance);
            }
            peak = std::max(peak, std::abs(value));
        }
    }
    return peak;
}

class PeakLimiterTable : public ::testing::TestWithParam<LimiterCase>
{
};

TEST_P(PeakLimiterTable, LimitsWithOneSmoothGainAFrame)
{
    const std::vector<double> input = Signal(GetParam().shape);
    PeakLimiter limiter(Channels, LookAheadFrames, 2205.0, Ceiling);
    const std::size_t delay = limiter.DelayFrames();
    const std::size_t frameCount = input.size() / Channels;
    std::vector<double> output((frameCount + delay) * Channels);
    const std::vector<double> silence(Channels, 0.0);
    for (std::size_t frame = 0; frame < frameCount + delay; ++frame)
        limiter.Process(frame < frameCount ? &input[frame * Channels] : silence.data(),
                        &output[frame * Channels]);
    output.erase(output.begin(), output.begin() + static_cast<std::ptrdiff_t>(delay * Channels));

    double lastGain = 1.0;
    double samplePeak = 0;
    for (std::size_t frame = 0; frame < frameCount; ++frame) {
        // The gain of the frame, from its loudest channel; every channel takes the same.
        std::size_t loudest = 0;
        for (std::size_t channel = 1; channel < Channels; ++channel)
            if (std::abs(input[frame * Channels + channel]) >
                std::abs(input[frame * Channels + loudest]))
                loudest = channel;
        const double in = input[frame * Channels + loudest];
        const double gain = in == 0.0 ? lastGain : output[frame * Channels + loudest] / in;
        ASSERT_GT(gain, 0.0) << frame;
        ASSERT_LE(gain, 1.0 + 1e-12) << frame;
        for (std::size_t channel = 0; channel < Channels; ++channel) {
            ASSERT_NEAR(output[frame * Channels + channel],
                        input[frame * Channels + channel] * gain, 1e-12)
                << frame;
            samplePeak = std::max(samplePeak, std::abs(output[frame * Channels + channel]));
        }
        // An average over LookAheadFrames + 1 values in 0..1 moves at most 1 / that a frame.
        // (The first frame's gain may already lean towards a peak in the look-ahead.)
        if (frame > 0) {
            ASSERT_LE(std::abs(gain - lastGain), 1.0 / (LookAheadFrames + 1) + 1e-9) << frame;
        }
        lastGain = gain;
    }
    EXPECT_LE(samplePeak, Ceiling + 1e-12);
    // Between samples the limiter's 16 taps and the 32 here may differ a little.
    for (std::size_t channel = 0; channel < Channels; ++channel)
        EXPECT_LE(InterpolatedPeak(output, channel), Ceiling * 1.03) << channel;
    if (GetParam().shape == Shape::Quiet) {
        EXPECT_EQ(output, input);
        EXPECT_EQ(limiter.LeastGain(), 1.0);
    } else {
        EXPECT_LT(limiter.LeastGain(), 1.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, PeakLimiterTable,
                         ::testing::Values(LimiterCase{"quiet", Shape::Quiet},
                                           LimiterCase{"spikes", Shape::Spikes},
                                           LimiterCase{"loud_noise", Shape::LoudNoise},
                                           LimiterCase{"peaks_between_samples", Shape::HighSine},
                                           LimiterCase{"one_channel_loud", Shape::OneChannel}),
                         testwav::CaseName);

class PeakMeterTable : public ::testing::TestWithParam<LimiterCase>
{
};

TEST_P(PeakMeterTable, AnyBlockSizeGivesEveryStepInterpolated)
{
    const std::vector<double> input = Signal(GetParam().shape);
    const std::size_t frameCount = input.size() / Channels;
    const QuarterStepTaps interpolation;
    constexpr std::size_t Half = QuarterStepTaps::HalfTaps;
    // Every step, literally, with silence around the signal.
    double literal = 0;
    for (std::size_t step = 0; step + 1 < frameCount + Half; ++step) {
        literal = std::max(literal, interpolation.StepPeak(Channels, [&](std::size_t tap) {
            static const std::vector<double> silence(Channels, 0.0);
            const auto frame =
                static_cast<std::int64_t>(step + tap) - static_cast<std::int64_t>(Half - 1);
            return frame < 0 || frame >= static_cast<std::int64_t>(frameCount)
                       ? silence.data()
                       : &input[static_cast<std::size_t>(frame) * Channels];
        }));
    }
    for (const double sample : input)
        literal = std::max(literal, std::abs(sample));
    for (const std::size_t blockFrames : {std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
        InterpolatedPeakMeter meter(Channels, Ceiling);
        for (std::size_t first = 0; first < frameCount; first += blockFrames)
            meter.Add(&input[first * Channels], std::min(blockFrames, frameCount - first));
        const std::vector<double> silence(Half * Channels, 0.0);
        meter.Add(silence.data(), Half);
        if (literal >= Ceiling)
            EXPECT_DOUBLE_EQ(meter.Peak(), literal) << blockFrames;
        else
            EXPECT_LT(meter.Peak(), Ceiling) << blockFrames;
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, PeakMeterTable,
                         ::testing::Values(LimiterCase{"quiet", Shape::Quiet},
                                           LimiterCase{"spikes", Shape::Spikes},
                                           LimiterCase{"loud_noise", Shape::LoudNoise},
                                           LimiterCase{"peaks_between_samples", Shape::HighSine}),
                         testwav::CaseName);

} // namespace
