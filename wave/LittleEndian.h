#pragma once

// Little-endian fields as WAV, RF64 and Wave64 store them: the readers the header parsers use
// and the writers of every header Tondrel puts on disk (pieces, their bext chunk, the decode
// cache). Shared by wave/read, wave/write and wave/decode.

#include <cstdint>
#include <vector>

namespace littleendian {

// Readers; the caller has checked that the bytes lie inside the buffer.
inline std::uint32_t ReadU16(const std::uint8_t *bytes)
{
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8;
}

inline std::uint32_t ReadU32(const std::uint8_t *bytes)
{
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

inline std::uint64_t ReadU64(const std::uint8_t *bytes)
{
    return std::uint64_t{ReadU32(bytes)} | std::uint64_t{ReadU32(bytes + 4)} << 32;
}

// Stores value in the 4 bytes at bytes.
inline void StoreU32(std::uint8_t *bytes, std::uint32_t value)
{
    for (int byteIndex = 0; byteIndex < 4; ++byteIndex)
        bytes[byteIndex] = static_cast<std::uint8_t>(value >> (8 * byteIndex));
}

// Appenders: each adds its field at the end of bytes.
inline void PutU16(std::vector<std::uint8_t> &bytes, std::uint32_t value)
{
    bytes.push_back(static_cast<std::uint8_t>(value));
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
}

inline void PutU32(std::vector<std::uint8_t> &bytes, std::uint32_t value)
{
    for (int byteIndex = 0; byteIndex < 4; ++byteIndex)
        bytes.push_back(static_cast<std::uint8_t>(value >> (8 * byteIndex)));
}

inline void PutU64(std::vector<std::uint8_t> &bytes, std::uint64_t value)
{
    PutU32(bytes, static_cast<std::uint32_t>(value));
    PutU32(bytes, static_cast<std::uint32_t>(value >> 32));
}

// The four characters of a chunk's tag ("RIFF", "fmt ", ...).
inline void PutTag(std::vector<std::uint8_t> &bytes, const char *tag)
{
    for (int byteIndex = 0; byteIndex < 4; ++byteIndex)
        bytes.push_back(static_cast<std::uint8_t>(tag[byteIndex]));
}

} // namespace littleendian
