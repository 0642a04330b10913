#include "edit/DeliveryCheck.h"

#include "wave/read/SampleDecoders.h"

#include <ebur128.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>

namespace {

// Power (mean square) as dBFS; -inf for none.
double PowerDb(double meanSquare)
{
    return meanSquare > 0 ? 10.0 * std::log10(meanSquare)
                          : -std::numeric_limits<double>::infinity();
}

double AmplitudeDb(double amplitude)
{
    return amplitude > 0 ? 20.0 * std::log10(amplitude) : -std::numeric_limits<double>::infinity();
}

// The floor is found over windows of 0.5 s that start every 50 ms.
constexpr double FloorWindowSeconds = 0.5;
constexpr std::size_t FloorStepsPerWindow = 10;

} // namespace

namespace {

// Reads up to maxFrames frames as interleaved samples (full scale 1.0) into block; the frames
// read, 0 at the end.
using BlockReader = std::function<std::int64_t(double *block, std::int64_t maxFrames)>;

// Measures what read gives, channels samples a frame at sampleRate (both 1 or more).
DeliveryReading Measure(std::int32_t channels, std::int32_t sampleRate, const BlockReader &read)
{
    DeliveryReading reading;
    DeliveryMeasure &measure = reading.measure;
    measure.sampleRate = sampleRate;
    measure.channels = channels;
    const std::unique_ptr<ebur128_state, void (*)(ebur128_state *)> meter(
        ebur128_init(static_cast<unsigned>(channels), static_cast<unsigned long>(sampleRate),
                     EBUR128_MODE_TRUE_PEAK),
        [](ebur128_state *state) { ebur128_destroy(&state); });
    if (!meter) {
        reading.error = "no memory for the loudness meter";
        return reading;
    }

    // 50 ms steps: each step's sum of squares, for the floor's sliding window.
    const auto stepFrames = std::max<std::int64_t>(
        std::lround(sampleRate * FloorWindowSeconds / double{FloorStepsPerWindow}), 1);
    std::vector<double> stepSums;
    std::vector<double> block(static_cast<std::size_t>(stepFrames * channels));
    double sumSquares = 0;
    double peak = 0;
    std::int64_t frames = 0;
    for (;;) {
        const std::int64_t got = read(block.data(), stepFrames);
        if (got <= 0)
            break;
        const auto samples = static_cast<std::size_t>(got * channels);
        double stepSum = 0;
        for (std::size_t index = 0; index < samples; ++index) {
            const double sample = block[index];
            stepSum += sample * sample;
            peak = std::max(peak, std::abs(sample));
        }
        if (ebur128_add_frames_double(meter.get(), block.data(), static_cast<std::size_t>(got)) !=
            EBUR128_SUCCESS) {
            reading.error = "the loudness meter failed";
            return reading;
        }
        // Windows of the floor are made of whole steps.
        if (got == stepFrames)
            stepSums.push_back(stepSum);
        sumSquares += stepSum;
        frames += got;
        if (got < stepFrames)
            break;
    }
    const double samplesRead = static_cast<double>(frames) * channels;
    measure.frames = frames;
    measure.rmsDb = PowerDb(samplesRead > 0 ? sumSquares / samplesRead : 0);
    measure.peakDb = AmplitudeDb(peak);

    double truePeak = 0;
    for (int channel = 0; channel < channels; ++channel) {
        double channelPeak = 0;
        if (ebur128_true_peak(meter.get(), static_cast<unsigned>(channel), &channelPeak) ==
            EBUR128_SUCCESS)
            truePeak = std::max(truePeak, channelPeak);
    }
    measure.truePeakDb = AmplitudeDb(truePeak);

    // The quietest window of whole steps; a stretch shorter than one window is its own floor.
    if (stepSums.size() < static_cast<std::size_t>(FloorStepsPerWindow)) {
        measure.floorDb = measure.rmsDb;
        return reading;
    }
    double windowSum = 0;
    for (std::size_t step = 0; step < FloorStepsPerWindow; ++step)
        windowSum += stepSums[step];
    double quietest = windowSum;
    for (std::size_t step = FloorStepsPerWindow; step < stepSums.size(); ++step) {
        windowSum += stepSums[step] - stepSums[step - FloorStepsPerWindow];
        quietest = std::min(quietest, windowSum);
    }
    const double windowSamples = static_cast<double>(stepFrames) * FloorStepsPerWindow * channels;
    // Sums slid along may leave a rounding error below 0 in silence.
    measure.floorDb = PowerDb(std::max(quietest, 0.0) / windowSamples);
    return reading;
}

} // namespace

