// The hold chosen from a recording's pauses: the split of pause lengths into two kinds, the
// pauses a pass would see in the level sums, and the automatic mode on generated speech (words
// of harmonic tones, short pauses inside phrases and long ones between them, over white noise)
// at several rates and noise levels, where one segment per phrase is found.

#include "detect/HoldChoice.h"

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

struct PausesCase
{
    std::string name;
    std::vector<double> pausesMs;
    bool fromPauses;
    double holdMs;
};

const PausesCase PausesCases[] = {
    // Word pauses up to 140 ms, phrase pauses from 800 ms: their geometric mean.
    {"WordsAndPhrases", {100, 60, 1400, 140, 80, 800, 120, 1000}, true, std::sqrt(140.0 * 800.0)},
    // A single long pause still forms a kind of its own.
    {"OnePhrasePause", {70, 90, 110, 130, 1200}, true, std::sqrt(130.0 * 1200.0)},
    // Flicker and closures shorter than 50 ms are left out; they would pull the split down
    // between them and the words (as on examples/speech.wav: pauses of 13 to 41 ms inside words,
    // one of 196 ms between words and three of 784-791 ms between phrases).
    {"FlickerLeftOut",
     {13, 22, 24, 26, 28, 37, 39, 40, 41, 41, 196, 784, 784, 791},
     true,
     std::sqrt(196.0 * 784.0)},
    // Over every frequency of examples/speech.wav, closures of 51-52 ms stand apart from the
    // pauses as far as its one word pause stands from its phrase pauses: that split would give a
    // hold of 102 ms, below the range, so the one above it is taken.
    {"SplitBelowTheRangeIsPassedBy",
     {51, 51, 52, 52, 52, 52, 201, 798, 798, 798},
     true,
     std::sqrt(201.0 * 798.0)},
    {"SplitNearTheTopOfTheRange", {300, 350, 4000, 5000}, true, std::sqrt(350.0 * 4000.0)},
    // The only clear split lies above 1500 ms, the others part lengths too close together.
    {"NoSplitInTheRange", {400, 500, 5000, 8000}, false, 300.0},
    // Lengths spread evenly: the best split has no gap of 1.5 times between its groups.
    {"OneKindOnly", {80, 90, 100, 110, 120, 130}, false, 300.0},
    {"SpreadWithoutAGap", {50, 65, 85, 110, 143, 186, 242, 314, 408, 530, 690}, false, 300.0},
    // Spread evenly on a log scale with steps of 1.6 times: no split explains 80% of the
    // variance.
    {"SpreadEvenlyInWideSteps", {30, 50, 80, 130, 210, 340, 550, 900}, false, 300.0},
    // Word pauses close together and one longer pause only 1.45 times the longest of them.
    {"LongPauseTooNearTheWords", {100, 104, 108, 112, 116, 120, 124, 180}, false, 300.0},
    {"AllOfOneLength", {200, 200, 200}, false, 300.0},
    {"OnePause", {500}, false, 300.0},
    {"NoPause", {}, false, 300.0},
};

class ChooseHoldFromPausesTest : public ::testing::TestWithParam<PausesCase>
{
};

TEST_P(ChooseHoldFromPausesTest, HoldBetweenTheTwoKinds)
{
    const PausesCase &row = GetParam();
    const HoldChoice choice = ChooseHoldFromPauses(row.pausesMs);
    EXPECT_EQ(choice.fromPauses, row.fromPauses);
    EXPECT_NEAR(choice.holdMs, row.holdMs, 1e-9);
    if (!row.fromPauses) {
        EXPECT_EQ(choice.longestShortMs, 0.0);
        EXPECT_EQ(choice.shortestLongMs, 0.0);
    }
}

INSTANTIATE_TEST_SUITE_P(HoldChoice, ChooseHoldFromPausesTest, ::testing::ValuesIn(PausesCases),
                         testwav::CaseName);

// Block sums at 8000 Hz (a step of 8 frames, 1 ms) laid out as runs of one value each; with an
// attack of 1000 and a release of 500, a loud block (1000) makes every window it is in a sound,
// a murmur (300) makes windows between release and attack, silence (0) quiet ones.
struct LevelRun
{
    std::int64_t blockSum;
    std::int32_t blockCount;
};

constexpr std::int64_t LoudBlock = 1000;
constexpr std::int64_t MurmurBlock = 300;

struct PauseLengthCase
{
    std::string name;
    std::vector<LevelRun> runs;
    std::vector<double> expectedMs;
};

