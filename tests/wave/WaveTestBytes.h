#pragma once

// Byte-level helpers for the wave/ tests: WAV layouts that the canonical builder cannot make
// (longer format chunks, chunks in front of the data chunk), in-place patches of single header
// fields, and readers of the little-endian fields of a written file.

#include "tests/support/TestWav.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace wavetest {

// A chunk: four-byte tag, 32-bit size of payload, payload, and a pad byte when the payload's
// size is odd.
std::vector<std::uint8_t> Chunk(const std::string &tag, const std::vector<std::uint8_t> &payload);

// "RIFF", size, "WAVEfmt ", a format chunk of 16 + fmtExtra.size() bytes (the canonical fields
// followed by fmtExtra), then betweenBytes as given, then "data", declaredDataSize and
// sampleBytes.
std::vector<std::uint8_t> LayoutWav(const testwav::Format &format,
                                    const std::vector<std::uint8_t> &fmtExtra,
                                    const std::vector<std::uint8_t> &betweenBytes,
                                    const std::vector<std::uint8_t> &sampleBytes,
                                    std::uint32_t declaredDataSize);

// Copies of bytes with text, a 16-bit or a 32-bit little-endian value written at byteOffset.
std::vector<std::uint8_t> WithText(std::vector<std::uint8_t> bytes, std::size_t byteOffset,
                                   const std::string &text);
std::vector<std::uint8_t> WithU16(std::vector<std::uint8_t> bytes, std::size_t byteOffset,
                                  std::uint32_t value);
std::vector<std::uint8_t> WithU32(std::vector<std::uint8_t> bytes, std::size_t byteOffset,
                                  std::uint32_t value);

// The first byteCount bytes of bytes (all of them when it holds fewer).
std::vector<std::uint8_t> Prefix(const std::vector<std::uint8_t> &bytes, std::size_t byteCount);

// Little-endian fields of bytes at byteOffset; the caller makes sure they lie inside.
std::uint32_t U16At(const std::vector<std::uint8_t> &bytes, std::size_t byteOffset);
std::uint32_t U32At(const std::vector<std::uint8_t> &bytes, std::size_t byteOffset);
std::string TextAt(const std::vector<std::uint8_t> &bytes, std::size_t byteOffset,
                   std::size_t byteCount);

// Reproducible samples for frameCount frames of format, interleaved, each on its depth's own
// scale (as testwav::EncodeSamples takes them), spread over the whole range including both
// extremes.
std::vector<std::int32_t> PatternSamples(const testwav::Format &format, std::int32_t frameCount,
                                         std::uint32_t seed);

// Little-endian IEEE float samples of bitsPerSample 32 or 64 bits, and 32-bit integer ones.
std::vector<std::uint8_t> FloatBytes(const std::vector<double> &values, int bitsPerSample);
std::vector<std::uint8_t> Int32Bytes(const std::vector<std::int64_t> &values);

using testwav::FolderEntries;

} // namespace wavetest
