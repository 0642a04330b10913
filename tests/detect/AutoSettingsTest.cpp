#include "detect/AutoSettings.h"

#include "detect/DetectionPass.h"
#include "detect/DetectionRules.h"
#include "detect/LevelCache.h"
#include "detect/LevelUnits.h"
#include "tests/detect/DetectTestSupport.h"
#include "tests/support/NamedCases.h"
#include "tests/support/TestWav.h"
#include "wave/read/WaveFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

using testwav::PrintTo;

// A stretch of speech-like sound, in seconds from the start of the recording.
struct Burst
{
    double startSeconds;
    double endSeconds;
};

enum class Background
{
    Silence,
    White,
    Brown,
    Hum
};

// What a generated recording holds, in continuous time, so that it can be sampled at any rate.
struct Scene
{
    double seconds = 9.0;
    std::vector<Burst> bursts{{1.0, 2.2}, {2.8, 3.5}, {4.6, 6.4}, {7.0, 7.9}};
    double speechRms = 0.1; // of full scale
    Background background = Background::White;
    double snrDb = 30.0; // speech RMS over background RMS
    double toneHz = 0.0; // a steady tone at speechRms instead of the bursts, when above 0
};

// Sound in [-1, 1] of scene at sampleRate: voiced bursts (harmonics of a 140 Hz voice under a
// syllable-rate envelope, 5 ms ramps at both ends) over the background.
std::vector<double> Render(const Scene &scene, std::int32_t sampleRate, unsigned seed)
{
    const auto frameCount = static_cast<std::size_t>(scene.seconds * sampleRate);
    std::vector<double> sound(frameCount, 0.0);
    std::mt19937 random(seed);
    const double twoPi = 2.0 * std::numbers::pi;
    const double nyquistHz = sampleRate / 2.0;

    if (scene.toneHz > 0.0) {
        for (std::size_t frame = 0; frame < frameCount; ++frame)
            sound[frame] = scene.speechRms * std::numbers::sqrt2 *
                           std::sin(twoPi * scene.toneHz * static_cast<double>(frame) / sampleRate);
    }

    std::uniform_real_distribution<double> phase(0.0, twoPi);
    for (const Burst &burst : scene.bursts) {
        if (scene.toneHz > 0.0)
            break;
        const auto first = static_cast<std::size_t>(burst.startSeconds * sampleRate);
        const auto end =
            std::min(frameCount, static_cast<std::size_t>(burst.endSeconds * sampleRate));
        std::vector<double> phases;
        for (double harmonicHz = 140.0; harmonicHz < std::min(3000.0, nyquistHz);
             harmonicHz += 140.0)
            phases.push_back(phase(random));
        const double rampSeconds = 0.005;
        double sumSquares = 0.0;
        std::vector<double> voice(end - first);
        for (std::size_t frame = first; frame < end; ++frame) {
            const double t = static_cast<double>(frame) / sampleRate;
            const double local = t - burst.startSeconds;
            const double toEnd = burst.endSeconds - t;
            const double ramp = std::min({1.0, local / rampSeconds, toEnd / rampSeconds});
            const double syllables = 0.55 + 0.45 * std::sin(twoPi * 4.0 * local);
            double value = 0.0;
            for (std::size_t harmonic = 0; harmonic < phases.size(); ++harmonic) {
                const double hz = 140.0 * static_cast<double>(harmonic + 1);
                value +=
                    std::sin(twoPi * hz * t + phases[harmonic]) / static_cast<double>(harmonic + 1);
            }
            voice[frame - first] = value * ramp * syllables;
            sumSquares += voice[frame - first] * voice[frame - first];
        }
        const double rms = std::sqrt(sumSquares / static_cast<double>(voice.size()));
        for (std::size_t frame = first; frame < end; ++frame)
            sound[frame] = voice[frame - first] * scene.speechRms / rms;
    }

    if (scene.background == Background::Silence)
        return sound;
    std::vector<double> noise(frameCount);
    std::normal_distribution<double> gaussian(0.0, 1.0);
    double state = 0.0;
    // Brown noise: white noise through a leaky integrator with a 20 Hz corner, the same at
    // every rate.
    const double leak = std::exp(-twoPi * 20.0 / sampleRate);
    for (std::size_t frame = 0; frame < frameCount; ++frame) {
        switch (scene.background) {
        case Background::White:
            noise[frame] = gaussian(random);
            break;
        case Background::Brown:
            state = leak * state + gaussian(random);
            noise[frame] = state;
            break;
        case Background::Hum:
            noise[frame] = std::sin(twoPi * 50.0 * static_cast<double>(frame) / sampleRate) +
                           0.3 * std::sin(twoPi * 150.0 * static_cast<double>(frame) / sampleRate);
            break;
        case Background::Silence:
            break;
        }
    }
    double sumSquares = 0.0;
    for (const double value : noise)
        sumSquares += value * value;
    const double noiseRms = std::sqrt(sumSquares / static_cast<double>(frameCount));
    const double wantedRms = scene.speechRms / std::pow(10.0, scene.snrDb / 20.0);
    for (std::size_t frame = 0; frame < frameCount; ++frame)
        sound[frame] += noise[frame] * wantedRms / noiseRms;
    return sound;
}

