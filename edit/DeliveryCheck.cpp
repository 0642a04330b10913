/*
 * Measures a sound file, or a range of a recording in memory, for RMS, sample peak, true peak and
 * noise floor, and compares the figures with ACX's limits. Both entry points open a libsndfile
 * handle and share one measuring routine; the range in memory is shown to libsndfile as a WAV file
 * through callbacks. The routine reads the sound once in 50 ms steps for the sums and peaks. The
 * true peak comes from libebur128, fed either with everything during that pass or afterwards with
 * only the stretches around loud samples. A reading whose error is set may be partly filled, so
 * the error is looked at first.
 */
#include "edit/DeliveryCheck.h"

#include "wave/write/PieceHeader.h"

#include <ebur128.h>
#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>

namespace {

// Power (mean square) as dBFS; -inf for none.
double PowerDb(double meanSquare)
{
    // Power takes a factor of 10 and amplitude one of 20, so both scales agree: a steady amplitude
    // of 0.1 has a mean square of 0.01, and each gives -20 dB. Zero is caught first, as silence
    // has no finite level.
    return meanSquare > 0 ? 10.0 * std::log10(meanSquare)
                          : -std::numeric_limits<double>::infinity();
}

double AmplitudeDb(double amplitude)
{
    return amplitude > 0 ? 20.0 * std::log10(amplitude) : -std::numeric_limits<double>::infinity();
}

// The floor is found over windows of 0.5 s that start every 50 ms.
constexpr double FloorWindowSeconds = 0.5;
// The step is a tenth of the window, 50 ms, so a window slides by adding one step's sum and
// dropping another instead of reading its samples again.
constexpr std::size_t FloorStepsPerWindow = 10;

// Frames measured on each side of a loud sample: more than libebur128's interpolation filter
// (49 taps at 4x) reaches.
constexpr sf_count_t MarginFrames = 64;

using SoundFile = std::unique_ptr<SNDFILE, int (*)(SNDFILE *)>;

// Measures file, opened with info, as MeasureForDelivery says.
DeliveryReading MeasureOpened(const SoundFile &file, const SF_INFO &info, TruePeakScope scope)
{
    DeliveryReading reading;
    // Both are divisors or sizes further on: no channels would divide by zero, and no rate would
    // leave the steps without a length.
    if (info.channels < 1 || info.samplerate < 1) {
        reading.error = "the file states no channels or no sample rate";
        return reading;
    }
    DeliveryMeasure &measure = reading.measure;
    measure.sampleRate = info.samplerate;
    measure.channels = info.channels;
    // Floats past full scale are kept as they are, so that a peak above 0 dBFS shows.
    sf_command(file.get(), SFC_SET_NORM_DOUBLE, nullptr, SF_TRUE);

    // ebur128_destroy takes the address of the pointer, so a small lambda stands between it and
    // unique_ptr. The meter is freed on every return below.
    const std::unique_ptr<ebur128_state, void (*)(ebur128_state *)> meter(
        ebur128_init(static_cast<unsigned>(info.channels),
                     static_cast<unsigned long>(info.samplerate), EBUR128_MODE_TRUE_PEAK),
        [](ebur128_state *state) { ebur128_destroy(&state); });
    if (!meter) {
        reading.error = "no memory for the loudness meter";
        return reading;
    }

    // 50 ms steps: each step's sum of squares, for the floor's sliding window.
    const auto stepFrames = std::max<sf_count_t>(
        static_cast<sf_count_t>(
            std::lround(info.samplerate * FloorWindowSeconds / double{FloorStepsPerWindow})),
        1);
    // Holds whole steps only, in the order of the file. At 44,100 Hz a step is 2,205 frames; the
    // least of 1 frame matters for rates under 10 Hz, which would round to 0.
    std::vector<double> stepSums;
    const bool whole = scope == TruePeakScope::Whole;
    // The stretches (first frame, frame after) around loud samples, merged where they meet.
    std::vector<std::pair<sf_count_t, sf_count_t>> loudStretches;
    // The threshold as a linear amplitude, the reverse of AmplitudeDb, so that samples are
    // compared without taking a logarithm of each.
    const double nearPeak = std::pow(10.0, NearPeakDb / 20.0);
    std::vector<double> block(static_cast<std::size_t>(stepFrames * info.channels));
    double sumSquares = 0;
    double peak = 0;
    std::int64_t frames = 0;
    for (;;) {
        const sf_count_t got = sf_readf_double(file.get(), block.data(), stepFrames);
        if (got <= 0)
            break;
        const auto samples = static_cast<std::size_t>(got * info.channels);
        // Four sums and peaks side by side, which the compiler keeps in vector registers.
        std::array<double, 4> sums{};
        // The lanes are not channels: interleaved samples are dealt out in fours, and the lanes
        // are joined after the step. Of 4,410 samples, 4,408 go through the lanes and the last 2
        // through the loop after it.
        std::array<double, 4> peaks{};
        std::size_t index = 0;
        for (; index + 4 <= samples; index += 4)
            for (std::size_t lane = 0; lane < 4; ++lane) {
                const double sample = block[index + lane];
                sums[lane] += sample * sample;
                peaks[lane] = std::max(peaks[lane], std::abs(sample));
            }
        for (; index < samples; ++index) {
            sums[0] += block[index] * block[index];
            peaks[0] = std::max(peaks[0], std::abs(block[index]));
        }
        const double stepSum = (sums[0] + sums[1]) + (sums[2] + sums[3]);
        const double stepPeak =
            std::max(std::max(peaks[0], peaks[1]), std::max(peaks[2], peaks[3]));
        peak = std::max(peak, stepPeak);
        // A step whose peak is under the threshold holds no loud sample, so its samples are not
        // looked at a second time.
        if (!whole && stepPeak >= nearPeak) {
            for (std::size_t loudIndex = 0; loudIndex < samples; ++loudIndex) {
                if (std::abs(block[loudIndex]) < nearPeak)
                    continue;
                // Turns an index into interleaved samples into a frame of the file: in stereo,
                // index 5 of a step is its frame 2, counted from the frames read before.
                const sf_count_t frame =
                    frames + static_cast<sf_count_t>(loudIndex) / info.channels;
                const sf_count_t first = std::max<sf_count_t>(0, frame - MarginFrames);
                // Loud frames come in rising order, so only the last stretch can meet the new one.
                // Frames 1000 and 1100 give 936 to 1065, then 1036 lies inside and the end moves
                // to 1165; frame 2000 would start a stretch of its own at 1936.
                if (!loudStretches.empty() && first <= loudStretches.back().second)
                    loudStretches.back().second = frame + MarginFrames + 1;
                else
                    loudStretches.emplace_back(first, frame + MarginFrames + 1);
            }
        }
        if (whole && ebur128_add_frames_double(meter.get(), block.data(),
                                               static_cast<std::size_t>(got)) != EBUR128_SUCCESS) {
            reading.error = "the loudness meter failed";
            return reading;
        }
        // Windows of the floor are made of whole steps.
        if (got == stepFrames)
            stepSums.push_back(stepSum);
        // A short last step counts for the RMS and the peak, though not for the floor, whose
        // windows must all be equally long.
        sumSquares += stepSum;
        frames += got;
        if (got < stepFrames)
            break;
    }
    // All channels count together, so the RMS is that of the whole interleaved signal and not of
    // the loudest channel. An empty file has no samples to divide by and comes out as -inf.
    const double samplesRead = static_cast<double>(frames) * info.channels;
    measure.frames = frames;
    measure.rmsDb = PowerDb(samplesRead > 0 ? sumSquares / samplesRead : 0);
    measure.peakDb = AmplitudeDb(peak);

    // Each loud stretch read again and measured, silence behind it, so that no stretch's
    // interpolation reaches into the next one's samples.
    const std::vector<double> silence(static_cast<std::size_t>(MarginFrames * info.channels), 0.0);
    for (const auto &[first, end] : loudStretches) {
        // The end may lie up to 64 frames past the last loud frame and so beyond the file; it is
        // cut to the frames really read. With the whole file measured there are no stretches and
        // this loop does nothing.
        const sf_count_t stretchFrames = std::min<sf_count_t>(end, frames) - first;
        if (stretchFrames <= 0 || sf_seek(file.get(), first, SEEK_SET) != first) {
            reading.error = "cannot read the file again at its loud samples";
            return reading;
        }
        block.resize(static_cast<std::size_t>(stretchFrames * info.channels));
        // The stretch must go into the meter before its silence, and both before the next stretch:
        // the silence pushes the stretch's last samples through the filter and clears it.
        if (sf_readf_double(file.get(), block.data(), stretchFrames) != stretchFrames ||
            ebur128_add_frames_double(meter.get(), block.data(),
                                      static_cast<std::size_t>(stretchFrames)) != EBUR128_SUCCESS ||
            ebur128_add_frames_double(meter.get(), silence.data(),
                                      static_cast<std::size_t>(MarginFrames)) != EBUR128_SUCCESS) {
            reading.error = "the loudness meter failed";
            return reading;
        }
    }

    double truePeak = 0;
    for (int channel = 0; channel < info.channels; ++channel) {
        double channelPeak = 0;
        // The meter keeps the highest peak of each channel over all that it was fed, so one
        // question after the loop covers every stretch.
        if (ebur128_true_peak(meter.get(), static_cast<unsigned>(channel), &channelPeak) ==
            EBUR128_SUCCESS)
            truePeak = std::max(truePeak, channelPeak);
    }
    // Outside the stretches measured, the samples are the peak known.
    measure.truePeakDb = AmplitudeDb(std::max(truePeak, peak));

    // The quietest window of whole steps; a file shorter than one window is its own floor.
    if (stepSums.size() < static_cast<std::size_t>(FloorStepsPerWindow)) {
        measure.floorDb = measure.rmsDb;
        return reading;
    }
    double windowSum = 0;
    for (std::size_t step = 0; step < FloorStepsPerWindow; ++step)
        windowSum += stepSums[step];
    double quietest = windowSum;
    for (std::size_t step = FloorStepsPerWindow; step < stepSums.size(); ++step) {
        // At step 10 this adds step 10 and drops step 0, leaving steps 1 to 10. A file of 2 s has
        // 40 steps and so 31 windows, the first of which was summed above.
        windowSum += stepSums[step] - stepSums[step - FloorStepsPerWindow];
        quietest = std::min(quietest, windowSum);
    }
    // Turns the window's sum into a mean square: at 44,100 Hz in stereo, 2,205 frames times 10
    // steps times 2 channels is 44,100 samples.
    const double windowSamples =
        static_cast<double>(stepFrames) * FloorStepsPerWindow * info.channels;
    // Sums slid along may leave a rounding error below 0 in silence.
    measure.floorDb = PowerDb(std::max(quietest, 0.0) / windowSamples);
    return reading;
}

// A stretch of a recording's sample bytes seen as a WAV file of its own (a header, then the
// bytes where they are mapped), for libsndfile's virtual I/O.
struct MemoryWav
{
    std::vector<std::uint8_t> header;
    // Borrowed and not copied: the recording's bytes must stay mapped for as long as the file is
    // open.
    const std::uint8_t *sampleBytes = nullptr;
    sf_count_t sampleByteCount = 0;
    // Counts from the first header byte across header and samples, as if they lay in one file.
    sf_count_t position = 0;

