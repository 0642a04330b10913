#include "detect/LevelCache.h"

#include "detect/Avx2.h"
#include "wave/read/WaveFile.h"

#include <algorithm>
#include <bit>
#include <exception>
#include <new>
#include <span>
#include <thread>

namespace {

// Bytes the bounded form takes for entryCount entries: the sums for the gate, the ungated sums,
// the highest levels and the exact marks, one bit each, in whole bytes.
constexpr std::size_t MarkBytesFor(std::size_t entryCount)
{
    return (entryCount + 7) / 8;
}
constexpr std::size_t BoundedBytesFor(std::size_t entryCount)
{
    return entryCount * (2 * sizeof(std::int32_t) + sizeof(std::uint16_t)) +
           MarkBytesFor(entryCount);
}

// Blocks to decode that lie closer than this to the stretch before are decoded with it, the
// blocks between included: one stretch read straight through costs less than two apart.
constexpr std::int64_t MergeGapBlocks = 4;

// Stretches of blocks to decode gathered before they are decoded.
constexpr std::size_t MaxDoubtfulRanges = 65536;

// Whether a window with sums between low and high (low <= high) may lie on either side of
// threshold: below it or at or above it.
inline bool Straddles(std::int32_t low, std::int32_t high, std::int32_t threshold)
{
    return low < threshold && threshold <= high;
}

// Files with fewer blocks are settled by one thread.
constexpr std::int64_t MinBlocksToShare = std::int64_t{1} << 18;

// The bounded sums of the blocks (see LevelCache) and the window thresholds they must decide.
struct GateBounds
{
    std::int32_t *sums;
    const std::int32_t *ungated;
    const std::uint16_t *peaks;
    std::uint8_t *exact;    // a bit a block, the lowest bit of a byte for the first of its eight
    std::int32_t gate;      // 0..32769
    std::int32_t belowGate; // what a block's frames other than its loudest hold at most
    std::int32_t attack;
    std::int32_t release;

    // Sets block's entry for a new gate: 0 and exact when its highest level is below the gate,
    // else the lower bound, exact when it reaches the ungated sum.
    void Start(std::int64_t block) const
    {
        const std::int32_t peak = peaks[block];
        const std::int32_t high = ungated[block];
        const std::int32_t low = std::max(peak, high - belowGate);
        const bool silent = peak < gate;
        sums[block] = silent ? 0 : low;
        SetExact(block, silent || low >= high);
    }

    bool IsExact(std::int64_t block) const { return (exact[block >> 3] >> (block & 7) & 1) != 0; }

    void SetExact(std::int64_t block, bool isExact) const
    {
        const auto bit = static_cast<std::uint8_t>(1u << (block & 7));
        std::uint8_t &byte = exact[block >> 3];
        byte = static_cast<std::uint8_t>(isExact ? byte | bit : byte & ~bit);
    }
};

#if defined(TONDREL_HAS_AVX2_PATHS)
TONDREL_AVX2 inline __m256i LoadEight(const std::int32_t *values)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(values));
}

// The eight marks of a byte as 32-bit lanes of all ones (exact) or zeros.
TONDREL_AVX2 inline __m256i EightMarks(std::uint8_t marks)
{
    const __m256i bits = _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128);
    return _mm256_cmpeq_epi32(_mm256_and_si256(_mm256_set1_epi32(marks), bits), bits);
}

// Windows below threshold at low and at or above it at high, as all-ones lanes.
TONDREL_AVX2 inline __m256i Straddling(__m256i low, __m256i high, std::int32_t threshold)
{
    const __m256i at = _mm256_set1_epi32(threshold);
    const __m256i belowAtLow = _mm256_cmpgt_epi32(at, low);
    const __m256i reachedAtHigh =
        _mm256_cmpgt_epi32(high, _mm256_sub_epi32(at, _mm256_set1_epi32(1)));
    return _mm256_and_si256(belowAtLow, reachedAtHigh);
}

