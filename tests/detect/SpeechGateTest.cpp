// The voice-activity gate: phrases spoken by espeak-ng are kept and hum, clicks, knocks and a
// fan between them are not, at several rates (the recording converted by sox); recordings at
// rates outside the gate's are refused with the reason; the resampler keeps a tone in the band
// the detector hears and removes one that would fold into it.

#include "detect/SpeechGate.h"

#include "wave/read/WaveFile.h"

#include "tests/support/NamedCases.h"
#include "tests/support/TestWav.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr std::int32_t SpeechSourceRate = 22050; // espeak-ng's own rate

// Runs command through the shell; true when it exited 0.
bool RunShell(const std::string &command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// The mono samples of the WAV file at path, as WaveFile reads them; empty when it cannot.
std::vector<std::int32_t> LoadSamples(const std::string &path, std::int32_t &sampleRate)
{
    WaveFile file;
    if (!file.Load(path))
        return {};
    sampleRate = file.GetSampleRate();
    std::vector<std::int32_t> samples;
    for (std::int32_t frame = 0; frame < file.GetFrameCount(); ++frame)
        samples.push_back(file.SampleAt(frame));
    return samples;
}

enum class Disturbance
{
    Hum,   // mains hum: 50 Hz and its harmonics
    Click, // short clicks, 150 ms apart
    Knock, // door knocks: a low thump that dies away in tens of ms, three times
    Fan,   // low-passed noise with a blade tone
    // Short bursts faded in and out, whose levels rise and fall as a syllable's do: a voice
    // detector's hangover after them is a long share of their run.
    HumBurst,  // 50 Hz hum for 0.4 s
    BuzzBurst, // 60 Hz buzz rich in harmonics up to 2 kHz (a ground loop) for 0.5 s
    FanSwell,  // a fan for 0.6 s whose level swells and sinks three times
};

// Seconds of the disturbance.
double DisturbanceSeconds(Disturbance kind)
{
    switch (kind) {
    case Disturbance::HumBurst:
        return 0.4;
    case Disturbance::BuzzBurst:
        return 0.5;
    case Disturbance::FanSwell:
        return 0.6;
    default:
        return 1.0;
    }
}

// The disturbance at SpeechSourceRate, loud enough for any detector to open.
std::vector<double> DisturbanceSamples(Disturbance kind)
{
    const auto count = static_cast<std::int32_t>(DisturbanceSeconds(kind) * SpeechSourceRate);
    const double fadeSeconds = 0.08;
    const double lengthSeconds = DisturbanceSeconds(kind);
    std::vector<double> samples(static_cast<std::size_t>(count), 0.0);
    std::mt19937 random(11);
    std::normal_distribution<double> noise(0.0, 1.0);
    const double pi = std::numbers::pi;
    double lowPassed = 0;
    for (std::int32_t index = 0; index < count; ++index) {
        const double seconds = static_cast<double>(index) / SpeechSourceRate;
        double &value = samples[static_cast<std::size_t>(index)];
        switch (kind) {
        case Disturbance::Hum:
            value =
                4000 * std::sin(2 * pi * 50 * seconds) + 2000 * std::sin(2 * pi * 100 * seconds) +
                1500 * std::sin(2 * pi * 150 * seconds) + 800 * std::sin(2 * pi * 250 * seconds);
            break;
        case Disturbance::Click: {
            const std::int32_t sinceClick = index % (SpeechSourceRate * 15 / 100);
            value = sinceClick < 20 ? 12000 * noise(random) : 0;
            break;
        }
        case Disturbance::Knock: {
            const double sinceKnock = std::fmod(seconds, 0.3);
            value = seconds < 0.9 ? 14000 * std::exp(-sinceKnock / 0.02) *
                                        (std::sin(2 * pi * 110 * sinceKnock) +
                                         0.3 * noise(random) * std::exp(-sinceKnock / 0.004))
                                  : 0;
            break;
        }
        case Disturbance::Fan:
            lowPassed += 0.05 * (noise(random) * 6000 - lowPassed);
            value = 3 * lowPassed + 600 * std::sin(2 * pi * 120 * seconds);
            break;
        case Disturbance::HumBurst:
            value =
                5000 * std::sin(2 * pi * 50 * seconds) + 2500 * std::sin(2 * pi * 150 * seconds) +
                1500 * std::sin(2 * pi * 250 * seconds) + 900 * std::sin(2 * pi * 350 * seconds);
            break;
        case Disturbance::BuzzBurst:
            for (int harmonic = 1; harmonic * 60 <= 2000; ++harmonic)
                value += 6000.0 / harmonic * std::sin(2 * pi * 60 * harmonic * seconds);
            break;
        case Disturbance::FanSwell:
            lowPassed += 0.08 * (noise(random) * 6000 - lowPassed);
            value = (3 * lowPassed + 500 * std::sin(2 * pi * 140 * seconds)) *
                    (1.0 + 0.6 * std::sin(2 * pi * 5 * seconds));
            break;
        }
        // The bursts fade in and out.
        if (kind == Disturbance::HumBurst || kind == Disturbance::BuzzBurst ||
            kind == Disturbance::FanSwell)
            value *=
                std::min({1.0, seconds / fadeSeconds, (lengthSeconds - seconds) / fadeSeconds});
    }
    return samples;
}

// The test recording at SpeechSourceRate: a faint hiss throughout; phrase one, the disturbance,
// phrase two, 0.7 s apart. segments receives the three, in frames.
bool MakeRecording(const testwav::TempDir &folder, Disturbance kind, std::vector<Segment> &segments,
                   std::string &path)
{
    std::vector<std::vector<std::int32_t>> phrases;
    for (const char *text : {"The quick brown fox jumps over the lazy dog.",
                             "Please call Stella and ask her to bring these things."}) {
        const std::string phrasePath = (folder.Path() / "phrase.wav").string();
        if (!RunShell("espeak-ng -v en -s 160 -w '" + phrasePath + "' '" + text + "'"))
            return false;
        std::int32_t rate = 0;
        phrases.push_back(LoadSamples(phrasePath, rate));
        if (phrases.back().empty() || rate != SpeechSourceRate)
            return false;
    }
    const auto gap = static_cast<std::size_t>(SpeechSourceRate * 7 / 10);
    std::vector<double> mix(gap, 0.0);
    const auto append = [&](const auto &piece) {
        const auto start = static_cast<std::int32_t>(mix.size());
        mix.insert(mix.end(), piece.begin(), piece.end());
        segments.push_back({start, static_cast<std::int32_t>(mix.size())});
        mix.insert(mix.end(), gap, 0.0);
    };
    append(phrases[0]);
    append(DisturbanceSamples(kind));
    append(phrases[1]);

    std::mt19937 random(5);
    std::normal_distribution<double> hiss(0.0, 30.0);
    std::vector<std::int32_t> samples;
    for (const double value : mix)
        samples.push_back(static_cast<std::int32_t>(
            std::lround(std::clamp(value + hiss(random), -32768.0, 32767.0))));
    const testwav::Format format{1, 1, SpeechSourceRate, 16};
    path = folder.Write("recording.wav",
                        testwav::CanonicalWav(format, testwav::EncodeSamples(format, samples)));
    return true;
}

struct GateCase
{
    std::string name;
    Disturbance kind;
    std::int32_t sampleRate; // the recording converted to this rate by sox
};

class SpeechGateTest : public ::testing::TestWithParam<GateCase>
{
};

TEST_P(SpeechGateTest, KeepsThePhrasesAndDropsTheDisturbance)
{
    const GateCase &row = GetParam();
    testwav::TempDir folder;
    std::vector<Segment> segments;
    std::string path;
    ASSERT_TRUE(MakeRecording(folder, row.kind, segments, path))
        << "espeak-ng could not speak the phrases";
    if (row.sampleRate != SpeechSourceRate) {
        const std::string converted = (folder.Path() / "converted.wav").string();
        ASSERT_TRUE(RunShell("sox '" + path + "' -r " + std::to_string(row.sampleRate) + " '" +
                             converted + "'"));
        path = converted;
        // The segments move with the rate.
        for (Segment &segment : segments) {
            segment.start = static_cast<std::int32_t>(std::int64_t{segment.start} * row.sampleRate /
                                                      SpeechSourceRate);
            segment.end = static_cast<std::int32_t>(std::int64_t{segment.end} * row.sampleRate /
                                                    SpeechSourceRate);
        }
    }
    WaveFile file;
    ASSERT_TRUE(file.Load(path));
    ASSERT_EQ(file.GetSampleRate(), row.sampleRate);

    const SpeechGateResult result = FindSpeechSegments(file.Samples(), segments);

    ASSERT_TRUE(result.ok) << result.reason;
    EXPECT_EQ(result.holdsSpeech, (std::vector<bool>{true, false, true}));
}

INSTANTIATE_TEST_SUITE_P(Cases, SpeechGateTest,
                         ::testing::Values(GateCase{"Hum", Disturbance::Hum, 22050},
                                           GateCase{"Clicks", Disturbance::Click, 22050},
                                           GateCase{"Knocks", Disturbance::Knock, 22050},
                                           GateCase{"Fan", Disturbance::Fan, 22050},
                                           GateCase{"HumBurst", Disturbance::HumBurst, 22050},
                                           GateCase{"BuzzBurst", Disturbance::BuzzBurst, 44100},
                                           GateCase{"FanSwell", Disturbance::FanSwell, 48000},
                                           GateCase{"HumAt8000", Disturbance::Hum, 8000},
                                           GateCase{"KnocksAt16000", Disturbance::Knock, 16000},
                                           GateCase{"FanAt44100", Disturbance::Fan, 44100},
                                           GateCase{"ClicksAt48000", Disturbance::Click, 48000}),
                         testwav::CaseName);

TEST(FindSpeechSegments, EmptyRecordingHoldsNoSpeech)
{
    const SpeechGateResult result = FindSpeechSegments(SampleView{}, {{0, 100}});
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.holdsSpeech, std::vector<bool>{false});
}

