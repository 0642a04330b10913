// split --loudness acx and --room-tone: the pieces read back with libsndfile and measured here,
// independently of the program (RMS, sample peak, a 4x oversampled true peak, the quietest half
// second), over a table of recordings; the room tone at both ends; the refusals.
#include "tests/cli/CliRunner.h"
#include "tests/support/NamedCases.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

using clitest::RunCli;
using testwav::PrintTo;

constexpr std::int32_t Rate = 44100;

double Db(double amplitude)
{
    return 20.0 * std::log10(amplitude);
}

double Amplitude(double decibels)
{
    return std::pow(10.0, decibels / 20.0);
}

// A piece read back: interleaved samples at full scale.
struct ReadBack
{
    std::vector<double> samples;
    int channels = 0;
    int rate = 0;
    std::int64_t frames = 0;
};

ReadBack Read(const std::string &path)
{
    ReadBack piece;
    SF_INFO info{};
    SNDFILE *file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr)
        return piece;
    piece.channels = info.channels;
    piece.rate = info.samplerate;
    piece.samples.resize(static_cast<std::size_t>(info.frames * info.channels));
    piece.frames = sf_readf_double(file, piece.samples.data(), info.frames);
    piece.samples.resize(static_cast<std::size_t>(piece.frames * info.channels));
    sf_close(file);
    return piece;
}

// RMS in dBFS of the frames first..last - 1 of every channel.
double RmsDb(const ReadBack &piece, std::int64_t first, std::int64_t last)
{
    double sum = 0;
    for (std::int64_t index = first * piece.channels; index < last * piece.channels; ++index)
        sum += piece.samples[static_cast<std::size_t>(index)] *
               piece.samples[static_cast<std::size_t>(index)];
    return 10.0 * std::log10(sum / static_cast<double>((last - first) * piece.channels));
}

double SamplePeakDb(const ReadBack &piece)
{
    double peak = 0;
    for (const double sample : piece.samples)
        peak = std::max(peak, std::abs(sample));
    return Db(peak);
}

// The largest value of each channel interpolated at four points a sample (Hann-windowed sinc,
// 32 taps a phase): the true peak as a meter reads it.
double TruePeakDb(const ReadBack &piece)
{
    constexpr int Taps = 32;
    constexpr int Phases = 4;
    // weights[phase - 1][tap + Taps / 2 - 1] for the input tap frames from the point interpolated.
    std::array<std::array<double, Taps>, Phases - 1> weights{};
    for (int phase = 1; phase < Phases; ++phase)
        for (int tap = -Taps / 2 + 1; tap <= Taps / 2; ++tap) {
            const double x = static_cast<double>(phase) / Phases - tap;
            weights[static_cast<std::size_t>(phase - 1)]
                   [static_cast<std::size_t>(tap + Taps / 2 - 1)] =
                       (0.5 + 0.5 * std::cos(std::numbers::pi * x / (Taps / 2 + 1))) *
                       std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
        }
    double peak = 0;
    for (int channel = 0; channel < piece.channels; ++channel) {
        // The channel's samples with silence around them.
        std::vector<double> padded(static_cast<std::size_t>(piece.frames + 2 * Taps), 0.0);
        for (std::int64_t frame = 0; frame < piece.frames; ++frame)
            padded[static_cast<std::size_t>(frame + Taps)] =
                piece.samples[static_cast<std::size_t>(frame * piece.channels + channel)];
        // Taps sum to less than 2.5 in magnitude: a value between samples all below 0.4 times
        // the largest one cannot reach it, and is not interpolated.
        double samplePeak = 0;
        for (const double sample : padded)
            samplePeak = std::max(samplePeak, std::abs(sample));
        peak = std::max(peak, samplePeak);
        std::int64_t lastLoud = -Taps;
        for (std::int64_t frame = 0; frame < piece.frames + Taps / 2; ++frame) {
            if (std::abs(padded[static_cast<std::size_t>(frame + Taps / 2 + Taps)]) >=
                0.4 * samplePeak)
                lastLoud = frame + Taps / 2;
            if (lastLoud < frame - Taps / 2)
                continue;
            const double *first = &padded[static_cast<std::size_t>(frame - Taps / 2 + 1 + Taps)];
            for (const auto &phaseWeights : weights) {
                double value = 0;
                for (std::size_t tap = 0; tap < Taps; ++tap)
                    value += first[tap] * phaseWeights[tap];
                peak = std::max(peak, std::abs(value));
            }
        }
    }
    return Db(peak);
}

