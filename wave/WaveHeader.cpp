#include "wave/WaveHeader.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string_view>

namespace {

// Little-endian field readers; the caller has checked that the bytes lie inside the buffer.
std::uint32_t ReadU16(const std::uint8_t *bytes)
{
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8;
}

std::uint32_t ReadU32(const std::uint8_t *bytes)
{
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

constexpr const char *NoRiff = "RIFF chunk not found";
constexpr const char *NoFormat = "WAVEfmt chunk not found";
constexpr const char *Compressed = "Compressed files are not supported";
constexpr const char *BadDepth = "Only 8-, 16-, and 24-bit files supported";
constexpr const char *NoChannels = "Files with 0 channels are not supported";
constexpr const char *NoData = "DATA chunk not found";
constexpr const char *BadFloatDepth = "Only 32- and 64-bit float files supported";

constexpr std::uint32_t PcmTag = 1;
constexpr std::uint32_t FloatTag = 3;

constexpr std::uint32_t ExtensibleTag = 0xFFFE;
// The sub-format GUIDs of the extensible format are the format tag in the first two bytes and
// -0000-0010-8000-00aa00389b71 behind it, as stored: 1 is plain PCM, 3 IEEE float.
constexpr std::uint8_t SubFormatSuffix[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                              0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71};

// Takes the format values of a format chunk (tag 0, 1 or 3, or an extensible chunk's
// sub-format) into header and tests them: integer samples of 8, 16, 24 or 32 bits, float ones
// of 32 or 64 bits, at least one channel. Sets header.refusal when a test fails.
void ReadFormat(WaveHeader &header, const std::uint8_t *format, bool isFloat)
{
    header.formatRead = true;
    header.isFloat = isFloat;
    header.channels = static_cast<std::int32_t>(ReadU16(format + 2));
    header.sampleRate = static_cast<std::int32_t>(ReadU32(format + 4));
    header.bitsPerSample = static_cast<std::int32_t>(ReadU16(format + 14));
    const std::int32_t bits = header.bitsPerSample;
    if (isFloat && bits != 32 && bits != 64)
        header.refusal = BadFloatDepth;
    else if (!isFloat && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        header.refusal = BadDepth;
    else if (header.channels == 0) // every frame's average divides by it
        header.refusal = NoChannels;
}

// Sets frameCount from the data chunk's declared size field at sizeField and dataOffset.
// A size with its top bit set is no size: the data runs to the end of the file. Otherwise the
// declared size, in whole frames, limited to the whole frames present.
void CountFrames(WaveHeader &header, std::uint32_t declaredByteCount, std::size_t byteCount)
{
    const std::int64_t bytesPerFrame = std::int64_t{header.bitsPerSample / 8} * header.channels;
    const std::int64_t presentFrames =
        (static_cast<std::int64_t>(byteCount) - header.dataOffset) / bytesPerFrame;
    std::int64_t frames = presentFrames;
    if ((declaredByteCount & 0x80000000u) == 0)
        frames = std::min<std::int64_t>(
            frames, std::int64_t{declaredByteCount} / (header.bitsPerSample / 8) / header.channels);
    header.frameCount = static_cast<std::int32_t>(std::max<std::int64_t>(frames, 0));
}

// The one layout of the original reader: format chunk at a fixed place, data tag searched for.
WaveHeader ParseCanonical(const std::uint8_t *bytes, std::size_t byteCount)
{
    WaveHeader header;
    if (byteCount < 4 || std::memcmp(bytes, "RIFF", 4) != 0) {
        header.refusal = NoRiff;
        return header;
    }
    // The fixed header fields end at byte 35; a shorter file lacks some of them.
    if (byteCount < 36 || std::memcmp(bytes + 8, "WAVEfmt ", 8) != 0) {
        header.refusal = NoFormat;
        return header;
    }
    // 0 and 1 are plain PCM, 3 IEEE float; the extensible tag 0xFFFE is read by the chunk walk.
    const std::uint32_t formatTag = ReadU16(bytes + 20);
    if (formatTag > PcmTag && formatTag != FloatTag) {
        header.refusal = Compressed;
        return header;
    }
    ReadFormat(header, bytes + 20, formatTag == FloatTag);
    if (!header.Accepted())
        return header;
    // The data chunk is the first "data" from byte 36 on, wherever it lies: chunk boundaries
    // are not followed.
    const std::string_view searchArea(reinterpret_cast<const char *>(bytes) + 36, byteCount - 36);
    const std::size_t found = searchArea.find("data");
    if (found == std::string_view::npos || byteCount - 36 - found < 8) {
        // Not there, or its size field would lie outside the file.
        header.refusal = NoData;
        return header;
    }
    const std::size_t tagOffset = found + 36;
    header.dataOffset = static_cast<std::int32_t>(tagOffset + 8);
    CountFrames(header, ReadU32(bytes + tagOffset + 4), byteCount);
    return header;
}

// The chunk list of a RIFF/WAVE file walked from byte 12. Accepts plain PCM only; anything
// else gives a refusal, which the caller replaces with the canonical reader's.
WaveHeader ParseChunkList(const std::uint8_t *bytes, std::size_t byteCount)
{
    WaveHeader header;
    header.refusal = NoFormat;
    if (byteCount < 12 || std::memcmp(bytes, "RIFF", 4) != 0 ||
        std::memcmp(bytes + 8, "WAVE", 4) != 0)
        return header;

    const std::uint8_t *format = nullptr;
    std::uint32_t formatByteCount = 0;
    std::size_t dataTagOffset = 0;
    bool dataFound = false;
    std::size_t chunkOffset = 12;
    while (!dataFound && byteCount - chunkOffset >= 8) {
        const std::uint8_t *chunk = bytes + chunkOffset;
        const std::uint32_t chunkByteCount = ReadU32(chunk + 4);
        const std::size_t contentsLeft = byteCount - chunkOffset - 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0 && format == nullptr) {
            if (chunkByteCount > contentsLeft)
                return header; // a format chunk cut short
            format = chunk + 8;
            formatByteCount = chunkByteCount;
        } else if (std::memcmp(chunk, "data", 4) == 0 && format != nullptr) {
            dataTagOffset = chunkOffset;
            dataFound = true;
            break;
        }
        // Contents are padded to an even length.
        const std::uint64_t nextOffset = std::uint64_t{chunkOffset} + 8 + chunkByteCount +
                                         (chunkByteCount & 1u);
        if (nextOffset > byteCount)
            break;
        chunkOffset = static_cast<std::size_t>(nextOffset);
    }
    if (format == nullptr || formatByteCount < 16)
        return header;

    std::uint32_t formatTag = ReadU16(format);
    header.layout = WaveLayout::Chunks;
    if (formatTag == ExtensibleTag) {
        // cbSize (22 or more), valid bits, channel mask, then the sub-format GUID at 24.
        if (formatByteCount < 40 || ReadU16(format + 16) < 22 ||
            std::memcmp(format + 26, SubFormatSuffix, sizeof SubFormatSuffix) != 0) {
            header.refusal = Compressed;
            return header;
        }
        formatTag = ReadU16(format + 24);
        header.layout = WaveLayout::Extensible;
        if (formatTag != PcmTag && formatTag != FloatTag) {
            header.refusal = Compressed;
            return header;
        }
    }
    if (formatTag > PcmTag && formatTag != FloatTag) {
        header.refusal = Compressed;
        return header;
    }
    header.refusal.clear();
    ReadFormat(header, format, formatTag == FloatTag);
    if (!header.Accepted())
        return header;
    if (!dataFound) {
        header.refusal = NoData;
        return header;
    }
    header.dataOffset = static_cast<std::int32_t>(dataTagOffset + 8);
    CountFrames(header, ReadU32(bytes + dataTagOffset + 4), byteCount);
    header.refusal.clear();
    return header;
}

} // namespace

const char *WaveLayoutName(WaveLayout layout)
{
    switch (layout) {
    case WaveLayout::Chunks:
        return "chunks";
    case WaveLayout::Extensible:
        return "extensible";
    case WaveLayout::Canonical:
        break;
    }
    return "canonical";
}

WaveHeader ParseWaveHeader(const std::uint8_t *bytes, std::size_t byteCount)
{
    // Positions are 32-bit signed: the caller refuses larger files before parsing.
    if (byteCount > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        byteCount = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());
    WaveHeader canonical = ParseCanonical(bytes, byteCount);
    if (canonical.Accepted())
        return canonical;
    // Only files whose refusal a chunk list can explain get the second look: a first chunk that
    // is not the format chunk, the extensible tag, or a data tag not found by the search.
    if (canonical.refusal == NoFormat || canonical.refusal == Compressed ||
        canonical.refusal == NoData) {
        WaveHeader walked = ParseChunkList(bytes, byteCount);
        if (walked.Accepted())
            return walked;
    }
    return canonical;
}
