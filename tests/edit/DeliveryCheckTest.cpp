// The delivery check's numbers, of a file and of frames of a recording loaded, against the same
// numbers worked out here from the samples, and its verdicts at the limits an audiobook platform
// states.
#include "edit/DeliveryCheck.h"

#include "tests/support/NamedCases.h"
#include "tests/support/TestWav.h"
#include "wave/read/WaveFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace {

using testwav::PrintTo;

constexpr int Rate = 44100;

// A file of 16-bit mono samples: noiseSeconds of a 440 Hz sine at noiseAmplitude (a quiet
// room), then toneSeconds of a 1 kHz sine at toneAmplitude (full scale 1.0).
std::vector<std::int32_t> Samples(double noiseSeconds, double noiseAmplitude, double toneSeconds,
                                  double toneAmplitude)
{
    std::vector<std::int32_t> samples;
    const auto add = [&samples](double seconds, double hertz, double amplitude) {
        const auto count = static_cast<int>(std::lround(seconds * Rate));
        for (int frame = 0; frame < count; ++frame)
            samples.push_back(static_cast<std::int32_t>(std::lround(
                32767.0 * amplitude * std::sin(2.0 * std::numbers::pi * hertz * frame / Rate))));
    };
    add(noiseSeconds, 440.0, noiseAmplitude);
    add(toneSeconds, 1000.0, toneAmplitude);
    return samples;
}

// What the check should say, worked out directly: the RMS over all samples, the largest sample
// and the RMS of the quietest 0.5 s that starts on a 50 ms step (of all, when shorter), in dBFS.
struct Expected
{
    double rmsDb;
    double peakDb;
    double floorDb;
};

Expected Work(const std::vector<std::int32_t> &samples)
{
    const auto level = [](std::int32_t sample) { return sample / 32768.0; };
    double sum = 0;
    double peak = 0;
    for (const std::int32_t sample : samples) {
        sum += level(sample) * level(sample);
        peak = std::max(peak, std::abs(level(sample)));
    }
    const std::size_t step = Rate / 20;
    const std::size_t window = Rate / 2;
    double quietest = 1e300;
    for (std::size_t start = 0; start + window <= samples.size(); start += step) {
        double windowSum = 0;
        for (std::size_t index = start; index < start + window; ++index)
            windowSum += level(samples[index]) * level(samples[index]);
        quietest = std::min(quietest, windowSum / window);
    }
    const double rms = sum / static_cast<double>(samples.size());
    // Shorter than a window: the whole file is its floor.
    return {10.0 * std::log10(rms), 20.0 * std::log10(peak),
            10.0 * std::log10(samples.size() < window ? rms : quietest)};
}

struct CheckCase
{
    const char *name;
    double noiseSeconds;
    double noiseAmplitude;
    double toneSeconds;
    double toneAmplitude;
    bool passes;
    const char *failure; // a failed limit the verdict names, or ""
};

class DeliveryCheckTest : public testing::TestWithParam<CheckCase>
{
};

