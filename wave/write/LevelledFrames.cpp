#include "wave/write/LevelledFrames.h"

#include "wave/read/WaveFile.h"
#include "wave/write/PeakLimiter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace {

// The limiter looks this far ahead and lets go with this time constant: short enough that a
// word's level is left alone, long enough that the gain moves without audible steps.
constexpr double LookAheadSeconds = 0.005;
constexpr double ReleaseSeconds = 0.05;
// A limited piece is measured through the limiter at most this many times, until its level lies
// this close to the target.
constexpr int MostLimitedRounds = 4;
constexpr double LimitedLevelToleranceDb = 0.1;
// Frames measured at once.
constexpr std::size_t MeasureBlockFrames = 16384;

} // namespace

LevelledFrames::LevelledFrames(const WaveFile &file, bool sourceIsFloat, std::int64_t startFrame,
                               std::int64_t endFrame, bool mono, std::int32_t outputRate,
                               const PieceLevelling &levelling)
{
    const std::int32_t sourceRate = file.GetSampleRate();
    const PieceTone *pieceTone = nullptr;
    if (levelling.HasTone()) {
        tone.headFrames = std::llround(levelling.headToneSeconds * sourceRate);
        tone.tailFrames = std::llround(levelling.tailToneSeconds * sourceRate);
        tone.crossfadeFrames =
            std::max<std::int64_t>(1, std::llround(ToneCrossfadeSeconds * sourceRate));
        tone.stretchStartFrame = levelling.toneStartFrame;
        tone.stretchEndFrame = levelling.toneEndFrame;
        // The tail starts elsewhere in the stretch where the stretch has room for it, so that the
        // two ends are not one sound, and is not repeated where it need not be.
        const std::int64_t stretchFrames = levelling.toneEndFrame - levelling.toneStartFrame;
        tone.tailOffsetFrames = std::clamp<std::int64_t>(
            stretchFrames - tone.crossfadeFrames - tone.tailFrames, 0, stretchFrames / 2);
        pieceTone = &tone;
    }
    converted = std::make_unique<ConvertedFrames>(file, sourceIsFloat, startFrame, endFrame, mono,
                                                  outputRate, pieceTone);
    if (levelling.levelled && !converted->Failure()) {
        // The level is measured as the delivery check measures it: over every sample of every
        // channel of what is written.
        const FrameSums sums = SumAll();
        const double meanSquare = sums.MeanSquare();
        if (meanSquare > 0) {
            measuredRmsDb = 10.0 * std::log10(meanSquare);
            gainDb = levelling.targetRmsDb - measuredRmsDb;
            gain = std::pow(10.0, gainDb / 20.0);
        } else {
            measuredRmsDb = -std::numeric_limits<double>::infinity();
        }
        const double ceiling = std::pow(10.0, levelling.ceilingDb / 20.0);
        const auto makeLimiter = [&] {
            return std::make_unique<PeakLimiter>(
                static_cast<std::size_t>(Channels()),
                static_cast<std::size_t>(
                    std::max<std::int64_t>(1, std::llround(LookAheadSeconds * outputRate))),
                std::max(1.0, ReleaseSeconds * outputRate), ceiling);
        };
        limiter = makeLimiter();
        // A piece whose peaks stay under the ceiling even between samples passes unlimited:
        // surely when its samples are low enough, else when the values interpolated around its
        // loud samples stay under it.
        bool needsLimiter = sums.peak * gain * limiter->MostOvershoot() > ceiling;
        if (needsLimiter) {
            converted = std::make_unique<ConvertedFrames>(file, sourceIsFloat, startFrame, endFrame,
                                                          mono, outputRate, pieceTone);
            InterpolatedPeakMeter meter(static_cast<std::size_t>(Channels()), ceiling);
            std::vector<double> block;
            for (std::size_t frameCount = 0;
                 (frameCount = NextScaled(block, MeasureBlockFrames)) > 0;)
                meter.Add(block.data(), frameCount);
            // The limiter's interpolation sees silence after the last frame.
            const std::vector<double> silence(
                QuarterStepTaps::HalfTaps * static_cast<std::size_t>(Channels()), 0.0);
            meter.Add(silence.data(), QuarterStepTaps::HalfTaps);
            needsLimiter = meter.Peak() > ceiling;
        }
        if (!needsLimiter) {
            limiter.reset();
        } else {
            // The limiter takes level off the loudest moments: the gain is raised by what it
            // took, measured through it, until the level meets the target (each step scaled by
            // how much the last raise moved the level, since more gain means more limiting).
            double lastGainDb = gainDb;
            double lastLevelDb = 0;
            double slope = 1.0;
            for (int round = 0; round < MostLimitedRounds; ++round) {
                converted = std::make_unique<ConvertedFrames>(
                    file, sourceIsFloat, startFrame, endFrame, mono, outputRate, pieceTone);
                limiter = makeLimiter();
                framesGiven = 0;
                framesIntoLimiter = 0;
                sourceDrained = false;
                const double limitedMeanSquare = SumAll().MeanSquare();
                if (!(limitedMeanSquare > 0))
                    break;
                const double levelDb = 10.0 * std::log10(limitedMeanSquare);
                if (round > 0 && gainDb != lastGainDb)
                    slope = std::clamp((levelDb - lastLevelDb) / (gainDb - lastGainDb), 0.2, 1.0);
                const double missingDb = levelling.targetRmsDb - levelDb;
                if (std::abs(missingDb) < LimitedLevelToleranceDb)
                    break;
                lastGainDb = gainDb;
                lastLevelDb = levelDb;
                gainDb += missingDb / slope;
                gain = std::pow(10.0, gainDb / 20.0);
            }
            limiter = makeLimiter();
            framesGiven = 0;
            framesIntoLimiter = 0;
            sourceDrained = false;
        }
        converted = std::make_unique<ConvertedFrames>(file, sourceIsFloat, startFrame, endFrame,
                                                      mono, outputRate, pieceTone);
    }
}

