// Written segment files read back: through Load itself, and through two readers that share no
// code with ours (libsndfile and sox), sample by sample against the values the input was made
// from.

#include "tests/support/TestWav.h"
#include "tests/wave/WaveTestBytes.h"
#include "wave/read/WaveFile.h"
#include "wave/write/PieceWriter.h"

#include "tests/support/NamedCases.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

namespace {

using testwav::Format;

// One format and the half-open frame range startFrame..endFrame to cut from a generated file.
struct ReadBackCase
{
    std::string name;
    Format format;
    std::int32_t framesInFile;
    std::int32_t startFrame;
    std::int32_t endFrame;
};

// gtest finds this overload through the argument's namespace and prints the name in place of a
// dump of the object's bytes.
void PrintTo(const ReadBackCase &value, std::ostream *out)
{
    *out << value.name;
}

// A sample as a 32-bit value with the sample's bits at the top, as both readers give it:
// 8-bit samples are unsigned around 128, the others two's-complement.
std::int32_t AsTopAligned(const Format &format, std::int32_t sample)
{
    // Silence, 128, becomes 0; 0 becomes -128 * 2^24 = -2147483648 and 255 becomes 2130706432. The
    // shift is done unsigned because shifting a negative signed value left is undefined before
    // C++20.
    if (format.bitsPerSample == 8)
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(sample - 128) << 24);
    if (format.bitsPerSample == 16)
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(sample) << 16);
    // Whatever is neither 8 nor 16 bits wide is treated as 24-bit, the only other width among the
    // cases.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(sample) << 8);
}

// The input's samples of frames startFrame..endFrame - 1, top-aligned, interleaved.
std::vector<std::int32_t> ExpectedTopAligned(const ReadBackCase &readBack,
                                             const std::vector<std::int32_t> &samples)
{
    const std::size_t channels = readBack.format.channels;
    std::vector<std::int32_t> expected;
    // Frame numbers become sample indices by multiplying with the channel count: frame 1 to 2 of a
    // three-channel file takes samples 3, 4 and 5.
    for (std::size_t index = static_cast<std::size_t>(readBack.startFrame) * channels;
         index < static_cast<std::size_t>(readBack.endFrame) * channels; ++index)
        expected.push_back(AsTopAligned(readBack.format, samples[index]));
    return expected;
}

// Each test gets its own fixture object, so every reader works on a freshly written input and
// piece.
class WrittenFileReadBack : public ::testing::TestWithParam<ReadBackCase>
{
protected:
    void SetUp() override
    {
        const ReadBackCase &readBack = GetParam();
        samples = wavetest::PatternSamples(readBack.format, readBack.framesInFile, 23);
        inputPath = folder.Write(
            "input.wav", testwav::CanonicalWav(readBack.format,
                                               testwav::EncodeSamples(readBack.format, samples)));
        outputPath = (folder.Path() / "take_00.wav").string();
        // A fatal failure in SetUp makes gtest skip the test body, so the tests can rely on both
        // files being there.
        ASSERT_TRUE(waveFile.Load(inputPath));
        ASSERT_TRUE(WriteRange(waveFile, outputPath, readBack.startFrame, readBack.endFrame));
    }

    // Declared first and therefore destroyed last, after the WaveFile that was loaded from it.
    testwav::TempDir folder;
    // The reference for libsndfile and sox. It comes from the generator and not from WaveFile, so
    // a decoding error there can't hide a wrong piece.
    std::vector<std::int32_t> samples;
    std::string inputPath;
    std::string outputPath;
    // Stays loaded with the input so that frames of the piece can be compared with it.
    WaveFile waveFile;
};

// Frame n of the piece must equal frame startFrame + n of the input, both decoded by WaveFile.
TEST_P(WrittenFileReadBack, LoadsAgainWithTheSameFrames)
{
    const ReadBackCase &readBack = GetParam();
    WaveFile written;
    const LoadResult result = written.Load(outputPath);
    ASSERT_TRUE(result.Ok()) << result.Reason();
    EXPECT_EQ(written.DataOffset(), 44);
    EXPECT_EQ(written.GetFrameCount(), readBack.endFrame - readBack.startFrame);
    EXPECT_EQ(written.GetSampleRate(), readBack.format.sampleRate);
    EXPECT_EQ(written.Channels(), readBack.format.channels);
    EXPECT_EQ(written.BitsPerSample(), readBack.format.bitsPerSample);
    // ASSERT ends the test at the first wrong frame; a shifted copy would otherwise report up to
    // thousands of them.
    for (std::int32_t frame = 0; frame < written.GetFrameCount(); ++frame)
        ASSERT_EQ(written.SampleAt(frame), waveFile.SampleAt(readBack.startFrame + frame))
            << "frame " << frame;
    // Asking for the frame just past the end gives 0.
    EXPECT_EQ(written.SampleAt(written.GetFrameCount()), 0);
}