const PauseLengthCase PauseLengthCases[] = {
    // 50 silent blocks give 49 windows wholly silent (the windows at the edges hold a loud block).
    {"QuietRunsBetweenSounds",
     {{LoudBlock, 10}, {0, 50}, {LoudBlock, 10}, {0, 100}, {LoudBlock, 10}},
     {49, 99}},
    {"NothingBeforeTheFirstSoundOrAfterTheLast",
     {{0, 300}, {LoudBlock, 10}, {0, 50}, {LoudBlock, 10}, {0, 400}},
     {49}},
    // A murmur reloads the hold: the pause is its longest quiet run, not its whole length. The
    // windows that straddle murmur and silence (300) are quiet.
    {"MurmurSplitsTheQuietRun",
     {{LoudBlock, 10}, {0, 40}, {MurmurBlock, 5}, {0, 60}, {LoudBlock, 10}},
     {60}},
    // A loud block is a sound: two pauses.
    {"SoundBetweenTwoPauses",
     {{LoudBlock, 10}, {0, 40}, {LoudBlock, 1}, {0, 60}, {LoudBlock, 10}},
     {39, 59}},
    // A murmur between sounds is no pause at all.
    {"MurmurAloneIsNoPause", {{LoudBlock, 10}, {MurmurBlock, 80}, {LoudBlock, 10}}, {}},
    {"NoSound", {{0, 100}, {MurmurBlock, 100}}, {}},
};

class PauseLengthsTest : public ::testing::TestWithParam<PauseLengthCase>
{
};

TEST_P(PauseLengthsTest, LongestQuietRunBetweenSounds)
{
    const PauseLengthCase &row = GetParam();
    std::vector<std::int64_t> sums;
    for (const LevelRun &run : row.runs)
        sums.insert(sums.end(), static_cast<std::size_t>(run.blockCount), run.blockSum);
    sums.push_back(0);
    DetectionParams params;
    params.attackThreshold = 1000;
    params.releaseThreshold = 500;
    ASSERT_EQ(StepMs(8000), 1.0);
    EXPECT_EQ(PauseLengthsMs(sums, 8000, params), row.expectedMs);
}

INSTANTIATE_TEST_SUITE_P(HoldChoice, PauseLengthsTest, ::testing::ValuesIn(PauseLengthCases),
                         testwav::CaseName);

// A phrase: words of sound, in seconds.
struct Word
{
    double startSeconds;
    double endSeconds;
};

// Phrases of 3 to 5 words of 150-400 ms, 50-150 ms apart, the phrases 500-1500 ms apart, with
// half a second before the first and after the last. Returns the words of each phrase.
std::vector<std::vector<Word>> SpeechPlan(unsigned seed, int phraseCount, double &seconds)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> wordSeconds(0.15, 0.40);
    std::uniform_real_distribution<double> wordPause(0.05, 0.15);
    std::uniform_real_distribution<double> phrasePause(0.5, 1.5);
    std::uniform_int_distribution<int> wordCount(3, 5);
    std::vector<std::vector<Word>> phrases;
    double time = 0.5;
    for (int phrase = 0; phrase < phraseCount; ++phrase) {
        if (phrase > 0)
            time += phrasePause(random);
        std::vector<Word> words;
        const int count = wordCount(random);
        for (int word = 0; word < count; ++word) {
            if (word > 0)
                time += wordPause(random);
            const double end = time + wordSeconds(random);
            words.push_back({time, end});
            time = end;
        }
        phrases.push_back(words);
    }
    seconds = time + 0.5;
    return phrases;
}

// 16-bit samples of the plan at sampleRate: each word a voice of a few harmonics (its pitch
// its own) under a syllable-rate swell and 5 ms ramps, RMS 0.1 of full scale, over white noise
// snrDb below that.
std::vector<std::int32_t> RenderSpeech(const std::vector<std::vector<Word>> &phrases,
                                       double seconds, std::int32_t sampleRate, double snrDb,
                                       unsigned seed)
{
    const auto frameCount = static_cast<std::size_t>(seconds * sampleRate);
    std::vector<double> sound(frameCount, 0.0);
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> pitchHz(110.0, 240.0);
    const double twoPi = 2.0 * std::numbers::pi;
    const double speechRms = 0.1;
    for (const std::vector<Word> &words : phrases) {
        for (const Word &word : words) {
            const double pitch = pitchHz(random);
            const auto first = static_cast<std::size_t>(word.startSeconds * sampleRate);
            const auto end = static_cast<std::size_t>(word.endSeconds * sampleRate);
            for (std::size_t frame = first; frame < end; ++frame) {
                const double t = static_cast<double>(frame) / sampleRate;
                const double ramp =
                    std::min({1.0, (t - word.startSeconds) / 0.005, (word.endSeconds - t) / 0.005});
                const double swell = 0.7 + 0.3 * std::sin(twoPi * 5.0 * (t - word.startSeconds));
                double value = 0.0;
                for (int harmonic = 1; harmonic <= 6; ++harmonic)
                    value += std::sin(twoPi * pitch * harmonic * t) / harmonic;
                // The harmonics' sum has an RMS of about 0.9.
                sound[frame] = value * ramp * swell * speechRms / 0.9;
            }
        }
    }
    std::normal_distribution<double> gaussian(0.0, speechRms / std::pow(10.0, snrDb / 20.0));
    std::vector<std::int32_t> samples(frameCount);
    for (std::size_t frame = 0; frame < frameCount; ++frame)
        samples[frame] = static_cast<std::int32_t>(std::lround(
            std::clamp(sound[frame] + gaussian(random), -1.0, 32767.0 / 32768.0) * 32768.0));
    return samples;
}

