#pragma once

// What the header parsers share (wave/read/WaveHeader.cpp for RIFF, wave/read/WideHeaders.cpp for
// RF64 and Wave64): the little-endian field readers, the refusal messages, reading a format chunk
// and counting the frames of a data chunk. Internal to wave/.

#include "wave/LittleEndian.h"
#include "wave/read/WaveHeader.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace headerfields {

inline constexpr const char *NoRiff = "RIFF chunk not found";
inline constexpr const char *NoFormat = "WAVEfmt chunk not found";
inline constexpr const char *Compressed = "Compressed files are not supported";
inline constexpr const char *BadDepth = "Only 8-, 16-, and 24-bit files supported";
inline constexpr const char *BadFloatDepth = "Only 32- and 64-bit float files supported";
inline constexpr const char *NoChannels = "Files with 0 channels are not supported";
inline constexpr const char *NoData = "DATA chunk not found";
inline constexpr const char *NoDs64 = "RF64 file without a valid ds64 chunk";
inline constexpr const char *BadWave64Chunk =
    "Damaged Wave64 file: a chunk is smaller than its own header";

using littleendian::ReadU16;
using littleendian::ReadU32;
using littleendian::ReadU64;

// Reads the format chunk whose formatByteCount content bytes begin at format (the caller has
// checked they lie inside the buffer) into header: tag 0 or 1 (integer PCM), 3 (IEEE float), or
// the extensible tag 0xFFFE (then header.layout becomes Extensible) with the PCM or float
// sub-format. Sets header.refusal, in this order: NoFormat (fewer than 16 bytes), Compressed
// (any other tag or sub-format, or an extensible chunk too short for its sub-format), BadDepth
// or BadFloatDepth, NoChannels; clears it when the format is accepted.
void ReadFormatChunk(WaveHeader &header, const std::uint8_t *format, std::uint64_t formatByteCount);

// Sets header.frameCount and header.declaredFrameCount for a data chunk whose samples begin at
// header.dataOffset in a buffer of byteCount bytes: the declared size in whole frames (none: the
// data runs to the end), limited to the whole frames present.
void CountFrames(WaveHeader &header, std::optional<std::uint64_t> declaredByteCount,
                 std::size_t byteCount);

// How a chunk list is laid out: an id of idByteCount bytes, a little-endian size of
// sizeByteCount (4 or 8) bytes that counts the id and size too where sizeCountsHeader, then the
// contents, padded to a multiple of alignment bytes.
struct ChunkRules
{
    std::size_t idByteCount;
    std::size_t sizeByteCount;
    bool sizeCountsHeader;
    std::uint64_t alignment;
    const std::uint8_t *formatId; // idByteCount bytes
    const std::uint8_t *dataId;
};

// What a walk of a chunk list found.
struct FoundChunks
{
    const std::uint8_t *format = nullptr; // contents of the first format chunk
    std::uint64_t formatByteCount = 0;
    bool formatCutShort = false; // the first format chunk runs past the end of the bytes
    bool chunkTooSmall = false;  // a size that does not cover its own header ended the walk
    bool dataFound = false;      // a data chunk behind the format chunk
    std::size_t dataContentOffset = 0;
    std::uint64_t dataByteCount = 0; // its contents as declared (without the header)
    std::size_t dataSizeFieldOffset = 0;
};

// Walks the chunks from firstChunkOffset to the first data chunk behind a format chunk,
// reading nothing outside bytes[0..byteCount - 1]. Ends early, with what it found so far, at a
// chunk header cut short, a chunk that runs past the end, a format chunk cut short, or a size
// too small for its header.
FoundChunks WalkChunks(const std::uint8_t *bytes, std::size_t byteCount,
                       std::size_t firstChunkOffset, const ChunkRules &rules);

// The RF64 and Wave64 layouts (wave/read/WideHeaders.cpp); see ParseWaveHeader.
WaveHeader ParseRf64(const std::uint8_t *bytes, std::size_t byteCount);
WaveHeader ParseWave64(const std::uint8_t *bytes, std::size_t byteCount);
// Whether the bytes begin as a Wave64 file: the "riff" GUID.
bool IsWave64(const std::uint8_t *bytes, std::size_t byteCount);

} // namespace headerfields