// sound as mono samples on the depth's own scale.
std::vector<std::int32_t> Encode(const std::vector<double> &sound, std::uint16_t bitsPerSample)
{
    std::vector<std::int32_t> samples;
    samples.reserve(sound.size());
    for (const double value : sound) {
        const double clipped = std::clamp(value, -1.0, 1.0);
        if (bitsPerSample == 8)
            samples.push_back(
                std::clamp(static_cast<std::int32_t>(std::lround(clipped * 128.0)) + 128, 0, 255));
        else if (bitsPerSample == 16)
            samples.push_back(std::clamp(static_cast<std::int32_t>(std::lround(clipped * 32768.0)),
                                         -32768, 32767));
        else
            samples.push_back(std::clamp(
                static_cast<std::int32_t>(std::lround(clipped * 8388608.0)), -8388608, 8388607));
    }
    return samples;
}

class AutoSettingsTest : public ::testing::Test
{
protected:
    // Loads sound as a mono file of the given rate and depth.
    void Load(const std::vector<double> &sound, std::int32_t sampleRate,
              std::uint16_t bitsPerSample = 16)
    {
        testwav::Format format;
        format.channels = 1;
        format.sampleRate = sampleRate;
        format.bitsPerSample = bitsPerSample;
        ASSERT_TRUE(detecttest::WriteAndLoad(folder, "auto.wav", file, format,
                                             Encode(sound, bitsPerSample)));
    }

    // The segments one pass with settings finds in the loaded file.
    std::vector<Segment> Detect(const AutoSettings &settings)
    {
        LevelCache cache;
        auto table = std::make_unique<SegmentTable>();
        RunDetectionPass(file, settings.params, cache, *table);
        return detecttest::ValidSegments(*table);
    }

    testwav::TempDir folder;
    WaveFile file;
};

constexpr double HoldMs = 300.0;

TEST_F(AutoSettingsTest, FileWithoutFramesGivesTheDefaults)
{
    Load({}, 44100);
    ASSERT_EQ(file.GetFrameCount(), 0);
    const AutoSettings settings = SuggestSettings(file, 123);
    const DetectionParams defaults;
    EXPECT_EQ(settings.params.gateThreshold, defaults.gateThreshold);
    EXPECT_EQ(settings.params.attackThreshold, defaults.attackThreshold);
    EXPECT_EQ(settings.params.releaseThreshold, defaults.releaseThreshold);
    EXPECT_EQ(settings.params.releaseSpeed, 123);
    EXPECT_EQ(settings.noiseFloorDbfs, MinLevelDbfs);
    EXPECT_EQ(settings.speechLevelDbfs, MinLevelDbfs);
    EXPECT_EQ(settings.gateDbfs, MinLevelDbfs);
    EXPECT_NEAR(settings.attackDbfs, DbfsFromWindowThreshold(defaults.attackThreshold, 44100),
                1e-9);

    // Nothing loaded at all (no bytes) is the same.
    WaveFile empty;
    EXPECT_EQ(SuggestSettings(empty, 7).params.attackThreshold, defaults.attackThreshold);
}

