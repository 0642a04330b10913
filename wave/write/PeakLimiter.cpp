#include "wave/write/PeakLimiter.h"

#include <algorithm>
#include <cmath>

QuarterStepTaps::QuarterStepTaps()
{
    // A sinc under a Hann window reaching HalfTaps + 1 frames to each side.
    constexpr double Pi = 3.14159265358979323846;
    for (std::size_t phase = 0; phase < 3; ++phase) {
        const double offset = static_cast<double>(phase + 1) / 4.0;
        double phaseSum = 0;
        for (std::size_t tap = 0; tap < 2 * HalfTaps; ++tap) {
            const double distance =
                offset - (static_cast<double>(tap) - static_cast<double>(HalfTaps - 1));
            const double window =
                0.5 + 0.5 * std::cos(Pi * distance / static_cast<double>(HalfTaps + 1));
            taps[phase][tap] = window * std::sin(Pi * distance) / (Pi * distance);
            phaseSum += std::abs(taps[phase][tap]);
        }
        magnitudeSum = std::max(magnitudeSum, phaseSum);
    }
}

InterpolatedPeakMeter::InterpolatedPeakMeter(std::size_t channelCount, double threshold)
    : channels(channelCount)
    , loudLevel(threshold / interpolation.magnitudeSum)
    , recent(2 * QuarterStepTaps::HalfTaps * channelCount, 0.0)
{}

void InterpolatedPeakMeter::Add(const double *frames, std::size_t frameCount)
{
    constexpr std::size_t HalfTaps = QuarterStepTaps::HalfTaps;
    const std::size_t samples = frameCount * channels;
    // Four peaks side by side, which the compiler keeps in vector registers.
    std::array<double, 4> peaks{};
    std::size_t index = 0;
    for (; index + 4 <= samples; index += 4)
        for (std::size_t lane = 0; lane < 4; ++lane)
            peaks[lane] = std::max(peaks[lane], std::abs(frames[index + lane]));
    for (; index < samples; ++index)
        peaks[0] = std::max(peaks[0], std::abs(frames[index]));
    const double blockPeak = std::max(std::max(peaks[0], peaks[1]), std::max(peaks[2], peaks[3]));
    peak = std::max(peak, blockPeak);

    joined.assign(recent.begin(), recent.end());
    joined.insert(joined.end(), frames, frames + samples);
    const std::size_t joinedFrames = 2 * HalfTaps + frameCount;
    if (blockPeak >= loudLevel || sinceLoud < 2 * HalfTaps) {
        // Frames of joined that could lift a value between samples to threshold, counted up to
        // each frame.
        std::vector<std::size_t> loudBefore(joinedFrames + 1, 0);
        for (std::size_t frame = 0; frame < joinedFrames; ++frame) {
            double framePeak = 0;
            for (std::size_t channel = 0; channel < channels; ++channel)
                framePeak = std::max(framePeak, std::abs(joined[frame * channels + channel]));
            loudBefore[frame + 1] = loudBefore[frame] + (framePeak >= loudLevel ? 1 : 0);
            if (framePeak >= loudLevel)
                sinceLoud = 0;
            else if (frame >= 2 * HalfTaps)
                ++sinceLoud;
        }
        // The steps whose last input arrived now: from HalfTaps on, inputs step - (HalfTaps - 1)
        // to step + HalfTaps.
        for (std::size_t step = HalfTaps; step + HalfTaps < joinedFrames; ++step) {
            const std::size_t first = step - (HalfTaps - 1);
            if (loudBefore[first + 2 * HalfTaps] == loudBefore[first])
                continue;
            peak = std::max(peak, interpolation.StepPeak(channels, [&](std::size_t tap) {
                return joined.data() + (first + tap) * channels;
            }));
        }
    } else {
        sinceLoud += frameCount;
    }
    recent.assign(joined.end() - static_cast<std::ptrdiff_t>(2 * HalfTaps * channels),
                  joined.end());
}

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
}

const double *PeakLimiter::FramesBack(std::size_t back) const
{
    const std::size_t slot =
        newestSlot >= back ? newestSlot - back : newestSlot + historyFrames - back;
    return history.data() + slot * channels;
}

double PeakLimiter::StepPeak(std::size_t framesBack) const
{
    // The step starts framesBack frames back; its first input lies HalfTaps - 1 frames before.
    const std::size_t firstBack = framesBack + HalfTaps - 1;
    return interpolation.StepPeak(channels,
                                  [&](std::size_t tap) { return FramesBack(firstBack - tap); });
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
    const bool loud = framePeak * interpolation.magnitudeSum > ceiling;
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
