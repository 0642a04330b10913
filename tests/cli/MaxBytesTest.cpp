// split --max-bytes: every piece at most that many bytes in each format whose size is known
// before it is written, cut as --max-length cuts; sizes with their units; formats and caps that
// cannot be kept are refused before anything is written.
#include "tests/cli/CliRunner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

namespace {

using clitest::RunCli;

// Six phrases of 1.4 s (a tone with 20 ms gaps every 200 ms, so that a long phrase has places to
// cut) with 0.4 s pauses, 44.1 kHz 16-bit stereo.
std::vector<std::uint8_t> PhrasesWav()
{
    // Each call of add starts its sine at phase zero and appends two equal values a frame, left
    // and right interleaved, which is the layout the stereo format below declares. In all the
    // recording lasts 0.2 + 6 * (7 * 0.2 + 0.4) = 11 s.
    constexpr int Rate = 44100;
    std::vector<std::int32_t> samples;
    const auto add = [&samples](int frames, double amplitude) {
        for (int frame = 0; frame < frames; ++frame) {
            const auto value = static_cast<std::int32_t>(
                std::lround(amplitude * std::sin(2.0 * std::numbers::pi * 440.0 * frame / Rate)));
            samples.push_back(value);
            samples.push_back(value);
        }
    };
    add(Rate / 5, 0.0);
    for (int phrase = 0; phrase < 6; ++phrase) {
        for (int word = 0; word < 7; ++word) {
            add(Rate * 18 / 100, 12000.0);
            // The gap between words is a faint tone, about -41 dBFS, not digital silence; only the
            // pauses between phrases are zeros.
            add(Rate * 2 / 100, 300.0);
        }
        add(Rate * 4 / 10, 0.0);
    }
    testwav::Format format;
    format.channels = 2;
    format.sampleRate = Rate;
    return testwav::CanonicalWav(format, testwav::EncodeSamples(format, samples));
}

// One row gives the cap twice: size is the text passed to --max-bytes, cap the same number in
// bytes for the check on the files. A unit read too large, such as 100k taken as 102400, could
// thus show as a piece over the cap.
struct CapCase
{
    const char *name;
    std::vector<std::string> format; // the format's options
    const char *size;
    std::uintmax_t cap;
    const char *extension;
};

class MaxBytes : public testing::TestWithParam<CapCase>
{
};

// The recording is split twice with the same options, and only the second run has the cap, so a
// difference in the number of pieces comes from --max-bytes. As WAV a second takes 176400 bytes,
// so 100000 bytes hold at most 0.57 s and a phrase of 1.4 s needs three pieces or more.
TEST_P(MaxBytes, EveryPieceFitsAndTheSoundIsCutMoreFinely)
{
    const CapCase &cap = GetParam();
    testwav::TempDir folder;
    const std::string input = folder.Write("take.wav", PhrasesWav());
    // Each run has its own folder, away from take.wav, so that the entries counted below are
    // pieces alone.
    std::filesystem::create_directories(folder.Path() / "whole");
    std::filesystem::create_directories(folder.Path() / "capped");
    std::vector<std::string> common = {"split", input, "--release-speed", "100", "--quiet"};
    common.insert(common.end(), cap.format.begin(), cap.format.end());

    std::vector<std::string> whole = common;
    whole.insert(whole.end(), {"--out", (folder.Path() / "whole" / "p.wav").string()});
    ASSERT_EQ(RunCli(whole).exitCode, 0);
    std::vector<std::string> capped = common;
    capped.insert(capped.end(), {"--out", (folder.Path() / "capped" / "p.wav").string(),
                                 "--max-bytes", cap.size});
    const clitest::CliResult result = RunCli(capped);
    ASSERT_EQ(result.exitCode, 0) << result.err;

    const std::vector<std::string> wholePieces = testwav::FolderEntries(folder.Path() / "whole");
    const std::vector<std::string> cappedPieces = testwav::FolderEntries(folder.Path() / "capped");
    EXPECT_EQ(wholePieces.size(), 6U);
    // Every phrase is cut, and no piece passes the cap.
    EXPECT_GT(cappedPieces.size(), 2 * wholePieces.size());
    for (const std::string &name : cappedPieces) {
        // Both runs name p.wav as output even for FLAC and MP3: the extension has to follow
        // --format.
        EXPECT_TRUE(name.ends_with(cap.extension)) << name;
        EXPECT_LE(std::filesystem::file_size(folder.Path() / "capped" / name), cap.cap) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, MaxBytes,
    testing::Values(CapCase{"Wav", {}, "100k", 100000, ".wav"},
                    CapCase{"Wav16Mono", {"--mono", "--rate", "22050"}, "40Ki", 40 * 1024, ".wav"},
                    CapCase{"Flac", {"--format", "flac"}, "100k", 100000, ".flac"},
                    CapCase{"Mp3", {"--format", "mp3", "--bitrate", "64"}, "20k", 20000, ".mp3"}),
    [](const testing::TestParamInfo<CapCase> &param) { return std::string(param.param.name); });

// All the runs share one folder, so the listing at the end catches a file left by any of them.
// Options refused as such exit with 2; a well-formed cap too small for the sound exits with 1.
TEST(MaxBytesRefusals, FormatsOfUnknownSizeBadSizesAndCapsWithoutRoom)
{
    testwav::TempDir folder;
    const std::string input = folder.Write("take.wav", PhrasesWav());
    const std::string out = (folder.Path() / "p.ogg").string();
    for (const char *format : {"ogg", "opus"}) {
        const clitest::CliResult result =
            RunCli({"split", input, "--out", out, "--format", format, "--max-bytes", "1M"});
        EXPECT_EQ(result.exitCode, 2) << format;
        EXPECT_NE(result.err.find("--max-bytes"), std::string::npos) << result.err;
    }
    // Zero, a negative number, an unknown suffix, a unit without a number and a fraction.
    for (const char *size : {"0", "-5", "12x", "k", "1.5M"}) {
        const clitest::CliResult result =
            RunCli({"split", input, "--out", out, "--max-bytes", size});
        EXPECT_EQ(result.exitCode, 2) << size;
    }
    // 1000 bytes are at most 250 frames of 16-bit stereo, under 6 ms, even before any header.
    const clitest::CliResult tiny =
        RunCli({"split", input, "--out", (folder.Path() / "p.wav").string(), "--max-bytes", "1k"});
    EXPECT_EQ(tiny.exitCode, 1);
    EXPECT_NE(tiny.err.find("leaves no room"), std::string::npos) << tiny.err;
    // Nothing was written.
    EXPECT_EQ(testwav::FolderEntries(folder.Path()), std::vector<std::string>{"take.wav"});
}

} // namespace