TEST_P(DeliveryCheckTest, MeasuresAsTheSamplesSayAndJudgesAtTheLimits)
{
    const CheckCase &check = GetParam();
    const std::vector<std::int32_t> samples =
        Samples(check.noiseSeconds, check.noiseAmplitude, check.toneSeconds, check.toneAmplitude);
    testwav::TempDir folder;
    testwav::Format format;
    format.channels = 1;
    format.sampleRate = Rate;
    const std::string path = folder.Write(
        "take.wav", testwav::CanonicalWav(format, testwav::EncodeSamples(format, samples)));

    const DeliveryReading reading = MeasureForDelivery(path);
    ASSERT_EQ(reading.error, "");
    const Expected expected = Work(samples);
    EXPECT_NEAR(reading.measure.rmsDb, expected.rmsDb, 0.01);
    EXPECT_NEAR(reading.measure.peakDb, expected.peakDb, 0.01);
    EXPECT_NEAR(reading.measure.floorDb, expected.floorDb, 0.05);
    // The true peak lies at or a little above the sample peak.
    EXPECT_GE(reading.measure.truePeakDb, reading.measure.peakDb - 0.01);
    EXPECT_LE(reading.measure.truePeakDb, reading.measure.peakDb + 1.0);
    EXPECT_EQ(reading.measure.frames, static_cast<std::int64_t>(samples.size()));
    EXPECT_EQ(reading.measure.sampleRate, Rate);

    // The same frames measured in the recording loaded, as the window measures a segment; and
    // the tone alone, from its first frame on.
    WaveFile loaded;
    ASSERT_TRUE(loaded.Load(path).Ok());
    const DeliveryReading ofFrames =
        MeasureFramesForDelivery(loaded.Samples(), 0, loaded.GetFrameCount());
    ASSERT_EQ(ofFrames.error, "");
    EXPECT_NEAR(ofFrames.measure.rmsDb, reading.measure.rmsDb, 0.001);
    EXPECT_NEAR(ofFrames.measure.peakDb, reading.measure.peakDb, 0.001);
    EXPECT_NEAR(ofFrames.measure.truePeakDb, reading.measure.truePeakDb, 0.001);
    EXPECT_NEAR(ofFrames.measure.floorDb, reading.measure.floorDb, 0.001);
    EXPECT_EQ(ofFrames.measure.frames, reading.measure.frames);
    const auto toneStart = static_cast<std::int64_t>(std::lround(check.noiseSeconds * Rate));
    const DeliveryReading ofTone =
        MeasureFramesForDelivery(loaded.Samples(), toneStart, loaded.GetFrameCount() + 100);
    const Expected expectedTone =
        Work(std::vector<std::int32_t>(samples.begin() + toneStart, samples.end()));
    EXPECT_EQ(ofTone.measure.frames, loaded.GetFrameCount() - toneStart);
    EXPECT_NEAR(ofTone.measure.rmsDb, expectedTone.rmsDb, 0.01);
    EXPECT_NEAR(ofTone.measure.floorDb, expectedTone.floorDb, 0.05);

    const std::vector<std::string> failures = AcxFailures(reading.measure);
    EXPECT_EQ(failures.empty(), check.passes);
    if (*check.failure != '\0') {
        EXPECT_TRUE(std::any_of(failures.begin(), failures.end(), [&check](const std::string &f) {
            return f.find(check.failure) != std::string::npos;
        })) << testing::PrintToString(failures);
    }
}

// A sine of amplitude a has an RMS of a / sqrt 2: 0.14 gives -20.1 dBFS, 0.08 -24.9, 0.2 -17.0;
// a room of 0.0005 lies at -69 dBFS, one of 0.003 at -53.5.
INSTANTIATE_TEST_SUITE_P(
    Acx, DeliveryCheckTest,
    testing::Values(CheckCase{"Passes", 1.0, 0.0005, 4.0, 0.14, true, ""},
                    CheckCase{"TooQuiet", 1.0, 0.0005, 4.0, 0.08, false, "below -23"},
                    CheckCase{"TooLoud", 1.0, 0.0005, 4.0, 0.2, false, "above -18"},
                    CheckCase{"PeakTooHigh", 1.0, 0.0005, 0.3, 0.9, false, "peak"},
                    CheckCase{"NoisyRoom", 1.0, 0.003, 4.0, 0.14, false, "noise floor"},
                    CheckCase{"ShorterThanAWindow", 0.0, 0.0, 0.3, 0.14, false, "noise floor"}),
    [](const testing::TestParamInfo<CheckCase> &param) { return std::string(param.param.name); });

TEST(DeliveryCheck, ReadsWhatCannotBeOpenedAsAnError)
{
    testwav::TempDir folder;
    EXPECT_NE(MeasureForDelivery((folder.Path() / "missing.wav").string()).error, "");
    const std::string notAudio = folder.Write("notes.wav", std::vector<std::uint8_t>(100, 'x'));
    EXPECT_NE(MeasureForDelivery(notAudio).error, "");
}

