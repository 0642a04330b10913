#include "detect/SpeechGate.h"

#include "detect/HighPassFilter.h"
#include "wave/read/SampleDecoders.h"

#include <webrtc/modules/audio_processing/include/audio_processing.h>
#include <webrtc/modules/interface/module_common_types.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <numbers>
#include <numeric>
#include <utility>

namespace {

// The low-pass kernel of the resampler: a sinc under a Hann window. Downward, its cutoff is
// 8 kHz with 4 zero crossings a side, so it is flat to about 4 kHz and stops from about 12 kHz:
// the detector hears only 0-4 kHz (it halves the rate again inside), and only sound above 12 kHz
// would fold into that band. Upward (from below 16 kHz), its cutoff is the source's Nyquist
// frequency with 8 zero crossings a side.
constexpr int DownZeroCrossings = 4;
constexpr int UpZeroCrossings = 8;
constexpr double DownCutoffHz = 8000.0;

// Positions between two source frames are told apart in steps of 1 / MaxPhases frame at most.
constexpr std::int64_t MaxPhases = 4096;

double WindowedSinc(double x, int zeroCrossings)
{
    if (std::abs(x) >= zeroCrossings)
        return 0.0;
    const double sinc = x == 0.0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
    return sinc * 0.5 * (1.0 + std::cos(std::numbers::pi * x / zeroCrossings));
}

// Output sample n of a stretch heard from source frame originFrame stands at source position
// originFrame + n * sourceRate / SpeechRateHz. The kernel's weights are worked out once for
// every position between two frames (a polyphase filter), each set summing to 1 so that a
// steady level stays steady.
class Resampler
{
public:
    explicit Resampler(std::int32_t sourceRate)
        : rate(sourceRate)
    {
        const bool downward = sourceRate > SpeechRateHz;
        const int zeroCrossings = downward ? DownZeroCrossings : UpZeroCrossings;
        const double cutoffHz = downward ? DownCutoffHz : 0.5 * sourceRate;
        // The kernel's argument advances this much per source frame.
        const double unitsPerFrame = 2.0 * cutoffHz / sourceRate;
        reach = static_cast<std::int64_t>(std::ceil(zeroCrossings / unitsPerFrame));
        taps = 2 * reach;
        phaseCount =
            std::min<std::int64_t>(SpeechRateHz / std::gcd(sourceRate, SpeechRateHz), MaxPhases);
        weights.resize(static_cast<std::size_t>(phaseCount * taps));
        for (std::int64_t phase = 0; phase < phaseCount; ++phase) {
            const double fraction = static_cast<double>(phase) / static_cast<double>(phaseCount);
            float *row = &weights[static_cast<std::size_t>(phase * taps)];
            double sum = 0;
            for (std::int64_t tap = 0; tap < taps; ++tap) {
                // Tap t weighs source frame base - reach + 1 + t.
                const double distance = static_cast<double>(tap - reach + 1) - fraction;
                const double weight = WindowedSinc(distance * unitsPerFrame, zeroCrossings);
                row[tap] = static_cast<float>(weight);
                sum += weight;
            }
            for (std::int64_t tap = 0; tap < taps; ++tap)
                row[tap] = static_cast<float>(row[tap] / sum);
        }
    }

    // Source frames an output sample reaches on either side of its position.
    std::int64_t Reach() const { return reach + 1; }

    double PositionOf(std::int64_t originFrame, std::int64_t outputIndex) const
    {
        return static_cast<double>(originFrame) +
               static_cast<double>(outputIndex) * static_cast<double>(rate) / SpeechRateHz;
    }

