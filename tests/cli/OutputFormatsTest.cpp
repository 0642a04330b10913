// tondrel-cli split's file types and conversions: WAV, FLAC, MP3, Ogg Vorbis and Opus pieces,
// --bits, --mono, --rate and --bitrate, read back with libsndfile (and ffprobe for the MP3
// bitrate) as readers independent of ours; and the rates an encoder cannot take, refused once
// before anything is written.

#include "tests/cli/CliRunner.h"

#include "tests/support/NamedCases.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using clitest::RunCli;
using testwav::Format;
using testwav::PrintTo;

constexpr double Pi = 3.14159265358979323846;
constexpr double ToneHz = 440.0;

// The two sources every table runs on.
const Format Stereo16At44100{1, 2, 44100, 16};
const Format Mono24At48000{1, 1, 48000, 24};

// One second of a 440 Hz tone in format: the first channel at half scale, the others at a
// quarter, so that an average or a swap of the channels shows.
std::vector<std::uint8_t> ToneWav(const Format &format)
{
    const double fullScale = std::ldexp(1.0, format.bitsPerSample - 1);
    std::vector<std::int32_t> samples;
    for (std::int32_t frame = 0; frame < format.sampleRate; ++frame)
        for (std::int32_t channel = 0; channel < format.channels; ++channel)
            samples.push_back(static_cast<std::int32_t>(
                std::lround((channel == 0 ? 0.5 : 0.25) * fullScale *
                            std::sin(2 * Pi * ToneHz * frame / format.sampleRate))));
    return testwav::CanonicalWav(format, testwav::EncodeSamples(format, samples));
}

// The label regions that cut every source: 0.1..0.6 s and 0.7..0.9 s.
constexpr double PieceSeconds[2][2] = {{0.1, 0.6}, {0.7, 0.9}};

// A folder holding tone.wav in format and labels.txt with the two regions.
struct ToneFolder
{
    explicit ToneFolder(const Format &format)
        : input(folder.Write("tone.wav", ToneWav(format)))
        , labels((folder.Path() / "labels.txt").string())
    {
        std::ofstream(labels) << "0.1\t0.6\tone\n0.7\t0.9\ttwo\n";
    }

    // Runs split on tone.wav at the label regions with args added.
    clitest::CliResult Split(const std::vector<std::string> &args) const
    {
        std::vector<std::string> all{"split", input, "--from-labels", labels};
        all.insert(all.end(), args.begin(), args.end());
        return RunCli(all);
    }

    std::string Piece(int index, const std::string &extension) const
    {
        return (folder.Path() / ("tone_0" + std::to_string(index) + extension)).string();
    }

    testwav::TempDir folder;
    std::string input;
    std::string labels;
};

// Every sample of the file at path as double at full scale (integers over 2^(bits - 1), as
// libsndfile normalises them); info gets its format. Empty when it cannot be read.
std::vector<double> ReadDoubles(const std::string &path, SF_INFO &info)
{
    info = {};
    SNDFILE *sound = sf_open(path.c_str(), SFM_READ, &info);
    if (sound == nullptr)
        return {};
    std::vector<double> samples(static_cast<std::size_t>(info.frames * info.channels));
    samples.resize(static_cast<std::size_t>(sf_readf_double(sound, samples.data(), info.frames) *
                                            info.channels));
    sf_close(sound);
    return samples;
}

// The frames of region index at rate, as the label reader places them (seconds times the rate,
// rounded).
std::pair<std::int64_t, std::int64_t> RegionFrames(int index, std::int32_t rate)
{
    return {std::llround(PieceSeconds[index][0] * rate),
            std::llround(PieceSeconds[index][1] * rate)};
}

// Frames at fromRate counted at toRate, rounded.
std::int64_t FramesAt(std::int64_t frameCount, std::int32_t fromRate, std::int32_t toRate)
{
    return std::llround(static_cast<double>(frameCount) * toRate / fromRate);
}