    sf_count_t Length() const { return static_cast<sf_count_t>(header.size()) + sampleByteCount; }
};

SF_VIRTUAL_IO MemoryWavIo()
{
    // The lambdas capture nothing, since libsndfile takes plain function pointers; the MemoryWav
    // reaches them as the user data given to sf_open_virtual.
    SF_VIRTUAL_IO io{};
    io.get_filelen = [](void *data) { return static_cast<MemoryWav *>(data)->Length(); };
    io.seek = [](sf_count_t offset, int whence, void *data) {
        auto &wav = *static_cast<MemoryWav *>(data);
        const sf_count_t base = whence == SEEK_CUR   ? wav.position
                                : whence == SEEK_END ? wav.Length()
                                                     : 0;
        // Kept within the file, so that read never computes an address before the header or behind
        // the samples.
        wav.position = std::clamp<sf_count_t>(base + offset, 0, wav.Length());
        return wav.position;
    };
    io.read = [](void *destination, sf_count_t count, void *data) {
        auto &wav = *static_cast<MemoryWav *>(data);
        auto *out = static_cast<std::uint8_t *>(destination);
        sf_count_t done = 0;
        const auto headerBytes = static_cast<sf_count_t>(wav.header.size());
        // Runs at most twice, as a read may cross from the header into the samples. With a header
        // of 44 bytes, a read of 100 from the start copies 44, then 56 sample bytes. At the end it
        // returns fewer than asked.
        while (done < count && wav.position < wav.Length()) {
            const bool inHeader = wav.position < headerBytes;
            const std::uint8_t *from = inHeader ? wav.header.data() + wav.position
                                                : wav.sampleBytes + (wav.position - headerBytes);
            const sf_count_t room =
                inHeader ? headerBytes - wav.position : wav.Length() - wav.position;
            const sf_count_t step = std::min(room, count - done);
            std::memcpy(out + done, from, static_cast<std::size_t>(step));
            done += step;
            wav.position += step;
        }
        return done;
    };
    io.write = [](const void *, sf_count_t, void *) { return sf_count_t{0}; };
    io.tell = [](void *data) { return static_cast<MemoryWav *>(data)->position; };
    return io;
}

} // namespace