    // Output sample outputIndex of the stretch from originFrame, source holding the frames
    // firstFrame .. firstFrame + source.size() - 1 (any other frame counts 0).
    float SampleAt(std::int64_t originFrame, std::int64_t outputIndex,
                   const std::vector<float> &source, std::int64_t firstFrame) const
    {
        const std::int64_t scaled = outputIndex * rate;
        const std::int64_t base = originFrame + scaled / SpeechRateHz;
        const std::int64_t phase = (scaled % SpeechRateHz) * phaseCount / SpeechRateHz;
        const float *row = &weights[static_cast<std::size_t>(phase * taps)];
        const std::int64_t first = base - reach + 1;
        const std::int64_t sourceEnd = firstFrame + static_cast<std::int64_t>(source.size());
        if (first >= firstFrame && first + taps <= sourceEnd) {
            // The usual case, all taps inside: four running sums, which the compiler keeps in
            // one vector register (one sum would have to add in order).
            const float *values = &source[static_cast<std::size_t>(first - firstFrame)];
            float sums[4] = {0, 0, 0, 0};
            std::int64_t tap = 0;
            for (; tap + 4 <= taps; tap += 4)
                for (std::int64_t lane = 0; lane < 4; ++lane)
                    sums[lane] += row[tap + lane] * values[tap + lane];
            for (; tap < taps; ++tap)
                sums[0] += row[tap] * values[tap];
            return (sums[0] + sums[1]) + (sums[2] + sums[3]);
        }
        float sum = 0;
        for (std::int64_t tap = 0; tap < taps; ++tap) {
            const std::int64_t frame = first + tap;
            if (frame >= firstFrame && frame < sourceEnd)
                sum += row[tap] * source[static_cast<std::size_t>(frame - firstFrame)];
        }
        return sum;
    }

private:
    std::int64_t rate;
    std::int64_t reach = 1;
    std::int64_t taps = 2;
    std::int64_t phaseCount = 1;
    std::vector<float> weights;
};

// The mono values (channels averaged, on the 16-bit scale) of frames firstFrame .. endFrame - 1
// of samples, 0 for frames outside the file.
void DecodeFrames(const SampleView &samples, std::int64_t firstFrame, std::int64_t endFrame,
                  std::vector<float> &values)
{
    values.assign(static_cast<std::size_t>(std::max<std::int64_t>(0, endFrame - firstFrame)), 0.0f);
    const std::int64_t from = std::max<std::int64_t>(firstFrame, 0);
    const std::int64_t to = std::min<std::int64_t>(endFrame, samples.frameCount);
    sampledecode::VisitDecoder(samples, [&](const auto &decoder) {
        const std::int64_t bytesPerFrame = samples.BytesPerFrame();
        for (std::int64_t frame = from; frame < to; ++frame)
            values[static_cast<std::size_t>(frame - firstFrame)] =
                static_cast<float>(decoder.Sample(samples.sampleBytes + frame * bytesPerFrame));
    });
}

// A second-order Butterworth high-pass at SpeechBandHz for samples at SpeechRateHz, for the
// levels that judge a run: mains hum, rumble and a fan's low roar lie below the band in which
// voices carry their words.
HighPassFilter SpeechBandFilter()
{
    return HighPassFilter(SpeechBandHz, SpeechRateHz, std::numbers::sqrt2 / 2.0);
}

// Whether a run of frames the detector calls speech moves as speech does, given each frame's
// level in the speech band (dB): syllables rise and fall, so the middle half of the levels spans
// SpeechSpreadDb or more (mains hum and a fan hold one level), and the sound stays near its peak
// for SpeechPeakFrames frames or more (a knock or a click dies away at once and is only drawn out
// into a run by the detector's hangover).
constexpr double SpeechSpreadDb = 6.0;
constexpr double SpeechPeakRangeDb = 10.0;
constexpr std::ptrdiff_t SpeechPeakFrames = 5;

bool MovesLikeSpeech(std::vector<double> levelsDb)
{
    if (levelsDb.empty())
        return false;
    std::sort(levelsDb.begin(), levelsDb.end());
    const double peak = levelsDb.back();
    const std::ptrdiff_t nearPeak =
        std::count_if(levelsDb.begin(), levelsDb.end(),
                      [peak](double level) { return level >= peak - SpeechPeakRangeDb; });
    const double spread = levelsDb[levelsDb.size() * 3 / 4] - levelsDb[levelsDb.size() / 4];
    return spread >= SpeechSpreadDb && nearPeak >= SpeechPeakFrames;
}

// The shape of a run's spectrum: a voice moves its energy between bands from sound to sound
// (vowels low, fricatives high, formants gliding), while hum, a buzz and a fan keep theirs where
// it is however their level rises and falls. Each frame's level is taken in ShapeBandCount
// bands of the speech band; frames more than ShapeLoudRangeDb below the run's loudest leave
// the run out (the detector's hangover after a burst, its fade); a band counts where it rises
// ShapeAboveFloorDb over its own floor (its quietest frame in the run, in the hangover or a
// pause between words), since a band that holds only the background would show the burst's fades as
// a change of shape. Over the loud frames, each counted band's level less the mean of the counted
// bands must have a middle half spanning ShapeSpreadDb or more on average, with two bands counted
// at least: one band alone (hum above 200 Hz) has no shape to move.
constexpr int ShapeBandCount = 4;
constexpr double ShapeBandEdgesHz[ShapeBandCount + 1] = {200.0, 600.0, 1200.0, 2400.0, 4000.0};
constexpr double ShapeLoudRangeDb = 20.0;
constexpr double ShapeAboveFloorDb = 12.0;
constexpr double ShapeSpreadDb = 4.0;

// A band-pass filter between lowHz and highHz at SpeechRateHz: two of the audio EQ cookbook's
// second-order sections (0 dB at the centre) in a row, so that hum far below a band leaves it.
class BandPassFilter
{
public:
    BandPassFilter(double lowHz, double highHz)
    {
        const double centreHz = std::sqrt(lowHz * highHz);
        const double quality = centreHz / (highHz - lowHz);
        const double omega = 2.0 * std::numbers::pi * centreHz / SpeechRateHz;
        const double alpha = std::sin(omega) / (2.0 * quality);
        const double a0 = 1.0 + alpha;
        first.b0 = alpha / a0;
        first.a1 = -2.0 * std::cos(omega) / a0;
        first.a2 = (1.0 - alpha) / a0;
        second = first;
    }

