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

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

class PeakLimiter
{
public:
    // Taps of the interpolation on each side of the step interpolated.
    static constexpr std::size_t HalfTaps = 8;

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
    double MostOvershoot() const { return tapMagnitudeSum; }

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
    // The three phases' taps, for the inputs HalfTaps - 1 frames before the step's start to
    // HalfTaps frames after it, and the most any phase's taps sum to in magnitude.
    std::array<std::array<double, 2 * HalfTaps>, 3> taps{};
    double tapMagnitudeSum = 0;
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
