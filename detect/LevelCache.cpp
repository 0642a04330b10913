#include "detect/LevelCache.h"

#include "wave/WaveFile.h"

#include <algorithm>
#include <new>

bool LevelCache::Allocate(std::size_t entryCount)
{
    narrowSums.reset();
    wideSums.reset();
    entryCapacity = 0;
    // Not value-initialised: every entry is written before it is read.
    if (wide)
        wideSums.reset(new (std::nothrow) std::int64_t[entryCount]);
    else
        narrowSums.reset(new (std::nothrow) std::int32_t[entryCount]);
    if (!narrowSums && !wideSums)
        return false;
    entryCapacity = entryCount;
    return true;
}

bool LevelCache::PlanFor(const WaveFile &file)
{
    layoutValid = false;
    sumsValid = false;
    const SampleView samples = file.Samples();
    blockCount = BlockCountOf(samples);
    wide = DetectionStepFrames(samples.sampleRate) > MaxNarrowStepFrames;
    const std::size_t entryBytes = wide ? sizeof(std::int64_t) : sizeof(std::int32_t);
    const std::size_t sampleByteCount = static_cast<std::size_t>(samples.frameCount) *
                                        static_cast<std::size_t>(samples.BytesPerFrame());
    const std::size_t budgetBytes =
        std::max(std::min(sampleByteCount / 8, wholeLimit), MinBudgetBytes);
    const auto budgetBlocks = static_cast<std::int64_t>(budgetBytes / entryBytes) - 1;

    keepsWhole = blockCount <= budgetBlocks;
    blocksPerRun = keepsWhole ? blockCount : budgetBlocks;
    // One entry more than the blocks of a run, for the next block's sum.
    if (!Allocate(static_cast<std::size_t>(blocksPerRun + 1))) {
        // Not enough memory for the sums of the whole file: work in the smallest pieces.
        keepsWhole = false;
        blocksPerRun = static_cast<std::int64_t>(MinBudgetBytes / entryBytes) - 1;
        if (!Allocate(static_cast<std::size_t>(blocksPerRun + 1)))
            return false;
    }
    cachedFile = &file;
    cachedGeneration = file.loadGeneration;
    layoutValid = true;
    return true;
}

BlockSumRun LevelCache::SumsFrom(const WaveFile &file, std::int32_t gateThreshold,
                                 std::int64_t firstBlock)
{
    if (!layoutValid || cachedFile != &file || cachedGeneration != file.loadGeneration) {
        if (!PlanFor(file)) {
            Invalidate();
            return {};
        }
    }
    if (firstBlock < 0 || firstBlock >= blockCount)
        return {};

    const SampleView samples = file.Samples();
    std::int64_t runFirstBlock = 0;
    std::int64_t runBlockCount = blockCount;
    if (keepsWhole) {
        if (!sumsValid || sumsGate != gateThreshold) {
            if (wide)
                SumBlockLevels(samples, gateThreshold, 0, blockCount + 1, wideSums.get());
            else
                SumBlockLevels(samples, gateThreshold, 0, blockCount + 1, narrowSums.get());
            sumsValid = true;
            sumsGate = gateThreshold;
            ++computeCount;
        }
    } else {
        runFirstBlock = firstBlock;
        runBlockCount = std::min(blocksPerRun, blockCount - firstBlock);
        if (wide)
            SumBlockLevels(samples, gateThreshold, firstBlock, runBlockCount + 1, wideSums.get());
        else
            SumBlockLevels(samples, gateThreshold, firstBlock, runBlockCount + 1, narrowSums.get());
        if (firstBlock == 0)
            ++computeCount;
    }

    // In the whole file's sums, the run from firstBlock on begins that many entries in.
    const std::int64_t skippedEntries = firstBlock - runFirstBlock;
    BlockSumRun run;
    if (wide)
        run.wideSums = wideSums.get() + skippedEntries;
    else
        run.narrowSums = narrowSums.get() + skippedEntries;
    run.firstBlock = firstBlock;
    run.blockCount = runBlockCount - skippedEntries;
    return run;
}

BlockSumRun LevelCache::KeptSums(const WaveFile &file, std::int32_t gateThreshold) const
{
    if (!layoutValid || cachedFile != &file || cachedGeneration != file.loadGeneration ||
        !keepsWhole || !sumsValid || sumsGate != gateThreshold)
        return {};
    BlockSumRun run;
    run.narrowSums = narrowSums.get();
    run.wideSums = wideSums.get();
    run.blockCount = blockCount;
    return run;
}

void LevelCache::Invalidate()
{
    layoutValid = false;
    sumsValid = false;
    cachedFile = nullptr;
    narrowSums.reset();
    wideSums.reset();
    entryCapacity = 0;
}

std::size_t LevelCache::MemoryBytes() const
{
    return entryCapacity * (wide ? sizeof(std::int64_t) : sizeof(std::int32_t));
}