struct SpeechCase
{
    std::string name;
    std::int32_t sampleRate;
    double snrDb;
    unsigned seed;
};

class ChosenHoldTest : public ::testing::TestWithParam<SpeechCase>
{
};

// The automatic mode with the hold chosen finds one segment per phrase, from its first word to
// its last; with the hold as given (0), the words come apart, so the choice is what joins them.
TEST_P(ChosenHoldTest, OneSegmentPerPhrase)
{
    const SpeechCase &row = GetParam();
    constexpr int PhraseCount = 5;
    double seconds = 0.0;
    const std::vector<std::vector<Word>> phrases = SpeechPlan(row.seed, PhraseCount, seconds);
    testwav::TempDir folder;
    WaveFile file;
    ASSERT_TRUE(detecttest::LoadMono16(
        folder, file, row.sampleRate,
        RenderSpeech(phrases, seconds, row.sampleRate, row.snrDb, row.seed)));

    DetectionRules rules;
    rules.automatic = true;
    rules.chooseHold = true;
    rules.band = LevelBand::Speech;
    LevelCache cache;
    auto table = std::make_unique<SegmentTable>();
    const RuledPassReport report = RunRuledPass(file, DetectionParams{}, rules, cache, *table);

    ASSERT_TRUE(report.holdChosen);
    EXPECT_TRUE(report.hold.fromPauses);
    EXPECT_GE(report.hold.holdMs, 150.0);
    EXPECT_LT(report.hold.holdMs, 500.0);
    EXPECT_EQ(report.params.releaseSpeed, ReleaseSpeedFromMs(report.hold.holdMs, row.sampleRate));
    const std::vector<Segment> segments = detecttest::ValidSegments(*table);
    ASSERT_EQ(segments.size(), phrases.size())
        << "hold " << report.hold.holdMs << " ms between " << report.hold.longestShortMs << " and "
        << report.hold.shortestLongMs << " ms of " << report.hold.pauseCount << " pauses";
    for (std::size_t index = 0; index < segments.size(); ++index) {
        const double startSeconds = static_cast<double>(segments[index].start) / row.sampleRate;
        const double endSeconds = static_cast<double>(segments[index].end) / row.sampleRate;
        EXPECT_NEAR(startSeconds, phrases[index].front().startSeconds, 0.05) << index;
        EXPECT_GE(endSeconds, phrases[index].back().endSeconds - 0.05) << index;
        EXPECT_LT(endSeconds, phrases[index].back().endSeconds + 0.2) << index;
    }

    rules.chooseHold = false;
    RunRuledPass(file, DetectionParams{}, rules, cache, *table);
    EXPECT_GT(detecttest::ValidSegments(*table).size(), phrases.size());
}

INSTANTIATE_TEST_SUITE_P(HoldChoice, ChosenHoldTest,
                         ::testing::Values(SpeechCase{"Rate16000Snr30", 16000, 30.0, 1},
                                           SpeechCase{"Rate16000Snr15", 16000, 15.0, 2},
                                           SpeechCase{"Rate44100Snr30", 44100, 30.0, 3},
                                           SpeechCase{"Rate44100Snr15", 44100, 15.0, 4},
                                           SpeechCase{"Rate48000Snr30", 48000, 30.0, 5},
                                           SpeechCase{"Rate48000Snr15", 48000, 15.0, 6},
                                           SpeechCase{"Rate16000Snr10", 16000, 10.0, 7},
                                           SpeechCase{"Rate44100Snr10", 44100, 10.0, 8},
                                           SpeechCase{"Rate48000Snr10", 48000, 10.0, 9}),
                         testwav::CaseName);

} // namespace
