#pragma once

// The sample decoders: one per stored format, each giving what a frame is worth when its
// channels are averaged (SampleAt) and that value's absolute size (the level that the detector
// and the view add up). 8-, 16- and 24-bit mono and stereo have code of their own, with a path
// that decodes four frames at once where the processor has SSE2; 32-bit integer and 32- and
// 64-bit float mono and stereo go through MonoOf and StereoOf; any other channel count goes
// through AnyChannels. VisitDecoder picks the one for a SampleView. FullScaleSample gives one
// channel's sample at 32-bit scale, for playback.
//
// Values are on the signed 16-bit scale, full scale mapped to full scale: 8-bit samples are
// unsigned, b * 256 - 32768; of 24- and 32-bit samples the top two bytes count (the sample
// shifted right by 8 or 16 bits); a float sample x gives x * 32768 rounded down (toward minus
// infinity, as dropping an integer sample's low bits does, so that a float file holding a 16- or
// 24-bit file's samples decodes to the same values), clamped to -32768..32767, and NaN gives 0.
// The channel sum is divided by the channel count truncating toward zero.

#include "wave/read/SampleView.h"

#include <bit>
#include <cmath>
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

inline std::uint32_t ReadU32(const std::uint8_t *bytes)
{
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// Little-endian IEEE 754 values.
inline float ReadF32(const std::uint8_t *bytes)
{
    return std::bit_cast<float>(ReadU32(bytes));
}

inline double ReadF64(const std::uint8_t *bytes)
{
    return std::bit_cast<double>(std::uint64_t{ReadU32(bytes)} | std::uint64_t{ReadU32(bytes + 4)}
                                                                     << 32);
}

// A float sample (1.0 is full scale) on a signed scale of 2^(scaleBits - 1): value *
// 2^(scaleBits - 1) rounded down, clamped to the scale's range; NaN gives 0. Rounding down
// commutes with dropping low bits, so the 16-bit value is the 32-bit one shifted right by 16.
template<int scaleBits> inline std::int32_t FloatOnScale(double value)
{
    constexpr double fullScale = static_cast<double>(std::int64_t{1} << (scaleBits - 1));
    if (std::isnan(value))
        return 0;
    const double scaled = std::floor(value * fullScale);
    if (scaled <= -fullScale)
        return static_cast<std::int32_t>(-fullScale);
    if (scaled >= fullScale - 1)
        return static_cast<std::int32_t>(fullScale - 1);
    return static_cast<std::int32_t>(scaled);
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

// One sample of each stored format on the 16-bit scale (see the top of this file).
struct Int8Sample
{
    static constexpr std::int64_t bytesPerSample = 1;
    static std::int32_t Read(const std::uint8_t *sampleBytes)
    {
        return sampleBytes[0] * 256 - 32768;
    }
};

struct Int16Sample
{
    static constexpr std::int64_t bytesPerSample = 2;
    static std::int32_t Read(const std::uint8_t *sampleBytes) { return ReadI16(sampleBytes); }
};

struct Int24Sample
{
    static constexpr std::int64_t bytesPerSample = 3;
    static std::int32_t Read(const std::uint8_t *sampleBytes) { return ReadI16(sampleBytes + 1); }
};

struct Int32Sample
{
    static constexpr std::int64_t bytesPerSample = 4;
    static std::int32_t Read(const std::uint8_t *sampleBytes) { return ReadI16(sampleBytes + 2); }
};

struct Float32Sample
{
    static constexpr std::int64_t bytesPerSample = 4;
    static std::int32_t Read(const std::uint8_t *sampleBytes)
    {
        return FloatOnScale<16>(ReadF32(sampleBytes));
    }
};

struct Float64Sample
{
    static constexpr std::int64_t bytesPerSample = 8;
    static std::int32_t Read(const std::uint8_t *sampleBytes)
    {
        return FloatOnScale<16>(ReadF64(sampleBytes));
    }
};

// Mono and stereo of a format without code of its own.
template<class SampleType> struct MonoOf
{
    static constexpr std::int64_t bytesPerFrame = SampleType::bytesPerSample;
    std::int32_t Sample(const std::uint8_t *frameBytes) const
    {
        return SampleType::Read(frameBytes);
    }
    std::int32_t Level(const std::uint8_t *frameBytes) const
    {
        return std::abs(SampleType::Read(frameBytes));
    }
};

template<class SampleType> struct StereoOf
{
    static constexpr std::int64_t bytesPerFrame = 2 * SampleType::bytesPerSample;
    std::int32_t ChannelSum(const std::uint8_t *frameBytes) const
    {
        return SampleType::Read(frameBytes) +
               SampleType::Read(frameBytes + SampleType::bytesPerSample);
    }
    std::int32_t Sample(const std::uint8_t *frameBytes) const { return ChannelSum(frameBytes) / 2; }
    std::int32_t Level(const std::uint8_t *frameBytes) const
    {
        return std::abs(ChannelSum(frameBytes)) >> 1;
    }
};

// Any channel count (1 to 65535) of SampleType. The channel sum stays inside 32 bits:
// 65535 * 32768 < 2^31.
template<class SampleType> struct AnyChannels
{
    std::int32_t channels;
    std::int64_t bytesPerFrame;

    std::int32_t ChannelSum(const std::uint8_t *frameBytes) const
    {
        std::int32_t channelSum = 0;
        for (std::int32_t channel = 0; channel < channels; ++channel)
            channelSum += SampleType::Read(frameBytes + channel * SampleType::bytesPerSample);
        return channelSum;
    }
    std::int32_t Sample(const std::uint8_t *frameBytes) const
    {
        return ChannelSum(frameBytes) / channels;
    }
    std::int32_t Level(const std::uint8_t *frameBytes) const
    {
        return static_cast<std::int32_t>(
            static_cast<std::uint32_t>(std::abs(ChannelSum(frameBytes))) /
            static_cast<std::uint32_t>(channels));
    }
};

// One channel's sample at full 32-bit scale, the stored bits at the top and zeros below (8-bit
// samples made signed first); a float sample x gives x * 2^31 rounded down, clamped to the
// 32-bit range, NaN 0. Shifted right by 16 bits it is the sample's value on the 16-bit scale.
// 0 for a format VisitDecoder does not know.
inline std::int32_t FullScaleSample(const std::uint8_t *sampleBytes, std::int32_t bitsPerSample,
                                    bool isFloat)
{
    if (isFloat) {
        if (bitsPerSample == 32)
            return FloatOnScale<32>(ReadF32(sampleBytes));
        if (bitsPerSample == 64)
            return FloatOnScale<32>(ReadF64(sampleBytes));
        return 0;
    }
    switch (bitsPerSample) {
    case 8: // unsigned, 128 is silence
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(sampleBytes[0] ^ 0x80u) << 24);
    case 16:
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(sampleBytes[0]) << 16 |
                                         static_cast<std::uint32_t>(sampleBytes[1]) << 24);
    case 24:
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(sampleBytes[0]) << 8 |
                                         static_cast<std::uint32_t>(sampleBytes[1]) << 16 |
                                         static_cast<std::uint32_t>(sampleBytes[2]) << 24);
    case 32:
        return static_cast<std::int32_t>(ReadU32(sampleBytes));
    default:
        return 0;
    }
}