// Recordings without pauses: no segment, and finite levels for every field.
struct SteadyCase
{
    const char *name;
    Scene scene;
    std::uint16_t bitsPerSample;
    double expectedFloorDbfs; // mean absolute level of the recording
};

class SteadyRecording : public AutoSettingsTest, public ::testing::WithParamInterface<SteadyCase>
{
};

// Mean absolute level of a sine of RMS r: r * sqrt(2) * 2 / pi; of Gaussian noise: r * sqrt(2/pi).
const double SineMeanDbfs = 20.0 * std::log10(0.1 * std::numbers::sqrt2 * 2.0 / std::numbers::pi);
const double NoiseMeanDbfs = 20.0 * std::log10(0.01 * std::sqrt(2.0 / std::numbers::pi));

Scene ToneScene()
{
    Scene scene;
    scene.toneHz = 440.0;
    scene.background = Background::Silence;
    return scene;
}

Scene NoiseScene()
{
    Scene scene;
    scene.bursts.clear();
    scene.speechRms = 0.1;
    scene.snrDb = 20.0; // noise RMS 0.01
    return scene;
}

Scene SilenceScene()
{
    Scene scene;
    scene.bursts.clear();
    scene.background = Background::Silence;
    return scene;
}

TEST_P(SteadyRecording, NoSegmentAndFiniteLevels)
{
    const SteadyCase &row = GetParam();
    Load(Render(row.scene, 16000, 1), 16000, row.bitsPerSample);
    const AutoSettings settings = SuggestSettings(file, ReleaseSpeedFromMs(HoldMs, 16000));
    EXPECT_TRUE(settings.steady);
    // The floor is a low quantile of the chunk levels: a little under the mean of a noise.
    EXPECT_LE(settings.noiseFloorDbfs, row.expectedFloorDbfs + 0.2);
    EXPECT_GE(settings.noiseFloorDbfs, row.expectedFloorDbfs - 1.0);
    for (const double level : {settings.noiseFloorDbfs, settings.speechLevelDbfs, settings.gateDbfs,
                               settings.attackDbfs, settings.releaseDbfs}) {
        EXPECT_TRUE(std::isfinite(level));
        EXPECT_GE(level, MinLevelDbfs);
    }
    EXPECT_GT(settings.params.attackThreshold, 0);
    EXPECT_GT(settings.params.releaseThreshold, 0);
    EXPECT_TRUE(Detect(settings).empty());
}

INSTANTIATE_TEST_SUITE_P(
    AutoSettings, SteadyRecording,
    ::testing::Values(SteadyCase{"Silence16", SilenceScene(), 16, MinLevelDbfs},
                      // 8-bit silence is the byte 128, level 0 after the offset.
                      SteadyCase{"Silence8", SilenceScene(), 8, MinLevelDbfs},
                      SteadyCase{"Tone16", ToneScene(), 16, SineMeanDbfs},
                      SteadyCase{"Tone8", ToneScene(), 8, SineMeanDbfs},
                      SteadyCase{"WhiteNoise16", NoiseScene(), 16, NoiseMeanDbfs},
                      SteadyCase{"WhiteNoise24", NoiseScene(), 24, NoiseMeanDbfs}),
    testwav::CaseName);

// Speech-like bursts over a background: one segment per burst, opened within a few
// milliseconds of its start and holding its end.
struct SceneCase
{
    const char *name;
    Background background;
    double snrDb;
    std::int32_t sampleRate;
    std::uint16_t bitsPerSample;
};

class BurstsOverBackground : public AutoSettingsTest,
                             public ::testing::WithParamInterface<SceneCase>
{
};

