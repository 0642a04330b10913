#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The header of a WAV piece: what stands before its sample bytes. Internal to wave/ and its
// tests; wave/write/PieceWriter.cpp writes pieces with it.

// The format values a piece's format chunk carries.
struct PieceHeaderFormat
{
    std::uint16_t formatTag = 1;      // 1 integer PCM, 3 IEEE float
    std::int32_t channels = 1;        // 1..65535
    std::int32_t bitsPerSample = 16;  // 8, 16, 24, 32 or 64
    std::uint32_t sampleRate = 44100; // frames per second, as the source stores it (unsigned)
};

// Room a header keeps beside what a piece's header holds, for a file written before its length
// is known (the decode cache writes its header again at the end, in the same bytes).
struct HeaderRoom
{
    // A 28-byte JUNK chunk right behind "WAVE" while the sizes fit 32 bits, which the ds64 chunk
    // of RF64 takes over once they do not: the header has one length whatever the sizes.
    bool reserveDs64 = false;
    // A float format chunk of 18 bytes (its extension size, 0, at the end), as the format's
    // description asks for any tag but 1.
    bool floatExtension = false;
};

// Whether a piece of sampleByteCount sample bytes behind a bext chunk of bextByteCount bytes
// (tag and size included; 0 for none) must be written as RF64: its RIFF size (the file's length
// less 8) does not fit the 32 bits of a plain WAV header.
bool PieceNeedsRf64(std::uint64_t sampleByteCount, std::size_t bextByteCount);

// The header of a piece of sampleByteCount sample bytes (a whole number of frames) in format,
// with bextChunk (a whole chunk, tag and size included, or empty) before the format chunk.
//
// A plain WAV where its sizes fit 32 bits: "RIFF", size, "WAVE", the bext chunk, "fmt " with 16
// bytes of contents, "data" and the sample byte count; 44 bytes without bext.
//
// RF64 otherwise (PieceNeedsRf64): "RF64" and "data" carry 0xFFFFFFFF in their size fields, and
// a 28-byte ds64 chunk right behind "WAVE" holds the RIFF size, the data size and the frame
// count in 64 bits each and an empty table of other chunk sizes; then the bext and format chunks
// as above. 80 bytes without bext.
//
// room adds what HeaderRoom says; a header with room turns RF64 where its own sizes outgrow 32
// bits.
std::vector<std::uint8_t> PieceHeader(const PieceHeaderFormat &format,
                                      const std::vector<std::uint8_t> &bextChunk,
                                      std::uint64_t sampleByteCount, const HeaderRoom &room = {});
