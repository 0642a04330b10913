#pragma once

#include "detect/BandLevelSums.h"
#include "detect/BlockLevelSums.h"
#include "detect/SegmentTable.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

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

// The gated level sums of a file's step blocks (see SumBlockLevels), kept for one file so that a
// change of the attack or release threshold or of the release speed rescans them without
// decoding a sample. They are computed again when the file was loaded anew
// (WaveFile::loadGeneration) or when another WaveFile object is passed.
//
// A gate change mostly decodes nothing either. Beside the sums for the gate, the cache keeps each
// block's ungated sum and its highest level, read once per file. From those two alone a block's
// gated sum is known to be 0 (its highest level is below the gate) or to lie between a lower
// bound (its highest level, and its ungated sum less what the frames below the gate can hold)
// and its ungated sum. A window (two blocks) whose bounds put it on one side of the attack and
// of the release threshold compares the same whatever its exact sum, so only the blocks of the
// windows that straddle a threshold are decoded for the gate; the others keep their lower
// bound. The sums given out therefore compare with both thresholds window by window exactly as
// the true gated sums do, and equal them wherever the pass depends on their value; a threshold
// change decodes the blocks its new thresholds leave in doubt.
//
// Memory: the sums are kept whole while they take at most one eighth of the sample bytes (or
// MinBudgetBytes, for small files) and at most the limit given at construction. The ungated
// sums, levels and exact marks are kept beside them when all of it fits the same budget
// (10.125 bytes a block: a seventeenth of a 16-bit stereo file, within an eighth of 16-bit mono
// at 44.1 kHz); otherwise the sums for one gate are kept alone and every gate change decodes
// the file whole. Where even those do not fit, as for long low-rate files, a buffer of that
// size is filled piece by piece on every pass instead, and every pass decodes the samples again.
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

    // Returns the sums for params (its gate, attack and release thresholds) from firstBlock
    // (0 <= firstBlock < BlockCountOf(file)) on: to the file's end when they are kept whole,
    // else the next piece. The pointers stay valid until the next call or Invalidate.
    // blockCount is 0 when firstBlock is past the last block or when no memory for the sums
    // could be had.
    BlockSumRun SumsFrom(const WaveFile &file, const DetectionParams &params,
                         std::int64_t firstBlock);

    // The ungated sums (gate 0) of the whole file when the cache keeps them already for this
    // load of file, without computing anything; blockCount 0 otherwise. Valid until the next
    // SumsFrom or Invalidate.
    BlockSumRun KeptUngatedSums(const WaveFile &file) const;

    // The sums of every block of file in band for gateThreshold, as BandBlockLevelSums gives
    // them, for the passes with rules (the automatic mode's speech band): computed by the first
    // call for a load of file and kept, so that a pass after a change of settings, hold or cut
    // options reads no sample. Another file, load, band or gate computes them anew in their
    // place. Valid until the next BandSums or Invalidate. Takes 8 bytes a block.
    std::span<const std::int64_t> BandSums(const WaveFile &file, std::int32_t gateThreshold,
                                           LevelBand band);

    // How many times BandSums computed the sums of a file.
    std::uint64_t BandComputeCount() const { return bandComputeCount; }

    // Forgets the sums and releases their memory; the next call computes them again.
    void Invalidate();

    // How many times the sums of a whole file were computed (a pass over a file decoded piece
    // by piece counts once); lets callers and tests see a cache hit.
    std::uint64_t ComputeCount() const { return computeCount; }

    // Blocks decoded for a gate from the ungated sums and levels kept (see above); lets tests
    // and benchmarks see how little a gate change reads.
    std::uint64_t GatedBlockCount() const { return gatedBlockCount; }

    // Whether a gate change decodes only the blocks left in doubt (see above).
    bool BoundsGates() const { return layoutValid && keepsWhole && boundsGates; }

    // Bytes the cache holds.
    std::size_t MemoryBytes() const;

    // Whether the sums of the current file are kept whole between passes.
    bool KeepsWhole() const { return layoutValid && keepsWhole; }

private:
    bool PlanFor(const WaveFile &file);
    bool Allocate(std::size_t entryCount);
    bool AllocateBounds(std::size_t entryCount);
    // For the bounded sums: with startsGate, the entries for sumsGate from the ungated sums and
    // levels; then the blocks of every window in doubt decoded for params' thresholds.
    void SettleWindows(const SampleView &samples, const DetectionParams &params, bool startsGate);

    std::size_t wholeLimit;

    // What the layout was made for.
    const WaveFile *cachedFile = nullptr;
    std::uint64_t cachedGeneration = 0;
    bool layoutValid = false;

    // The layout: the file's block count, the sum width, and the blocks one buffer holds.
    std::int64_t blockCount = 0;
    std::int32_t stepFrames = 1;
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

    // The bounded form: per block its ungated sum, its highest level, and a bit that says
    // whether its entry in narrowSums is exact for sumsGate (1) or a lower bound (0); the entry
    // at blockCount is 0.
    bool boundsGates = false;
    bool boundsValid = false;
    bool boundsSawChange = false; // the file's ChangedOnDisk() when they were read
    // The thresholds that every window of the sums was last settled for.
    std::int32_t settledAttack = 0;
    std::int32_t settledRelease = 0;
    std::unique_ptr<std::int32_t[]> ungatedSums;
    std::unique_ptr<std::uint16_t[]> peakLevels;
    std::unique_ptr<std::uint8_t[]> exactMarks;
    std::array<std::vector<BlockRange>, 2> doubtfulRanges; // scratch of the two threads
    std::uint64_t gatedBlockCount = 0;

    // BandSums and what they were computed for.
    std::unique_ptr<std::int64_t[]> bandSums;
    std::size_t bandEntryCount = 0;
    bool bandValid = false;
    const WaveFile *bandFile = nullptr;
    std::uint64_t bandGeneration = 0;
    std::int32_t bandGate = 0;
    LevelBand bandOfSums = LevelBand::Full;
    std::uint64_t bandComputeCount = 0;
};
