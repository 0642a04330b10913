/*
 * Builds WAV byte strings for tests, patches single fields in copies of them and reads fields
 * back. The builders append to a vector from front to back, so a size known only at the end, such
 * as the RIFF size in LayoutWav, is first written as zero and then set through WithU32. The
 * patchers take their vector by value and return it, which leaves the caller's bytes unchanged and
 * lets patches be nested.
 */
#include "tests/wave/WaveTestBytes.h"

#include <algorithm>
#include <bit>
#include <filesystem>
#include <random>

namespace wavetest {

std::vector<std::uint8_t> Chunk(const std::string &tag, const std::vector<std::uint8_t> &payload)
{
    std::vector<std::uint8_t> bytes;
    testwav::AppendText(bytes, tag);
    // The size leaves out the pad byte: a payload of 5 bytes stores 5, while the chunk takes 8 + 5
    // + 1 = 14 bytes.
    testwav::AppendU32(bytes, static_cast<std::uint32_t>(payload.size()));
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    if (payload.size() % 2 != 0)
        bytes.push_back(0);
    return bytes;
}

std::vector<std::uint8_t> LayoutWav(const testwav::Format &format,
                                    const std::vector<std::uint8_t> &fmtExtra,
                                    const std::vector<std::uint8_t> &betweenBytes,
                                    const std::vector<std::uint8_t> &sampleBytes,
                                    std::uint32_t declaredDataSize)
{
    const std::uint32_t bytesPerSample = format.bitsPerSample / 8u;
    std::vector<std::uint8_t> bytes;
    testwav::AppendText(bytes, "RIFF");
    testwav::AppendU32(bytes, 0); // patched below
    testwav::AppendText(bytes, "WAVEfmt ");
    testwav::AppendU32(bytes, static_cast<std::uint32_t>(16 + fmtExtra.size()));
    testwav::AppendU16(bytes, format.formatTag);
    testwav::AppendU16(bytes, format.channels);
    testwav::AppendU32(bytes, static_cast<std::uint32_t>(format.sampleRate));
    testwav::AppendU32(bytes, static_cast<std::uint32_t>(format.sampleRate) * format.channels *
                                  bytesPerSample);
    testwav::AppendU16(bytes, format.channels * bytesPerSample);
    testwav::AppendU16(bytes, format.bitsPerSample);
    bytes.insert(bytes.end(), fmtExtra.begin(), fmtExtra.end());
    bytes.insert(bytes.end(), betweenBytes.begin(), betweenBytes.end());
    testwav::AppendText(bytes, "data");
    // Written as given, so a test can declare more or fewer bytes than sampleBytes holds.
    testwav::AppendU32(bytes, declaredDataSize);
    bytes.insert(bytes.end(), sampleBytes.begin(), sampleBytes.end());
    // The RIFF size leaves out the tag and the size field itself, hence 8 less than the total. It
    // is taken before the next line moves bytes away.
    const auto riffSize = static_cast<std::uint32_t>(bytes.size() - 8);
    return WithU32(std::move(bytes), 4, riffSize);
}

std::vector<std::uint8_t> WithText(std::vector<std::uint8_t> bytes, std::size_t byteOffset,
                                   const std::string &text)
{
    // The copy overwrites and does not grow the vector, so byteOffset + text.size() must stay
    // within bytes.size().
    std::copy(text.begin(), text.end(), bytes.begin() + static_cast<std::ptrdiff_t>(byteOffset));
    return bytes;
}

std::vector<std::uint8_t> WithU16(std::vector<std::uint8_t> bytes, std::size_t byteOffset,
                                  std::uint32_t value)
{
    // Only the low 16 bits of value are stored; at() throws std::out_of_range for a byte outside
    // the vector.
    bytes.at(byteOffset) = static_cast<std::uint8_t>(value);
    bytes.at(byteOffset + 1) = static_cast<std::uint8_t>(value >> 8);
    return bytes;
}

std::vector<std::uint8_t> WithU32(std::vector<std::uint8_t> bytes, std::size_t byteOffset,
                                  std::uint32_t value)
{
    // Low byte first: 0x12345678 is stored as 78 56 34 12.
    for (std::size_t byteIndex = 0; byteIndex < 4; ++byteIndex)
        bytes.at(byteOffset + byteIndex) = static_cast<std::uint8_t>(value >> (8 * byteIndex));
    return bytes;
}

std::vector<std::uint8_t> Prefix(const std::vector<std::uint8_t> &bytes, std::size_t byteCount)
{
    return std::vector<std::uint8_t>(
        bytes.begin(),
        bytes.begin() + static_cast<std::ptrdiff_t>(std::min(byteCount, bytes.size())));
}

std::uint32_t U16At(const std::vector<std::uint8_t> &bytes, std::size_t byteOffset)
{
    return static_cast<std::uint32_t>(bytes.at(byteOffset)) |
           static_cast<std::uint32_t>(bytes.at(byteOffset + 1)) << 8;
}

std::uint32_t U32At(const std::vector<std::uint8_t> &bytes, std::size_t byteOffset)
{
    return U16At(bytes, byteOffset) | U16At(bytes, byteOffset + 2) << 16;
}

std::string TextAt(const std::vector<std::uint8_t> &bytes, std::size_t byteOffset,
                   std::size_t byteCount)
{
    // A range past the end gives an empty string, where U16At and U32At throw.
    if (byteOffset + byteCount > bytes.size())
        return std::string();
    return std::string(bytes.begin() + static_cast<std::ptrdiff_t>(byteOffset),
                       bytes.begin() + static_cast<std::ptrdiff_t>(byteOffset + byteCount));
}

std::vector<std::int32_t> PatternSamples(const testwav::Format &format, std::int32_t frameCount,
                                         std::uint32_t seed)
{
    // The 8-bit scale is unsigned, and any depth other than 16 or 24 gets it too.
    std::int32_t lowest = 0;
    std::int32_t highest = 255;
    if (format.bitsPerSample == 16) {
        lowest = -32768;
        highest = 32767;
    } else if (format.bitsPerSample == 24) {
        lowest = -8388608;
        highest = 8388607;
    }
    // The generator's sequence is fixed by the standard but the distribution's mapping is not, so
    // a seed repeats its samples only with the same standard library.
    std::mt19937 random(seed);
    std::uniform_int_distribution<std::int32_t> spread(lowest, highest);
    std::vector<std::int32_t> samples(static_cast<std::size_t>(frameCount) * format.channels);
    for (std::int32_t &sample : samples)
        sample = spread(random);
    // Both extremes and the values around zero appear, whatever the seed gives.
    const std::int32_t midpoint = format.bitsPerSample == 8 ? 128 : 0;
    // At 8 bits these are 0, 255, 128, 127 and 129. They replace the first samples, and a pattern
    // of fewer than five samples gets only as many as fit.
    const std::int32_t fixedValues[] = {lowest, highest, midpoint, midpoint - 1, midpoint + 1};
    for (std::size_t index = 0; index < std::size(fixedValues) && index < samples.size(); ++index)
        samples[index] = fixedValues[index];
    return samples;
}

std::vector<std::uint8_t> FloatBytes(const std::vector<double> &values, int bitsPerSample)
{
    std::vector<std::uint8_t> bytes;
    for (const double value : values) {
        if (bitsPerSample == 32) {
            testwav::AppendU32(bytes, std::bit_cast<std::uint32_t>(static_cast<float>(value)));
            continue;
        }
        const auto bits = std::bit_cast<std::uint64_t>(value);
        // The low half goes first: 1.0 is 0x3FF0000000000000 and becomes 00 00 00 00 00 00 F0 3F.
        testwav::AppendU32(bytes, static_cast<std::uint32_t>(bits));
        testwav::AppendU32(bytes, static_cast<std::uint32_t>(bits >> 32));
    }
    return bytes;
}

std::vector<std::uint8_t> Int32Bytes(const std::vector<std::int64_t> &values)
{
    std::vector<std::uint8_t> bytes;
    // The cast keeps the low 32 bits, so -1 is stored as FF FF FF FF.
    for (const std::int64_t value : values)
        testwav::AppendU32(bytes, static_cast<std::uint32_t>(value));
    return bytes;
}

} // namespace wavetest