// The lanes of values moved up by one, the last lane of before in the first.
TONDREL_AVX2 inline __m256i ShiftedIn(__m256i before, __m256i values)
{
    const __m256i laneBefore = _mm256_setr_epi32(7, 0, 1, 2, 3, 4, 5, 6);
    return _mm256_blend_epi32(_mm256_permutevar8x32_epi32(values, laneBefore),
                              _mm256_permutevar8x32_epi32(before, _mm256_set1_epi32(7)), 0x01);
}

// The windows firstWindow .. of SettleSpan eight at a time, as far as whole groups of eight go;
// returns the first window left. firstWindow + 1 must be a multiple of 8, so that the blocks
// after each group's windows have one byte of marks. Calls mark(window) for each window in
// doubt, in order.
template<class Mark>
TONDREL_AVX2 std::int64_t SettleEightsAvx2(const GateBounds &bounds, std::int64_t firstWindow,
                                           std::int64_t endWindow, bool startsGate, Mark &mark)
{
    std::int32_t *sums = bounds.sums;
    const std::int32_t *ungated = bounds.ungated;
    std::uint8_t *exact = bounds.exact;
    const __m256i gate = _mm256_set1_epi32(bounds.gate);
    const __m256i belowGate = _mm256_set1_epi32(bounds.belowGate);
    const __m256i ones = _mm256_set1_epi32(1);
    // The first blocks' bounds of each group of windows are the last ones of the group before,
    // kept in registers: read back from memory just after a store, they would wait for it.
    __m256i lowBefore = _mm256_set1_epi32(sums[firstWindow]);
    __m256i highBefore =
        _mm256_set1_epi32(bounds.IsExact(firstWindow) ? sums[firstWindow] : ungated[firstWindow]);
    std::int64_t window = firstWindow;
    for (; window + 8 <= endWindow; window += 8) {
        // The bounds of the blocks window + 1 .. window + 8.
        const std::int64_t first = window + 1;
        __m256i lowNext;
        __m256i highNext;
        if (startsGate) { // GateBounds::Start
            const __m256i peaks = _mm256_cvtepu16_epi32(
                _mm_loadu_si128(reinterpret_cast<const __m128i *>(bounds.peaks + first)));
            const __m256i ungatedNext = LoadEight(ungated + first);
            const __m256i low = _mm256_max_epi32(peaks, _mm256_sub_epi32(ungatedNext, belowGate));
            const __m256i silent = _mm256_cmpgt_epi32(gate, peaks);
            const __m256i known = _mm256_or_si256(
                silent, _mm256_cmpgt_epi32(low, _mm256_sub_epi32(ungatedNext, ones)));
            lowNext = _mm256_andnot_si256(silent, low);
            highNext = _mm256_blendv_epi8(ungatedNext, lowNext, known);
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(sums + first), lowNext);
            exact[first >> 3] =
                static_cast<std::uint8_t>(_mm256_movemask_ps(_mm256_castsi256_ps(known)));
        } else {
            lowNext = LoadEight(sums + first);
            highNext = _mm256_blendv_epi8(LoadEight(ungated + first), lowNext,
                                          EightMarks(exact[first >> 3]));
        }
        const __m256i low = _mm256_add_epi32(ShiftedIn(lowBefore, lowNext), lowNext);
        const __m256i high = _mm256_add_epi32(ShiftedIn(highBefore, highNext), highNext);
        const __m256i doubtful = _mm256_andnot_si256(
            _mm256_cmpeq_epi32(low, high), _mm256_or_si256(Straddling(low, high, bounds.attack),
                                                           Straddling(low, high, bounds.release)));
        auto bits = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(doubtful)));
        // A batch of marks decoded here leaves the bounds kept in registers valid, only wider
        // than they might be.
        while (bits != 0) {
            mark(window + std::countr_zero(bits));
            bits &= bits - 1;
        }
        lowBefore = lowNext;
        highBefore = highNext;
    }
    return window;
}
#endif

