#include "wave/write/PeakLimiter.h"

#include <algorithm>
#include <cmath>

PeakLimiter::PeakLimiter(std::size_t channelCount, std::size_t lookAhead, double releaseFrames,
                         double ceilingValue)
    : channels(channelCount)
    , lookAheadFrames(lookAhead)
    , releaseShare(1.0 - std::exp(-1.0 / releaseFrames))
    , ceiling(ceilingValue)
    , historyFrames(std::max(lookAhead + HalfTaps, 2 * HalfTaps) + 1)
    , runFrames(lookAhead + 2)
    , runGains(lookAhead + 2)
    , heldGains(lookAhead + 1, 1.0)
    , heldSum(static_cast<double>(lookAhead + 1))
{
    history.assign(historyFrames * channels, 0.0);
    // Tap k (0..2 HalfTaps - 1) weighs the input k - (HalfTaps - 1) frames after the step's
    // start, at distance phase - that from the point interpolated; a Hann window over
    // HalfTaps + 1 frames on each side.
    constexpr double Pi = 3.14159265358979323846;
    for (std::size_t phase = 0; phase < 3; ++phase) {
        const double offset = static_cast<double>(phase + 1) / 4.0;
        double magnitudeSum = 0;
        for (std::size_t tap = 0; tap < 2 * HalfTaps; ++tap) {
            const double distance =
                offset - (static_cast<double>(tap) - static_cast<double>(HalfTaps - 1));
            const double window =
                0.5 + 0.5 * std::cos(Pi * distance / static_cast<double>(HalfTaps + 1));
            taps[phase][tap] = window * std::sin(Pi * distance) / (Pi * distance);
            magnitudeSum += std::abs(taps[phase][tap]);
        }
        tapMagnitudeSum = std::max(tapMagnitudeSum, magnitudeSum);
    }
}

const double *PeakLimiter::FramesBack(std::size_t back) const
{
    const std::size_t slot =
        newestSlot >= back ? newestSlot - back : newestSlot + historyFrames - back;
    return history.data() + slot * channels;
}

double PeakLimiter::StepPeak(std::size_t framesBack) const
{
    // The step starts framesBack frames back; its first tap lies HalfTaps - 1 frames before.
    const std::size_t firstBack = framesBack + HalfTaps - 1;
    double peak = 0;
    for (std::size_t channel = 0; channel < channels; ++channel) {
        std::array<double, 3> values{};
        for (std::size_t tap = 0; tap < 2 * HalfTaps; ++tap) {
            const double sample = FramesBack(firstBack - tap)[channel];
            for (std::size_t phase = 0; phase < 3; ++phase)
                values[phase] += taps[phase][tap] * sample;
        }
        for (const double value : values)
            peak = std::max(peak, std::abs(value));
    }
    return peak;
}

void PeakLimiter::Process(const double *input, double *output)
{
    const std::int64_t frame = framesTaken++;
    // The ring holds the frames counted back from newestSlot; the new frame takes the slot of
    // the one that went out the call before.
    newestSlot = newestSlot + 1 == historyFrames ? 0 : newestSlot + 1;
    std::copy(input, input + channels,
              history.begin() + static_cast<std::ptrdiff_t>(newestSlot * channels));

    double framePeak = 0;
    for (std::size_t channel = 0; channel < channels; ++channel)
        framePeak = std::max(framePeak, std::abs(input[channel]));
    const bool loud = framePeak * tapMagnitudeSum > ceiling;
    loudCount += static_cast<std::size_t>(loud) - static_cast<std::size_t>(loudFrames[loudSlot]);
    loudFrames[loudSlot] = loud;
    loudSlot = loudSlot + 1 == loudFrames.size() ? 0 : loudSlot + 1;

    // The step from HalfTaps back to HalfTaps - 1 back has all its taps now; the frame where it
    // starts has both its steps, and its peak is taken.
    const double stepPeak = loudCount > 0 ? StepPeak(HalfTaps) : 0.0;
    double samplePeak = 0;
    const double *peakFrameValues = FramesBack(HalfTaps);
    for (std::size_t channel = 0; channel < channels; ++channel)
        samplePeak = std::max(samplePeak, std::abs(peakFrameValues[channel]));
    const double peak = std::max({samplePeak, stepPeakBefore, stepPeak});
    stepPeakBefore = stepPeak;
    const double needed = peak > ceiling ? ceiling / peak : 1.0;
    const std::int64_t peakFrame = frame - static_cast<std::int64_t>(HalfTaps);

    // The least need of the look-ahead window peakFrame - lookAheadFrames..peakFrame: a run of
    // ascending needs in a ring, its front the least.
    const std::size_t runSize = runFrames.size();
    const auto previousSlot = [runSize](std::size_t slot) {
        return slot == 0 ? runSize - 1 : slot - 1;
    };
    while (runCount > 0 && runGains[previousSlot(runBack)] >= needed) {
        runBack = previousSlot(runBack);
        --runCount;
    }
    runFrames[runBack] = peakFrame;
    runGains[runBack] = needed;
    runBack = runBack + 1 == runSize ? 0 : runBack + 1;
    ++runCount;
    while (runFrames[runFront] < peakFrame - static_cast<std::int64_t>(lookAheadFrames)) {
        runFront = runFront + 1 == runSize ? 0 : runFront + 1;
        --runCount;
    }
    const double windowLeast = runGains[runFront];

    heldGain = std::min(windowLeast, heldGain + (1.0 - heldGain) * releaseShare);
    heldSum += heldGain - heldGains[heldSlot];
    heldGains[heldSlot] = heldGain;
    heldSlot = heldSlot + 1 == heldGains.size() ? 0 : heldSlot + 1;
    const double gain = std::min(1.0, heldSum / static_cast<double>(heldGains.size()));
    leastGain = std::min(leastGain, gain);

    const double *out = FramesBack(DelayFrames());
    for (std::size_t channel = 0; channel < channels; ++channel)
        output[channel] = out[channel] * gain;
}
