/*
 * Turns sound into cepstral frames. FeatureMaker's constructor fixes the rates, the window and the
 * filter table; Add averages samples down to the analysis rate, and AddAnalysisSample slides a
 * buffer that MakeFrame turns into one row of coefficients per hop. Finish pads out the last frame
 * and normalises the whole track, so it comes last and once. Unfinished groups and frames carry
 * over between calls, so it does not matter how the samples are split into blocks.
 * RecordingFeatures sends a loaded file down the same path.
 */
#include "align/SpeechFeatures.h"

#include "wave/read/WaveFile.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// The band the mel filters cover, in Hz: below it hum, above it little that tells words apart
// and much that differs between microphones.
constexpr double LowestHz = 100.0;
constexpr double HighestHz = 4000.0;
// The analysis rate sought: the highest whole division of the source's rate at or above it.
constexpr std::int32_t AnalysisRateHz = 11025;
// The energy floor of a filter, against full scale: digital silence in the synthetic speech and
// a quiet room's noise then compare as alike.
constexpr float EnergyFloor = 1e-8f;

double MelOf(double hz)
{
    return 2595.0 * std::log10(1.0 + hz / 700.0);
}

double HzOf(double mel)
{
    return 700.0 * (std::pow(10.0, mel / 2595.0) - 1.0);
}

// In-place radix-2 transform of size real.size() (a power of two).
void Fourier(std::vector<float> &real, std::vector<float> &imaginary)
{
    const std::size_t size = real.size();
    // Puts the values in bit-reversed order, reversed counting from its top bit downwards: for
    // size 8, index 1 pairs with 4 and index 3 with 6. Swapping only when index < reversed
    // exchanges each pair once; a second swap would undo the first.
    for (std::size_t index = 1, reversed = 0; index < size; ++index) {
        std::size_t bit = size >> 1;
        for (; (reversed & bit) != 0; bit >>= 1)
            reversed ^= bit;
        reversed ^= bit;
        if (index < reversed) {
            std::swap(real[index], real[reversed]);
            std::swap(imaginary[index], imaginary[reversed]);
        }
    }
    for (std::size_t length = 2; length <= size; length <<= 1) {
        const double angle = -2.0 * std::numbers::pi / static_cast<double>(length);
        const float stepReal = static_cast<float>(std::cos(angle));
        const float stepImaginary = static_cast<float>(std::sin(angle));
        for (std::size_t start = 0; start < size; start += length) {
            // The factor starts at 1 and is turned by one step per offset, which saves a cosine
            // and a sine for each pair.
            float turnReal = 1.0f;
            float turnImaginary = 0.0f;
            for (std::size_t offset = 0; offset < length / 2; ++offset) {
                const std::size_t even = start + offset;
                const std::size_t odd = even + length / 2;
                const float oddReal = real[odd] * turnReal - imaginary[odd] * turnImaginary;
                const float oddImaginary = real[odd] * turnImaginary + imaginary[odd] * turnReal;
                // The odd half is written first because it needs the old even values, which are
                // overwritten only afterwards.
                real[odd] = real[even] - oddReal;
                imaginary[odd] = imaginary[even] - oddImaginary;
                real[even] += oddReal;
                imaginary[even] += oddImaginary;
                const float nextReal = turnReal * stepReal - turnImaginary * stepImaginary;
                turnImaginary = turnReal * stepImaginary + turnImaginary * stepReal;
                turnReal = nextReal;
            }
        }
    }
}

} // namespace

