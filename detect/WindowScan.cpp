#include "detect/WindowScan.h"

#include <algorithm>
#include <bit>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

#if defined(__SSE2__)
inline __m128i LoadFour(const std::int32_t *sums)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(sums));
}

// One bit per window of the eight at sums[0..7] (each the sum of two neighbouring blocks) for
// which matches(windowSums) holds, the lowest bit for the first window.
template<class Matches> inline unsigned EightWindowMask(const std::int32_t *sums, Matches matches)
{
    const __m128i lowWindows = _mm_add_epi32(LoadFour(sums), LoadFour(sums + 1));
    const __m128i highWindows = _mm_add_epi32(LoadFour(sums + 4), LoadFour(sums + 5));
    const auto lowMask =
        static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(matches(lowWindows))));
    const auto highMask =
        static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(matches(highWindows))));
    return lowMask | highMask << 4;
}
#endif

// The first window i in [fromBlock, toBlock) whose sum sums[i] + sums[i + 1] is at least
// threshold; toBlock if there is none. sums[toBlock] must be readable.
template<class Sum>
std::int64_t FindWindowAtLeast(const Sum *sums, std::int64_t fromBlock, std::int64_t toBlock,
                               std::int64_t threshold)
{
    if (threshold <= 0) // window sums are never negative
        return fromBlock;
    std::int64_t block = fromBlock;
#if defined(__SSE2__)
    if constexpr (std::is_same_v<Sum, std::int32_t>) {
        // 32-bit window sums and a positive 32-bit threshold: sum >= threshold is
        // sum > threshold - 1, which the signed compare gives.
        const __m128i belowThreshold = _mm_set1_epi32(static_cast<std::int32_t>(threshold - 1));
        const auto atLeast = [&](__m128i windowSums) {
            return _mm_cmpgt_epi32(windowSums, belowThreshold);
        };
        for (; block + 8 <= toBlock; block += 8) {
            if (const unsigned mask = EightWindowMask(sums + block, atLeast))
                return block + std::countr_zero(mask);
        }
    }
#endif
    for (; block < toBlock; ++block) {
        if (static_cast<std::int64_t>(sums[block]) + sums[block + 1] >= threshold)
            return block;
    }
    return toBlock;
}

// The first window i in [fromBlock, toBlock) whose sum is below threshold; toBlock if none.
template<class Sum>
std::int64_t FindWindowBelow(const Sum *sums, std::int64_t fromBlock, std::int64_t toBlock,
                             std::int64_t threshold)
{
    if (threshold <= 0)
        return toBlock;
    std::int64_t block = fromBlock;
#if defined(__SSE2__)
    if constexpr (std::is_same_v<Sum, std::int32_t>) {
        const __m128i thresholds = _mm_set1_epi32(static_cast<std::int32_t>(threshold));
        const auto below = [&](__m128i windowSums) {
            return _mm_cmpgt_epi32(thresholds, windowSums);
        };
        for (; block + 8 <= toBlock; block += 8) {
            if (const unsigned mask = EightWindowMask(sums + block, below))
                return block + std::countr_zero(mask);
        }
    }
#endif
    for (; block < toBlock; ++block) {
        if (static_cast<std::int64_t>(sums[block]) + sums[block + 1] < threshold)
            return block;
    }
    return toBlock;
}

} // namespace

WindowScan::WindowScan(const DetectionParams &params, std::int64_t passStepFrames,
                       SegmentTable &outputTable, bool openingLoadsHold)
    : attackThreshold(params.attackThreshold)
    , releaseThreshold(params.releaseThreshold)
    , releaseSpeed(params.releaseSpeed)
    , stepFrames(passStepFrames)
    , loadsHoldOnOpening(openingLoadsHold)
    , table(outputTable)
{}

void WindowScan::OpenAt(std::int64_t block)
{
    if (loadsHoldOnOpening)
        holdCounter = releaseSpeed;
    table.segments[static_cast<std::size_t>(segmentIndex)].start = block * stepFrames;
    inSegment = true;
}

bool WindowScan::CloseAt(std::int64_t block)
{
    table.segments[static_cast<std::size_t>(segmentIndex)].end = block * stepFrames;
    inSegment = false;
    tableFull = ++segmentIndex >= MaxSegments;
    return !tableFull;
}

void WindowScan::CloseOpenSegmentAt(std::int64_t frameCount)
{
    // A pass stops at a full table only right after a closing, so an open segment always has
    // an entry of its own.
    if (!inSegment || segmentIndex >= MaxSegments)
        return;
    table.segments[static_cast<std::size_t>(segmentIndex)].end = frameCount;
    inSegment = false;
    ++segmentIndex;
}

bool WindowScan::Scan(const std::int32_t *sums, std::int64_t firstBlock, std::int64_t blockCount)
{
    return ScanRun(sums, firstBlock, blockCount);
}

bool WindowScan::Scan(const std::int64_t *sums, std::int64_t firstBlock, std::int64_t blockCount)
{
    return ScanRun(sums, firstBlock, blockCount);
}

template<class Sum>
bool WindowScan::ScanRun(const Sum *sums, std::int64_t firstBlock, std::int64_t blockCount)
{
    // Indices below are relative to the run; firstBlock + index is the window's block.
    std::int64_t next = 0;
    if (tableFull) {
        // Only whether anything would open another segment is still of interest.
        if (FindWindowAtLeast(sums, 0, blockCount, attackThreshold) < blockCount) {
            soundAfterFullTable = true;
            return false;
        }
        return true;
    }
    while (next < blockCount) {
        if (!inSegment) {
            const std::int64_t opening = FindWindowAtLeast(sums, next, blockCount, attackThreshold);
            if (opening == blockCount)
                return true;
            // The opening window does nothing more: no release test, the counter as it was.
            OpenAt(firstBlock + opening);
            next = opening + 1;
            continue;
        }

        // Every loud window reloads the counter, so only the last loud one before the next
        // quiet window matters.
        const std::int64_t quiet = FindWindowBelow(sums, next, blockCount, releaseThreshold);
        if (quiet > next)
            holdCounter = releaseSpeed;
        if (quiet == blockCount)
            return true;
        --holdCounter;
        std::int64_t closing = quiet;
        if (holdCounter > 0) {
            // The counter runs out at window quiet + holdCounter if that one and all the windows
            // before it are quiet; a loud window among them reloads it.
            const std::int64_t runOut = quiet + holdCounter;
            const std::int64_t searchEnd = std::min(runOut + 1, blockCount);
            const std::int64_t loud =
                FindWindowAtLeast(sums, quiet + 1, searchEnd, releaseThreshold);
            if (loud < searchEnd) {
                holdCounter = releaseSpeed;
                next = loud + 1;
                continue;
            }
            if (runOut >= blockCount) {
                // All the windows left in this run are quiet; the next run goes on counting.
                holdCounter -= blockCount - 1 - quiet;
                return true;
            }
            holdCounter = 0;
            closing = runOut;
        }
        // The closing window is not tested against the attack threshold.
        next = closing + 1;
        if (!CloseAt(firstBlock + closing)) {
            // Windows after the last entry's end that would open a segment have no entry left:
            // the pass has not seen the whole file.
            if (FindWindowAtLeast(sums, next, blockCount, attackThreshold) < blockCount) {
                soundAfterFullTable = true;
                return false;
            }
            return true;
        }
    }
    return true;
}
