/*
 * Builds WAV files byte by byte in memory and puts them in throwaway folders. The little-endian
 * appenders underlie the rest: samples are encoded to raw bytes, a 44-byte header is put in front
 * of them, and the result can be written into a temporary folder that lives as long as its object.
 * Header fields are taken from the format as given, without checks, so a header can contradict the
 * samples behind it. The folder listing and whole-file read let a test look at what is on disk
 * afterwards.
 */
#include "tests/support/TestWav.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#include <unistd.h>

namespace testwav {

// Keeps only the low 16 bits of value, low byte first: 0x1234 becomes 34 12.
void AppendU16(std::vector<std::uint8_t> &bytes, std::uint32_t value)
{
    bytes.push_back(static_cast<std::uint8_t>(value));
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
}

void AppendU32(std::vector<std::uint8_t> &bytes, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(static_cast<std::uint8_t>(value >> shift));
}

// Adds no terminator and no length, so a four-letter chunk tag takes exactly four bytes.
void AppendText(std::vector<std::uint8_t> &bytes, const std::string &text)
{
    bytes.insert(bytes.end(), text.begin(), text.end());
}

std::vector<std::uint8_t> EncodeSamples(const Format &format,
                                        const std::vector<std::int32_t> &samples)
{
    std::vector<std::uint8_t> bytes;
    for (std::int32_t sample : samples) {
        // Conversion to unsigned is modulo 2^32, which gives the two's complement bits: -2 at 24
        // bits comes out as FE FF FF.
        const auto value = static_cast<std::uint32_t>(sample);
        switch (format.bitsPerSample) {
        case 8:
            bytes.push_back(static_cast<std::uint8_t>(value));
            break;
        case 16:
            AppendU16(bytes, value);
            break;
        case 24:
            AppendU16(bytes, value);
            bytes.push_back(static_cast<std::uint8_t>(value >> 16));
            break;
        default:
            // Thrown from inside the loop, so an empty sample list passes at any depth.
            throw std::invalid_argument("EncodeSamples: unsupported depth");
        }
    }
    return bytes;
}

std::vector<std::uint8_t> FormatChunkFields(const Format &format)
{
    std::vector<std::uint8_t> bytes;
    // Stereo at 16 bits gives 2 * 2 = 4 bytes per frame, and at 44100 Hz a byte rate of 176400.
    const std::uint32_t blockAlign = format.channels * (format.bitsPerSample / 8u);
    AppendU16(bytes, format.formatTag);
    AppendU16(bytes, format.channels);
    AppendU32(bytes, static_cast<std::uint32_t>(format.sampleRate));
    AppendU32(bytes, static_cast<std::uint32_t>(format.sampleRate) * blockAlign);
    AppendU16(bytes, blockAlign);
    AppendU16(bytes, format.bitsPerSample);
    return bytes;
}

std::vector<std::uint8_t> CanonicalHeader(const Format &format, std::uint32_t dataByteCount)
{
    const std::uint32_t bytesPerSample = format.bitsPerSample / 8u;
    std::vector<std::uint8_t> bytes;
    AppendText(bytes, "RIFF");
    // The RIFF size leaves out its own tag and size field, 8 bytes, so 44 - 8 = 36 header bytes
    // count towards it.
    AppendU32(bytes, 36 + dataByteCount);
    AppendText(bytes, "WAVEfmt ");
    AppendU32(bytes, 16);
    AppendU16(bytes, format.formatTag);
    AppendU16(bytes, format.channels);
    AppendU32(bytes, static_cast<std::uint32_t>(format.sampleRate));
    AppendU32(bytes,
              static_cast<std::uint32_t>(format.sampleRate) * format.channels * bytesPerSample);
    AppendU16(bytes, format.channels * bytesPerSample);
    AppendU16(bytes, format.bitsPerSample);
    AppendText(bytes, "data");
    AppendU32(bytes, dataByteCount);
    return bytes;
}

// With 8 sample bytes and a declared size of 1000, the file is 52 bytes long, its RIFF size is 44
// and its data size field says 1000.
std::vector<std::uint8_t> CanonicalWav(const Format &format,
                                       const std::vector<std::uint8_t> &sampleBytes,
                                       std::uint32_t declaredDataSize)
{
    std::vector<std::uint8_t> bytes =
        CanonicalHeader(format, static_cast<std::uint32_t>(sampleBytes.size()));
    // Only the data chunk's size field says declaredDataSize; the RIFF size counts the bytes.
    bytes.resize(40);
    AppendU32(bytes, declaredDataSize);
    bytes.insert(bytes.end(), sampleBytes.begin(), sampleBytes.end());
    return bytes;
}

std::vector<std::uint8_t> CanonicalWav(const Format &format,
                                       const std::vector<std::uint8_t> &sampleBytes)
{
    return CanonicalWav(format, sampleBytes, static_cast<std::uint32_t>(sampleBytes.size()));
}

TempDir::TempDir()
    : TempDir(std::filesystem::temp_directory_path())
{}

TempDir::TempDir(const std::filesystem::path &parentFolder)
{
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    // The process id separates test programs running at once, the counter separates folders within
    // one program, and the random number guards against a folder left by an earlier process with
    // the same id.
    path = parentFolder / ("tondrel-test-" + std::to_string(getpid()) + "-" +
                           std::to_string(counter++) + "-" + std::to_string(random()));
    std::filesystem::create_directories(path);
}

TempDir::~TempDir()
{
    // The overload taking an error code reports a failed removal there instead of throwing, which
    // a destructor must not do.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

// Replaces a file of the same name. Folders inside name are not created, so a name in a missing
// subfolder throws.
std::string TempDir::Write(const std::string &name, const std::vector<std::uint8_t> &bytes) const
{
    const std::filesystem::path filePath = path / name;
    std::ofstream out(filePath, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("TempDir::Write failed: " + filePath.string());
    return filePath.string();
}

std::vector<std::string> FolderEntries(const std::filesystem::path &folder)
{
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no specified order; sorting lets a test compare against a fixed
    // list.
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::uint8_t> ReadAll(const std::filesystem::path &path)
{
    // The stream buffer iterators below take every byte as it is, whitespace included, and a
    // stream that failed to open yields none.
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in),
                                     std::istreambuf_iterator<char>());
}

} // namespace testwav
