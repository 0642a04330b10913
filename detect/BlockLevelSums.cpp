#include "detect/BlockLevelSums.h"

#include "wave/WaveFile.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

std::int32_t DetectionStepFrames(std::int32_t sampleRate)
{
    return std::max<std::int32_t>(1, sampleRate / 1000);
}

std::int64_t BlockCountOf(const WaveFile &file)
{
    const std::int64_t frameCount = file.GetFrameCount();
    const std::int64_t stepFrames = DetectionStepFrames(file.GetSampleRate());
    return frameCount < 1 ? 0 : (frameCount + stepFrames - 1) / stepFrames;
}

namespace {

// A little-endian signed 16-bit value. Written byte by byte so that it holds on any host; the
// compiler turns it into one load on little-endian ones.
inline std::int32_t ReadI16(const std::uint8_t *bytes)
{
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8));
}

#if defined(__SSE2__)
// (SSE2 is part of every x86-64 processor, so these need no processor test. x86 is
// little-endian: vector loads read the samples as stored.)

inline __m128i AbsI32(__m128i values)
{
    const __m128i signs = _mm_srai_epi32(values, 31);
    return _mm_sub_epi32(_mm_xor_si128(values, signs), signs);
}

// The 4 or 8 bytes at bytes in the low lanes, the rest 0; reads no byte beyond them.
inline __m128i LoadFourBytes(const std::uint8_t *bytes)
{
    std::int32_t word;
    std::memcpy(&word, bytes, 4);
    return _mm_cvtsi32_si128(word);
}

inline __m128i LoadEightBytes(const std::uint8_t *bytes)
{
    return _mm_loadl_epi64(reinterpret_cast<const __m128i *>(bytes));
}

