#include "wave/write/PieceHeader.h"

#include "wave/LittleEndian.h"

#include <algorithm>
#include <limits>

namespace {

// The contents of a ds64 chunk without a table: RIFF size, data size, sample count (64 bits
// each) and the table's length (32 bits).
constexpr std::uint32_t Ds64ContentBytes = 28;

// Bytes a plain piece's RIFF size counts besides its samples and bext chunk: "WAVE", the format
// chunk (8 + 16) and the data chunk's tag and size.
constexpr std::uint64_t PlainRiffOverhead = 4 + 24 + 8;

using littleendian::PutTag;
using littleendian::PutU16;
using littleendian::PutU32;
using littleendian::PutU64;

// The format chunk, tag and size included: 16 bytes of contents, or 18 with the extension size
// of a float format where room asks for it.
void PutFormatChunk(std::vector<std::uint8_t> &header, const PieceHeaderFormat &format,
                    const HeaderRoom &room)
{
    const bool extended = room.floatExtension && format.formatTag != 1;
    // Header fields are 32-bit values; the byte rate of a huge stored rate wraps as the 32-bit
    // field it is written to.
    const std::uint32_t rate = format.sampleRate;
    const auto blockAlign = static_cast<std::uint32_t>(format.bitsPerSample / 8 * format.channels);
    PutTag(header, "fmt ");
    PutU32(header, extended ? 18 : 16);
    PutU16(header, format.formatTag);
    PutU16(header, static_cast<std::uint32_t>(format.channels));
    PutU32(header, rate);
    PutU32(header, rate * blockAlign);
    PutU16(header, blockAlign);
    PutU16(header, static_cast<std::uint32_t>(format.bitsPerSample));
    if (extended)
        PutU16(header, 0);
}

} // namespace

bool PieceNeedsRf64(std::uint64_t sampleByteCount, std::size_t bextByteCount)
{
    const std::uint64_t limit = std::numeric_limits<std::uint32_t>::max();
    const std::uint64_t overhead = PlainRiffOverhead + bextByteCount;
    return sampleByteCount > limit || overhead > limit - sampleByteCount;
}

std::vector<std::uint8_t> PieceHeader(const PieceHeaderFormat &format,
                                      const std::vector<std::uint8_t> &bextChunk,
                                      std::uint64_t sampleByteCount, const HeaderRoom &room)
{
    const std::uint64_t reserved = room.reserveDs64 ? 8 + Ds64ContentBytes : 0;
    const std::uint64_t extension = room.floatExtension && format.formatTag != 1 ? 2 : 0;
    const std::uint64_t limit = std::numeric_limits<std::uint32_t>::max();
    const std::uint64_t overhead = PlainRiffOverhead + bextChunk.size() + reserved + extension;
    const bool rf64 = sampleByteCount > limit || overhead > limit - sampleByteCount;
    std::vector<std::uint8_t> header;
    if (!rf64) {
        header.reserve(static_cast<std::size_t>(8 + overhead));
        PutTag(header, "RIFF");
        PutU32(header, static_cast<std::uint32_t>(sampleByteCount + overhead));
        PutTag(header, "WAVE");
        if (room.reserveDs64) {
            PutTag(header, "JUNK");
            PutU32(header, Ds64ContentBytes);
            header.insert(header.end(), Ds64ContentBytes, 0);
        }
        header.insert(header.end(), bextChunk.begin(), bextChunk.end());
        PutFormatChunk(header, format, room);
        PutTag(header, "data");
        PutU32(header, static_cast<std::uint32_t>(sampleByteCount));
        return header;
    }

    // RF64 (EBU Tech 3306): the 32-bit sizes say 0xFFFFFFFF, and the ds64 chunk, which must be
    // the first chunk, holds the real ones.
    const std::uint64_t headerByteCount =
        12 + 8 + Ds64ContentBytes + bextChunk.size() + 24 + extension + 8;
    const std::uint64_t riffByteCount = headerByteCount + sampleByteCount - 8;
    const auto bytesPerFrame =
        static_cast<std::uint64_t>(std::max(format.bitsPerSample / 8 * format.channels, 1));
    header.reserve(static_cast<std::size_t>(headerByteCount));
    PutTag(header, "RF64");
    PutU32(header, 0xFFFFFFFFu);
    PutTag(header, "WAVE");
    PutTag(header, "ds64");
    PutU32(header, Ds64ContentBytes);
    PutU64(header, riffByteCount);
    PutU64(header, sampleByteCount);
    PutU64(header, sampleByteCount / bytesPerFrame);
    PutU32(header, 0); // no table entries: only the data chunk is this large
    header.insert(header.end(), bextChunk.begin(), bextChunk.end());
    PutFormatChunk(header, format, room);
    PutTag(header, "data");
    PutU32(header, 0xFFFFFFFFu);
    return header;
}