// Settles the windows firstWindow .. endWindow - 1 (window w sums blocks w and w + 1): every
// window whose bounds straddle the attack or the release threshold has its blocks decoded for
// the gate, so that afterwards each compares with both as the exact sums do. With startsGate,
// first sets the entries of the blocks firstWindow .. endWindow for a new gate. ranges is
// scratch. Returns the blocks decoded.
std::uint64_t SettleSpan(const SampleView &samples, const GateBounds &bounds,
                         std::int64_t firstWindow, std::int64_t endWindow, bool startsGate,
                         std::vector<BlockRange> &ranges, bool mayShare)
{
    std::int32_t *sums = bounds.sums;
    const std::int32_t *ungated = bounds.ungated;
    std::uint64_t decoded = 0;
    ranges.clear();
    // Decodes the blocks marked so far. Later windows read their exact sums, which can only
    // narrow their bounds; a window that read a bound before stays rightly judged.
    const auto decodeMarked = [&] {
        SumBlockRanges(samples, bounds.gate, ranges, sums, mayShare);
        for (const BlockRange &range : ranges) {
            for (std::int64_t block = range.firstBlock; block < range.firstBlock + range.blockCount;
                 ++block)
                bounds.SetExact(block, true);
            decoded += static_cast<std::uint64_t>(range.blockCount);
        }
        ranges.clear();
    };
    const auto markDoubtful = [&](std::int64_t block) {
        if (bounds.IsExact(block))
            return;
        if (!ranges.empty()) {
            BlockRange &last = ranges.back();
            if (last.firstBlock + last.blockCount > block)
                return; // already marked by the window before
            if (block - (last.firstBlock + last.blockCount) < MergeGapBlocks) {
                last.blockCount = block + 1 - last.firstBlock;
                return;
            }
        }
        // Marks go out in batches, so that their memory stays small (1 MiB) while a batch is
        // long enough to be shared out among two threads.
        if (ranges.size() == MaxDoubtfulRanges)
            decodeMarked();
        try {
            ranges.push_back(BlockRange{block, 1});
        } catch (const std::bad_alloc &) {
            // No memory for more marks: decode those held, and this block on its own.
            decodeMarked();
            const BlockRange alone{block, 1};
            SumBlockRanges(samples, bounds.gate, std::span(&alone, 1), sums, false);
            bounds.SetExact(block, true);
            ++decoded;
        }
    };
    const auto markWindow = [&](std::int64_t window) {
        markDoubtful(window);
        markDoubtful(window + 1);
    };
    if (firstWindow >= endWindow)
        return 0;
    if (startsGate)
        bounds.Start(firstWindow);
    std::int64_t window = firstWindow;
    const auto settleOneByOne = [&](std::int64_t endAt) {
        std::int32_t lowBefore = sums[window];
        std::int32_t highBefore = bounds.IsExact(window) ? lowBefore : ungated[window];
        for (; window < endAt; ++window) {
            if (startsGate)
                bounds.Start(window + 1);
            const std::int32_t lowNext = sums[window + 1];
            const std::int32_t highNext =
                bounds.IsExact(window + 1) ? lowNext : ungated[window + 1];
            const std::int32_t low = lowBefore + lowNext;
            const std::int32_t high = highBefore + highNext;
            if (low != high &&
                (Straddles(low, high, bounds.attack) || Straddles(low, high, bounds.release)))
                markWindow(window);
            lowBefore = lowNext;
            highBefore = highNext;
        }
    };
#if defined(TONDREL_HAS_AVX2_PATHS)
    if (ProcessorHasAvx2()) {
        // One by one up to the window after which a byte of marks begins.
        settleOneByOne(std::min(endWindow, (firstWindow + 8) / 8 * 8 - 1));
        window = SettleEightsAvx2(bounds, window, endWindow, startsGate, markWindow);
    }
#endif
    settleOneByOne(endWindow);
    if (!ranges.empty())
        decodeMarked();
    return decoded;
}

} // namespace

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