DeliveryReading MeasureForDelivery(const std::string &path, TruePeakScope scope)
{
    SF_INFO info{};
    const SoundFile file(sf_open(path.c_str(), SFM_READ, &info), sf_close);
    if (!file) {
        DeliveryReading reading;
        // With no handle to ask, a null one gives the reason the last open failed.
        reading.error = sf_strerror(nullptr);
        return reading;
    }
    return MeasureOpened(file, info, scope);
}

DeliveryReading MeasureFramesForDelivery(const SampleView &samples, std::int64_t start,
                                         std::int64_t end)
{
    if (samples.Empty() || samples.sampleRate < 1) {
        DeliveryReading reading;
        reading.error = "the recording holds no samples to measure";
        return reading;
    }
    // The start is settled first, so that the end can be held at or after it: a reversed range
    // becomes empty instead of giving a negative byte count.
    start = std::clamp<std::int64_t>(start, 0, samples.frameCount);
    end = std::clamp<std::int64_t>(end, start, samples.frameCount);
    PieceHeaderFormat format;
    // The WAV format tags: 3 for IEEE float samples, 1 for integer PCM.
    format.formatTag = samples.isFloat ? 3 : 1;
    format.channels = samples.channels;
    format.bitsPerSample = samples.bitsPerSample;
    format.sampleRate = static_cast<std::uint32_t>(samples.sampleRate);
    MemoryWav wav;
    wav.sampleByteCount = (end - start) * samples.BytesPerFrame();
    wav.sampleBytes = samples.sampleBytes + start * samples.BytesPerFrame();
    wav.header = PieceHeader(format, {}, static_cast<std::uint64_t>(wav.sampleByteCount));
    SF_VIRTUAL_IO io = MemoryWavIo();
    SF_INFO info{};
    // Both wav and io are declared before the file and so outlive it; the callbacks use wav until
    // the file is closed.
    const SoundFile file(sf_open_virtual(&io, SFM_READ, &info, &wav), sf_close);
    if (!file) {
        DeliveryReading reading;
        reading.error = sf_strerror(nullptr);
        return reading;
    }
    return MeasureOpened(file, info, TruePeakScope::Whole);
}