    double Next(double input) { return second.Step(first.Step(input)); }

private:
    struct Section
    {
        double b0 = 0, a1 = 0, a2 = 0;
        double input1 = 0, input2 = 0, output1 = 0, output2 = 0;
        double Step(double input)
        {
            // b1 is 0 and b2 is -b0.
            const double output = b0 * (input - input2) - a1 * output1 - a2 * output2;
            input2 = input1;
            input1 = input;
            output2 = output1;
            output1 = output;
            return output;
        }
    };
    Section first, second;
};

using BandLevels = std::array<double, ShapeBandCount>;

// The level in dB of an energy per sample on the 16-bit scale (1 added, so silence is 0 dB).
double LevelDb(double energyPerSample)
{
    return 10.0 * std::log10(energyPerSample + 1.0);
}

// The middle half's span of values (sorted in place).
double MiddleHalfSpan(std::vector<double> &values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() * 3 / 4] - values[values.size() / 4];
}

// Whether the band levels of a run's frames (runLevels) move as a voice's do.
bool ShapeMovesLikeSpeech(const std::vector<BandLevels> &runLevels)
{
    if (runLevels.empty())
        return false;
    const auto totalOf = [](const BandLevels &levels) {
        double energy = 0;
        for (const double level : levels)
            energy += std::pow(10.0, level / 10.0);
        return 10.0 * std::log10(energy);
    };
    double loudest = -1.0;
    for (const BandLevels &levels : runLevels)
        loudest = std::max(loudest, totalOf(levels));
    std::vector<const BandLevels *> loud;
    for (const BandLevels &levels : runLevels)
        if (totalOf(levels) >= loudest - ShapeLoudRangeDb)
            loud.push_back(&levels);

    std::vector<std::size_t> counted;
    std::vector<double> values;
    for (std::size_t band = 0; band < static_cast<std::size_t>(ShapeBandCount); ++band) {
        double floor = runLevels.front()[band];
        for (const BandLevels &levels : runLevels)
            floor = std::min(floor, levels[band]);
        values.clear();
        for (const BandLevels *levels : loud)
            values.push_back((*levels)[band]);
        std::sort(values.begin(), values.end());
        // The band's upper tenth stands clear of its floor.
        if (values[values.size() * 9 / 10] >= floor + ShapeAboveFloorDb)
            counted.push_back(band);
    }
    if (counted.size() < 2)
        return false;
    double spreadSum = 0;
    for (const std::size_t band : counted) {
        values.clear();
        for (const BandLevels *levels : loud) {
            double mean = 0;
            for (const std::size_t other : counted)
                mean += (*levels)[other];
            values.push_back((*levels)[band] - mean / static_cast<double>(counted.size()));
        }
        spreadSum += MiddleHalfSpan(values);
    }
    return spreadSum / static_cast<double>(counted.size()) >= ShapeSpreadDb;
}

// The band filters at rest.
std::array<BandPassFilter, ShapeBandCount> FreshBandFilters()
{
    return {BandPassFilter(ShapeBandEdgesHz[0], ShapeBandEdgesHz[1]),
            BandPassFilter(ShapeBandEdgesHz[1], ShapeBandEdgesHz[2]),
            BandPassFilter(ShapeBandEdgesHz[2], ShapeBandEdgesHz[3]),
            BandPassFilter(ShapeBandEdgesHz[3], ShapeBandEdgesHz[4])};
}