bool LevelCache::AllocateBounds(std::size_t entryCount)
{
    ungatedSums.reset(new (std::nothrow) std::int32_t[entryCount]);
    peakLevels.reset(new (std::nothrow) std::uint16_t[entryCount]);
    exactMarks.reset(new (std::nothrow) std::uint8_t[MarkBytesFor(entryCount)]);
    if (ungatedSums && peakLevels && exactMarks)
        return true;
    ungatedSums.reset();
    peakLevels.reset();
    exactMarks.reset();
    return false;
}

bool LevelCache::PlanFor(const WaveFile &file)
{
    layoutValid = false;
    sumsValid = false;
    boundsValid = false;
    boundsGates = false;
    ungatedSums.reset();
    peakLevels.reset();
    exactMarks.reset();
    const SampleView samples = file.Samples();
    blockCount = BlockCountOf(samples);
    stepFrames = DetectionStepFrames(samples.sampleRate);
    wide = stepFrames > MaxNarrowStepFrames;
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
    const auto entryCount = static_cast<std::size_t>(blockCount + 1);
    // Without the memory for the bounds, every gate change decodes the whole file, as it may.
    if (keepsWhole && !wide && BoundedBytesFor(entryCount) <= budgetBytes)
        boundsGates = AllocateBounds(entryCount);
    cachedFile = &file;
    cachedGeneration = file.LoadGeneration();
    layoutValid = true;
    return true;
}

void LevelCache::SettleWindows(const SampleView &samples, const DetectionParams &params,
                               bool startsGate)
{
    // Levels lie in 0..32768: a gate at or below 0 lets all of them count, one above 32768 none.
    const std::int32_t gate = std::clamp(sumsGate, 0, 32769);
    const GateBounds bounds{
        narrowSums.get(), ungatedSums.get(), peakLevels.get(), exactMarks.get(), gate,
        // At most 32766 * 32768 for the 32-bit form's step: fits 32 bits.
        (stepFrames - 1) * std::max(gate - 1, 0), params.attackThreshold, params.releaseThreshold};
    // The windows are shared out among two threads: the first takes the blocks below the middle,
    // the second those from it on, and the window across the middle is settled after both.
    std::thread helper;
    std::uint64_t helperBlocks = 0;
    std::int64_t middle = blockCount;
    if (blockCount >= MinBlocksToShare && std::thread::hardware_concurrency() > 1) {
        // On a byte of marks' first block, so that no byte has blocks of both threads.
        middle = blockCount / 2 / 8 * 8;
        try {
            helper = std::thread([&] {
                helperBlocks = SettleSpan(samples, bounds, middle, blockCount, startsGate,
                                          doubtfulRanges[1], false);
            });
        } catch (const std::exception &) {
            middle = blockCount;
        }
    }
    const bool shared = helper.joinable();
    std::uint64_t decoded = SettleSpan(samples, bounds, 0, shared ? middle - 1 : blockCount,
                                       startsGate, doubtfulRanges[0], !shared);
    if (shared) {
        helper.join();
        decoded += helperBlocks;
        decoded += SettleSpan(samples, bounds, middle - 1, middle, false, doubtfulRanges[0], false);
    }
    gatedBlockCount += decoded;
}