TEST_P(BurstsOverBackground, OneSegmentPerBurst)
{
    const SceneCase &row = GetParam();
    Scene scene;
    scene.background = row.background;
    scene.snrDb = row.snrDb;
    Load(Render(scene, row.sampleRate, 7), row.sampleRate, row.bitsPerSample);
    const AutoSettings settings = SuggestSettings(file, ReleaseSpeedFromMs(HoldMs, row.sampleRate));
    EXPECT_FALSE(settings.steady);
    EXPECT_LT(settings.noiseFloorDbfs, settings.speechLevelDbfs - row.snrDb / 2.0);
    EXPECT_LE(settings.releaseDbfs, settings.attackDbfs);

    const std::vector<Segment> segments = Detect(settings);
    ASSERT_EQ(segments.size(), scene.bursts.size())
        << "attack " << settings.attackDbfs << " dBFS, release " << settings.releaseDbfs;
    for (std::size_t index = 0; index < segments.size(); ++index) {
        const double startSeconds = static_cast<double>(segments[index].start) / row.sampleRate;
        const double endSeconds = static_cast<double>(segments[index].end) / row.sampleRate;
        const Burst &burst = scene.bursts[index];
        EXPECT_GE(startSeconds, burst.startSeconds - 0.005) << index;
        EXPECT_LE(startSeconds, burst.startSeconds + 0.020) << index;
        EXPECT_GE(endSeconds, burst.endSeconds) << index;
        // A swell of the background may hold a segment a little past the hold time, but never
        // into the next burst (the scene's pauses are 0.6 s and more).
        EXPECT_LE(endSeconds, burst.endSeconds + HoldMs / 1000.0 + 0.25) << index;
    }
}

INSTANTIATE_TEST_SUITE_P(
    AutoSettings, BurstsOverBackground,
    ::testing::Values(SceneCase{"Silence", Background::Silence, 0.0, 16000, 16},
                      SceneCase{"White30dB", Background::White, 30.0, 44100, 16},
                      SceneCase{"White20dB", Background::White, 20.0, 16000, 16},
                      SceneCase{"Brown30dB", Background::Brown, 30.0, 48000, 24},
                      SceneCase{"Brown20dB", Background::Brown, 20.0, 16000, 16},
                      SceneCase{"Hum30dB", Background::Hum, 30.0, 44100, 16},
                      SceneCase{"Hum20dB", Background::Hum, 20.0, 8000, 16},
                      SceneCase{"White30dB8Bit", Background::White, 30.0, 8000, 8}),
    testwav::CaseName);

// The automatic mode (the chosen thresholds in the speech band, the opening window loading the
// hold, the edges refined): one segment per burst, its start at most 50 ms before the burst's
// and never more than 10 ms after it, its end after the burst's but without the hold's tail.
class AutomaticMode : public AutoSettingsTest, public ::testing::WithParamInterface<SceneCase>
{
};

TEST_P(AutomaticMode, EdgesAtTheBursts)
{
    const SceneCase &row = GetParam();
    Scene scene;
    scene.background = row.background;
    scene.snrDb = row.snrDb;
    Load(Render(scene, row.sampleRate, 7), row.sampleRate, row.bitsPerSample);
    DetectionParams params;
    params.releaseSpeed = ReleaseSpeedFromMs(HoldMs, row.sampleRate);
    DetectionRules rules;
    rules.automatic = true;
    rules.band = LevelBand::Speech;
    LevelCache cache;
    auto table = std::make_unique<SegmentTable>();
    const RuledPassReport report = RunRuledPass(file, params, rules, cache, *table);
    EXPECT_TRUE(report.measured);
    EXPECT_EQ(report.params.releaseSpeed, params.releaseSpeed);
    EXPECT_EQ(table->stoppedAtFrame, -1);

    const std::vector<Segment> segments = detecttest::ValidSegments(*table);
    ASSERT_EQ(segments.size(), scene.bursts.size())
        << "attack " << report.levels.attackDbfs << " dBFS, background "
        << report.levels.backgroundDbfs;
    for (std::size_t index = 0; index < segments.size(); ++index) {
        const double startSeconds = static_cast<double>(segments[index].start) / row.sampleRate;
        const double endSeconds = static_cast<double>(segments[index].end) / row.sampleRate;
        const Burst &burst = scene.bursts[index];
        EXPECT_GE(startSeconds, burst.startSeconds - 0.050) << index;
        EXPECT_LE(startSeconds, burst.startSeconds + 0.010) << index;
        EXPECT_GE(endSeconds, burst.endSeconds) << index;
        EXPECT_LE(endSeconds, burst.endSeconds + 0.100) << index;
    }
}