// The levels of one frame's speech-band samples in the shape's bands, the filters going on
// from where the last frame left them.
BandLevels BandLevelsOf(const std::array<double, SpeechFrameSamples> &frame,
                        std::array<BandPassFilter, ShapeBandCount> &filters)
{
    BandLevels levels{};
    for (std::size_t band = 0; band < levels.size(); ++band) {
        double energy = 0;
        for (const double value : frame) {
            const double part = filters[band].Next(value);
            energy += part * part;
        }
        levels[band] = LevelDb(energy / SpeechFrameSamples);
    }
    return levels;
}

// Frames of the detector (10 ms) decoded and resampled per piece of work.
constexpr std::int64_t FramesPerChunk = 50;

// Frame ranges (start, end) of the runs of speech decisions of at least runNeeded frames that
// the detector hears in the frames rangeStart..rangeEnd of samples, appended to runs. Returns
// false when the detector refused a frame.
bool HearRange(webrtc::AudioProcessing &processing, const SampleView &samples,
               const Resampler &resampler, std::int64_t rangeStart, std::int64_t rangeEnd,
               std::vector<std::pair<std::int64_t, std::int64_t>> &runs)
{
    const auto runNeeded = static_cast<std::int64_t>(std::ceil(MinSpeechRunMs / 10.0));
    const auto outputCount = static_cast<std::int64_t>(static_cast<double>(rangeEnd - rangeStart) *
                                                       SpeechRateHz / samples.sampleRate);
    const std::int64_t decisionCount = outputCount / SpeechFrameSamples;
    const auto frameOf = [&](std::int64_t decision) {
        return static_cast<std::int64_t>(
            std::llround(resampler.PositionOf(rangeStart, decision * SpeechFrameSamples)));
    };

    webrtc::AudioFrame frame;
    std::vector<float> source;
    HighPassFilter filter = SpeechBandFilter();
    std::array<BandPassFilter, ShapeBandCount> bandFilters = FreshBandFilters();
    std::array<double, SpeechFrameSamples> banded{};
    std::vector<double> runLevelsDb;
    std::vector<BandLevels> runBandLevels;
    std::int64_t runFirst = -1;
    const auto movesLikeSpeech = [&] {
        return MovesLikeSpeech(runLevelsDb) && ShapeMovesLikeSpeech(runBandLevels);
    };
    for (std::int64_t chunkStart = 0; chunkStart < decisionCount; chunkStart += FramesPerChunk) {
        const std::int64_t chunkEnd = std::min(decisionCount, chunkStart + FramesPerChunk);
        const auto firstFrame =
            static_cast<std::int64_t>(
                std::floor(resampler.PositionOf(rangeStart, chunkStart * SpeechFrameSamples))) -
            resampler.Reach();
        const auto endFrame =
            static_cast<std::int64_t>(
                std::ceil(resampler.PositionOf(rangeStart, chunkEnd * SpeechFrameSamples))) +
            resampler.Reach();
        DecodeFrames(samples, firstFrame, endFrame, source);

        for (std::int64_t decision = chunkStart; decision < chunkEnd; ++decision) {
            frame.sample_rate_hz_ = SpeechRateHz;
            frame.num_channels_ = 1;
            frame.samples_per_channel_ = SpeechFrameSamples;
            frame.interleaved_ = true;
            double bandEnergy = 0;
            for (std::int64_t sample = 0; sample < SpeechFrameSamples; ++sample) {
                const float value = resampler.SampleAt(
                    rangeStart, decision * SpeechFrameSamples + sample, source, firstFrame);
                // Rounded half away from zero, as lround does, without its call.
                const float clamped = std::clamp(value, -32768.0f, 32767.0f);
                frame.data_[sample] =
                    static_cast<std::int16_t>(clamped + (clamped < 0 ? -0.5f : 0.5f));
                const double band = filter.Next(value);
                banded[static_cast<std::size_t>(sample)] = band;
                bandEnergy += band * band;
            }
            if (processing.ProcessStream(&frame) != webrtc::AudioProcessing::kNoError)
                return false;
            const bool voice = processing.voice_detection()->stream_has_voice();
            if (voice) {
                if (runFirst < 0) {
                    runFirst = decision;
                    runLevelsDb.clear();
                    runBandLevels.clear();
                    bandFilters = FreshBandFilters();
                }
                runLevelsDb.push_back(LevelDb(bandEnergy / SpeechFrameSamples));
                // The bands of the frames the detector calls speech only: the rest is never
                // judged.
                runBandLevels.push_back(BandLevelsOf(banded, bandFilters));
                continue;
            }
            if (runFirst >= 0) {
                if (decision - runFirst >= runNeeded && movesLikeSpeech())
                    runs.emplace_back(frameOf(runFirst), frameOf(decision));
                runFirst = -1;
            }
        }
    }
    if (runFirst >= 0 && decisionCount - runFirst >= runNeeded && movesLikeSpeech())
        runs.emplace_back(frameOf(runFirst), frameOf(decisionCount));
    return true;
}

} // namespace