BlockSumRun LevelCache::SumsFrom(const WaveFile &file, const DetectionParams &params,
                                 std::int64_t firstBlock)
{
    if (!layoutValid || cachedFile != &file || cachedGeneration != file.LoadGeneration()) {
        if (!PlanFor(file)) {
            Invalidate();
            return {};
        }
    }
    if (firstBlock < 0 || firstBlock >= blockCount)
        return {};

    const std::int32_t gateThreshold = params.gateThreshold;
    const SampleView samples = file.Samples();
    std::int64_t runFirstBlock = 0;
    std::int64_t runBlockCount = blockCount;
    if (keepsWhole && boundsGates) {
        // Bytes the file lost or that were rewritten under the mapping read differently now
        // (lost ones as zeros): the sums and levels are read again once the change shows.
        const bool changed = file.ChangedOnDisk();
        if (!boundsValid || changed != boundsSawChange) {
            boundsSawChange = changed;
            SumBlockLevelsAndPeaks(samples, 0, blockCount + 1, ungatedSums.get(), peakLevels.get());
            boundsValid = true;
            sumsValid = false;
            ++computeCount;
        }
        const bool startsGate = !sumsValid || sumsGate != gateThreshold;
        // A pass that changes neither the gate nor a threshold (the release speed) finds every
        // window settled already.
        if (startsGate || params.attackThreshold != settledAttack ||
            params.releaseThreshold != settledRelease) {
            sumsValid = true;
            sumsGate = gateThreshold;
            SettleWindows(samples, params, startsGate);
            settledAttack = params.attackThreshold;
            settledRelease = params.releaseThreshold;
        }
    } else if (keepsWhole) {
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

BlockSumRun LevelCache::KeptUngatedSums(const WaveFile &file) const
{
    if (!layoutValid || cachedFile != &file || cachedGeneration != file.LoadGeneration() ||
        !keepsWhole)
        return {};
    BlockSumRun run;
    if (boundsGates && boundsValid)
        run.narrowSums = ungatedSums.get();
    else if (sumsValid && sumsGate <= 1 && !wide) // a gate of 1 drops only levels of 0
        run.narrowSums = narrowSums.get();
    else
        return {};
    run.blockCount = blockCount;
    return run;
}

void LevelCache::Invalidate()
{
    layoutValid = false;
    sumsValid = false;
    boundsValid = false;
    boundsGates = false;
    cachedFile = nullptr;
    narrowSums.reset();
    wideSums.reset();
    ungatedSums.reset();
    peakLevels.reset();
    exactMarks.reset();
    doubtfulRanges = {};
    entryCapacity = 0;
    bandValid = false;
    bandFile = nullptr;
    bandSums.reset();
    bandEntryCount = 0;
}

std::span<const std::int64_t> LevelCache::BandSums(const WaveFile &file, std::int32_t gateThreshold,
                                                   LevelBand band)
{
    if (bandValid && bandFile == &file && bandGeneration == file.LoadGeneration() &&
        bandGate == gateThreshold && bandOfSums == band)
        return {bandSums.get(), bandEntryCount};
    // The sums of before go first, so that the two are never held at once. The new ones are
    // not set to 0 first: every entry is written once, by the threads that compute it.
    bandSums.reset();
    bandEntryCount = 0;
    bandValid = false;
    const auto entryCount = static_cast<std::size_t>(BlockCountOf(file) + 1);
    bandSums.reset(new (std::nothrow) std::int64_t[entryCount]);
    if (!bandSums)
        return {};
    bandEntryCount = entryCount;
    WriteBandBlockLevelSums(file, gateThreshold, band, bandSums.get());
    bandValid = true;
    bandFile = &file;
    bandGeneration = file.LoadGeneration();
    bandGate = gateThreshold;
    bandOfSums = band;
    ++bandComputeCount;
    return {bandSums.get(), bandEntryCount};
}

std::size_t LevelCache::MemoryBytes() const
{
    std::size_t bytes = entryCapacity * (wide ? sizeof(std::int64_t) : sizeof(std::int32_t));
    if (ungatedSums)
        bytes += BoundedBytesFor(entryCapacity) - entryCapacity * sizeof(std::int32_t);
    for (const std::vector<BlockRange> &ranges : doubtfulRanges)
        bytes += ranges.capacity() * sizeof(BlockRange);
    bytes += bandEntryCount * sizeof(std::int64_t);
    return bytes;
}