FeatureMaker::FeatureMaker(std::int32_t sampleRate)
{
    // The rate is the divisor in HopSeconds(), so it is kept at 1 or more.
    track.sampleRate = std::max<std::int32_t>(1, sampleRate);
    // Integer division rounds down: 44100 Hz gives 4, an analysis rate of 11025 Hz. A source below
    // 11025 Hz would give 0, so it is raised to 1 and analysed at its own rate.
    decimation = std::max<std::int32_t>(1, track.sampleRate / AnalysisRateHz);
    const double analysisRate = static_cast<double>(track.sampleRate) / decimation;
    analysisHop = std::max<std::size_t>(
        1, static_cast<std::size_t>(std::lround(analysisRate * NominalHopSeconds)));
    // Kept in source samples so that times do not drift: at 44100 Hz the hop is 110 * 4 = 440
    // samples, or 9.977 ms, not the nominal 10.
    track.hopSamples = static_cast<std::int64_t>(analysisHop) * decimation;
    // A window of about 25 ms, a power of two for the transform.
    fftSize = 16;
    // At 11025 Hz the target is 253.6 samples, so the doubling stops at 256.
    while (static_cast<double>(fftSize) < analysisRate * 0.023)
        fftSize <<= 1;
    window.resize(fftSize);
    for (std::size_t index = 0; index < fftSize; ++index)
        window[index] = static_cast<float>(
            0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(index) /
                                 static_cast<double>(fftSize - 1)));

    // Triangular filters evenly spaced on the mel scale.
    const std::size_t binCount = fftSize / 2 + 1;
    // No filter may reach past half the analysis rate, where the spectrum ends.
    const double topHz = std::min(HighestHz, analysisRate / 2.0);
    const double lowMel = MelOf(LowestHz);
    const double highMel = MelOf(topHz);
    melWeights.assign(filterCount * binCount, 0.0f);
    for (std::size_t filter = 0; filter < filterCount; ++filter) {
        // 24 filters need 26 edges, hence 25 equal mel steps. Each centre is the next filter's
        // left edge, so neighbours overlap. With a top of 4000 Hz the first filter rises from 100
        // Hz to about 159 Hz and falls to 0 at about 222 Hz.
        const double step = (highMel - lowMel) / static_cast<double>(filterCount + 1);
        const double leftHz = HzOf(lowMel + step * static_cast<double>(filter));
        const double centreHz = HzOf(lowMel + step * static_cast<double>(filter + 1));
        const double rightHz = HzOf(lowMel + step * static_cast<double>(filter + 2));
        for (std::size_t bin = 0; bin < binCount; ++bin) {
            const double hz =
                static_cast<double>(bin) * analysisRate / static_cast<double>(fftSize);
            double weight = 0.0;
            if (hz > leftHz && hz <= centreHz)
                weight = (hz - leftHz) / (centreHz - leftHz);
            else if (hz > centreHz && hz < rightHz)
                weight = (rightHz - hz) / (rightHz - centreHz);
            melWeights[filter * binCount + bin] = static_cast<float>(weight);
        }
    }
    spectrumReal.resize(fftSize);
    spectrumImaginary.resize(fftSize);
    logEnergies.resize(filterCount);
    // The first frame is centred on the first sample, as every later one is on its hop.
    pending.assign(fftSize / 2, 0.0f);
}

void FeatureMaker::Add(std::span<const float> samples)
{
    for (const float sample : samples) {
        // A box average over the decimation factor: a cheap low-pass, enough for band energies.
        decimationSum += sample;
        // An incomplete group waits in decimationSum for the next call, so blocks need not be
        // multiples of the factor.
        if (++decimationFill < decimation)
            continue;
        AddAnalysisSample(decimationSum / static_cast<float>(decimation));
        decimationSum = 0.0f;
        decimationFill = 0;
    }
}

void FeatureMaker::AddSilence(double seconds)
{
    const auto count = static_cast<std::size_t>(std::max(0.0, seconds) * track.sampleRate);
    // One block of at most 65536 zeros is fed repeatedly, so long silences take no more memory.
    // With a count of 0 it is empty and the loop does not run.
    const std::vector<float> zeros(std::min<std::size_t>(count, 65536), 0.0f);
    for (std::size_t done = 0; done < count;) {
        const std::size_t step = std::min(zeros.size(), count - done);
        Add(std::span<const float>(zeros.data(), step));
        done += step;
    }
}

void FeatureMaker::AddAnalysisSample(float sample)
{
    pending.push_back(sample);
    if (pending.size() < fftSize)
        return;
    MakeFrame();
    // Dropping one hop keeps the overlap for the next frame: of 256 samples, 146 stay when the hop
    // is 110. Samples come singly, so the buffer was exactly fftSize long.
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(analysisHop));
}

