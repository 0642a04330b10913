#include "detect/LevelCache.h"

#include "wave/WaveFile.h"

#include <algorithm>
#include <cstdlib>

std::int32_t DetectionStepFrames(std::int32_t sampleRate)
{
    return std::max<std::int32_t>(1, sampleRate / 1000);
}

const std::vector<std::int64_t> &LevelCache::BlockSums(const WaveFile &file,
                                                       std::int32_t gateThreshold)
{
    if (valid && cachedFile == &file && cachedGeneration == file.loadGeneration
        && cachedGate == gateThreshold)
        return blockSums;

    const std::int32_t frameCount = file.GetFrameCount();
    const std::int64_t stepFrames = DetectionStepFrames(file.GetSampleRate());
    blockSums.clear();
    if (frameCount > 0) {
        const std::int64_t blockCount = (frameCount + stepFrames - 1) / stepFrames;
        blockSums.assign(static_cast<std::size_t>(blockCount), 0);
        for (std::int32_t frame = 0; frame < frameCount; ++frame) {
            const std::int32_t level = std::abs(file.SampleAt(frame));
            if (level >= gateThreshold)
                blockSums[static_cast<std::size_t>(frame / stepFrames)] += level;
        }
    }
    cachedFile = &file;
    cachedGeneration = file.loadGeneration;
    cachedGate = gateThreshold;
    valid = true;
    ++computeCount;
    return blockSums;
}

void LevelCache::Invalidate()
{
    valid = false;
    blockSums.clear();
    blockSums.shrink_to_fit();
}