// The TITLE and TRACKNUMBER that libsndfile reads from the file at path, "" where none.
std::pair<std::string, std::string> TitleAndTrack(const std::string &path)
{
    SF_INFO info{};
    SNDFILE *sound = sf_open(path.c_str(), SFM_READ, &info);
    if (sound == nullptr)
        return {};
    const char *title = sf_get_string(sound, SF_STR_TITLE);
    const char *track = sf_get_string(sound, SF_STR_TRACKNUMBER);
    std::pair<std::string, std::string> tags{title != nullptr ? title : "",
                                             track != nullptr ? track : ""};
    sf_close(sound);
    return tags;
}

// Root mean square of one channel of interleaved samples.
double ChannelRms(const std::vector<double> &samples, int channels, int channel)
{
    double sum = 0;
    std::size_t count = 0;
    for (std::size_t index = static_cast<std::size_t>(channel); index < samples.size();
         index += static_cast<std::size_t>(channels), ++count)
        sum += samples[index] * samples[index];
    return count == 0 ? 0.0 : std::sqrt(sum / static_cast<double>(count));
}

struct FormatCase
{
    std::string name;
    Format source;
    std::vector<std::string> args;
    std::string extension;
    int sfFormat;           // container | subtype, as libsndfile reads it back
    std::int32_t pieceRate; // frames per second of the pieces
    bool lossless;
};

class SplitPieceTypes : public ::testing::TestWithParam<FormatCase>
{
};

