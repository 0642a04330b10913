#include "detect/BandLevelSums.h"

#include "detect/BlockLevelSums.h"
#include "detect/HighPassFilter.h"
#include "wave/read/WaveFile.h"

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
    HighPassFilter first(SpeechBandCutoffHz, sampleRate, 0.54119610);
    HighPassFilter second(SpeechBandCutoffHz, sampleRate, 1.30656296);
    const std::int64_t stepFrames = DetectionStepFrames(sampleRate);
    const std::int64_t frameCount = file.GetFrameCount();
    for (std::int64_t frame = 0; frame < frameCount; ++frame) {
        const double filtered = second.Next(first.Next(file.SampleAt(frame)));
        // Within 16 bits' range of twice full scale, whatever the filter's overshoot.
        const auto level =
            static_cast<std::int64_t>(std::lround(std::min(std::fabs(filtered), 65536.0)));
        if (level >= gateThreshold)
            sums[static_cast<std::size_t>(frame / stepFrames)] += level;
    }
    return sums;
}
