#pragma once

// The sample decoders: one per stored format, each giving what a frame is worth when its
// channels are averaged (SampleAt) and that value's absolute size (the level that the detector
// and the view add up). 8-, 16- and 24-bit mono and stereo have code of their own, with a path
// that decodes four frames at once where the processor has SSE2; any other channel count goes
// through AnyChannels. VisitDecoder picks the one for a SampleView.
//
// Values are on the signed 16-bit scale: 8-bit samples are unsigned, b * 256 - 32768; of
// 24-bit samples the top two bytes count (the sample shifted right by 8 bits). The channel sum
// is divided by the channel count truncating toward zero.

#include "wave/SampleView.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace sampledecode {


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

// Each format gives the value (Sample) and the level |Sample| of the frame whose bytes begin at
// frameBytes. |trunc(x / c)| equals |x| / c, so the levels divide the absolute channel sum.
// The fast paths also give the levels of four frames at once (FourLevels, 32-bit lanes), from
// exactly those four frames' bytes.

struct Mono8
{
    static constexpr std::int64_t bytesPerFrame = 1;
    // b * 256 - 32768 = (b - 128) * 256
    std::int32_t Sample(const std::uint8_t *frameBytes) const
    {
        return (frameBytes[0] - 128) * 256;
    }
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
    std::int32_t Sample(const std::uint8_t *frameBytes) const
    {
        return (frameBytes[0] + frameBytes[1] - 256) * 128;
    }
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
    std::int32_t Sample(const std::uint8_t *frameBytes) const { return ReadI16(frameBytes); }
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
    std::int32_t Sample(const std::uint8_t *frameBytes) const
    {
        return (ReadI16(frameBytes) + ReadI16(frameBytes + 2)) / 2;
    }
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
    std::int32_t Sample(const std::uint8_t *frameBytes) const { return ReadI16(frameBytes + 1); }
    std::int32_t Level(const std::uint8_t *frameBytes) const
    {
        return std::abs(ReadI16(frameBytes + 1));
    }
};

struct Stereo24
{
    static constexpr std::int64_t bytesPerFrame = 6;
    std::int32_t Sample(const std::uint8_t *frameBytes) const
    {
        return (ReadI16(frameBytes + 1) + ReadI16(frameBytes + 4)) / 2;
    }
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

    std::int32_t ChannelSum(const std::uint8_t *frameBytes) const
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
        return channelSum;
    }
    std::int32_t Sample(const std::uint8_t *frameBytes) const
    {
        return ChannelSum(frameBytes) / channels;
    }
    std::int32_t Level(const std::uint8_t *frameBytes) const
    {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(std::abs(ChannelSum(frameBytes))) /
                                         static_cast<std::uint32_t>(channels));
    }
};


// Calls visit with the decoder of view's format: code of its own for 8-, 16- and 24-bit mono
// and stereo, AnyChannels for other channel counts. Returns false, without calling it, for any
// other depth or a channel count below 1.
template<class Visit> bool VisitDecoder(const SampleView &view, Visit visit)
{
    const std::int32_t channels = view.channels;
    if (channels < 1)
        return false;
    const std::int64_t bytesPerFrame = view.BytesPerFrame();
    switch (view.bitsPerSample) {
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

} // namespace sampledecode
