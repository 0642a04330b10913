#pragma once

// Builders of WAV files for the tests: in-memory bytes, files in a private temporary folder,
// and a reporter that captures refusal messages instead of showing them.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace testwav {

// Header values of a canonical file; the builder writes them as given, so tests can put
// anything (0 channels, tag 3, rate 0) into the fields.
struct Format
{
    std::uint16_t formatTag = 1;
    std::uint16_t channels = 2;
    std::int32_t sampleRate = 44100;
    std::uint16_t bitsPerSample = 16;
};

// Little-endian appenders.
void AppendU16(std::vector<std::uint8_t> &bytes, std::uint32_t value);
void AppendU32(std::vector<std::uint8_t> &bytes, std::uint32_t value);
void AppendText(std::vector<std::uint8_t> &bytes, const std::string &text);

// Encodes samples (one per channel per frame, interleaved) at format.bitsPerSample: values are
// on each depth's own scale (8-bit: 0..255 unsigned; 16-bit: -32768..32767; 24-bit:
// -8388608..8388607).
std::vector<std::uint8_t> EncodeSamples(const Format &format,
                                        const std::vector<std::int32_t> &samples);

// The 16 plain fields of a format chunk: tag, channels, rate, byte rate, block align, bits.
std::vector<std::uint8_t> FormatChunkFields(const Format &format);

// The canonical 44-byte header of a PCM file with dataByteCount sample bytes behind it.
std::vector<std::uint8_t> CanonicalHeader(const Format &format, std::uint32_t dataByteCount);

// A canonical 44-byte-header file holding sampleBytes, the data size field saying
// sampleBytes.size() unless declaredDataSize is given.
std::vector<std::uint8_t> CanonicalWav(const Format &format,
                                       const std::vector<std::uint8_t> &sampleBytes);
std::vector<std::uint8_t> CanonicalWav(const Format &format,
                                       const std::vector<std::uint8_t> &sampleBytes,
                                       std::uint32_t declaredDataSize);

// A folder of its own under the system's temporary folder (or under parentFolder), removed with
// everything in it when the object goes.
class TempDir
{
public:
    TempDir();
    explicit TempDir(const std::filesystem::path &parentFolder);
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::filesystem::path &Path() const { return path; }
    // Writes bytes to name inside the folder and returns the full path.
    std::string Write(const std::string &name, const std::vector<std::uint8_t> &bytes) const;

private:
    std::filesystem::path path;
};

// The names of the entries of folder, hidden ones included, sorted.
std::vector<std::string> FolderEntries(const std::filesystem::path &folder);

// Reads a whole file; empty when it cannot be read.
std::vector<std::uint8_t> ReadAll(const std::filesystem::path &path);

} // namespace testwav