// The rates the gate judges at: from the voice detector's own 8 kHz up to 768 kHz. Outside, a
// recording is refused at once with the reason, not heard: at 1 Hz each frame would cost what a
// second of speech does, and past 768 kHz the resampler's kernel grows without bound (2^31 Hz
// would want gigabytes).
struct GateRateCase
{
    std::string name;
    std::int32_t sampleRate;
    bool judged;
};

class SpeechGateRate : public ::testing::TestWithParam<GateRateCase>
{
};

TEST_P(SpeechGateRate, JudgesInsideItsRatesAndRefusesOutside)
{
    const GateRateCase &row = GetParam();
    // 16000 frames of a loud 16-bit tone, one segment over all of them.
    std::vector<std::uint8_t> sampleBytes;
    for (std::int32_t frame = 0; frame < 16000; ++frame) {
        const auto value = static_cast<std::int16_t>(12000 * std::sin(0.3 * frame));
        sampleBytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
        sampleBytes.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
    }
    SampleView samples;
    samples.sampleBytes = sampleBytes.data();
    samples.frameCount = 16000;
    samples.sampleRate = row.sampleRate;

    const SpeechGateResult result = FindSpeechSegments(samples, {{0, 16000}});
    EXPECT_EQ(SpeechGateRateRefusal(row.sampleRate).empty(), row.judged);
    if (row.judged) {
        EXPECT_TRUE(result.ok) << result.reason;
        EXPECT_EQ(result.holdsSpeech.size(), 1u);
        EXPECT_EQ(result.reason, "");
        return;
    }
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.holdsSpeech.empty());
    EXPECT_EQ(result.reason, "the speech gate needs a sample rate from 8000 to 768000 Hz, and "
                             "this file's is " +
                                 std::to_string(row.sampleRate) + " Hz");
}

