#pragma once

#include "detect/BlockLevelSums.h"

#include <cstddef>
#include <cstdint>
#include <memory>

class WaveFile;

// A stretch of consecutive block sums: entry i is the gated level sum of block firstBlock + i,
// for i in 0..blockCount, the entry at blockCount being the next block's sum (0 past the last
// block), so that the window at every block of the stretch is entry i + entry i + 1.
// Exactly one of the two pointers is set: the 32-bit one while the step is at most
// MaxNarrowStepFrames frames. blockCount 0 means no sums could be had.
struct BlockSumRun
{
    const std::int32_t *narrowSums = nullptr;
    const std::int64_t *wideSums = nullptr;
    std::int64_t firstBlock = 0;
    std::int64_t blockCount = 0;
};

// The gated level sums of a file's step blocks (see SumBlockLevels), kept for one (file, gate)
// pair so that a change of the attack or release threshold or of the release speed rescans them
// without decoding a sample. They are computed again when the file was loaded anew
// (WaveFile::loadGeneration), when another WaveFile object is passed, or when the gate differs
// from the one they were made with.
//
// Memory: the sums are kept whole while they take at most one eighth of the sample bytes (or
// MinBudgetBytes, for small files) and at most the limit given at construction. Otherwise, as
// for long low-rate files, a buffer of that size is filled piece by piece on every pass instead,
// and every pass decodes the samples again.
class LevelCache
{
public:
    // Memory the cache may always take, whatever the file's size.
    static constexpr std::size_t MinBudgetBytes = std::size_t{256} << 10;

    // The limit for a caller that runs one pass over a file (the command line's detect and
    // split): the pass decodes every sample once either way, so a five-hour recording's sums
    // (72 MB at 48 kHz) are not held, but each piece is long enough (a million steps) that the
    // cores that sum it seldom wait for each other or for the scan between pieces.
    static constexpr std::size_t OnePassBytes = std::size_t{4} << 20;

    // wholeLimitBytes caps the memory of sums kept whole.
    explicit LevelCache(std::size_t wholeLimitBytes = SIZE_MAX)
        : wholeLimit(wholeLimitBytes)
    {}

    // Returns the sums from firstBlock (0 <= firstBlock < BlockCountOf(file)) on: to the file's
    // end when they are kept whole, else the next piece. The pointers stay valid until the next
    // call or Invalidate. blockCount is 0 when firstBlock is past the last block or when no
    // memory for the sums could be had.
    BlockSumRun SumsFrom(const WaveFile &file, std::int32_t gateThreshold, std::int64_t firstBlock);

    // The sums of the whole file for gateThreshold when the cache keeps them already for this
    // load of file, without computing anything; blockCount 0 otherwise. Valid until the next
    // SumsFrom or Invalidate.
    BlockSumRun KeptSums(const WaveFile &file, std::int32_t gateThreshold) const;

    // Forgets the sums and releases their memory; the next call computes them again.
    void Invalidate();

    // How many times the sums of a whole file were computed (a pass over a file decoded piece
    // by piece counts once); lets callers and tests see a cache hit.
    std::uint64_t ComputeCount() const { return computeCount; }

    // Bytes the cache holds.
    std::size_t MemoryBytes() const;

    // Whether the sums of the current file are kept whole between passes.
    bool KeepsWhole() const { return layoutValid && keepsWhole; }

private:
    bool PlanFor(const WaveFile &file);
    bool Allocate(std::size_t entryCount);

    std::size_t wholeLimit;

    // What the layout was made for.
    const WaveFile *cachedFile = nullptr;
    std::uint64_t cachedGeneration = 0;
    bool layoutValid = false;

    // The layout: the file's block count, the sum width, and the blocks one buffer holds.
    std::int64_t blockCount = 0;
    bool wide = false;
    bool keepsWhole = false;
    std::int64_t blocksPerRun = 0;
    std::unique_ptr<std::int32_t[]> narrowSums;
    std::unique_ptr<std::int64_t[]> wideSums;
    std::size_t entryCapacity = 0;

    // Whether the buffer holds the whole file's sums for sumsGate.
    bool sumsValid = false;
    std::int32_t sumsGate = 0;
    std::uint64_t computeCount = 0;
};
