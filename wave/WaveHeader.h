#pragma once

#include "wave/WaveLayout.h"

#include <cstddef>
#include <cstdint>
#include <string>

// What the parser found in a file's bytes.
struct WaveHeader
{
    // Empty when the file was accepted; else the message of the first failed test.
    std::string refusal;
    // Whether channels, sampleRate and bitsPerSample were read from the header (also true for
    // a refusal at the bit-depth, channel or data test, which come after they are read).
    bool formatRead = false;
    std::int32_t channels = 1;
    std::int32_t bitsPerSample = 16;
    std::int32_t sampleRate = 44100;
    std::int32_t dataOffset = 0; // first sample byte
    std::int32_t frameCount = 0; // whole frames declared and present from dataOffset on
    WaveLayout layout = WaveLayout::Canonical;

    bool Accepted() const { return refusal.empty(); }
};

// Parses the header of a WAV file held whole in bytes[0..byteCount - 1]; reads nothing outside
// them.
//
// First the canonical layout: "RIFF" at 0, "WAVEfmt " at 8, format tag 0 or 1 at 20, channels
// at 22, sample rate at 24, bits per sample (8, 16 or 24) at 34, and the data chunk at the first
// "data" from byte 36 on, wherever it lies. Refusals, in this order: "RIFF chunk not found",
// "WAVEfmt chunk not found" (also for fewer than 36 bytes), "Compressed files are not
// supported", "Only 8-, 16-, and 24-bit files supported", "Files with 0 channels are not
// supported", "DATA chunk not found" (also for a tag whose size field lies outside the bytes).
//
// A file refused there is looked at once more as a RIFF/WAVE chunk list (tag, 32-bit size,
// contents padded to an even length, from byte 12), so that recorders' files load: other chunks
// (bext, JUNK, iXML, ...) before "fmt ", and the extensible format (tag 0xFFFE) whose sub-format
// is PCM, with 8-, 16- or 24-bit containers. If that look fails too, the first refusal stands.
//
// A data size with its top bit set (0xFFFFFFFF, written by a program streaming to a pipe) means
// the data runs to the end of the file. frameCount is always limited to the whole frames present.
WaveHeader ParseWaveHeader(const std::uint8_t *bytes, std::size_t byteCount);
