#include "detect/BlockLevelSums.h"

#include "wave/SampleDecoders.h"
#include "wave/WaveFile.h"

#include <algorithm>
#include <type_traits>

std::int32_t DetectionStepFrames(std::int32_t sampleRate)
{
    return std::max<std::int32_t>(1, sampleRate / 1000);
}

std::int64_t BlockCountOf(const SampleView &samples)
{
    const std::int64_t frameCount = samples.frameCount;
    const std::int64_t stepFrames = DetectionStepFrames(samples.sampleRate);
    return frameCount < 1 ? 0 : (frameCount + stepFrames - 1) / stepFrames;
}

std::int64_t BlockCountOf(const WaveFile &file)
{
    return BlockCountOf(file.Samples());
}

namespace {

using namespace sampledecode;

#if defined(__SSE2__)
// The decoding spends a dozen instructions on every 16 bytes, so the processor's own look-ahead
// keeps too few memory reads in flight to stream the file at full speed; asking for the bytes
// this far ahead doubles the rate.
constexpr std::int64_t PrefetchBytes = 2048;

// Asks for the cache lines PrefetchBytes beyond the byteCount bytes at byteOffset of bytes, as
// far as they lie within the presentBytes bytes held.
inline void PrefetchAhead(const std::uint8_t *bytes, std::int64_t presentBytes,
                          std::int64_t byteOffset, std::int64_t byteCount)
{
    const std::int64_t endOffset = std::min(byteOffset + byteCount + PrefetchBytes, presentBytes);
    for (std::int64_t lineOffset = byteOffset + PrefetchBytes; lineOffset < endOffset;
         lineOffset += 64)
        _mm_prefetch(reinterpret_cast<const char *>(bytes + lineOffset), _MM_HINT_T0);
}
#endif

// Sums the gated levels of blockCount blocks of stepFrames frames, the first block's first frame
// at frameBytes, with presentFrames (>= 1) frames left from there to the end of the file.
template<class Sum, class Format>
void SumBlocks(const Format &format, const std::uint8_t *frameBytes, std::int64_t presentFrames,
               std::int64_t stepFrames, std::int32_t gateThreshold, std::int64_t blockCount,
               Sum *sums)
{
    // Levels lie in 0..32768: a gate at or below 0 lets all of them count, one above 32768 none.
    const std::int32_t gate = std::clamp(gateThreshold, 0, 32769);
    const std::int64_t bytesPerFrame = format.bytesPerFrame;
    const std::int64_t presentBlocks =
        std::min(blockCount, (presentFrames + stepFrames - 1) / stepFrames);
    for (std::int64_t block = 0; block < presentBlocks; ++block) {
        const std::int64_t blockFrames = std::min(presentFrames - block * stepFrames, stepFrames);
        const std::int64_t blockOffset = block * stepFrames * bytesPerFrame;
        const std::uint8_t *blockBytes = frameBytes + blockOffset;
        std::int64_t frame = 0;
        Sum blockSum = 0;
#if defined(__SSE2__)
        PrefetchAhead(frameBytes, presentFrames * bytesPerFrame, blockOffset,
                      blockFrames * bytesPerFrame);
        if constexpr (std::is_same_v<Sum, std::int32_t> &&
                      requires { format.FourLevels(blockBytes); }) {
            // Four frames at a time. A lane adds at most stepFrames / 4 levels of at most 32768,
            // so the 32-bit lanes cannot overflow for a step of the 32-bit form.
            const __m128i belowGate = _mm_set1_epi32(gate - 1);
            __m128i laneSums = _mm_setzero_si128();
            for (; frame + 4 <= blockFrames; frame += 4) {
                const __m128i levels = format.FourLevels(blockBytes + frame * bytesPerFrame);
                const __m128i counted = _mm_cmpgt_epi32(levels, belowGate);
                laneSums = _mm_add_epi32(laneSums, _mm_and_si128(levels, counted));
            }
            blockSum = HorizontalSum(laneSums);
        }
#endif
        for (; frame < blockFrames; ++frame) {
            const std::int32_t level = format.Level(blockBytes + frame * bytesPerFrame);
            blockSum += level >= gate ? level : 0;
        }
        sums[block] = blockSum;
    }
    std::fill(sums + presentBlocks, sums + blockCount, Sum{0});
}

template<class Sum>
void SumBlocksOfView(const SampleView &samples, std::int32_t gateThreshold,
                     std::int64_t firstBlock, std::int64_t blockCount, Sum *sums)
{
    const std::int64_t stepFrames = DetectionStepFrames(samples.sampleRate);
    const std::int64_t firstFrame = firstBlock * stepFrames;
    const std::int64_t presentFrames =
        samples.Empty() ? 0 : std::max<std::int64_t>(0, samples.frameCount - firstFrame);
    if (blockCount <= 0)
        return;
    if (presentFrames == 0) {
        std::fill(sums, sums + blockCount, Sum{0});
        return;
    }
    const std::uint8_t *frameBytes = samples.sampleBytes + firstFrame * samples.BytesPerFrame();
    const bool decoded = VisitDecoder(samples, [&](const auto &format) {
        SumBlocks(format, frameBytes, presentFrames, stepFrames, gateThreshold, blockCount, sums);
    });
    if (!decoded)
        std::fill(sums, sums + blockCount, Sum{0});
}

} // namespace

