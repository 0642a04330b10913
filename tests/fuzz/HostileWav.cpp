/*
 * Builds WAV files in memory whose header fields may contradict their contents. LayoutWav appends
 * the pieces in file order and fills in the RIFF size last, since only then is the length known.
 * BurstSampleBytes makes sample data for the same format description, which a caller can place in
 * the layout.
 */
#include "tests/fuzz/HostileWav.h"

namespace hostile {

std::vector<std::uint8_t> LayoutWav(const WavLayout &layout)
{
    // Rounds up to whole bytes, so 12 bits take 2 bytes.
    const std::uint32_t bytesPerSample = (layout.format.bitsPerSample + 7u) / 8u;
    std::vector<std::uint8_t> bytes;
    testwav::AppendText(bytes, "RIFF");
    testwav::AppendU32(bytes, 0); // set below, once the size is known
    testwav::AppendText(bytes, "WAVEfmt ");
    testwav::AppendU32(bytes, layout.formatChunkBytes);
    testwav::AppendU16(bytes, layout.format.formatTag);
    testwav::AppendU16(bytes, layout.format.channels);
    testwav::AppendU32(bytes, static_cast<std::uint32_t>(layout.format.sampleRate));
    testwav::AppendU32(bytes, static_cast<std::uint32_t>(layout.format.sampleRate) *
                                  layout.format.channels * bytesPerSample);
    testwav::AppendU16(bytes, layout.format.channels * bytesPerSample);
    testwav::AppendU16(bytes, layout.format.bitsPerSample);
    // A declared size below 16 still gets all sixteen bytes of fields, so only the size field is
    // smaller.
    if (layout.formatChunkBytes > 16)
        bytes.insert(bytes.end(), layout.formatChunkBytes - 16, 0);
    if (layout.extraChunkTag) {
        testwav::AppendText(bytes, *layout.extraChunkTag);
        testwav::AppendU32(bytes, static_cast<std::uint32_t>(layout.extraChunkBytes.size()));
        bytes.insert(bytes.end(), layout.extraChunkBytes.begin(), layout.extraChunkBytes.end());
    }
    testwav::AppendText(bytes, "data");
    testwav::AppendU32(bytes, layout.declaredDataBytes.value_or(
                                  static_cast<std::uint32_t>(layout.sampleBytes.size())));
    bytes.insert(bytes.end(), layout.sampleBytes.begin(), layout.sampleBytes.end());
    // Counts what follows the first 8 bytes: 100 sample bytes behind a plain 44-byte header give
    // 136. It follows the real length, even when declaredDataBytes says otherwise.
    const auto riffBytes = static_cast<std::uint32_t>(bytes.size() - 8);
    for (int byteIndex = 0; byteIndex < 4; ++byteIndex)
        bytes[4 + static_cast<std::size_t>(byteIndex)] =
            static_cast<std::uint8_t>(riffBytes >> (8 * byteIndex));
    return bytes;
}

std::vector<std::uint8_t> BurstSampleBytes(const testwav::Format &format, std::int32_t frameCount)
{
    const int bytesPerSample = (format.bitsPerSample + 7) / 8;
    // Gives 64 for 8 bits and 16384 for 16. The shift is held at 0 for 1 bit, and depths outside
    // 1..32 use 1.
    const std::int64_t halfScale =
        format.bitsPerSample >= 1 && format.bitsPerSample <= 32
            ? std::int64_t{1} << (format.bitsPerSample - 2 < 0 ? 0 : format.bitsPerSample - 2)
            : 1;
    std::vector<std::uint8_t> bytes;
    for (std::int32_t frame = 0; frame < frameCount; ++frame) {
        // Frames 0..39 are loud, 40..79 silent, and so on.
        const bool loud = (frame / 40) % 2 == 0;
        const std::int64_t signedValue = loud ? (frame % 2 == 0 ? halfScale : -halfScale) : 0;
        // 8-bit samples are unsigned around 128.
        const std::int64_t stored = format.bitsPerSample == 8 ? signedValue + 128 : signedValue;
        for (int channel = 0; channel < format.channels; ++channel)
            for (int byteIndex = 0; byteIndex < bytesPerSample; ++byteIndex) {
                // Bytes above the eighth only carry the sign.
                const std::uint64_t bits = static_cast<std::uint64_t>(stored);
                // Shifting a 64-bit value by 64 or more is undefined, so bytes from index 8 on are
                // filled from the sign instead.
                bytes.push_back(byteIndex < 8
                                    ? static_cast<std::uint8_t>(bits >> (8 * byteIndex))
                                    : static_cast<std::uint8_t>(stored < 0 ? 0xFF : 0x00));
            }
    }
    return bytes;
}

} // namespace hostile