INSTANTIATE_TEST_SUITE_P(
    AutoSettings, AutomaticMode,
    ::testing::Values(SceneCase{"Silence", Background::Silence, 0.0, 16000, 16},
                      SceneCase{"White30dB", Background::White, 30.0, 44100, 16},
                      SceneCase{"White20dB", Background::White, 20.0, 16000, 16},
                      SceneCase{"Brown30dB", Background::Brown, 30.0, 48000, 24},
                      SceneCase{"Brown20dB", Background::Brown, 20.0, 16000, 16},
                      SceneCase{"Hum30dB", Background::Hum, 30.0, 44100, 16},
                      SceneCase{"Hum20dB", Background::Hum, 20.0, 8000, 16},
                      SceneCase{"Hum10dB", Background::Hum, 10.0, 16000, 16},
                      SceneCase{"White30dB8Bit", Background::White, 30.0, 8000, 8}),
    testwav::CaseName);

// A minute of exact zeros before a take over noise: the floor is the take's, not digital
// silence's, and both the chosen settings and the automatic mode find every burst (a floor at
// MinLevelDbfs put the thresholds under the noise: one segment for the whole take).
TEST_F(AutoSettingsTest, DigitalSilenceIsNoNoiseFloor)
{
    constexpr std::int32_t sampleRate = 8000;
    Scene scene;
    const std::vector<double> take = Render(scene, sampleRate, 11);
    Load(take, sampleRate);
    const AutoSettings alone = SuggestSettings(file, ReleaseSpeedFromMs(HoldMs, sampleRate));

    std::vector<double> padded(static_cast<std::size_t>(60 * sampleRate), 0.0);
    padded.insert(padded.end(), take.begin(), take.end());
    Load(padded, sampleRate);
    const AutoSettings settings = SuggestSettings(file, ReleaseSpeedFromMs(HoldMs, sampleRate));
    EXPECT_NEAR(settings.noiseFloorDbfs, alone.noiseFloorDbfs, 1.0);
    EXPECT_NEAR(settings.attackDbfs, alone.attackDbfs, 1.0);
    EXPECT_EQ(Detect(settings).size(), scene.bursts.size());

    DetectionRules rules;
    rules.automatic = true;
    rules.band = LevelBand::Speech;
    LevelCache cache;
    auto table = std::make_unique<SegmentTable>();
    RunRuledPass(file, settings.params, rules, cache, *table);
    ASSERT_EQ(table->segmentCount, static_cast<std::int32_t>(scene.bursts.size()));
    EXPECT_NEAR(static_cast<double>(table->segments[0].start) / sampleRate,
                60.0 + scene.bursts[0].startSeconds, 0.05);
}

// The choice is made in dB of mean level, so the same scene at another rate or depth gives
// the same dB values, and raw thresholds that stand for them at that rate. (Over hum: white
// noise of one RMS has fewer, so more scattered, samples in a window at a lower rate, and its
// loudest windows differ for that reason alone.)
TEST_F(AutoSettingsTest, SameDbChoicesAtEveryRateAndDepth)
{
    Scene scene;
    scene.background = Background::Hum;
    scene.speechRms = 0.3; // a hum 20 dB down still spans a few steps of an 8-bit file
    scene.snrDb = 20.0;
    Load(Render(scene, 48000, 3), 48000, 16);
    const AutoSettings reference = SuggestSettings(file, 300);

    struct Variant
    {
        std::int32_t sampleRate;
        std::uint16_t bitsPerSample;
    };
    for (const Variant variant :
         {Variant{8000, 16}, Variant{16000, 24}, Variant{44100, 16}, Variant{48000, 8}}) {
        SCOPED_TRACE(std::to_string(variant.sampleRate) + " Hz, " +
                     std::to_string(variant.bitsPerSample) + " bits");
        Load(Render(scene, variant.sampleRate, 3), variant.sampleRate, variant.bitsPerSample);
        const AutoSettings settings = SuggestSettings(file, 300);
        EXPECT_NEAR(settings.noiseFloorDbfs, reference.noiseFloorDbfs, 1.0);
        EXPECT_NEAR(settings.speechLevelDbfs, reference.speechLevelDbfs, 1.0);
        EXPECT_NEAR(settings.attackDbfs, reference.attackDbfs, 1.5);
        EXPECT_NEAR(settings.releaseDbfs, reference.releaseDbfs, 1.5);
        EXPECT_EQ(settings.params.attackThreshold,
                  std::max(1, WindowThresholdFromDbfs(settings.attackDbfs, variant.sampleRate)));
        EXPECT_EQ(settings.params.releaseSpeed, 300);
    }
}

