#pragma once

#include <cstdint>

// A read-only view of a loaded file's sample bytes, as the detector and the view read them.
// Frame f begins at sampleBytes + f * channels * (bitsPerSample / 8); samples are stored
// little-endian: integer ones 8-bit unsigned with 128 as silence, 16-, 24- and 32-bit signed;
// floating-point ones (isFloat) 32- or 64-bit IEEE 754 with 1.0 as full scale.
// The view stays valid while the WaveFile it came from holds the same file.
struct SampleView
{
    const std::uint8_t *sampleBytes = nullptr; // first byte of frame 0; nullptr when empty
    std::int64_t frameCount = 0;               // whole frames readable from sampleBytes
    std::int32_t channels = 1;                 // samples per frame, at least 1
    std::int32_t bitsPerSample = 16;           // 8, 16, 24 or 32 (integer), 32 or 64 (float)
    std::int32_t sampleRate = 44100;           // frames per second counted with; 0: none
    bool isFloat = false;                      // IEEE 754 floating-point samples
    // The open file whose bytes are mapped at sampleBytes, and the offset of sampleBytes in it,
    // so that long sequential reads can go through the file rather than the mapping; -1 when
    // the bytes are not mapped from a file held open.
    int fileDescriptor = -1;
    std::int64_t fileOffset = 0;
    // The mapping has been walked whole once (WaveFile::WarmMapping): long reads take the mapped
    // bytes directly, which is then faster than copying them through the file.
    bool mappingWarm = false;

    std::int32_t BytesPerFrame() const { return bitsPerSample / 8 * channels; }
    bool Empty() const { return sampleBytes == nullptr || frameCount <= 0; }
};