void FeatureMaker::MakeFrame()
{
    for (std::size_t index = 0; index < fftSize; ++index) {
        spectrumReal[index] = pending[index] * window[index];
        // The transform leaves its output in place, so the imaginary part must be cleared for each
        // frame.
        spectrumImaginary[index] = 0.0f;
    }
    Fourier(spectrumReal, spectrumImaginary);
    // The input is real, so the bins above fftSize / 2 only mirror these and are left out.
    const std::size_t binCount = fftSize / 2 + 1;
    for (std::size_t filter = 0; filter < filterCount; ++filter) {
        const float *weights = melWeights.data() + filter * binCount;
        float energy = 0.0f;
        for (std::size_t bin = 0; bin < binCount; ++bin)
            if (weights[bin] > 0.0f)
                energy += weights[bin] * (spectrumReal[bin] * spectrumReal[bin] +
                                          spectrumImaginary[bin] * spectrumImaginary[bin]);
        // The floor also keeps the logarithm finite: a filter with no energy gives about -18.4.
        logEnergies[filter] = std::log(energy / static_cast<float>(fftSize) + EnergyFloor);
    }
    // The cosine transform of the log energies: the first coefficients.
    for (std::size_t coefficient = 0; coefficient < CoefficientCount; ++coefficient) {
        // For coefficient 0 the cosine is 1 throughout, so it is the plain sum of the log
        // energies. No scale factor is needed, as Finish rescales each coefficient.
        double sum = 0.0;
        for (std::size_t filter = 0; filter < filterCount; ++filter)
            sum += logEnergies[filter] *
                   std::cos(std::numbers::pi * static_cast<double>(coefficient) *
                            (static_cast<double>(filter) + 0.5) / static_cast<double>(filterCount));
        track.values.push_back(static_cast<float>(sum));
    }
}

FeatureTrack FeatureMaker::Finish()
{
    // The last samples make one more frame, padded with silence.
    if (pending.size() > fftSize / 2) {
        // The buffer starts half full of zeros, so more than half means that a sample has come for
        // the next frame's centre. Without input the track stays empty.
        pending.resize(fftSize, 0.0f);
        MakeFrame();
    }
    pending.clear();
    const std::size_t frameCount = track.FrameCount();
    if (frameCount > 0) {
        for (std::size_t coefficient = 0; coefficient < CoefficientCount; ++coefficient) {
            double sum = 0.0;
            double squares = 0.0;
            for (std::size_t frame = 0; frame < frameCount; ++frame) {
                const double value = track.values[frame * CoefficientCount + coefficient];
                sum += value;
                squares += value * value;
            }
            const double mean = sum / static_cast<double>(frameCount);
            // Rounding can bring the difference slightly below 0, which the square root must not
            // see.
            const double variance =
                std::max(0.0, squares / static_cast<double>(frameCount) - mean * mean);
            // A coefficient that hardly varies, as in a track of one frame, is only centred on 0,
            // not divided by a deviation near 0.
            const double scale = variance > 1e-12 ? 1.0 / std::sqrt(variance) : 1.0;
            for (std::size_t frame = 0; frame < frameCount; ++frame) {
                float &value = track.values[frame * CoefficientCount + coefficient];
                value = static_cast<float>((value - mean) * scale);
            }
        }
    }
    // track is a member, so without std::move it would be copied.
    return std::move(track);
}

FeatureTrack RecordingFeatures(const WaveFile &file)
{
    FeatureMaker maker(file.GetSampleRate());
    const std::int64_t frameCount = file.GetFrameCount();
    std::vector<float> block(65536);
    for (std::int64_t first = 0; first < frameCount;) {
        // The last stretch is cut to what is left; a file without frames skips the loop and gives
        // an empty track.
        const std::int64_t count =
            std::min<std::int64_t>(static_cast<std::int64_t>(block.size()), frameCount - first);
        for (std::int64_t index = 0; index < count; ++index)
            block[static_cast<std::size_t>(index)] =
                static_cast<float>(file.SampleAt(first + index)) / 32768.0f;
        maker.Add(std::span<const float>(block.data(), static_cast<std::size_t>(count)));
        first += count;
    }
    return maker.Finish();
}

double FrameSeconds(const FeatureTrack &track, double frame)
{
    // frame may be fractional. At 44100 Hz frame 100 lies at 100 * 440 / 44100 = 0.998 s, where
    // the nominal hop would say 1 s.
    return frame * track.HopSeconds();
}