std::string DecibelText(double decibels)
{
    // Infinite levels are spelled out here, as C libraries may print them differently. The
    // rounding to one decimal is for messages only; limits are compared with the full value.
    if (std::isinf(decibels))
        return decibels < 0 ? "-inf" : "inf";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", decibels);
    return text;
}

std::vector<std::string> AcxFailures(const DeliveryMeasure &measure)
{
    std::vector<std::string> failures;
    // Written as a negation so that a NaN fails as well. Silence, at -inf, is reported as too low.
    if (!(measure.rmsDb >= AcxRmsLowestDb))
        failures.push_back("RMS " + DecibelText(measure.rmsDb) + " dB below " +
                           DecibelText(AcxRmsLowestDb));
    else if (measure.rmsDb > AcxRmsHighestDb)
        failures.push_back("RMS " + DecibelText(measure.rmsDb) + " dB above " +
                           DecibelText(AcxRmsHighestDb));
    // The sample peak only; the true peak is compared by AcxPieceFailures, which adds its own
    // message.
    if (measure.peakDb > AcxPeakHighestDb)
        failures.push_back("peak " + DecibelText(measure.peakDb) + " dB above " +
                           DecibelText(AcxPeakHighestDb));
    if (measure.floorDb > AcxFloorHighestDb)
        failures.push_back("noise floor " + DecibelText(measure.floorDb) + " dB above " +
                           DecibelText(AcxFloorHighestDb));
    if (measure.sampleRate != AcxSampleRate)
        failures.push_back("rate " + std::to_string(measure.sampleRate) + " Hz, not " +
                           std::to_string(AcxSampleRate));
    // Widened before multiplying: at 384,000 Hz two hours are 2,764,800,000 frames, more than 32
    // bits with a sign can hold. A piece of exactly 120 minutes passes.
    if (measure.frames > static_cast<std::int64_t>(AcxLongestSeconds) * measure.sampleRate)
        failures.push_back("longer than 120 minutes");
    return failures;
}