// Calls visit with the decoder of view's format: code of its own for 8-, 16- and 24-bit mono
// and stereo, MonoOf and StereoOf for 32-bit integer and 32- and 64-bit float, AnyChannels for
// other channel counts. Returns false, without calling it, for any other format or a channel
// count below 1.
template<class Visit> bool VisitDecoder(const SampleView &view, Visit visit)
{
    const std::int32_t channels = view.channels;
    if (channels < 1)
        return false;
    const std::int64_t bytesPerFrame = view.BytesPerFrame();
    const auto visitOf = [&]<class Mono, class Stereo, class SampleType>() {
        if (channels == 1)
            visit(Mono{});
        else if (channels == 2)
            visit(Stereo{});
        else
            visit(AnyChannels<SampleType>{channels, bytesPerFrame});
        return true;
    };
    if (view.isFloat) {
        if (view.bitsPerSample == 32)
            return visitOf.template
            operator()<MonoOf<Float32Sample>, StereoOf<Float32Sample>, Float32Sample>();
        if (view.bitsPerSample == 64)
            return visitOf.template
            operator()<MonoOf<Float64Sample>, StereoOf<Float64Sample>, Float64Sample>();
        return false;
    }
    switch (view.bitsPerSample) {
    case 8:
        return visitOf.template operator()<Mono8, Stereo8, Int8Sample>();
    case 16:
        return visitOf.template operator()<Mono16, Stereo16, Int16Sample>();
    case 24:
        return visitOf.template operator()<Mono24, Stereo24, Int24Sample>();
    case 32:
        return visitOf
            .template operator()<MonoOf<Int32Sample>, StereoOf<Int32Sample>, Int32Sample>();
    default:
        return false;
    }
}

} // namespace sampledecode