// Louder background, higher thresholds; louder speech, the same thresholds.
TEST_F(AutoSettingsTest, ThresholdsFollowTheBackground)
{
    Scene scene;
    scene.background = Background::White;
    scene.snrDb = 35.0;
    Load(Render(scene, 16000, 5), 16000);
    const AutoSettings quiet = SuggestSettings(file, 300);
    scene.snrDb = 25.0;
    Load(Render(scene, 16000, 5), 16000);
    const AutoSettings louder = SuggestSettings(file, 300);
    EXPECT_NEAR(louder.noiseFloorDbfs - quiet.noiseFloorDbfs, 10.0, 1.0);
    EXPECT_NEAR(louder.attackDbfs - quiet.attackDbfs, 10.0, 1.5);
    EXPECT_NEAR(louder.speechLevelDbfs, quiet.speechLevelDbfs, 1.0);
}

} // namespace

namespace {

// The suggestion with progress on a recording of three stretches of reading (150 s at 8 kHz:
// 150,000 steps of one millisecond): asked before each, stopped where the row says.
struct ProgressCase
{
    const char *name;
    int stopAtCall; // the call whose answer is false; -1: never
};

class SuggestProgress : public AutoSettingsTest, public ::testing::WithParamInterface<ProgressCase>
{
};

TEST_P(SuggestProgress, AsksBeforeEachStretchAndStopsWhenTold)
{
    const ProgressCase &row = GetParam();
    Scene scene;
    scene.seconds = 150.0;
    scene.bursts.clear();
    for (double start = 1.0; start + 2.0 < scene.seconds; start += 4.0)
        scene.bursts.push_back({start, start + 2.0});
    Load(Render(scene, 8000, 3), 8000);

    std::vector<std::int64_t> blocksDone;
    std::vector<std::int64_t> blockCounts;
    const std::optional<AutoSettings> suggested =
        SuggestSettings(file, 77, AutoMethod{}, [&](std::int64_t done, std::int64_t count) {
            blocksDone.push_back(done);
            blockCounts.push_back(count);
            return static_cast<int>(blocksDone.size()) - 1 != row.stopAtCall;
        });

    const std::int64_t stepCount = file.GetFrameCount() / 8;
    if (row.stopAtCall < 0) {
        ASSERT_TRUE(suggested.has_value());
        // Exactly what the suggestion without progress finds.
        const AutoSettings plain = SuggestSettings(file, 77);
        EXPECT_EQ(suggested->params.gateThreshold, plain.params.gateThreshold);
        EXPECT_EQ(suggested->params.attackThreshold, plain.params.attackThreshold);
        EXPECT_EQ(suggested->params.releaseThreshold, plain.params.releaseThreshold);
        EXPECT_EQ(suggested->params.releaseSpeed, 77);
        EXPECT_EQ(suggested->noiseFloorDbfs, plain.noiseFloorDbfs);
        EXPECT_EQ(blocksDone.size(), 3u);
    } else {
        EXPECT_FALSE(suggested.has_value());
        // Nothing more is read once told to stop.
        EXPECT_EQ(blocksDone.size(), static_cast<std::size_t>(row.stopAtCall + 1));
    }
    ASSERT_FALSE(blocksDone.empty());
    EXPECT_EQ(blocksDone.front(), 0);
    for (std::size_t call = 0; call < blocksDone.size(); ++call) {
        EXPECT_EQ(blockCounts[call], stepCount);
        EXPECT_LT(blocksDone[call], stepCount);
        if (call > 0) {
            EXPECT_GT(blocksDone[call], blocksDone[call - 1]);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AutoSettings, SuggestProgress,
                         ::testing::Values(ProgressCase{"Finished", -1},
                                           ProgressCase{"StoppedAtTheStart", 0},
                                           ProgressCase{"StoppedHalfWay", 1},
                                           ProgressCase{"StoppedBeforeTheLastStretch", 2}),
                         testwav::CaseName);

} // namespace