// Each piece reads back with libsndfile in the asked container and subtype, with its title and
// track number, the source's channels, the expected rate and exactly the region's length at that
// rate: WAV, FLAC, Ogg and Opus carry exact lengths (the last granule position; Opus its pre-skip),
// and libsndfile's MP3 writer puts a LAME info frame with the encoder's delay and padding, which
// its decoder (mpg123, gapless) takes off, so no encoder frame of slack (1152 MP3 frames, 960 Opus
// frames at 48 kHz) is allowed either. Lossless pieces hold the source's samples exactly; lossy
// ones each channel's level within 10 % (a tone of this level loses far less at these bitrates; a
// dropped, swapped or silent channel, or a wrong scale, is far off).
TEST_P(SplitPieceTypes, ReadBackAsAsked)
{
    const FormatCase &row = GetParam();
    const ToneFolder tone(row.source);
    const clitest::CliResult result = tone.Split(row.args);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");

    SF_INFO sourceInfo;
    const std::vector<double> source = ReadDoubles(tone.input, sourceInfo);
    ASSERT_EQ(sourceInfo.frames, row.source.sampleRate);
    const int channels = row.source.channels;
    for (int index = 0; index < 2; ++index) {
        SCOPED_TRACE("piece " + std::to_string(index));
        const std::string path = tone.Piece(index, row.extension);
        EXPECT_NE(result.out.find(path), std::string::npos) << result.out;
        SF_INFO info;
        const std::vector<double> piece = ReadDoubles(path, info);
        EXPECT_EQ(info.format, row.sfFormat);
        EXPECT_EQ(info.channels, channels);
        EXPECT_EQ(info.samplerate, row.pieceRate);
        const auto [startFrame, endFrame] = RegionFrames(index, row.source.sampleRate);
        const std::int64_t expectedFrames =
            FramesAt(endFrame - startFrame, row.source.sampleRate, row.pieceRate);
        EXPECT_EQ(info.frames, expectedFrames);
        // Every type but WAV carries the label's text and the piece's number (ID3 for MP3,
        // Vorbis comments for the others).
        if (row.extension != ".wav") {
            EXPECT_EQ(TitleAndTrack(path), std::make_pair(std::string(index == 0 ? "one" : "two"),
                                                          std::to_string(index + 1)));
        }
        ASSERT_EQ(piece.size(), static_cast<std::size_t>(info.frames * channels));
        const std::vector<double> region(source.begin() + startFrame * channels,
                                         source.begin() + endFrame * channels);
        if (row.lossless) {
            EXPECT_EQ(piece, region);
            continue;
        }
        for (int channel = 0; channel < channels; ++channel) {
            const double wanted = ChannelRms(region, channels, channel);
            EXPECT_NEAR(ChannelRms(piece, channels, channel), wanted, 0.1 * wanted)
                << "channel " << channel;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sources, SplitPieceTypes,
                         ::testing::Values(FormatCase{"WavStereo16",
                                                      Stereo16At44100,
                                                      {},
                                                      ".wav",
                                                      SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                                                      44100,
                                                      true},
                                           FormatCase{"FlacStereo16",
                                                      Stereo16At44100,
                                                      {"--format", "flac"},
                                                      ".flac",
                                                      SF_FORMAT_FLAC | SF_FORMAT_PCM_16,
                                                      44100,
                                                      true},
                                           FormatCase{"Mp3Stereo16",
                                                      Stereo16At44100,
                                                      {"--format", "mp3"},
                                                      ".mp3",
                                                      SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III,
                                                      44100,
                                                      false},
                                           FormatCase{"OggStereo16",
                                                      Stereo16At44100,
                                                      {"--format", "ogg"},
                                                      ".ogg",
                                                      SF_FORMAT_OGG | SF_FORMAT_VORBIS,
                                                      44100,
                                                      false},
                                           FormatCase{"OpusStereo16",
                                                      Stereo16At44100,
                                                      {"--format", "opus", "--rate", "48000"},
                                                      ".opus",
                                                      SF_FORMAT_OGG | SF_FORMAT_OPUS,
                                                      48000,
                                                      false},
                                           FormatCase{"WavMono24",
                                                      Mono24At48000,
                                                      {"--format", "wav"},
                                                      ".wav",
                                                      SF_FORMAT_WAV | SF_FORMAT_PCM_24,
                                                      48000,
                                                      true},
                                           FormatCase{"FlacMono24",
                                                      Mono24At48000,
                                                      {"--format", "flac"},
                                                      ".flac",
                                                      SF_FORMAT_FLAC | SF_FORMAT_PCM_24,
                                                      48000,
                                                      true},
                                           FormatCase{"Mp3Mono24",
                                                      Mono24At48000,
                                                      {"--format", "mp3"},
                                                      ".mp3",
                                                      SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III,
                                                      48000,
                                                      false},
                                           FormatCase{"OggMono24",
                                                      Mono24At48000,
                                                      {"--format", "ogg"},
                                                      ".ogg",
                                                      SF_FORMAT_OGG | SF_FORMAT_VORBIS,
                                                      48000,
                                                      false},
                                           FormatCase{"OpusMono24",
                                                      Mono24At48000,
                                                      {"--format", "opus"},
                                                      ".opus",
                                                      SF_FORMAT_OGG | SF_FORMAT_OPUS,
                                                      48000,
                                                      false}),
                         testwav::CaseName);

struct ConversionCase
{
    std::string name;
    Format source;
    std::vector<std::string> args;
    std::string extension;
    int sfFormat;
    bool mono;
    // The largest difference allowed from the source's value (or the channels' average), in
    // steps of targetBits: 0 exact; 1.5 for TPDF dither (rounding after adding a triangular
    // value of -1..1 steps lands within 1.5 steps).
    double boundSteps;
    std::int32_t targetBits;
};

class SplitConversions : public ::testing::TestWithParam<ConversionCase>
{
};

// Depth and channel conversions of lossless pieces hold every sample within the bound of the
// source's value (the average of its channels with --mono); a dithered one is not a plain copy.
TEST_P(SplitConversions, KeepEverySampleWithinTheBound)
{
    const ConversionCase &row = GetParam();
    const ToneFolder tone(row.source);
    const clitest::CliResult result = tone.Split(row.args);
    ASSERT_EQ(result.exitCode, 0) << result.err;

    SF_INFO sourceInfo;
    const std::vector<double> source = ReadDoubles(tone.input, sourceInfo);
    const int sourceChannels = row.source.channels;
    const int channels = row.mono ? 1 : sourceChannels;
    const double step = std::ldexp(1.0, 1 - row.targetBits);
    for (int index = 0; index < 2; ++index) {
        SCOPED_TRACE("piece " + std::to_string(index));
        SF_INFO info;
        const std::vector<double> piece = ReadDoubles(tone.Piece(index, row.extension), info);
        EXPECT_EQ(info.format, row.sfFormat);
        EXPECT_EQ(info.channels, channels);
        EXPECT_EQ(info.samplerate, row.source.sampleRate);
        const auto [startFrame, endFrame] = RegionFrames(index, row.source.sampleRate);
        ASSERT_EQ(info.frames, endFrame - startFrame);
        double largestError = 0;
        for (std::int64_t frame = 0; frame < info.frames; ++frame) {
            for (int channel = 0; channel < channels; ++channel) {
                double wanted = 0;
                const auto sourceAt =
                    static_cast<std::size_t>((startFrame + frame) * sourceChannels);
                if (row.mono) {
                    for (int sourceChannel = 0; sourceChannel < sourceChannels; ++sourceChannel)
                        wanted += source[sourceAt + static_cast<std::size_t>(sourceChannel)];
                    wanted /= sourceChannels;
                } else {
                    wanted = source[sourceAt + static_cast<std::size_t>(channel)];
                }
                const double got = piece[static_cast<std::size_t>(frame * channels + channel)];
                largestError = std::max(largestError, std::fabs(got - wanted));
            }
        }
        EXPECT_LE(largestError, row.boundSteps * step);
        if (row.boundSteps > 0) {
            EXPECT_GT(largestError, 0.0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Conversions, SplitConversions,
                         ::testing::Values(ConversionCase{"Wav16To24",
                                                          Stereo16At44100,
                                                          {"--bits", "24"},
                                                          ".wav",
                                                          SF_FORMAT_WAV | SF_FORMAT_PCM_24,
                                                          false,
                                                          0,
                                                          24},
                                           ConversionCase{"Wav16To32",
                                                          Stereo16At44100,
                                                          {"--bits", "32"},
                                                          ".wav",
                                                          SF_FORMAT_WAV | SF_FORMAT_PCM_32,
                                                          false,
                                                          0,
                                                          32},
                                           ConversionCase{"Wav16ToFloat",
                                                          Stereo16At44100,
                                                          {"--bits", "float"},
                                                          ".wav",
                                                          SF_FORMAT_WAV | SF_FORMAT_FLOAT,
                                                          false,
                                                          0,
                                                          24},
                                           ConversionCase{"Wav24To16Dithered",
                                                          Mono24At48000,
                                                          {"--bits", "16"},
                                                          ".wav",
                                                          SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                                                          false,
                                                          1.5,
                                                          16},
                                           ConversionCase{"Flac24To16Dithered",
                                                          Mono24At48000,
                                                          {"--format", "flac", "--bits", "16"},
                                                          ".flac",
                                                          SF_FORMAT_FLAC | SF_FORMAT_PCM_16,
                                                          false,
                                                          1.5,
                                                          16},
                                           ConversionCase{"WavMonoAverageDithered",
                                                          Stereo16At44100,
                                                          {"--mono"},
                                                          ".wav",
                                                          SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                                                          true,
                                                          1.5,
                                                          16},
                                           // Half of a sum of two 16-bit values fits a float
                                           // exactly: no dither, no error.
                                           ConversionCase{"WavMonoAverageAsFloat",
                                                          Stereo16At44100,
                                                          {"--mono", "--bits", "float"},
                                                          ".wav",
                                                          SF_FORMAT_WAV | SF_FORMAT_FLOAT,
                                                          true,
                                                          0,
                                                          24},
                                           ConversionCase{"FlacMonoAverage",
                                                          Stereo16At44100,
                                                          {"--format", "flac", "--mono"},
                                                          ".flac",
                                                          SF_FORMAT_FLAC | SF_FORMAT_PCM_16,
                                                          true,
                                                          1.5,
                                                          16}),
                         testwav::CaseName);

// Zero crossings of one channel of interleaved samples.
int ZeroCrossings(const std::vector<double> &samples, int channels)
{
    int crossings = 0;
    for (std::size_t index = static_cast<std::size_t>(channels); index < samples.size();
         index += static_cast<std::size_t>(channels))
        crossings +=
            (samples[index] < 0) != (samples[index - static_cast<std::size_t>(channels)] < 0);
    return crossings;
}

struct RateCase
{
    std::string name;
    Format source;
    std::vector<std::string> args;
    std::string extension;
    std::int32_t pieceRate;
};

class SplitRates : public ::testing::TestWithParam<RateCase>
{
};

// A resampled piece keeps its length in time (round(frames * new / old) frames) and its tone:
// as many zero crossings as the source's region, give or take the two at its ends.
TEST_P(SplitRates, KeepLengthAndFrequency)
{
    const RateCase &row = GetParam();
    const ToneFolder tone(row.source);
    const clitest::CliResult result = tone.Split(row.args);
    ASSERT_EQ(result.exitCode, 0) << result.err;

    SF_INFO sourceInfo;
    const std::vector<double> source = ReadDoubles(tone.input, sourceInfo);
    const int channels = row.source.channels;
    for (int index = 0; index < 2; ++index) {
        SCOPED_TRACE("piece " + std::to_string(index));
        SF_INFO info;
        const std::vector<double> piece = ReadDoubles(tone.Piece(index, row.extension), info);
        EXPECT_EQ(info.samplerate, row.pieceRate);
        EXPECT_EQ(info.channels, channels);
        const auto [startFrame, endFrame] = RegionFrames(index, row.source.sampleRate);
        EXPECT_EQ(info.frames,
                  FramesAt(endFrame - startFrame, row.source.sampleRate, row.pieceRate));
        const std::vector<double> region(source.begin() + startFrame * channels,
                                         source.begin() + endFrame * channels);
        // 440 Hz over 0.5 s crosses zero 440 times: a piece played at the wrong rate would
        // cross 10 % more or less often.
        EXPECT_NEAR(ZeroCrossings(piece, channels), ZeroCrossings(region, channels), 2);
        EXPECT_GT(ZeroCrossings(region, channels), 100);
        // The level stays: the tone lies far below either rate's band edge.
        EXPECT_NEAR(ChannelRms(piece, channels, 0), ChannelRms(region, channels, 0),
                    0.02 * ChannelRms(region, channels, 0));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rates, SplitRates,
    ::testing::Values(
        RateCase{"Stereo44100To48000", Stereo16At44100, {"--rate", "48000"}, ".wav", 48000},
        RateCase{"Stereo44100To22050Flac",
                 Stereo16At44100,
                 {"--rate", "22050", "--format", "flac"},
                 ".flac",
                 22050},
        RateCase{"Mono48000To44100Float",
                 Mono24At48000,
                 {"--rate", "44100", "--bits", "float"},
                 ".wav",
                 44100},
        RateCase{"Mono48000To8000", Mono24At48000, {"--rate", "8000"}, ".wav", 8000}),
    testwav::CaseName);

// The bitrate of an MP3 piece as ffprobe reads it from the stream, in bit/s; 0 when unread.
long Mp3Bitrate(const std::string &path)
{
    const std::string command = "ffprobe -v error -select_streams a:0 -show_entries "
                                "stream=bit_rate -of default=nw=1:nk=1 '" +
                                path + "'";
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return 0;
    long bitrate = 0;
    if (std::fscanf(pipe, "%ld", &bitrate) != 1)
        bitrate = 0;
    pclose(pipe);
    return bitrate;
}

struct BitrateCase
{
    std::string name;
    std::vector<std::string> args;
    long bitsPerSecond;
};

class SplitMp3Bitrates : public ::testing::TestWithParam<BitrateCase>
{
};

// MP3 pieces have the constant bitrate asked, 192 kbit/s by default, or the most the rate
// takes when that is less.
TEST_P(SplitMp3Bitrates, AreConstantAsAsked)
{
    const BitrateCase &row = GetParam();
    const ToneFolder tone(Stereo16At44100);
    std::vector<std::string> args{"--format", "mp3"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    const clitest::CliResult result = tone.Split(args);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    for (int index = 0; index < 2; ++index)
        EXPECT_EQ(Mp3Bitrate(tone.Piece(index, ".mp3")), row.bitsPerSecond) << index;
}

INSTANTIATE_TEST_SUITE_P(
    Bitrates, SplitMp3Bitrates,
    ::testing::Values(BitrateCase{"Default", {}, 192000},
                      BitrateCase{"Asked128", {"--bitrate", "128"}, 128000},
                      BitrateCase{"Asked320", {"--bitrate", "320"}, 320000},
                      BitrateCase{"DefaultAt22050", {"--rate", "22050"}, 160000},
                      BitrateCase{"Asked64At16000", {"--rate", "16000", "--bitrate", "64"}, 64000}),
    testwav::CaseName);

struct RefusalCase
{
    std::string name;
    Format source;
    std::vector<std::string> args;
    std::string message; // the whole message behind "tondrel-cli: <input>: "
};

class SplitRefusals : public ::testing::TestWithParam<RefusalCase>
{
};

// What an encoder cannot take is refused once, before any piece is written, naming the rate
// (or channels, or bitrate) and what to give instead.
TEST_P(SplitRefusals, OnceAndBeforeAnyPiece)
{
    const RefusalCase &row = GetParam();
    const ToneFolder tone(row.source);
    const clitest::CliResult result = tone.Split(row.args);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "tondrel-cli: " + tone.input + ": " + row.message + "\n");
    EXPECT_EQ(testwav::FolderEntries(tone.folder.Path()),
              (std::vector<std::string>{"labels.txt", "tone.wav"}));
}

INSTANTIATE_TEST_SUITE_P(
    Encoders, SplitRefusals,
    ::testing::Values(
        RefusalCase{"OpusAt44100",
                    Stereo16At44100,
                    {"--format", "opus"},
                    "Opus pieces take 8000, 12000, 16000, 24000 or 48000 Hz, not 44100 Hz; give "
                    "--rate 48000 to convert them"},
        RefusalCase{"OpusAskedAt22050",
                    Mono24At48000,
                    {"--format", "opus", "--rate", "22050"},
                    "Opus pieces take 8000, 12000, 16000, 24000 or 48000 Hz, not 22050 Hz; give "
                    "--rate 24000 to convert them"},
        RefusalCase{"Mp3At96000",
                    Format{1, 1, 96000, 16},
                    {"--format", "mp3"},
                    "MP3 pieces take 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100 or "
                    "48000 Hz, not 96000 Hz; give --rate 48000 to convert them"},
        RefusalCase{"Mp3AskedAt37800",
                    Stereo16At44100,
                    {"--format", "mp3", "--rate", "37800"},
                    "MP3 pieces take 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100 or "
                    "48000 Hz, not 37800 Hz; give --rate 44100 to convert them"},
        RefusalCase{"Mp3BitrateAboveTheRate",
                    Stereo16At44100,
                    {"--format", "mp3", "--rate", "22050", "--bitrate", "192"},
                    "MP3 at 22050 Hz takes 8 to 160 kbit/s, not 192"},
        RefusalCase{"Mp3ThreeChannels",
                    Format{1, 3, 44100, 16},
                    {"--format", "mp3"},
                    "MP3 pieces hold 1 or 2 channels, not 3; give --mono to average them into "
                    "one"}),
    testwav::CaseName);

// Three channels go into an MP3 piece once averaged.
TEST(SplitMono, MakesManyChannelsFitMp3)
{
    const ToneFolder tone(Format{1, 3, 44100, 16});
    const clitest::CliResult result = tone.Split({"--format", "mp3", "--mono"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    SF_INFO info;
    const std::vector<double> piece = ReadDoubles(tone.Piece(0, ".mp3"), info);
    EXPECT_EQ(info.channels, 1);
    // (0.5 + 0.25 + 0.25) / 3 of full scale, a sine's RMS 1/sqrt(2) of that.
    EXPECT_NEAR(ChannelRms(piece, 1, 0), (1.0 / 3.0) / std::sqrt(2.0), 0.03);
}

} // namespace
