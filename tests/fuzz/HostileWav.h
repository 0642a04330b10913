#pragma once

// Builders of WAV files laid out piece by piece, for the seed corpus and the hostile-header
// tests: a format chunk of any declared size, an optional chunk between it and the data chunk,
// any declared data size, and sample bytes of any depth.

#include "tests/support/TestWav.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace hostile {

struct WavLayout
{
    testwav::Format format;
    // 16, or more: the bytes past 16 are zeros (an 18-byte chunk puts the data tag at 38).
    std::uint32_t formatChunkBytes = 16;
    // When set, a chunk with this tag and these bytes stands between the format and data chunks.
    std::optional<std::string> extraChunkTag;
    std::vector<std::uint8_t> extraChunkBytes;
    std::vector<std::uint8_t> sampleBytes;
    // The data chunk's size field; the size of sampleBytes when not set.
    std::optional<std::uint32_t> declaredDataBytes;
};

// The file that layout describes: "RIFF", its size, "WAVEfmt ", the format chunk, the extra
// chunk if any, "data", its size field and the sample bytes.
std::vector<std::uint8_t> LayoutWav(const WavLayout &layout);

// frameCount frames of format's channels: every other 40-frame block loud (samples at half of
// the depth's full scale, alternating in sign from frame to frame), the blocks between silent.
// Any depth: 8, 16 and 24 bits use their own scale, other depths get ceil(bits / 8) bytes per
// sample of the same pattern.
std::vector<std::uint8_t> BurstSampleBytes(const testwav::Format &format, std::int32_t frameCount);

} // namespace hostile
