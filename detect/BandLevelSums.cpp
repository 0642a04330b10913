#include "detect/BandLevelSums.h"

#include "detect/BlockLevelSums.h"
#include "wave/WaveFile.h"

#include <cmath>
#include <numbers>

namespace {

// One second-order high-pass section (the audio EQ cookbook's form), direct form I.
class HighPassStage
{
public:
    HighPassStage(double cutoffHz, double sampleRate, double quality)
    {
        const double omega = 2.0 * std::numbers::pi * cutoffHz / sampleRate;
        const double alpha = std::sin(omega) / (2.0 * quality);
        const double cosine = std::cos(omega);
        const double a0 = 1.0 + alpha;
        b0 = (1.0 + cosine) / 2.0 / a0;
        b1 = -(1.0 + cosine) / a0;
        b2 = b0;
        a1 = -2.0 * cosine / a0;
        a2 = (1.0 - alpha) / a0;
    }

    double Next(double input)
    {
        const double output = b0 * input + b1 * input1 + b2 * input2 - a1 * output1 - a2 * output2;
        input2 = input1;
        input1 = input;
        output2 = output1;
        output1 = output;
        return output;
    }

private:
    double b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double input1 = 0, input2 = 0, output1 = 0, output2 = 0;
};

} // namespace

std::vector<std::int64_t> BandBlockLevelSums(const WaveFile &file, std::int32_t gateThreshold,
                                             LevelBand band)
{
    const std::int64_t blockCount = BlockCountOf(file);
    std::vector<std::int64_t> sums(static_cast<std::size_t>(blockCount + 1), 0);
    if (blockCount == 0)
        return sums;
    const std::int32_t sampleRate = file.GetSampleRate();
    if (band == LevelBand::Full || sampleRate <= 2 * SpeechBandCutoffHz) {
        SumBlockLevels(file, gateThreshold, 0, blockCount + 1, sums.data());
        return sums;
    }
    // A fourth-order Butterworth response from two second-order stages: their qualities are
    // 1 / (2 cos(pi/8)) and 1 / (2 cos(3 pi/8)).
    HighPassStage first(SpeechBandCutoffHz, sampleRate, 0.54119610);
    HighPassStage second(SpeechBandCutoffHz, sampleRate, 1.30656296);
    const std::int64_t stepFrames = DetectionStepFrames(sampleRate);
    const std::int32_t frameCount = file.GetFrameCount();
    for (std::int32_t frame = 0; frame < frameCount; ++frame) {
        const double filtered = second.Next(first.Next(file.SampleAt(frame)));
        // Within 16 bits' range of twice full scale, whatever the filter's overshoot.
        const auto level =
            static_cast<std::int64_t>(std::lround(std::min(std::fabs(filtered), 65536.0)));
        if (level >= gateThreshold)
            sums[static_cast<std::size_t>(frame / stepFrames)] += level;
    }
    return sums;
}
