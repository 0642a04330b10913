/*
 * Makes the audio and tables that detector tests work on. A signal starts as integer samples on
 * the depth's own scale, interleaved by channel, which are encoded, wrapped in a WAV header,
 * written to a temporary folder and loaded back through WaveFile. Signals depend only on the
 * generator passed in and the arguments, so a fixed seed repeats them. The segment helpers prepare
 * a table with recognisable filler and later extract its counted part.
 */
#include "tests/detect/DetectTestSupport.h"

#include <algorithm>
#include <cmath>

namespace detecttest {

bool WriteAndLoad(const testwav::TempDir &folder, const std::string &name, WaveFile &file,
                  const testwav::Format &format, const std::vector<std::int32_t> &samples,
                  std::optional<std::uint32_t> declaredDataSize)
{
    const std::vector<std::uint8_t> sampleBytes = testwav::EncodeSamples(format, samples);
    const std::vector<std::uint8_t> bytes =
        declaredDataSize ? testwav::CanonicalWav(format, sampleBytes, *declaredDataSize)
                         : testwav::CanonicalWav(format, sampleBytes);
    return file.Load(folder.Write(name, bytes)).Ok();
}

bool LoadMono16(const testwav::TempDir &folder, WaveFile &file, std::int32_t sampleRate,
                const std::vector<std::int32_t> &values)
{
    testwav::Format format;
    format.channels = 1;
    format.sampleRate = sampleRate;
    format.bitsPerSample = 16;
    return WriteAndLoad(folder, "mono16.wav", file, format, values);
}

namespace {

// The extreme values of a depth's own scale.
std::int32_t LowestSample(std::uint16_t bitsPerSample)
{
    // Any depth other than 8 or 16 gets the 24-bit range.
    return bitsPerSample == 8 ? 0 : bitsPerSample == 16 ? -32768 : -8388608;
}

std::int32_t HighestSample(std::uint16_t bitsPerSample)
{
    return bitsPerSample == 8 ? 255 : bitsPerSample == 16 ? 32767 : 8388607;
}

} // namespace

std::vector<std::int32_t> RandomSignal(std::mt19937 &random, const testwav::Format &format,
                                       std::int64_t frameCount, bool endsLoud)
{
    const std::int32_t lowest = LowestSample(format.bitsPerSample);
    const std::int32_t highest = HighestSample(format.bitsPerSample);
    const std::int32_t silence = format.bitsPerSample == 8 ? 128 : 0;
    const double fullScale = static_cast<double>(highest - silence);
    std::uniform_real_distribution<double> unit(0.0, 1.0);

    std::vector<std::int32_t> samples;
    samples.reserve(static_cast<std::size_t>(frameCount) * format.channels);
    // Stretches are generated back to front from the end, so that the last one can be chosen.
    std::vector<std::pair<std::int64_t, bool>> stretches; // (frames, loud)
    // The first stretch drawn is the last in the file, so endsLoud settles how the signal ends;
    // the others alternate backwards from it.
    bool loud = endsLoud;
    for (std::int64_t remaining = frameCount; remaining > 0; loud = !loud) {
        // At least 1 even below six frames, and each stretch takes at least one frame, so the loop
        // ends. With 2400 frames, stretches run from 1 to 400.
        const auto maxFrames = std::max<std::int64_t>(1, frameCount / 6);
        const auto frames = std::min<std::int64_t>(
            remaining,
            1 + static_cast<std::int64_t>(unit(random) * static_cast<double>(maxFrames)));
        stretches.emplace_back(frames, loud);
        remaining -= frames;
    }
    std::reverse(stretches.begin(), stretches.end());

    for (const auto &[frames, isLoud] : stretches) {
        // Levels from faint to full scale; a few bursts hit the extremes.
        const double level = isLoud ? std::pow(unit(random), 2.0) : unit(random) * 0.002;
        const bool clipped = isLoud && unit(random) < 0.15;
        for (std::int64_t frame = 0; frame < frames; ++frame) {
            for (std::int32_t channel = 0; channel < format.channels; ++channel) {
                std::int32_t value;
                if (clipped && unit(random) < 0.5) {
                    value = unit(random) < 0.5 ? lowest : highest;
                } else {
                    // Truncation matters in quiet stretches: 16-bit offsets stay within 65, while
                    // 8-bit ones are below 127 * 0.002 = 0.254 and become exactly 128. The lowest
                    // value comes only from the clipped branch, as this one stops at -32767 for 16
                    // bits.
                    const double offset = (unit(random) * 2.0 - 1.0) * level * fullScale;
                    value =
                        std::clamp(silence + static_cast<std::int32_t>(offset), lowest, highest);
                }
                samples.push_back(value);
            }
        }
    }
    return samples;
}

std::vector<Segment> ValidSegments(const SegmentTable &table)
{
    // Needs segmentCount between 0 and the table's size, so not the -1 that FillWithMarkers
    // leaves.
    return {table.segments.begin(), table.segments.begin() + table.segmentCount};
}

void FillWithMarkers(SegmentTable &table)
{
    // Entry 0 becomes {-1, -2} and entry 2 {-3, -6}: negative and different per index, so an
    // overwritten or moved entry shows.
    for (std::size_t index = 0; index < table.segments.size(); ++index) {
        const auto marker = -static_cast<std::int32_t>(index) - 1;
        table.segments[index] = Segment{marker, marker * 2};
    }
    table.segmentCount = -1;
}

} // namespace detecttest