INSTANTIATE_TEST_SUITE_P(Rates, SpeechGateRate,
                         ::testing::Values(GateRateCase{"NoRate", 0, false},
                                           GateRateCase{"OneHertz", 1, false},
                                           GateRateCase{"BelowTheTelephoneRate", 7999, false},
                                           GateRateCase{"TheTelephoneRate", 8000, true},
                                           GateRateCase{"TheFastestRate", 768000, true},
                                           GateRateCase{"PastTheFastestRate", 768001, false},
                                           GateRateCase{"LargestSignedRate", 2147483647, false}),
                         testwav::CaseName);

TEST(SpeechGateRate, RefusesTheRatesOnlyAHeaderCanStatePastTheSignedRange)
{
    EXPECT_EQ(SpeechGateRateRefusal(4294967295),
              "the speech gate needs a sample rate from 8000 to 768000 Hz, and this file's is "
              "4294967295 Hz");
}

// A tone through the resampler: kept at its level inside the band, gone above it.
struct ToneCase
{
    std::string name;
    std::int32_t sampleRate;
    double toneHz;
    double expectedGainDb; // output level against input level
    double toleranceDb;
};

class ResampleTone : public ::testing::TestWithParam<ToneCase>
{
};

TEST_P(ResampleTone, KeepsTheBandAndRemovesWhatIsAbove)
{
    const ToneCase &row = GetParam();
    std::vector<float> source;
    const std::int32_t count = row.sampleRate; // one second
    for (std::int32_t index = 0; index < count; ++index)
        source.push_back(static_cast<float>(
            10000 * std::sin(2 * std::numbers::pi * row.toneHz * index / row.sampleRate)));

    const std::vector<float> output = ResampleToSpeechRate(source, row.sampleRate);

    ASSERT_EQ(output.size(), static_cast<std::size_t>(SpeechRateHz));
    // The level away from the edges, where the kernel is not cut short.
    double sum = 0;
    for (std::size_t index = 1000; index + 1000 < output.size(); ++index)
        sum += static_cast<double>(output[index]) * output[index];
    const double rms = std::sqrt(sum / static_cast<double>(output.size() - 2000));
    const double gainDb = 20 * std::log10(std::max(rms, 1e-9) / (10000 / std::sqrt(2.0)));
    EXPECT_NEAR(gainDb, row.expectedGainDb, row.toleranceDb);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ResampleTone,
    ::testing::Values(ToneCase{"Tone1kAt8000", 8000, 1000, 0, 0.2},
                      ToneCase{"Tone1kAt16000", 16000, 1000, 0, 0.2},
                      ToneCase{"Tone1kAt22050", 22050, 1000, 0, 0.2},
                      ToneCase{"Tone3kAt44100", 44100, 3000, 0, 0.2},
                      ToneCase{"Tone1kAt48000", 48000, 1000, 0, 0.2},
                      ToneCase{"Tone4kAt48000", 48000, 4000, 0, 1.0},
                      // Would fold back into the 0-4 kHz the detector hears.
                      ToneCase{"Tone13kAt48000IsRemoved", 48000, 13000, -70, 30},
                      ToneCase{"Tone15kAt44100IsRemoved", 44100, 15000, -70, 30},
                      ToneCase{"Tone19kAt48000IsRemoved", 48000, 19000, -70, 30}),
    testwav::CaseName);

TEST(ResampleToSpeechRate, CountFollowsTheRate)
{
    EXPECT_EQ(ResampleToSpeechRate(std::vector<float>(44100), 44100).size(), 16000u);
    EXPECT_EQ(ResampleToSpeechRate(std::vector<float>(100), 8000).size(), 200u);
    EXPECT_EQ(ResampleToSpeechRate(std::vector<float>(3), 48000).size(), 1u);
    EXPECT_TRUE(ResampleToSpeechRate(std::vector<float>(100), 0).empty());
}

} // namespace