std::vector<float> ResampleToSpeechRate(const std::vector<float> &source, std::int32_t sourceRate)
{
    std::vector<float> output;
    if (sourceRate <= 0)
        return output;
    const Resampler resampler(sourceRate);
    const auto count = static_cast<std::int64_t>(source.size()) * SpeechRateHz / sourceRate;
    output.reserve(static_cast<std::size_t>(count));
    for (std::int64_t index = 0; index < count; ++index)
        output.push_back(resampler.SampleAt(0, index, source, 0));
    return output;
}

std::string SpeechGateRateRefusal(std::int64_t sampleRate)
{
    if (sampleRate >= MinSpeechGateRateHz && sampleRate <= MaxSpeechGateRateHz)
        return {};
    return "the speech gate needs a sample rate from " + std::to_string(MinSpeechGateRateHz) +
           " to " + std::to_string(MaxSpeechGateRateHz) + " Hz, and this file's is " +
           std::to_string(sampleRate) + " Hz";
}

SpeechGateResult FindSpeechSegments(const SampleView &samples, const std::vector<Segment> &segments)
{
    SpeechGateResult result;
    result.holdsSpeech.assign(segments.size(), false);
    if (samples.Empty()) {
        result.ok = true;
        return result;
    }
    if (std::string refusal = SpeechGateRateRefusal(samples.sampleRate); !refusal.empty()) {
        result.holdsSpeech.clear();
        result.reason = std::move(refusal);
        return result;
    }
    const std::unique_ptr<webrtc::AudioProcessing> processing(webrtc::AudioProcessing::Create());
    if (!processing ||
        processing->voice_detection()->Enable(true) != webrtc::AudioProcessing::kNoError ||
        processing->voice_detection()->set_likelihood(webrtc::VoiceDetection::kLowLikelihood) !=
            webrtc::AudioProcessing::kNoError ||
        processing->voice_detection()->set_frame_size_ms(10) != webrtc::AudioProcessing::kNoError) {
        result.reason = "the voice detector could not be set up";
        return result;
    }
    const std::int32_t rate = samples.sampleRate;
    const auto leadFrames = static_cast<std::int64_t>(std::llround(SpeechLeadInMs * rate / 1000.0));
    const auto tailFrames = static_cast<std::int64_t>(std::llround(MinSpeechRunMs * rate / 1000.0));
    const Resampler resampler(rate);
    // The stretches heard: each segment with its lead-in and a tail long enough for a run that
    // starts near its end, overlapping stretches joined so the detector hears them in one go.
    std::vector<std::pair<std::int64_t, std::int64_t>> runs;
    std::int64_t stretchStart = -1;
    std::int64_t stretchEnd = -1;
    const auto hear = [&] {
        return stretchStart < 0 ||
               HearRange(*processing, samples, resampler, stretchStart, stretchEnd, runs);
    };
    for (const Segment &segment : segments) {
        const std::int64_t from = std::max<std::int64_t>(0, segment.start - leadFrames);
        const std::int64_t to =
            std::min<std::int64_t>(samples.frameCount, segment.end + tailFrames);
        if (stretchStart >= 0 && from <= stretchEnd) {
            stretchEnd = std::max(stretchEnd, to);
            continue;
        }
        if (!hear()) {
            result.holdsSpeech.clear();
            result.reason = "the voice detector refused a frame";
            return result;
        }
        stretchStart = from;
        stretchEnd = to;
    }
    if (!hear()) {
        result.holdsSpeech.clear();
        result.reason = "the voice detector refused a frame";
        return result;
    }
    // A segment holds speech when a run overlaps it; both lists are in time order.
    std::size_t runIndex = 0;
    for (std::size_t index = 0; index < segments.size(); ++index) {
        while (runIndex < runs.size() && runs[runIndex].second <= segments[index].start)
            ++runIndex;
        result.holdsSpeech[index] =
            runIndex < runs.size() && runs[runIndex].first < segments[index].end;
    }
    result.ok = true;
    return result;
}