void SumBlockLevels(const SampleView &samples, std::int32_t gateThreshold,
                    std::int64_t firstBlock, std::int64_t blockCount, std::int32_t *sums)
{
    SumBlocksOfView(samples, gateThreshold, firstBlock, blockCount, sums);
}

void SumBlockLevels(const SampleView &samples, std::int32_t gateThreshold,
                    std::int64_t firstBlock, std::int64_t blockCount, std::int64_t *sums)
{
    SumBlocksOfView(samples, gateThreshold, firstBlock, blockCount, sums);
}

void SumBlockLevels(const WaveFile &file, std::int32_t gateThreshold, std::int64_t firstBlock,
                    std::int64_t blockCount, std::int32_t *sums)
{
    SumBlocksOfView(file.Samples(), gateThreshold, firstBlock, blockCount, sums);
}

void SumBlockLevels(const WaveFile &file, std::int32_t gateThreshold, std::int64_t firstBlock,
                    std::int64_t blockCount, std::int64_t *sums)
{
    SumBlocksOfView(file.Samples(), gateThreshold, firstBlock, blockCount, sums);
}

std::int64_t SumFrameLevels(const SampleView &samples, std::int64_t firstFrame,
                            std::int64_t endFrame)
{
    firstFrame = std::max<std::int64_t>(firstFrame, 0);
    endFrame = std::min<std::int64_t>(endFrame, samples.Empty() ? 0 : samples.frameCount);
    if (endFrame <= firstFrame)
        return 0;
    const std::int64_t frameTotal = endFrame - firstFrame;
    const std::uint8_t *frameBytes = samples.sampleBytes + firstFrame * samples.BytesPerFrame();
    std::int64_t total = 0;
    VisitDecoder(samples, [&](const auto &format) {
        // Pieces of at most MaxNarrowStepFrames frames keep each piece's sum in the 32-bit form,
        // which the vector paths use.
        for (std::int64_t pieceStart = 0; pieceStart < frameTotal;
             pieceStart += MaxNarrowStepFrames) {
            const std::int64_t pieceFrames = std::min(MaxNarrowStepFrames, frameTotal - pieceStart);
            std::int32_t pieceSum = 0;
            SumBlocks(format, frameBytes + pieceStart * format.bytesPerFrame, pieceFrames,
                      pieceFrames, 0, 1, &pieceSum);
            total += pieceSum;
        }
    });
    return total;
}

std::int64_t SumFrameLevels(const WaveFile &file, std::int64_t firstFrame, std::int64_t endFrame)
{
    return SumFrameLevels(file.Samples(), firstFrame, endFrame);
}