DeliveryReading MeasureForDelivery(const std::string &path)
{
    SF_INFO info{};
    const std::unique_ptr<SNDFILE, int (*)(SNDFILE *)> file(sf_open(path.c_str(), SFM_READ, &info),
                                                            sf_close);
    if (!file) {
        DeliveryReading reading;
        reading.error = sf_strerror(nullptr);
        return reading;
    }
    if (info.channels < 1 || info.samplerate < 1) {
        DeliveryReading reading;
        reading.error = "the file states no channels or no sample rate";
        return reading;
    }
    // Floats past full scale are kept as they are, so that a peak above 0 dBFS shows.
    sf_command(file.get(), SFC_SET_NORM_DOUBLE, nullptr, SF_TRUE);
    return Measure(info.channels, info.samplerate, [&](double *block, std::int64_t maxFrames) {
        return static_cast<std::int64_t>(sf_readf_double(file.get(), block, maxFrames));
    });
}

DeliveryReading MeasureFramesForDelivery(const SampleView &samples, std::int64_t start,
                                         std::int64_t end)
{
    if (samples.channels < 1 || samples.sampleRate < 1) {
        DeliveryReading reading;
        reading.error = "the recording has no channels or no sample rate";
        return reading;
    }
    start = std::clamp<std::int64_t>(start, 0, samples.frameCount);
    end = std::clamp<std::int64_t>(end, start, samples.frameCount);
    const std::int64_t bytesPerFrame = samples.BytesPerFrame();
    const std::int32_t bytesPerSample = samples.bitsPerSample / 8;
    // FullScaleSample gives every format at the 32-bit scale.
    constexpr double FullScale = 2147483648.0;
    std::int64_t next = start;
    return Measure(
        samples.channels, samples.sampleRate, [&](double *block, std::int64_t maxFrames) {
            const std::int64_t count = std::min(maxFrames, end - next);
            for (std::int64_t frame = 0; frame < count; ++frame) {
                const std::uint8_t *bytes = samples.sampleBytes + (next + frame) * bytesPerFrame;
                for (std::int32_t channel = 0; channel < samples.channels; ++channel)
                    *block++ =
                        sampledecode::FullScaleSample(bytes + channel * bytesPerSample,
                                                      samples.bitsPerSample, samples.isFloat) /
                        FullScale;
            }
            next += count;
            return count;
        });
}

std::string DecibelText(double decibels)
{
    if (std::isinf(decibels))
        return decibels < 0 ? "-inf" : "inf";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", decibels);
    return text;
}

std::vector<std::string> AcxFailures(const DeliveryMeasure &measure)
{
    std::vector<std::string> failures;
    if (!(measure.rmsDb >= AcxRmsLowestDb))
        failures.push_back("RMS " + DecibelText(measure.rmsDb) + " dB below " +
                           DecibelText(AcxRmsLowestDb));
    else if (measure.rmsDb > AcxRmsHighestDb)
        failures.push_back("RMS " + DecibelText(measure.rmsDb) + " dB above " +
                           DecibelText(AcxRmsHighestDb));
    if (measure.peakDb > AcxPeakHighestDb)
        failures.push_back("peak " + DecibelText(measure.peakDb) + " dB above " +
                           DecibelText(AcxPeakHighestDb));
    if (measure.floorDb > AcxFloorHighestDb)
        failures.push_back("noise floor " + DecibelText(measure.floorDb) + " dB above " +
                           DecibelText(AcxFloorHighestDb));
    if (measure.sampleRate != AcxSampleRate)
        failures.push_back("rate " + std::to_string(measure.sampleRate) + " Hz, not " +
                           std::to_string(AcxSampleRate));
    if (measure.frames > static_cast<std::int64_t>(AcxLongestSeconds) * measure.sampleRate)
        failures.push_back("longer than 120 minutes");
    return failures;
}
