#pragma once

// A look-ahead peak limiter for interleaved frames of doubles. Internal to wave/.
//
// Each frame's peak is the largest of its samples and of the values a quarter, a half and three
// quarters of the way to each neighbour, interpolated at 4x (windowed sinc, 16 taps a phase),
// which is how a true-peak meter sees the signal. The gain a frame needs is ceiling / peak (at
// most 1); the gain applied is the least needed over the next lookAheadFrames frames, let back
// towards 1 with a release, then averaged over lookAheadFrames + 1 frames. Every frame's gain is
// at most its own need, since each value averaged was formed over a window that holds the frame,
// so no sample leaves the ceiling, and the gain moves in straight ramps instead of steps.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// The interpolation both classes below use: three phases of 2 HalfTaps taps.
struct QuarterStepTaps
{
    static constexpr std::size_t HalfTaps = 8;
    QuarterStepTaps();
    // taps[phase][k] weighs the input k - (HalfTaps - 1) frames after a step's start for the
    // point (phase + 1) / 4 of the way through the step.
    std::array<std::array<double, 2 * HalfTaps>, 3> taps{};
    // The largest sum of one phase's tap magnitudes: how many times its largest input an
    // interpolated value can be.
    double magnitudeSum = 0;

    // The largest magnitude interpolated in the step whose 2 HalfTaps inputs, oldest first, are
    // the frames at inputs(0) .. inputs(2 HalfTaps - 1) (each channels values).
    template<typename FrameAt> double StepPeak(std::size_t channels, const FrameAt &inputs) const
    {
        double peak = 0;
        for (std::size_t channel = 0; channel < channels; ++channel) {
            std::array<double, 3> values{};
            for (std::size_t tap = 0; tap < 2 * HalfTaps; ++tap) {
                const double sample = inputs(tap)[channel];
                for (std::size_t phase = 0; phase < 3; ++phase)
                    values[phase] += taps[phase][tap] * sample;
            }
            for (const double value : values)
                peak = std::max(peak, value < 0 ? -value : value);
        }
        return peak;
    }
};

// The largest value of frames given block by block, samples and the values between them
// interpolated as the limiter interpolates them, as far as it reaches threshold: steps whose
// inputs all lie below threshold / magnitudeSum are not interpolated, so a quiet stretch costs a
// comparison a sample.
class InterpolatedPeakMeter
{
public:
    InterpolatedPeakMeter(std::size_t channels, double threshold);

    // Takes frameCount frames (interleaved).
    void Add(const double *frames, std::size_t frameCount);

    // The largest value so far: exact where it reaches threshold, at least the sample peak.
    double Peak() const { return peak; }

private:
    QuarterStepTaps interpolation;
    std::size_t channels;
    double loudLevel;
    // The last 2 HalfTaps frames, oldest first (silence before the first).
    std::vector<double> recent;
    // Frames since the last loud one (large: none within reach).
    std::size_t sinceLoud = 1 << 20;
    std::vector<double> joined;
    double peak = 0;
};

class PeakLimiter
{
public:
    // Taps of the interpolation on each side of the step interpolated.
    static constexpr std::size_t HalfTaps = QuarterStepTaps::HalfTaps;

    // channels >= 1; lookAheadFrames >= 1; releaseFrames >= 1 (the time constant of the
    // release); ceiling > 0 at full scale 1.0.
    PeakLimiter(std::size_t channels, std::size_t lookAheadFrames, double releaseFrames,
                double ceiling);

    // Frames between one given to Process and the same frame coming back.
    std::size_t DelayFrames() const { return lookAheadFrames + HalfTaps; }

    // Takes the frame at input (channels values) and puts the frame taken DelayFrames() calls
    // before, limited, at output (zeros for the first DelayFrames() calls).
    void Process(const double *input, double *output);

    // The most an interpolated value can exceed the largest sample it is made of, as a factor:
    // the largest sum of one phase's tap magnitudes.
    double MostOvershoot() const { return interpolation.magnitudeSum; }

    // The least gain applied so far (1 when nothing was limited).
    double LeastGain() const { return leastGain; }

private:
    // The largest value interpolated between the frames framesBack and framesBack - 1 back.
    double StepPeak(std::size_t framesBack) const;
    const double *FramesBack(std::size_t back) const;

    std::size_t channels;
    std::size_t lookAheadFrames;
    double releaseShare;
    double ceiling;
    QuarterStepTaps interpolation;
    std::int64_t framesTaken = 0;
    // The last max(DelayFrames(), 2 HalfTaps) + 1 input frames, a ring; newestSlot holds the last
    // one taken.
    std::vector<double> history;
    std::size_t historyFrames;
    std::size_t newestSlot = 0;
    // Whether each of the last 2 HalfTaps frames could make an interpolated value reach the
    // ceiling, and how many did: with none, no step needs interpolating.
    std::array<bool, 2 * HalfTaps> loudFrames{};
    std::size_t loudSlot = 0;
    std::size_t loudCount = 0;
    // The peak of the step after the frame whose peak is taken next.
    double stepPeakBefore = 0;
    // The needed gains of the window as an ascending run (frame number, gain) in a ring: the
    // front is the window's least.
    std::vector<std::int64_t> runFrames;
    std::vector<double> runGains;
    std::size_t runFront = 0;
    std::size_t runBack = 0; // the slot after the last
    std::size_t runCount = 0;
    double heldGain = 1.0;
    // The last lookAheadFrames + 1 held gains and their sum.
    std::vector<double> heldGains;
    std::size_t heldSlot = 0;
    double heldSum;
    double leastGain = 1.0;
};
