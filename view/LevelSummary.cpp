#include "view/LevelSummary.h"

#include "detect/BlockLevelSums.h"
#include "wave/WaveFile.h"

#include <algorithm>
#include <cstdint>
#include <new>

bool LevelSummary::Update(const WaveFile &file)
{
    const SampleView samples = file.Samples();
    if (built && loadGeneration == file.loadGeneration && Covers(samples))
        return true;
    Clear();
    const std::int64_t stepFrames = DetectionStepFrames(samples.sampleRate);
    blockFrames = stepFrames * StepsPerBlock;
    sampleBytes = samples.sampleBytes;
    frameCount = samples.Empty() ? 0 : samples.frameCount;
    loadGeneration = file.loadGeneration;
    if (frameCount == 0) {
        built = true;
        return true;
    }
    // A block's sum is at most blockFrames * 32768.
    if (blockFrames * 32768 > std::int64_t{UINT32_MAX}) {
        Clear();
        return false;
    }
    const std::int64_t blockCount = (frameCount + blockFrames - 1) / blockFrames;
    try {
        blockSums.assign(static_cast<std::size_t>(blockCount), 0);
        // The step sums come from the detector's fast block summer, ungated (gate 0 keeps every
        // level), a piece at a time so that the scratch stays small.
        constexpr std::int64_t PieceBlocks = 4096;
        std::vector<std::int64_t> stepSums(static_cast<std::size_t>(PieceBlocks * StepsPerBlock));
        for (std::int64_t first = 0; first < blockCount; first += PieceBlocks) {
            const std::int64_t count = std::min(PieceBlocks, blockCount - first);
            SumBlockLevels(samples, 0, first * StepsPerBlock, count * StepsPerBlock,
                           stepSums.data());
            for (std::int64_t block = 0; block < count; ++block) {
                std::int64_t sum = 0;
                for (std::int64_t step = 0; step < StepsPerBlock; ++step)
                    sum += stepSums[static_cast<std::size_t>(block * StepsPerBlock + step)];
                blockSums[static_cast<std::size_t>(first + block)] =
                    static_cast<std::uint32_t>(sum);
            }
        }
    } catch (const std::bad_alloc &) {
        Clear();
        return false;
    }
    built = true;
    return true;
}

void LevelSummary::Clear()
{
    std::vector<std::uint32_t>().swap(blockSums);
    sampleBytes = nullptr;
    frameCount = 0;
    loadGeneration = 0;
    built = false;
}

bool LevelSummary::Covers(const SampleView &samples) const
{
    const std::int64_t samplesFrames = samples.Empty() ? 0 : samples.frameCount;
    return built && samplesFrames == frameCount &&
           (frameCount == 0 || samples.sampleBytes == sampleBytes);
}

std::int64_t LevelSummary::SumLevels(const SampleView &samples, std::int64_t firstFrame,
                                     std::int64_t endFrame) const
{
    firstFrame = std::max<std::int64_t>(firstFrame, 0);
    endFrame = std::min<std::int64_t>(endFrame, samples.Empty() ? 0 : samples.frameCount);
    if (endFrame <= firstFrame)
        return 0;
    if (!Covers(samples))
        return SumFrameLevels(samples, firstFrame, endFrame);
    const std::int64_t firstWhole = (firstFrame + blockFrames - 1) / blockFrames;
    const std::int64_t endWhole = endFrame / blockFrames;
    if (endWhole <= firstWhole)
        return SumFrameLevels(samples, firstFrame, endFrame);
    std::int64_t sum = SumFrameLevels(samples, firstFrame, firstWhole * blockFrames) +
                       SumFrameLevels(samples, endWhole * blockFrames, endFrame);
    for (std::int64_t block = firstWhole; block < endWhole; ++block)
        sum += blockSums[static_cast<std::size_t>(block)];
    return sum;
}