// The RMS of the quietest half second (windows every 50 ms), as ACX reads a noise floor.
double FloorDb(const ReadBack &piece)
{
    const std::int64_t window = piece.rate / 2;
    double quietest = 0;
    for (std::int64_t first = 0; first + window <= piece.frames; first += piece.rate / 20) {
        const double level = RmsDb(piece, first, first + window);
        quietest = first == 0 ? level : std::min(quietest, level);
    }
    return quietest;
}

// A stereo 16-bit recording of 8 s: pauses at 0..1 s (A), 3..4.5 s (B) and 6.5..8 s (C), phrases
// at 1..3 s and 4.5..6.5 s. A phrase is noise with little above 5 kHz, as a voice has, under a
// 4 Hz syllable envelope at phraseDb (RMS); with spikeDb, one sample every 0.1 s stands at that
// level. A pause is white noise at noiseDb, B at quietDb; with toneB, B is a 97 Hz sine of that RMS
// instead (not a whole number of cycles in the pause, so that a repeat joined end to start would
// jump).
struct Recording
{
    double phraseDb = -30;
    double spikeDb = 0;
    bool spikes = false;
    double noiseDb = -80;
    double quietDb = -85;
    bool toneB = false;
};

std::vector<std::uint8_t> RecordingWav(const Recording &recording)
{
    std::mt19937 random(7);
    std::normal_distribution<double> gauss(0.0, 1.0);
    std::vector<std::int32_t> samples;
    const std::int32_t frames = Rate * 8;
    // Two one-pole low passes at about 5 kHz; their output is scaled back to the noise's RMS.
    const double pole = std::exp(-2.0 * std::numbers::pi * 5000.0 / Rate);
    const double lowPassGain = [pole] {
        std::mt19937 unitRandom(11);
        std::normal_distribution<double> unit(0.0, 1.0);
        double first = 0;
        double second = 0;
        double sum = 0;
        for (int index = 0; index < 100000; ++index) {
            first = (1.0 - pole) * unit(unitRandom) + pole * first;
            second = (1.0 - pole) * first + pole * second;
            sum += second * second;
        }
        return 1.0 / std::sqrt(sum / 100000);
    }();
    std::array<std::array<double, 2>, 2> lowPass{};
    // The envelope sin^2 has mean square 3/8: the phrase's RMS is phraseDb.
    const double phraseScale = Amplitude(recording.phraseDb) / std::sqrt(3.0 / 8.0);
    for (std::int32_t frame = 0; frame < frames; ++frame) {
        const double seconds = static_cast<double>(frame) / Rate;
        const bool phrase = (seconds >= 1 && seconds < 3) || (seconds >= 4.5 && seconds < 6.5);
        const bool pauseB = seconds >= 3 && seconds < 4.5;
        for (int channel = 0; channel < 2; ++channel) {
            double value = 0;
            if (phrase) {
                const double envelope = std::sin(std::numbers::pi * 4.0 * seconds);
                double voiced = gauss(random);
                for (double &stage : lowPass[static_cast<std::size_t>(channel)]) {
                    stage = (1.0 - pole) * voiced + pole * stage;
                    voiced = stage;
                }
                value = voiced * lowPassGain * phraseScale * envelope * envelope;
                if (recording.spikes && frame % (Rate / 10) == 0)
                    value = Amplitude(recording.spikeDb) * (channel == 0 ? 1 : -1);
            } else if (pauseB && recording.toneB) {
                value = Amplitude(recording.quietDb) * std::numbers::sqrt2 *
                        std::sin(2.0 * std::numbers::pi * 97.0 * seconds);
            } else {
                value = gauss(random) * Amplitude(pauseB ? recording.quietDb : recording.noiseDb);
            }
            samples.push_back(static_cast<std::int32_t>(
                std::clamp(std::lround(value * 32768.0), -32768L, 32767L)));
        }
    }
    testwav::Format format;
    return testwav::CanonicalWav(format, testwav::EncodeSamples(format, samples));
}

