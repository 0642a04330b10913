/*
 * Synthesises a stereo WAV file of noise bursts and pauses on disk and hands out its path. The
 * first request for the path builds a static object whose constructor writes the file; later
 * requests return the same string, even if it is empty after a failure. Samples are made frame by
 * frame from one seeded generator and written out in chunks. The byte count comes from constants
 * alone, so asking for it creates nothing.
 */
#include "bench/BenchRecording.h"

#include "tests/support/TestWav.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <numbers>
#include <vector>

#include <unistd.h>

namespace {

constexpr std::int32_t SampleRate = 44100;
constexpr std::uint16_t Channels = 2;
constexpr std::int64_t FrameCount = std::int64_t{SampleRate} * 3600;
// Two bytes per sample: 158,760,000 frames * 2 channels * 2 = 635,040,000 bytes, which fits the
// 32-bit size passed to the header.
constexpr std::int64_t DataBytes = FrameCount * Channels * 2;

// splitmix64: small, fast, and the same numbers on every platform (the standard distributions
// are not).
class Random
{
public:
    explicit Random(std::uint64_t seed)
        : state(seed)
    {}
    std::uint64_t Next()
    {
        std::uint64_t value = (state += 0x9E3779B97F4A7C15ull);
        value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ull;
        value = (value ^ (value >> 27)) * 0x94D049BB133111EBull;
        return value ^ (value >> 31);
    }
    // Uniform in [low, high).
    double Between(double low, double high)
    {
        // The shift keeps the top 53 bits, as many as a double holds exactly, and 2^-53 scales
        // them to below 1.
        return low + (high - low) * static_cast<double>(Next() >> 11) * 0x1.0p-53;
    }

private:
    std::uint64_t state;
};

bool Generate(const std::string &path)
{
    std::FILE *file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    const std::vector<std::uint8_t> header = testwav::CanonicalHeader(
        {1, Channels, SampleRate, 16}, static_cast<std::uint32_t>(DataBytes));
    bool written = std::fwrite(header.data(), 1, header.size(), file) == header.size();

    Random random(20261215);
    std::vector<std::uint8_t> chunk;
    chunk.reserve(SampleRate * Channels * 2);
    std::int64_t frame = 0;
    bool burst = false;
    while (frame < FrameCount && written) {
        // Bursts of 0.2 to 3 s (a word or a phrase), pauses of 0.1 to 1.5 s.
        burst = !burst;
        // Every draw advances the same generator, so adding, dropping or reordering one changes
        // all samples after it.
        const double seconds = burst ? random.Between(0.2, 3.0) : random.Between(0.1, 1.5);
        // Clipping the last stretch makes the data end exactly at the size the header already
        // states.
        const std::int64_t stretchFrames = std::min<std::int64_t>(
            static_cast<std::int64_t>(seconds * SampleRate), FrameCount - frame);
        const double level = burst ? random.Between(1500, 20000) : random.Between(0, 40);
        const double syllableHz = random.Between(3, 6);
        for (std::int64_t offset = 0; offset < stretchFrames; ++offset, ++frame) {
            const double time = static_cast<double>(offset) / SampleRate;
            // A syllable envelope: loud vowels, nearly silent gaps between them.
            const double envelope =
                burst ? std::pow(std::sin(std::numbers::pi * syllableHz * time), 2.0) : 1.0;
            const double noise = random.Between(-1, 1);
            const double left = level * envelope * noise;
            const double right = 0.8 * left + random.Between(-20, 20);
            // Converting a negative double straight to unsigned is undefined, hence the signed
            // step: -5 becomes 0xFFFFFFFB, with 0xFFFB in its low 16 bits.
            testwav::AppendU16(chunk, static_cast<std::uint32_t>(static_cast<std::int32_t>(left)));
            testwav::AppendU16(chunk, static_cast<std::uint32_t>(static_cast<std::int32_t>(right)));
            if (chunk.size() == chunk.capacity()) {
                written = std::fwrite(chunk.data(), 1, chunk.size(), file) == chunk.size();
                chunk.clear();
            }
        }
    }
    written = written && std::fwrite(chunk.data(), 1, chunk.size(), file) == chunk.size();
    // fclose stands first so that it runs even after a failed write.
    written = std::fclose(file) == 0 && written;
    return written;
}

// Owns the generated file for the life of the process.
struct GeneratedFile
{
    GeneratedFile()
    {
        // The process id keeps benchmarks running at the same time from sharing a file.
        const std::string candidate = (std::filesystem::temp_directory_path() /
                                       ("tondrel-bench-" + std::to_string(getpid()) + ".wav"))
                                          .string();
        if (Generate(candidate))
            path = candidate;
        else
            std::remove(candidate.c_str());
    }
    ~GeneratedFile()
    {
        if (!path.empty())
            std::remove(path.c_str());
    }
    GeneratedFile(const GeneratedFile &) = delete;
    GeneratedFile &operator=(const GeneratedFile &) = delete;

    std::string path;
};

} // namespace

const std::string &BenchRecordingPath()
{
    static const GeneratedFile generated;
    return generated.path;
}

long long BenchRecordingByteCount()
{
    return 44 + DataBytes;
}
