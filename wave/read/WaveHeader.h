#pragma once

#include "wave/read/WaveLayout.h"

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
    // The format chunk's rate field as stored: unsigned 32 bits, 0 to 4294967295 Hz.
    std::uint32_t sampleRate = 44100;
    bool isFloat = false; // IEEE float samples (format tag 3 or the extensible float sub-format)
    std::int64_t dataOffset = 0; // first sample byte
    std::int64_t frameCount = 0; // whole frames declared and present from dataOffset on
    // Whole frames the data chunk's size declares (64 bits: an RF64 or Wave64 size may pass 32
    // bits); -1 when the size says the data runs to the end of the file.
    std::int64_t declaredFrameCount = -1;
    WaveLayout layout = WaveLayout::Canonical;

    bool Accepted() const { return refusal.empty(); }
};

// The rate the program counts times with for a header's rate field (unsigned, as stored):
// the field where it lies in 1..2147483647 Hz, else 0, the rate of a file whose frames have no
// duration (times are then given in frames). A rate above 2^31 - 1 Hz fits none of the 32-bit
// signed rates the detector, the cut options and the time texts take.
std::int32_t UsableSampleRate(std::uint32_t rateField);

// Parses the header of a WAV file held whole in bytes[0..byteCount - 1]; reads nothing outside
// them.
//
// First the canonical layout: "RIFF" at 0, "WAVEfmt " at 8, format tag at 20 (0 or 1 for
// integer PCM, 3 for IEEE float), channels at 22, sample rate at 24, bits per sample at 34
// (8, 16, 24 or 32 for integers, 32 or 64 for floats), and the data chunk at the first "data"
// from byte 36 on, wherever it lies. Refusals, in this order: "RIFF chunk not found",
// "WAVEfmt chunk not found" (also for fewer than 36 bytes), "Compressed files are not
// supported" (any other tag: A-law, mu-law, ADPCM, ...), "Only 8-, 16-, and 24-bit files
// supported" (integer PCM of another depth; 32 bits load too) or "Only 32- and 64-bit float
// files supported", "Files with 0 channels are not supported", "DATA chunk not found" (also for
// a tag whose size field lies outside the bytes).
//
// A file refused there is looked at once more as a RIFF/WAVE chunk list (tag, 32-bit size,
// contents padded to an even length, from byte 12), so that recorders' files load: other chunks
// (bext, JUNK, iXML, ...) before "fmt ", and the extensible format (tag 0xFFFE) whose sub-format
// is PCM or IEEE float. If that look fails too, the first refusal stands.
//
// A file that begins with "RF64" is read as RF64: "WAVE" at 8, the ds64 chunk first at 12 (else
// "RF64 file without a valid ds64 chunk"; also for one shorter than 28 bytes or running past the
// end), then a chunk list as above; a data chunk whose 32-bit size is 0xFFFFFFFF has the ds64
// chunk's 64-bit data size. A file that begins with the Wave64 "riff" GUID is read as Wave64: the
// "wave" GUID at 24, then chunks from byte 40 with GUID ids and 64-bit sizes that count their
// 24-byte header, padded to a multiple of 8 bytes ("Damaged Wave64 file: a chunk is smaller than
// its own header" where such a size stops the walk before the format and data chunks are found).
// Neither gets the canonical reader's look; their refusals are "WAVEfmt chunk not found", then the
// format chunk's, then "DATA chunk not found".
//
// A data size of 0xFFFFFFFF (written by a program streaming to a pipe), any other with its top bit
// set that claims more than the file holds, and a 64-bit size of 2^63 or more mean the data runs
// to the end of the file. A 32-bit size from 2 GiB up that the file does hold (a plain WAV of 2
// to 4 GiB) is taken as it is. frameCount is always limited to the whole frames present.
WaveHeader ParseWaveHeader(const std::uint8_t *bytes, std::size_t byteCount);