// The two phrases with 0.1 s of their pauses, as label regions.
constexpr const char *Labels = "0.9\t3.1\tone\n4.4\t6.6\ttwo\n";

struct LoudnessCase
{
    const char *name;
    Recording recording;
    const char *format; // wav, flac or mp3
    bool passes;        // whether each piece can pass ACX's check
};

class LoudnessTable : public ::testing::TestWithParam<LoudnessCase>
{
};

TEST_P(LoudnessTable, PiecesMeetTheLevelsOrAreNamedAsFailing)
{
    const LoudnessCase &row = GetParam();
    testwav::TempDir folder;
    const std::string input = folder.Write("take.wav", RecordingWav(row.recording));
    const std::string labels =
        folder.Write("take.txt", std::vector<std::uint8_t>(Labels, Labels + std::strlen(Labels)));
    const clitest::CliResult result =
        RunCli({"split", input, "--from-labels", labels, "--loudness", "acx", "--room-tone",
                "0.75,2", "--format", row.format});
    const std::string extension = std::string(".") + row.format;
    const std::vector<std::string> paths = {(folder.Path() / ("take_00" + extension)).string(),
                                            (folder.Path() / ("take_01" + extension)).string()};
    for (const std::string &path : paths) {
        const ReadBack piece = Read(path);
        ASSERT_GT(piece.frames, 0) << path << "\n" << result.err;
        EXPECT_EQ(piece.rate, Rate);
        // 2.2 s of the recording and 2.75 s of room tone (an MP3 decoder adds its delay).
        EXPECT_NEAR(static_cast<double>(piece.frames) / Rate, 4.95,
                    row.format[0] == 'm' ? 0.1 : 1e-4);
        const double rms = RmsDb(piece, 0, piece.frames);
        const double peak = SamplePeakDb(piece);
        if (row.passes) {
            EXPECT_NEAR(rms, -20.5, 0.6) << path;
            EXPECT_LE(peak, -3.0) << path;
            EXPECT_LE(TruePeakDb(piece), -3.0) << path;
            EXPECT_LE(FloorDb(piece), -60.0) << path;
            EXPECT_EQ(result.err.find(path), std::string::npos) << result.err;
        } else {
            // The gain was given all the same; the floor it raised is what fails.
            EXPECT_NEAR(rms, -20.5, 0.6) << path;
            EXPECT_GT(FloorDb(piece), -60.0) << path;
            EXPECT_NE(result.err.find(path + ": does not pass ACX's check:"), std::string::npos)
                << result.err;
            EXPECT_NE(result.err.find("noise floor"), std::string::npos) << result.err;
        }
    }
    EXPECT_EQ(result.exitCode, row.passes ? 0 : 1) << result.err;
}

INSTANTIATE_TEST_SUITE_P(
    Sources, LoudnessTable,
    ::testing::Values(
        // Quiet speech: raised about 12 dB, nothing to limit.
        LoudnessCase{"quiet_wav", Recording{-33, 0, false, -82, -88, false}, "wav", true},
        LoudnessCase{"quiet_mp3", Recording{-33, 0, false, -82, -88, false}, "mp3", true},
        // Loud clicks over quiet speech: the gain would put them 3.5 dB over full scale.
        LoudnessCase{"clicks_need_limiting_wav", Recording{-24, -0.1, true, -90, -95, false}, "wav",
                     true},
        LoudnessCase{"clicks_need_limiting_flac", Recording{-24, -0.1, true, -90, -95, false},
                     "flac", true},
        // Loud speech brought down; the peaks of the noise then limited.
        LoudnessCase{"loud_wav", Recording{-12, 0, false, -80, -85, false}, "wav", true},
        // A noisy room: the gain lifts its floor above -60 dB.
        LoudnessCase{"noisy_room_wav", Recording{-30, 0, false, -60, -62, false}, "wav", false}),
    testwav::CaseName);