TEST(DeliveryCheck, NamesARateOtherThan44100AndALengthPastTwoHours)
{
    DeliveryMeasure measure;
    measure.rmsDb = -20;
    measure.peakDb = -6;
    measure.floorDb = -70;
    measure.sampleRate = 44100;
    measure.frames = std::int64_t{7200} * 44100;
    EXPECT_TRUE(AcxFailures(measure).empty());
    measure.sampleRate = 48000;
    measure.frames = std::int64_t{7200} * 48000 + 24000; // half a second past two hours
    const std::vector<std::string> failures = AcxFailures(measure);
    ASSERT_EQ(failures.size(), 2U);
    EXPECT_EQ(failures[0], "rate 48000 Hz, not 44100");
    EXPECT_EQ(failures[1], "longer than 120 minutes");
}

// Signals for the true peak measured around loud samples only: each is measured both ways.
struct ScopeCase
{
    const char *name;
    double amplitudeDb; // the largest sample, dBFS
    bool overshoot;     // the sign pattern that lifts a half step the most, or a 1 kHz sine
};

class TruePeakScopeTest : public ::testing::TestWithParam<ScopeCase>
{
};

// Around a half step, signs that follow the interpolation's taps: the value between two
// samples of amplitude a rises to almost twice a.
std::vector<std::int32_t> ScopeSamples(const ScopeCase &row)
{
    const double amplitude = 32767.0 * std::pow(10.0, row.amplitudeDb / 20.0);
    std::vector<std::int32_t> samples(Rate, 0);
    if (row.overshoot) {
        for (int tap = -40; tap < 40; ++tap) {
            const double offset = tap + 0.5;
            const double sign = std::sin(std::numbers::pi * offset) / offset > 0 ? 1.0 : -1.0;
            samples[static_cast<std::size_t>(Rate / 2 + tap)] =
                static_cast<std::int32_t>(std::lround(sign * amplitude));
        }
        return samples;
    }
    for (int frame = 0; frame < Rate; ++frame)
        samples[static_cast<std::size_t>(frame)] = static_cast<std::int32_t>(
            std::lround(amplitude * std::sin(2.0 * std::numbers::pi * 1000.0 * frame / Rate)));
    return samples;
}

TEST_P(TruePeakScopeTest, AroundLoudSamplesGivesTheWholeVerdictAtTheLimit)
{
    const ScopeCase &row = GetParam();
    testwav::TempDir folder;
    testwav::Format format;
    format.channels = 1;
    const std::string path = folder.Write(
        "take.wav",
        testwav::CanonicalWav(format, testwav::EncodeSamples(format, ScopeSamples(row))));
    const DeliveryReading whole = MeasureForDelivery(path, TruePeakScope::Whole);
    const DeliveryReading near = MeasureForDelivery(path, TruePeakScope::NearLoudSamples);
    ASSERT_TRUE(whole.error.empty()) << whole.error;
    ASSERT_TRUE(near.error.empty()) << near.error;
    EXPECT_EQ(near.measure.truePeakDb > AcxPeakHighestDb,
              whole.measure.truePeakDb > AcxPeakHighestDb)
        << "whole " << whole.measure.truePeakDb << ", near " << near.measure.truePeakDb;
    // Where the true peak could reach the limit it is measured as over the whole file.
    if (row.amplitudeDb >= NearPeakDb) {
        EXPECT_NEAR(near.measure.truePeakDb, whole.measure.truePeakDb, 0.01);
    }
    EXPECT_GE(near.measure.truePeakDb, near.measure.peakDb);
    EXPECT_DOUBLE_EQ(near.measure.rmsDb, whole.measure.rmsDb);
    EXPECT_DOUBLE_EQ(near.measure.floorDb, whole.measure.floorDb);
}

INSTANTIATE_TEST_SUITE_P(
    Signals, TruePeakScopeTest,
    ::testing::Values(
        // Just under where the stretches start: the most it can reach stays under -3 dBTP.
        ScopeCase{"overshoot_just_quiet", NearPeakDb - 0.1, true},
        // Loud enough to be measured, and over -3 dBTP between samples of -5 dBFS.
        ScopeCase{"overshoot_over_the_limit", -5.0, true},
        ScopeCase{"overshoot_under_the_limit", -8.5, true},
        ScopeCase{"sine_at_the_limit", -3.2, false}, ScopeCase{"quiet_sine", -20.0, false}),
    testwav::CaseName);

} // namespace
