/*
 * Sums the levels of a range of frames by walking the raw bytes once, with all channels of a frame
 * averaged into one value first. SumAbsoluteSamples clips the range, finds the byte of the first
 * frame and picks a SumFrames instance by bit depth. The decoder type given to SumFrames supplies
 * the sample width and the conversion, so neither is decided again inside the loops.
 */
#include "view/ColumnAmplitude.h"

#include "wave/WaveFile.h"

#include <algorithm>

namespace {

// One channel's sample on the signed 16-bit scale, as SampleAt reads it.
struct Decode8
{
    static constexpr std::int32_t BytesPerSample = 1;
    static std::int32_t At(const std::uint8_t *sample)
    {
        // Eight-bit samples are unsigned around 128: byte 128 gives 128 * 256 - 32768 = 0, byte 0
        // gives -32768 and byte 255 gives 32512.
        return static_cast<std::int32_t>(sample[0]) * 256 - 32768;
    }
};

struct Decode16
{
    static constexpr std::int32_t BytesPerSample = 2;
    static std::int32_t At(const std::uint8_t *sample)
    {
        // The low byte comes first. The sign appears only in the cast to 16 bits: bytes FF FF join
        // to 65535 and become -1.
        return static_cast<std::int16_t>(static_cast<std::uint16_t>(sample[0] | sample[1] << 8));
    }
};

struct Decode24
{
    // The lowest byte is dropped: the top two bytes are the sample on the 16-bit scale.
    static constexpr std::int32_t BytesPerSample = 3;
    static std::int32_t At(const std::uint8_t *sample)
    {
        return static_cast<std::int16_t>(static_cast<std::uint16_t>(sample[1] | sample[2] << 8));
    }
};

std::int64_t Absolute(std::int32_t value)
{
    return value < 0 ? -std::int64_t{value} : std::int64_t{value};
}

// frameTotal frames from bytes on; channels known at compile time where that is 1 or 2.
template<typename Decode>
std::int64_t SumFrames(const std::uint8_t *bytes, std::int64_t frameTotal, std::int32_t channels)
{
    std::int64_t sum = 0;
    if (channels == 1) {
        for (std::int64_t frame = 0; frame < frameTotal; ++frame, bytes += Decode::BytesPerSample)
            sum += Absolute(Decode::At(bytes));
    } else if (channels == 2) {
        // Both channels are added with their signs before the absolute value is taken, so 1000 and
        // -1000 count 0, not 1000.
        for (std::int64_t frame = 0; frame < frameTotal;
             ++frame, bytes += 2 * Decode::BytesPerSample)
            sum += Absolute((Decode::At(bytes) + Decode::At(bytes + Decode::BytesPerSample)) / 2);
    } else {
        for (std::int64_t frame = 0; frame < frameTotal; ++frame) {
            std::int32_t channelSum = 0;
            for (std::int32_t channel = 0; channel < channels;
                 ++channel, bytes += Decode::BytesPerSample)
                channelSum += Decode::At(bytes);
            sum += Absolute(channelSum / channels);
        }
    }
    return sum;
}

} // namespace

std::int64_t SumAbsoluteSamples(const WaveFile &file, std::int64_t firstFrame,
                                std::int64_t endFrame)
{
    // Clip before the pointer is formed below: its offset is right only for a frame that the file
    // has.
    firstFrame = std::max<std::int64_t>(firstFrame, 0);
    endFrame = std::min<std::int64_t>(endFrame, file.GetFrameCount());
    if (endFrame <= firstFrame || file.fileBytes == nullptr || file.channels < 1)
        return 0;

    const std::uint8_t *bytes = file.fileBytes.get() + file.dataOffset +
                                firstFrame * static_cast<std::int64_t>(file.BytesPerFrame());
    const std::int64_t frameTotal = endFrame - firstFrame;
    switch (file.bitsPerSample) {
    case 8:
        return SumFrames<Decode8>(bytes, frameTotal, file.channels);
    case 16:
        return SumFrames<Decode16>(bytes, frameTotal, file.channels);
    case 24:
        return SumFrames<Decode24>(bytes, frameTotal, file.channels);
    default:
        return 0; // no loaded file has another depth, and SampleAt reads 0 for it
    }
}