TEST_P(WrittenFileReadBack, LibsndfileReadsTheInputSamples)
{
    const ReadBackCase &readBack = GetParam();
    SF_INFO info{};
    SNDFILE *sound = sf_open(outputPath.c_str(), SFM_READ, &info);
    ASSERT_NE(sound, nullptr) << sf_strerror(nullptr);
    const int subtype = readBack.format.bitsPerSample == 8    ? SF_FORMAT_PCM_U8
                        : readBack.format.bitsPerSample == 16 ? SF_FORMAT_PCM_16
                                                              : SF_FORMAT_PCM_24;
    EXPECT_EQ(info.format, SF_FORMAT_WAV | subtype);
    EXPECT_EQ(info.channels, readBack.format.channels);
    EXPECT_EQ(info.samplerate, readBack.format.sampleRate);
    EXPECT_EQ(info.frames, readBack.endFrame - readBack.startFrame);

    // One frame more than expected is asked for, so that a longer file shows.
    std::vector<int> read(static_cast<std::size_t>(readBack.endFrame - readBack.startFrame + 1) *
                          static_cast<std::size_t>(readBack.format.channels));
    // sf_readf_int scales narrower samples up to the top of the int, which is the form
    // AsTopAligned builds.
    const sf_count_t framesRead =
        sf_readf_int(sound, read.data(), readBack.endFrame - readBack.startFrame + 1);
    sf_close(sound);
    ASSERT_EQ(framesRead, readBack.endFrame - readBack.startFrame);
    // Drops the spare frame, since vectors of different length never compare equal.
    read.resize(static_cast<std::size_t>(framesRead) *
                static_cast<std::size_t>(readBack.format.channels));
    EXPECT_EQ(read, ExpectedTopAligned(readBack, samples));
}

TEST_P(WrittenFileReadBack, SoxReadsTheInputSamples)
{
    const ReadBackCase &readBack = GetParam();
    const std::string rawPath = (folder.Path() / "take_00.raw").string();
    // sox writes headerless little-endian 32-bit samples. Widening loses nothing, so the values
    // can be compared exactly. The quotes keep paths with spaces in one piece.
    const std::string command =
        "sox -V1 '" + outputPath + "' -t raw -e signed-integer -b 32 -L '" + rawPath + "' 2>&1";
    // A missing sox also gives a non-zero status, so these tests fail without it instead of being
    // skipped.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    const std::vector<std::uint8_t> rawBytes = testwav::ReadAll(rawPath);
    // Guarantees that the loop below can take four bytes at each step.
    ASSERT_EQ(rawBytes.size() % 4, 0u);
    std::vector<std::int32_t> read;
    for (std::size_t byteOffset = 0; byteOffset < rawBytes.size(); byteOffset += 4)
        read.push_back(static_cast<std::int32_t>(wavetest::U32At(rawBytes, byteOffset)));
    // With no header in the raw file, its length alone gives the sample count, so missing or
    // surplus samples make the vectors differ.
    EXPECT_EQ(read, ExpectedTopAligned(readBack, samples));
}

// Covers one, two and three channels at each of the three widths. Three8 and Mono16 cut a single
// frame, and Mono24 gives an odd number of data bytes, 995 * 3 = 2985.
INSTANTIATE_TEST_SUITE_P(
    Formats, WrittenFileReadBack,
    ::testing::Values(ReadBackCase{"Mono8", {1, 1, 8000, 8}, 1000, 17, 917},
                      ReadBackCase{"Stereo8", {1, 2, 11025, 8}, 1000, 0, 1000},
                      ReadBackCase{"Three8", {1, 3, 22050, 8}, 1001, 1, 2},
                      ReadBackCase{"Mono16", {1, 1, 44100, 16}, 1000, 999, 1000},
                      ReadBackCase{"Stereo16", {1, 2, 44100, 16}, 3000, 10, 2010},
                      ReadBackCase{"Three16", {1, 3, 48000, 16}, 1000, 250, 750},
                      ReadBackCase{"Mono24", {1, 1, 48000, 24}, 1000, 3, 998},
                      ReadBackCase{"Stereo24", {1, 2, 96000, 24}, 1000, 0, 1000},
                      ReadBackCase{"Three24", {1, 3, 44100, 24}, 777, 100, 333}),
    testwav::CaseName);

} // namespace