inline std::int32_t HorizontalSum(__m128i values)
{
    values = _mm_add_epi32(values, _mm_shuffle_epi32(values, _MM_SHUFFLE(1, 0, 3, 2)));
    values = _mm_add_epi32(values, _mm_shuffle_epi32(values, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtsi128_si32(values);
}
#endif

// Each format gives the level |SampleAt(frame)| of the frame whose bytes begin at frameBytes.
// SampleAt divides the channel sum by the channel count truncating toward zero and then takes
// the absolute value; |trunc(x / c)| equals |x| / c, so the levels divide the absolute sum.
// The fast paths also give the levels of four frames at once (FourLevels, 32-bit lanes), from
// exactly those four frames' bytes.

struct Mono8
{
    static constexpr std::int64_t bytesPerFrame = 1;
    // b * 256 - 32768 = (b - 128) * 256
    std::int32_t Level(const std::uint8_t *frameBytes) const
    {
        return std::abs(frameBytes[0] - 128) * 256;
    }
#if defined(__SSE2__)
    __m128i FourLevels(const std::uint8_t *frameBytes) const
    {
        const __m128i zero = _mm_setzero_si128();
        const __m128i bytes =
            _mm_unpacklo_epi16(_mm_unpacklo_epi8(LoadFourBytes(frameBytes), zero), zero);
        return _mm_slli_epi32(AbsI32(_mm_sub_epi32(bytes, _mm_set1_epi32(128))), 8);
    }
#endif
};

struct Stereo8
{
    static constexpr std::int64_t bytesPerFrame = 2;
    // The channel sum 256 * (b0 + b1 - 256) is even, so halving it is exact.
    std::int32_t Level(const std::uint8_t *frameBytes) const
    {
        return std::abs(frameBytes[0] + frameBytes[1] - 256) * 128;
    }
#if defined(__SSE2__)
    __m128i FourLevels(const std::uint8_t *frameBytes) const
    {
        const __m128i bytes = _mm_unpacklo_epi8(LoadEightBytes(frameBytes), _mm_setzero_si128());
        const __m128i byteSums = _mm_madd_epi16(bytes, _mm_set1_epi16(1)); // b0 + b1 per frame
        return _mm_slli_epi32(AbsI32(_mm_sub_epi32(byteSums, _mm_set1_epi32(256))), 7);
    }
#endif
};

struct Mono16
{
    static constexpr std::int64_t bytesPerFrame = 2;
    std::int32_t Level(const std::uint8_t *frameBytes) const
    {
        return std::abs(ReadI16(frameBytes));
    }
#if defined(__SSE2__)
    __m128i FourLevels(const std::uint8_t *frameBytes) const
    {
        const __m128i samples = LoadEightBytes(frameBytes);
        // Each sample into the top half of a 32-bit lane, then an arithmetic shift down.
        return AbsI32(_mm_srai_epi32(_mm_unpacklo_epi16(samples, samples), 16));
    }
#endif
};

struct Stereo16
{
    static constexpr std::int64_t bytesPerFrame = 4;
    std::int32_t Level(const std::uint8_t *frameBytes) const
    {
        return std::abs(ReadI16(frameBytes) + ReadI16(frameBytes + 2)) >> 1;
    }
#if defined(__SSE2__)
    __m128i FourLevels(const std::uint8_t *frameBytes) const
    {
        const __m128i samples = _mm_loadu_si128(reinterpret_cast<const __m128i *>(frameBytes));
        const __m128i channelSums = _mm_madd_epi16(samples, _mm_set1_epi16(1)); // left + right
        return _mm_srli_epi32(AbsI32(channelSums), 1);
    }
#endif
};

// Of a 24-bit sample only the top two bytes count: the sample shifted right by 8 bits. (Three
// bytes per sample do not split into vector lanes without byte shuffles that x86-64 lacks at its
// base level, so 24-bit frames go one at a time.)
struct Mono24
{
    static constexpr std::int64_t bytesPerFrame = 3;
    std::int32_t Level(const std::uint8_t *frameBytes) const
    {
        return std::abs(ReadI16(frameBytes + 1));
    }
};

struct Stereo24
{
    static constexpr std::int64_t bytesPerFrame = 6;
    std::int32_t Level(const std::uint8_t *frameBytes) const
    {
        return std::abs(ReadI16(frameBytes + 1) + ReadI16(frameBytes + 4)) >> 1;
    }
};

// Any channel count (1 to 65535) at bytesPerSample bytes per sample. The channel sum stays
// inside 32 bits: 65535 * 32768 < 2^31.
template<std::int64_t bytesPerSample> struct AnyChannels
{
    std::int32_t channels;
    std::int64_t bytesPerFrame;

    std::int32_t Level(const std::uint8_t *frameBytes) const
    {
        std::int32_t channelSum = 0;
        for (std::int32_t channel = 0; channel < channels; ++channel) {
            const std::uint8_t *sample = frameBytes + channel * bytesPerSample;
            if constexpr (bytesPerSample == 1)
                channelSum += sample[0] * 256 - 32768;
            else if constexpr (bytesPerSample == 2)
                channelSum += ReadI16(sample);
            else
                channelSum += ReadI16(sample + 1);
        }
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(std::abs(channelSum)) /
                                         static_cast<std::uint32_t>(channels));
    }
};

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

// Calls visit with the format that decodes file's frames: code of its own for 8-, 16- and
// 24-bit mono and stereo, a general path for other channel counts. Returns false, without
// calling it, for any other depth (a loaded file has none; SampleAt gives 0 for every frame).
template<class Visit> bool VisitFormat(const WaveFile &file, Visit visit)
{
    const std::int32_t channels = file.channels;
    const std::int64_t bytesPerFrame = file.BytesPerFrame();
    switch (file.bitsPerSample) {
    case 8:
        if (channels == 1)
            visit(Mono8{});
        else if (channels == 2)
            visit(Stereo8{});
        else
            visit(AnyChannels<1>{channels, bytesPerFrame});
        return true;
    case 16:
        if (channels == 1)
            visit(Mono16{});
        else if (channels == 2)
            visit(Stereo16{});
        else
            visit(AnyChannels<2>{channels, bytesPerFrame});
        return true;
    case 24:
        if (channels == 1)
            visit(Mono24{});
        else if (channels == 2)
            visit(Stereo24{});
        else
            visit(AnyChannels<3>{channels, bytesPerFrame});
        return true;
    default:
        return false;
    }
}

template<class Sum>
void SumBlocksOfFile(const WaveFile &file, std::int32_t gateThreshold, std::int64_t firstBlock,
                     std::int64_t blockCount, Sum *sums)
{
    const std::int64_t stepFrames = DetectionStepFrames(file.GetSampleRate());
    const std::int64_t firstFrame = firstBlock * stepFrames;
    const std::int64_t presentFrames = std::max<std::int64_t>(0, file.GetFrameCount() - firstFrame);
    if (blockCount <= 0)
        return;
    if (presentFrames == 0 || !file.fileBytes) {
        std::fill(sums, sums + blockCount, Sum{0});
        return;
    }
    const std::uint8_t *frameBytes =
        file.fileBytes.get() + file.dataOffset + firstFrame * file.BytesPerFrame();
    const bool decoded = VisitFormat(file, [&](const auto &format) {
        SumBlocks(format, frameBytes, presentFrames, stepFrames, gateThreshold, blockCount, sums);
    });
    if (!decoded)
        std::fill(sums, sums + blockCount, Sum{0});
}

} // namespace

void SumBlockLevels(const WaveFile &file, std::int32_t gateThreshold, std::int64_t firstBlock,
                    std::int64_t blockCount, std::int32_t *sums)
{
    SumBlocksOfFile(file, gateThreshold, firstBlock, blockCount, sums);
}

void SumBlockLevels(const WaveFile &file, std::int32_t gateThreshold, std::int64_t firstBlock,
                    std::int64_t blockCount, std::int64_t *sums)
{
    SumBlocksOfFile(file, gateThreshold, firstBlock, blockCount, sums);
}

std::int64_t SumFrameLevels(const WaveFile &file, std::int64_t firstFrame, std::int64_t endFrame)
{
    firstFrame = std::max<std::int64_t>(firstFrame, 0);
    endFrame = std::min<std::int64_t>(endFrame, file.GetFrameCount());
    if (endFrame <= firstFrame || !file.fileBytes)
        return 0;
    const std::int64_t frameTotal = endFrame - firstFrame;
    const std::uint8_t *frameBytes =
        file.fileBytes.get() + file.dataOffset + firstFrame * file.BytesPerFrame();
    std::int64_t total = 0;
    VisitFormat(file, [&](const auto &format) {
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
