/*
 * Answers "how loud is this range" from sums made beforehand. Both Update forms end in Build,
 * which fills blockSums from step sums it either decodes or is handed. SumLevels then adds whole
 * blocks and decodes only the frames at the two ends, remembering recent answers in a hashed
 * table. Covers ties the stored sums to one set of samples, and Clear drops blocks and remembered
 * answers together, since the answers hold only for those samples.
 */
#include "view/LevelSummary.h"

#include "detect/BlockLevelSums.h"
#include "detect/LevelCache.h"
#include "wave/read/WaveFile.h"

#include <algorithm>
#include <cstdint>
#include <new>

bool LevelSummary::Update(const WaveFile &file)
{
    return Build(file, nullptr);
}

bool LevelSummary::Update(const WaveFile &file, const LevelCache &cache)
{
    // The summary is checked before the cache is asked, so a repeated call for the same load costs
    // only a few comparisons.
    const SampleView samples = file.Samples();
    if (built && loadGeneration == file.LoadGeneration() && Covers(samples))
        return true;
    const BlockSumRun kept = cache.KeptUngatedSums(file);
    // A run of sums for only part of the file is turned down, because Build reads the kept sums by
    // step number from 0 to the file's last step.
    const bool whole = kept.narrowSums != nullptr && kept.blockCount == BlockCountOf(samples);
    return Build(file, whole ? kept.narrowSums : nullptr);
}

// keptStepSums, when given, holds the ungated sums of every detection step of file.
bool LevelSummary::Build(const WaveFile &file, const std::int32_t *keptStepSums)
{
    const SampleView samples = file.Samples();
    if (built && loadGeneration == file.LoadGeneration() && Covers(samples))
        return true;
    // Emptying first means that a build that fails further down leaves no sums of the previous
    // file behind.
    Clear();
    const std::int64_t stepFrames = DetectionStepFrames(samples.sampleRate);
    blockFrames = stepFrames * StepsPerBlock;
    sampleBytes = samples.sampleBytes;
    frameCount = samples.Empty() ? 0 : samples.frameCount;
    loadGeneration = file.LoadGeneration();
    if (frameCount == 0) {
        built = true;
        return true;
    }
    // A block's sum is at most blockFrames * 32768.
    if (blockFrames * 32768 > std::int64_t{UINT32_MAX}) {
        // Blocks of 8 * 16,383 = 131,064 frames still pass. At 131,072 frames the largest sum
        // would be 4,294,967,296, one more than 32 bits hold.
        Clear();
        return false;
    }
    // Rounded up so that a partial last block gets an entry: 353 frames in blocks of 352 make 2
    // blocks.
    const std::int64_t blockCount = (frameCount + blockFrames - 1) / blockFrames;
    try {
        blockSums.assign(static_cast<std::size_t>(blockCount), 0);
        // The step sums come from the detector's fast block summer, ungated (gate 0 keeps every
        // level), a piece at a time so that the scratch stays small (1 MiB) while a piece is
        // long enough to be shared out among the processor's cores. The step is at most
        // 16,383 frames here, so its sums take the 32-bit form.
        constexpr std::int64_t PieceBlocks = 32768;
        std::vector<std::int32_t> stepSums;
        // With kept sums at hand the scratch stays empty and pieceSums points into the kept array
        // instead.
        if (keptStepSums == nullptr)
            stepSums.resize(static_cast<std::size_t>(PieceBlocks * StepsPerBlock));
        const std::int64_t stepCount = BlockCountOf(samples);
        for (std::int64_t first = 0; first < blockCount; first += PieceBlocks) {
            const std::int64_t count = std::min(PieceBlocks, blockCount - first);
            const std::int64_t firstStep = first * StepsPerBlock;
            const std::int32_t *pieceSums = stepSums.data();
            if (keptStepSums == nullptr)
                SumBlockLevels(samples, 0, firstStep, count * StepsPerBlock, stepSums.data());
            else // steps past the file's last count 0, as SumBlockLevels gives them
                pieceSums = keptStepSums + firstStep;
            for (std::int64_t block = 0; block < count; ++block) {
                std::int64_t sum = 0;
                for (std::int64_t step = 0; step < StepsPerBlock; ++step) {
                    // The kept array ends at stepCount while the last block may reach beyond it.
                    // In a file of 9 steps the second block takes step 8 and skips 9 to 15.
                    if (keptStepSums == nullptr ||
                        firstStep + block * StepsPerBlock + step < stepCount)
                        sum += pieceSums[static_cast<std::size_t>(block * StepsPerBlock + step)];
                }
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
    // Swapping with an empty temporary gives the memory back; clear() would keep the capacity.
    std::vector<std::uint32_t>().swap(blockSums);
    std::vector<RememberedSum>().swap(remembered);
    sampleBytes = nullptr;
    frameCount = 0;
    loadGeneration = 0;
    built = false;
}

bool LevelSummary::Covers(const SampleView &samples) const
{
    // The sample pointer is compared only when there are frames, so one empty file matches another
    // whatever its pointer is.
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
    // The start is rounded up and the end down, to blocks lying wholly inside. With blocks of 352,
    // frames 100 to 999 give firstWhole 1 and endWhole 2: block 1 comes from the summary, and
    // frames 100 to 351 and 704 to 999 are decoded.
    const std::int64_t firstWhole = (firstFrame + blockFrames - 1) / blockFrames;
    const std::int64_t endWhole = endFrame / blockFrames;
    if (endWhole <= firstWhole)
        return SumFrameLevels(samples, firstFrame, endFrame);
    // The upper half of the mixed value picks the slot. Two ranges may share one, so the slot
    // stores both ends and is used only when both match; otherwise the new range overwrites it.
    const auto hash = (static_cast<std::uint64_t>(firstFrame) * 0x9E3779B97F4A7C15u) ^
                      (static_cast<std::uint64_t>(endFrame) * 0xC2B2AE3D27D4EB4Fu);
    RememberedSum *slot = nullptr;
    try {
        // The table is made at the first sum that needs it. If that fails, slot stays null and the
        // sum is worked out without being stored.
        if (remembered.empty())
            remembered.resize(RememberedSlots);
        slot = &remembered[static_cast<std::size_t>(hash >> 32) % RememberedSlots];
        if (slot->first == firstFrame && slot->end == endFrame)
            return slot->sum;
    } catch (const std::bad_alloc &) { // nothing is remembered
    }
    std::int64_t sum = SumFrameLevels(samples, firstFrame, firstWhole * blockFrames) +
                       SumFrameLevels(samples, endWhole * blockFrames, endFrame);
    for (std::int64_t block = firstWhole; block < endWhole; ++block)
        sum += blockSums[static_cast<std::size_t>(block)];
    if (slot != nullptr)
        *slot = {firstFrame, endFrame, sum};
    return sum;
}
