// split --format mp3 of an MP3 source: the pieces are the source's frames copied, and ffmpeg
// decodes each to exactly what it decodes from the source over the piece's range, over CBR and
// VBR, with and without a LAME tag, MPEG-1, 2 and 2.5 rates, mono and stereo. The sources are
// made at test time by ffmpeg's libmp3lame or the lame program; a row whose tool is missing is
// skipped. A conversion asked for (--bitrate, --rate, --mono) still encodes the pieces anew.

#include "tests/cli/CliRunner.h"

#include "tests/support/NamedCases.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using clitest::RunCli;
using testwav::PrintTo;

constexpr double Pi = 3.14159265358979323846;

// Whether program is on the PATH.
bool HasProgram(const std::string &program)
{
    return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs a command line of the test's own making (paths from TempDir, no quotes in them).
bool RunQuietly(const std::string &commandLine)
{
    return std::system((commandLine + " >/dev/null 2>&1").c_str()) == 0;
}

// 4 s at rate: three tones of changing pitch (0.2..1.4 s, 1.8..2.9 s, 3.2..3.9 s) with pauses
// between them, the second channel at another pitch; 16-bit WAV.
void WriteTones(const std::string &path, std::int32_t rate, std::int32_t channels)
{
    const std::int32_t frameCount = 4 * rate;
    std::vector<std::int32_t> samples;
    for (std::int32_t frame = 0; frame < frameCount; ++frame) {
        const double seconds = static_cast<double>(frame) / rate;
        const bool sounding = (seconds >= 0.2 && seconds < 1.4) ||
                              (seconds >= 1.8 && seconds < 2.9) ||
                              (seconds >= 3.2 && seconds < 3.9);
        for (std::int32_t channel = 0; channel < channels; ++channel) {
            const double hz = (channel == 0 ? 300.0 : 450.0) + 80.0 * seconds;
            samples.push_back(sounding ? static_cast<std::int32_t>(
                                             std::lround(9000.0 * std::sin(2 * Pi * hz * seconds)))
                                       : 0);
        }
    }
    const testwav::Format format{1, static_cast<std::uint16_t>(channels), rate, 16};
    const std::vector<std::uint8_t> bytes =
        testwav::CanonicalWav(format, testwav::EncodeSamples(format, samples));
    std::ofstream(path, std::ios::binary) << std::string(bytes.begin(), bytes.end());
}

// Every sample ffmpeg decodes from path, as 32-bit float; empty when it cannot.
std::vector<float> DecodeWithFfmpeg(const std::string &path)
{
    const std::string command = "ffmpeg -v error -i " + path + " -f f32le -";
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return {};
    std::vector<float> samples;
    float block[4096];
    std::size_t got = 0;
    while ((got = std::fread(block, sizeof(float), 4096, pipe)) > 0)
        samples.insert(samples.end(), block, block + got);
    pclose(pipe);
    return samples;
}

std::vector<std::uint8_t> ReadBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Whether the last 2000 bytes of piece (its last frames) stand as they are in source: copied,
// not encoded anew.
bool FramesCopied(const std::vector<std::uint8_t> &piece, const std::vector<std::uint8_t> &source)
{
    if (piece.size() < 2000)
        return false;
    return std::search(source.begin(), source.end(), piece.end() - 2000, piece.end()) !=
           source.end();
}

// The rows of the manifest at path: piece file, start frame, end frame.
struct ManifestRow
{
    std::string file;
    std::int64_t startFrame = 0;
    std::int64_t endFrame = 0;
};
std::vector<ManifestRow> ReadManifest(const std::string &path)
{
    std::vector<ManifestRow> rows;
    std::ifstream in(path);
    std::string line;
    std::getline(in, line); // the column names
    while (std::getline(in, line)) {
        std::stringstream fields(line);
        ManifestRow row;
        std::string start;
        std::string end;
        std::getline(fields, row.file, ',');
        std::getline(fields, start, ',');
        std::getline(fields, end, ',');
        row.startFrame = std::stoll(start);
        row.endFrame = std::stoll(end);
        rows.push_back(row);
    }
    return rows;
}

struct SourceCase
{
    std::string name;
    std::int32_t rate;
    std::int32_t channels;
    std::string encoder; // "ffmpeg" or "lame"
    std::string options; // the encoder's options between input and output
    // The most bytes a piece may take for each byte the source spends on the same time: the
    // tag frame and the frames lent through the reservoir weigh more where frames are small.
    double byteShare;
    // The piece whose range starts within the first 529 samples of a source without LAME tag
    // starts there, at the decoder's delay; such rows cut after it.
    bool cutsFromStart;
};

class Mp3FrameCopy : public ::testing::TestWithParam<SourceCase>
{
};

// Each piece, decoded by ffmpeg, holds the samples ffmpeg decodes from the source over the
// piece's range; together they take no more than byteShare of the source's bytes for their time.
TEST_P(Mp3FrameCopy, PiecesDecodeAsTheSourceOverTheirRanges)
{
    const SourceCase &row = GetParam();
    if (!HasProgram("ffmpeg") || !HasProgram(row.encoder))
        GTEST_SKIP() << row.encoder << " or ffmpeg is not installed";
    const testwav::TempDir folder;
    const std::string wav = (folder.Path() / "tones.wav").string();
    const std::string mp3 = (folder.Path() / "take.mp3").string();
    WriteTones(wav, row.rate, row.channels);
    const std::string encode =
        row.encoder == "lame"
            ? "lame --quiet " + row.options + " " + wav + " " + mp3
            : "ffmpeg -y -i " + wav + " -c:a libmp3lame " + row.options + " " + mp3;
    ASSERT_TRUE(RunQuietly(encode)) << encode;
    const std::string labels = (folder.Path() / "labels.txt").string();
    std::ofstream(labels) << (row.cutsFromStart ? "0\t1.6\n" : "0.1\t1.6\n")
                          << "1.7\t3.1\n3.15\t3.98\n";
    const std::string manifest = (folder.Path() / "pieces.csv").string();
    const std::string out = (folder.Path() / "out").string() + "/";
    const clitest::CliResult result = RunCli({"split", mp3, "--from-labels", labels, "--format",
                                              "mp3", "--out", out, "--manifest", manifest, "-q"});
    ASSERT_EQ(result.exitCode, 0) << result.err;

    const std::vector<float> source = DecodeWithFfmpeg(mp3);
    const std::vector<std::uint8_t> sourceBytes = ReadBytes(mp3);
    const auto channels = static_cast<std::size_t>(row.channels);
    const double sourceFrames = static_cast<double>(source.size() / channels);
    const std::vector<ManifestRow> pieces = ReadManifest(manifest);
    ASSERT_EQ(pieces.size(), 3u);
    double pieceByteCount = 0;
    double pieceFrameCount = 0;
    for (const ManifestRow &piece : pieces) {
        SCOPED_TRACE(piece.file);
        const std::string path = (folder.Path() / piece.file).string();
        const std::vector<std::uint8_t> pieceBytes = ReadBytes(path);
        EXPECT_TRUE(FramesCopied(pieceBytes, sourceBytes));
        const std::vector<float> decoded = DecodeWithFfmpeg(path);
        const auto wantedFrames = static_cast<std::size_t>(piece.endFrame - piece.startFrame);
        const std::size_t decodedFrames = decoded.size() / channels;
        EXPECT_LE(std::max(decodedFrames, wantedFrames) - std::min(decodedFrames, wantedFrames),
                  1u);
        const std::size_t compared = std::min(decoded.size(), wantedFrames * channels);
        ASSERT_LE(static_cast<std::size_t>(piece.startFrame) * channels + compared, source.size());
        float largestDifference = 0;
        for (std::size_t index = 0; index < compared; ++index)
            largestDifference = std::max(
                largestDifference,
                std::abs(decoded[index] -
                         source[static_cast<std::size_t>(piece.startFrame) * channels + index]));
        EXPECT_LE(largestDifference, 0.001f);
        pieceByteCount += static_cast<double>(pieceBytes.size());
        pieceFrameCount += static_cast<double>(wantedFrames);
    }
    // A VBR piece of the loud parts takes more than the source's average, one of the pauses
    // less: the pieces together are held to the source's bytes for the time they cover.
    EXPECT_LE(pieceByteCount, row.byteShare * static_cast<double>(sourceBytes.size()) *
                                  pieceFrameCount / sourceFrames);
}

INSTANTIATE_TEST_SUITE_P(
    Sources, Mp3FrameCopy,
    ::testing::Values(
        SourceCase{"Cbr128Stereo44100", 44100, 2, "ffmpeg", "-b:a 128k", 1.1, true},
        SourceCase{"Cbr320Stereo44100", 44100, 2, "ffmpeg", "-b:a 320k", 1.1, true},
        SourceCase{"Cbr192Stereo48000", 48000, 2, "ffmpeg", "-b:a 192k", 1.1, true},
        SourceCase{"VbrStereo44100", 44100, 2, "ffmpeg", "-q:a 4", 1.1, true},
        // Frames of 32 kHz mono are small: the tag frame and the frames lent through the
        // reservoir weigh more on pieces of a second.
        SourceCase{"VbrMono32000", 32000, 1, "ffmpeg", "-q:a 2", 1.15, true},
        SourceCase{"Cbr128NoLameTag", 44100, 2, "ffmpeg", "-b:a 128k -write_xing 0", 1.1, false},
        SourceCase{"Cbr64Mono22050", 22050, 1, "ffmpeg", "-b:a 64k", 1.1, true},
        // MPEG-2.5 at 16 kbit/s: frames of 144 bytes, of which a piece takes two to settle the
        // decoder and two or three more for the reservoir.
        SourceCase{"Cbr16Mono8000", 8000, 1, "ffmpeg", "-b:a 16k", 1.25, true},
        SourceCase{"LameVbrStereo44100", 44100, 2, "lame", "-V 5", 1.1, true},
        // Without the bit reservoir: every frame's main data is its own.
        SourceCase{"LameCbrMono48000", 48000, 1, "lame", "-b 96 -m m --nores", 1.1, true}),
    testwav::CaseName);

struct ConversionCase
{
    std::string name;
    std::vector<std::string> args;
    std::int32_t pieceRate;
    std::int32_t pieceChannels;
};

class Mp3Conversion : public ::testing::TestWithParam<ConversionCase>
{
};

// With a conversion asked for, the pieces of an MP3 source are encoded anew from the samples,
// at the rate and with the channels asked.
TEST_P(Mp3Conversion, EncodesThePiecesAnew)
{
    const ConversionCase &row = GetParam();
    if (!HasProgram("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is not installed";
    const testwav::TempDir folder;
    const std::string wav = (folder.Path() / "tones.wav").string();
    const std::string mp3 = (folder.Path() / "take.mp3").string();
    WriteTones(wav, 44100, 2);
    ASSERT_TRUE(RunQuietly("ffmpeg -y -i " + wav + " -c:a libmp3lame -b:a 320k " + mp3));
    const std::string labels = (folder.Path() / "labels.txt").string();
    std::ofstream(labels) << "0.1\t1.6\n";
    const std::string out = (folder.Path() / "out").string() + "/";
    std::vector<std::string> args{"split", mp3, "--from-labels", labels, "--format", "mp3", "--out",
                                  out,     "-q"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    const clitest::CliResult result = RunCli(args);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::string piece = out + "take_00.mp3";
    EXPECT_FALSE(FramesCopied(ReadBytes(piece), ReadBytes(mp3)));
    const std::string probe = "ffprobe -v error -show_entries stream=sample_rate,channels -of "
                              "csv=p=0 " +
                              piece;
    FILE *pipe = popen(probe.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    int rate = 0;
    int channels = 0;
    const int fields = std::fscanf(pipe, "%d,%d", &rate, &channels);
    pclose(pipe);
    ASSERT_EQ(fields, 2);
    EXPECT_EQ(rate, row.pieceRate);
    EXPECT_EQ(channels, row.pieceChannels);
    const std::vector<float> decoded = DecodeWithFfmpeg(piece);
    const double seconds = static_cast<double>(decoded.size()) / row.pieceChannels / rate;
    EXPECT_NEAR(seconds, 1.5, 0.03);
}

INSTANTIATE_TEST_SUITE_P(Conversions, Mp3Conversion,
                         ::testing::Values(ConversionCase{"Bitrate", {"--bitrate", "96"}, 44100, 2},
                                           ConversionCase{"Rate", {"--rate", "22050"}, 22050, 2},
                                           ConversionCase{"Mono", {"--mono"}, 44100, 1}),
                         testwav::CaseName);

} // namespace