LevelledFrames::FrameSums LevelledFrames::SumAll()
{
    FrameSums sums;
    std::vector<double> block;
    for (;;) {
        const std::size_t frameCount = Next(block, MeasureBlockFrames);
        if (frameCount == 0)
            break;
        const std::size_t samples = frameCount * static_cast<std::size_t>(Channels());
        // Four sums and peaks side by side, which the compiler keeps in vector registers.
        std::array<double, 4> squares{};
        std::array<double, 4> peaks{};
        std::size_t index = 0;
        for (; index + 4 <= samples; index += 4)
            for (std::size_t lane = 0; lane < 4; ++lane) {
                squares[lane] += block[index + lane] * block[index + lane];
                peaks[lane] = std::max(peaks[lane], std::abs(block[index + lane]));
            }
        for (; index < samples; ++index) {
            squares[0] += block[index] * block[index];
            peaks[0] = std::max(peaks[0], std::abs(block[index]));
        }
        sums.sumSquares += (squares[0] + squares[1]) + (squares[2] + squares[3]);
        sums.peak = std::max({sums.peak, peaks[0], peaks[1], peaks[2], peaks[3]});
        sums.sampleCount += static_cast<std::int64_t>(samples);
    }
    return sums;
}

LevelledFrames::~LevelledFrames() = default;

std::size_t LevelledFrames::NextScaled(std::vector<double> &frames, std::size_t maxFrames)
{
    const std::size_t frameCount = converted->Next(frames, maxFrames);
    if (gain != 1.0) {
        const std::size_t samples = frameCount * static_cast<std::size_t>(Channels());
        for (std::size_t index = 0; index < samples; ++index)
            frames[index] *= gain;
    }
    return frameCount;
}

std::size_t LevelledFrames::Next(std::vector<double> &frames, std::size_t maxFrames)
{
    if (!limiter)
        return NextScaled(frames, maxFrames);
    const auto channels = static_cast<std::size_t>(Channels());
    const auto delayFrames = static_cast<std::int64_t>(limiter->DelayFrames());
    frames.resize(maxFrames * channels);
    std::size_t produced = 0;
    while (produced < maxFrames && framesGiven < FrameCount()) {
        std::size_t taken = 0;
        if (!sourceDrained) {
            taken = NextScaled(scaledBlock, maxFrames - produced);
            sourceDrained = taken == 0;
        }
        // Past the end, silence pushes the last frames out of the look-ahead.
        if (sourceDrained) {
            taken = maxFrames - produced;
            scaledBlock.assign(taken * channels, 0.0);
        }
        for (std::size_t frame = 0; frame < taken && framesGiven < FrameCount(); ++frame) {
            limiter->Process(scaledBlock.data() + frame * channels,
                             frames.data() + produced * channels);
            if (framesIntoLimiter++ >= delayFrames) {
                ++produced;
                ++framesGiven;
            }
        }
    }
    return produced;
}