TEST(RoomTone, BothEndsCarryTheQuietestPauseRepeatedWithoutClicks)
{
    testwav::TempDir folder;
    // Pause B, the quietest, is a 97 Hz sine at -50 dB between pauses of noise at -40 dB: a
    // repeat joined without a crossfade would jump by up to twice its amplitude.
    const Recording recording{-20, 0, false, -40, -50, true};
    const std::string input = folder.Write("take.wav", RecordingWav(recording));
    const std::string labels =
        folder.Write("take.txt", std::vector<std::uint8_t>(Labels, Labels + std::strlen(Labels)));
    const clitest::CliResult result =
        RunCli({"split", input, "--from-labels", labels, "--room-tone", "0.75,2"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.err.find("repeated with crossfades to fill 2 s"), std::string::npos)
        << result.err;

    const ReadBack piece = Read((folder.Path() / "take_00.wav").string());
    const std::int64_t head = Rate * 3 / 4;
    const std::int64_t tail = Rate * 2;
    ASSERT_EQ(piece.frames, head + Rate * 22 / 10 + tail);
    // The piece's own frames stand between the tones, as the recording has them.
    const ReadBack source = Read(input);
    const std::int64_t pieceStart = Rate * 9 / 10;
    for (std::int64_t frame = Rate / 10; frame < Rate * 2; frame += 997)
        EXPECT_NEAR(piece.samples[static_cast<std::size_t>((head + frame) * 2)],
                    source.samples[static_cast<std::size_t>((pieceStart + frame) * 2)],
                    2.0 / 32768);
    // Outside the crossfades into the piece, each end is the sine of pause B: its level, and no
    // step larger than a sine of that level takes (2 pi 97 / 44100 of its peak) with dither.
    const double sinePeak = Amplitude(-50) * std::numbers::sqrt2;
    const auto checkTone = [&](std::int64_t first, std::int64_t last, const char *where) {
        EXPECT_NEAR(RmsDb(piece, first, last), -50.0, 1.0) << where;
        double largestStep = 0;
        std::int64_t zeroRun = 0;
        std::int64_t longestZeroRun = 0;
        for (std::int64_t frame = first + 1; frame < last; ++frame) {
            const double now = piece.samples[static_cast<std::size_t>(frame * 2)];
            const double before = piece.samples[static_cast<std::size_t>((frame - 1) * 2)];
            largestStep = std::max(largestStep, std::abs(now - before));
            zeroRun = now == 0.0 ? zeroRun + 1 : 0;
            longestZeroRun = std::max(longestZeroRun, zeroRun);
        }
        EXPECT_LT(largestStep, 0.1 * sinePeak) << where;
        EXPECT_LT(longestZeroRun, 8) << where;
    };
    checkTone(0, head, "head");
    checkTone(piece.frames - tail + Rate / 50, piece.frames, "tail");
}

TEST(RoomTone, DigitalSilenceIsNeverTaken)
{
    testwav::TempDir folder;
    std::vector<std::int32_t> samples(static_cast<std::size_t>(Rate * 4 * 2), 0);
    for (std::size_t index = static_cast<std::size_t>(Rate * 2); index < samples.size() / 2 + Rate;
         ++index)
        samples[index] = (index % 40 < 20) ? 3000 : -3000;
    testwav::Format format;
    const std::string input = folder.Write(
        "take.wav", testwav::CanonicalWav(format, testwav::EncodeSamples(format, samples)));
    const std::string labels =
        folder.Write("take.txt", std::vector<std::uint8_t>({'1', '\t', '2', '.', '5', '\n'}));
    const clitest::CliResult result =
        RunCli({"split", input, "--from-labels", labels, "--room-tone", "0.5,1"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("without digital silence"), std::string::npos) << result.err;
    EXPECT_FALSE(std::filesystem::exists(folder.Path() / "take_00.wav"));
}

struct RefusalCase
{
    const char *name;
    std::vector<std::string> options;
    const char *message;
};

class LoudnessRefusals : public ::testing::TestWithParam<RefusalCase>
{
};

TEST_P(LoudnessRefusals, RefusedBeforeAnythingIsWritten)
{
    const RefusalCase &row = GetParam();
    testwav::TempDir folder;
    const std::string input = folder.Write("take.wav", RecordingWav(Recording{}));
    std::vector<std::string> args = {"split", input};
    args.insert(args.end(), row.options.begin(), row.options.end());
    const clitest::CliResult result = RunCli(args);
    EXPECT_EQ(result.exitCode, 2) << result.err;
    EXPECT_NE(result.err.find(row.message), std::string::npos) << result.err;
    EXPECT_EQ(testwav::FolderEntries(folder.Path()).size(), 1U);
}

INSTANTIATE_TEST_SUITE_P(
    Options, LoudnessRefusals,
    ::testing::Values(
        RefusalCase{"opus", {"--loudness", "acx", "--format", "opus"}, "ACX takes MP3"},
        RefusalCase{"ogg", {"--loudness", "acx", "--format", "ogg"}, "ACX takes MP3"},
        RefusalCase{"rate", {"--loudness", "acx", "--rate", "48000"}, "ACX takes 44100 Hz"},
        RefusalCase{"low_bitrate",
                    {"--loudness", "acx", "--format", "mp3", "--bitrate", "128"},
                    "at least 192 kbit/s"},
        RefusalCase{"eight_bits", {"--loudness", "acx", "--bits", "8"}, "8-bit"},
        RefusalCase{"unknown_platform", {"--loudness", "ebu"}, "--loudness"},
        RefusalCase{"tone_without_tail", {"--room-tone", "1"}, "HEAD,TAIL"},
        RefusalCase{"tone_negative", {"--room-tone", "-1,2"}, "HEAD,TAIL"},
        RefusalCase{"tone_outside_acx",
                    {"--loudness", "acx", "--room-tone", "3,2"},
                    "0.5 to 1 s of room tone at the head"}),
    testwav::CaseName);

TEST(Loudness, RecordingAtAnotherRateIsNamedAndNothingWritten)
{
    testwav::TempDir folder;
    testwav::Format format;
    format.sampleRate = 48000;
    const std::vector<std::int32_t> samples(48000 * 2 * 2, 100);
    const std::string input = folder.Write(
        "take.wav", testwav::CanonicalWav(format, testwav::EncodeSamples(format, samples)));
    const clitest::CliResult result = RunCli({"split", input, "--loudness", "acx"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("give --rate 44100"), std::string::npos) << result.err;
    EXPECT_EQ(testwav::FolderEntries(folder.Path()).size(), 1U);
}

TEST(Loudness, DryRunSaysWhatWouldBeDoneAndWritesNothing)
{
    testwav::TempDir folder;
    const std::string input = folder.Write("take.wav", RecordingWav(Recording{}));
    const std::string labels =
        folder.Write("take.txt", std::vector<std::uint8_t>(Labels, Labels + std::strlen(Labels)));
    const clitest::CliResult result = RunCli({"split", input, "--from-labels", labels, "--loudness",
                                              "acx", "--room-tone", "0.75,2", "--dry-run"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(clitest::Lines(result.out).size(), 2U) << result.out;
    EXPECT_NE(result.err.find("room tone from 3.15 s"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("RMS -20.5 dB"), std::string::npos) << result.err;
    EXPECT_EQ(testwav::FolderEntries(folder.Path()).size(), 2U);
}

TEST(RoomTone, CountsTowardMaxBytes)
{
    testwav::TempDir folder;
    const std::string input = folder.Write("take.wav", RecordingWav(Recording{}));
    const std::string labels =
        folder.Write("take.txt", std::vector<std::uint8_t>(Labels, Labels + std::strlen(Labels)));
    // 400 kB hold 2.2 s of 16-bit stereo at 44.1 kHz: less than 2.75 s of room tone.
    const clitest::CliResult result = RunCli(
        {"split", input, "--from-labels", labels, "--room-tone", "0.75,2", "--max-bytes", "400k"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("leaves no room for any sound in these pieces beside their 2.75 s "
                              "of room tone"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(testwav::FolderEntries(folder.Path()).size(), 2U);
}

} // namespace
