// The two layouts with 64-bit sizes: RF64 (a RIFF chunk list whose sizes that do not fit 32 bits
// are 0xFFFFFFFF and stand in the ds64 chunk) and Sony Wave64 (GUID chunk ids, 64-bit sizes that
// count the chunk's own 24-byte header, contents padded to a multiple of 8 bytes).

#include "wave/read/HeaderFields.h"

#include <cstring>
#include <optional>

namespace headerfields {
namespace {

constexpr std::uint8_t FormatTag[4] = {'f', 'm', 't', ' '};
constexpr std::uint8_t DataTag[4] = {'d', 'a', 't', 'a'};

// The Wave64 GUIDs as stored: "riff" 66666972-912E-11CF-A5D6-28DB04C10000; "wave", "fmt " and
// "data" are the four letters followed by -ACF3-11D3-8CD1-00C04F8EDB8A.
constexpr std::uint8_t Wave64Riff[16] = {'r',  'i',  'f',  'f',  0x2e, 0x91, 0xcf, 0x11,
                                         0xa5, 0xd6, 0x28, 0xdb, 0x04, 0xc1, 0x00, 0x00};
constexpr std::uint8_t Wave64Wave[16] = {'w',  'a',  'v',  'e',  0xf3, 0xac, 0xd3, 0x11,
                                         0x8c, 0xd1, 0x00, 0xc0, 0x4f, 0x8e, 0xdb, 0x8a};
constexpr std::uint8_t Wave64Format[16] = {'f',  'm',  't',  ' ',  0xf3, 0xac, 0xd3, 0x11,
                                           0x8c, 0xd1, 0x00, 0xc0, 0x4f, 0x8e, 0xdb, 0x8a};
constexpr std::uint8_t Wave64Data[16] = {'d',  'a',  't',  'a',  0xf3, 0xac, 0xd3, 0x11,
                                         0x8c, 0xd1, 0x00, 0xc0, 0x4f, 0x8e, 0xdb, 0x8a};

// A declared 64-bit size with its top bit set is taken as no size: the data runs to the end.
std::optional<std::uint64_t> DeclaredSize(std::uint64_t sizeField)
{
    if ((sizeField >> 63) != 0)
        return std::nullopt;
    return sizeField;
}

// The format and data chunks found, into header (whose layout the caller sets afterwards):
// the refusals of ReadFormatChunk, then NoData.
void ReadFound(WaveHeader &header, const FoundChunks &found)
{
    ReadFormatChunk(header, found.format, found.formatByteCount);
    if (header.Accepted() && !found.dataFound)
        header.refusal = NoData;
}

} // namespace

WaveHeader ParseRf64(const std::uint8_t *bytes, std::size_t byteCount)
{
    WaveHeader header;
    header.layout = WaveLayout::Rf64;
    header.refusal = NoFormat;
    if (byteCount < 12 || std::memcmp(bytes + 8, "WAVE", 4) != 0)
        return header;
    // The ds64 chunk comes first: RIFF size, data size and sample count, 64 bits each, then a
    // table of other chunks' sizes (not needed here: only the data chunk may be that large).
    constexpr std::size_t ds64Offset = 12;
    if (byteCount - ds64Offset < 8 || std::memcmp(bytes + ds64Offset, "ds64", 4) != 0) {
        header.refusal = NoDs64;
        return header;
    }
    const std::uint32_t ds64ByteCount = ReadU32(bytes + ds64Offset + 4);
    if (ds64ByteCount < 28 || ds64ByteCount > byteCount - ds64Offset - 8) {
        header.refusal = NoDs64;
        return header;
    }
    const std::uint64_t ds64DataByteCount = ReadU64(bytes + ds64Offset + 8 + 8);

    const std::size_t firstChunkOffset = ds64Offset + 8 + ds64ByteCount + (ds64ByteCount & 1u);
    const FoundChunks found =
        WalkChunks(bytes, byteCount, firstChunkOffset, {4, 4, false, 2, FormatTag, DataTag});
    if (found.format == nullptr)
        return header; // NoFormat
    ReadFound(header, found);
    header.layout = WaveLayout::Rf64;
    if (!header.Accepted())
        return header;
    header.dataOffset = static_cast<std::int64_t>(found.dataContentOffset);
    // The data chunk's own size field says 0xFFFFFFFF when the ds64 chunk holds its size.
    const std::uint64_t declared =
        found.dataByteCount == 0xFFFFFFFFu ? ds64DataByteCount : found.dataByteCount;
    CountFrames(header, DeclaredSize(declared), byteCount);
    return header;
}

bool IsWave64(const std::uint8_t *bytes, std::size_t byteCount)
{
    return byteCount >= sizeof Wave64Riff && std::memcmp(bytes, Wave64Riff, sizeof Wave64Riff) == 0;
}

WaveHeader ParseWave64(const std::uint8_t *bytes, std::size_t byteCount)
{
    WaveHeader header;
    header.layout = WaveLayout::Wave64;
    header.refusal = NoFormat;
    // The riff GUID, the file's 64-bit size, the wave GUID, then the chunks from byte 40.
    constexpr std::size_t firstChunkOffset = 40;
    if (byteCount < firstChunkOffset || std::memcmp(bytes + 24, Wave64Wave, 16) != 0)
        return header;
    const FoundChunks found =
        WalkChunks(bytes, byteCount, firstChunkOffset, {16, 8, true, 8, Wave64Format, Wave64Data});
    if (found.format == nullptr) {
        if (found.chunkTooSmall)
            header.refusal = BadWave64Chunk;
        return header;
    }
    ReadFound(header, found);
    header.layout = WaveLayout::Wave64;
    if (header.refusal == NoData && found.chunkTooSmall)
        header.refusal = BadWave64Chunk;
    if (!header.Accepted())
        return header;
    header.dataOffset = static_cast<std::int64_t>(found.dataContentOffset);
    CountFrames(header, DeclaredSize(found.dataByteCount), byteCount);
    return header;
}

} // namespace headerfields
