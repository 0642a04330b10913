// SampleAt: the channel average of one frame on the signed 16-bit scale, from each depth's
// encoding, truncating toward zero, and 0 outside the file.

#include "tests/support/TestWav.h"
#include "tests/wave/WaveTestBytes.h"
#include "wave/read/WaveFile.h"

#include "tests/support/NamedCases.h"

#include <gtest/gtest.h>

#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using testwav::Format;

// One WAV body and one lookup in it. sampleBytes holds the raw little-endian data with channels
// interleaved, and frame may lie outside the data on purpose.
struct SampleCase
{
    std::string name;
    Format format;
    Bytes sampleBytes;
    std::int32_t frame;
    std::int32_t expected;
};

// GoogleTest finds this overload by argument-dependent lookup, so a failing case is shown by its
// name and not as a dump of the struct.
void PrintTo(const SampleCase &value, std::ostream *out)
{
    *out << value.name;
}

// Appends the whole byte pattern once per pass, so 65535 passes over a two-byte pattern give one
// 16-bit frame of 65535 channels.
Bytes Repeated(std::initializer_list<std::uint8_t> sampleBytes, std::size_t times)
{
    Bytes bytes;
    for (std::size_t index = 0; index < times; ++index)
        bytes.insert(bytes.end(), sampleBytes);
    return bytes;
}

std::vector<SampleCase> SampleCases()
{
    const Format mono8{1, 1, 8000, 8};
    const Format stereo8{1, 2, 8000, 8};
    const Format three8{1, 3, 8000, 8};
    const Format mono16{1, 1, 44100, 16};
    const Format stereo16{1, 2, 44100, 16};
    const Format three16{1, 3, 44100, 16};
    const Format mono24{1, 1, 48000, 24};
    const Format stereo24{1, 2, 48000, 24};
    const Format three24{1, 3, 48000, 24};
    // The extreme indices catch a bounds check that does 32-bit arithmetic on the frame: adding
    // one to int32Max, for example, would overflow.
    const std::int32_t int32Min = std::numeric_limits<std::int32_t>::min();
    const std::int32_t int32Max = std::numeric_limits<std::int32_t>::max();
    // Each channel is first brought to the 16-bit scale, then the sum is divided. Bytes {0, 0,
    // 130} become -32768, -32768 and 512; their sum -65024 over 3 is -21674.67, which truncates to
    // -21674. In 24 bits, FF FD FF is -513, which drops to -3, and with a second channel of 0 the
    // average is -1. The out-of-range cases use data whose real samples are far from 0, so an
    // expected 0 cannot come from reading a neighbouring frame. Bytes(65535, 0) needs its
    // parentheses to mean a count and a value.
    return {
        {"EightBitSilence", mono8, {128, 0, 255}, 0, 0},
        {"EightBitLowest", mono8, {128, 0, 255}, 1, -32768},
        {"EightBitHighest", mono8, {128, 0, 255}, 2, 32512},
        {"EightBitStereoExtremes", stereo8, {0, 255}, 0, -128},
        {"EightBitStereoNearLowest", stereo8, {0, 1}, 0, -32640},
        {"EightBitThreeChannelsTruncates", three8, {0, 0, 130}, 0, -21674},
        {"EightBitSecondFrame", stereo8, {128, 128, 130, 134}, 1, 1024},
        {"SixteenBitStereoTruncatesTowardZeroBelow", stereo16, {0xFD, 0xFF, 0, 0}, 0, -1},
        {"SixteenBitStereoTruncatesTowardZeroAbove", stereo16, {3, 0, 0, 0}, 0, 1},
        {"SixteenBitThreeChannelsTruncates", three16, {0xFF, 0xFF, 0xFF, 0xFF, 0, 0}, 0, 0},
        {"SixteenBitLowest", mono16, {0x00, 0x80}, 0, -32768},
        {"SixteenBitHighest", mono16, {0xFF, 0x7F}, 0, 32767},
        {"SixteenBitStereoLowest", stereo16, {0x00, 0x80, 0x00, 0x80}, 0, -32768},
        {"SixteenBitStereoHighest", stereo16, {0xFF, 0x7F, 0xFF, 0x7F}, 0, 32767},
        {"SixteenBitThirdFrame",
         stereo16,
         {0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0x27, 0x30, 0x75},
         2,
         20000},
        {"TwentyFourBitDropsLowByteNegative", mono24, {0x00, 0x80, 0xFF}, 0, -128},
        {"TwentyFourBitHighest", mono24, {0xFF, 0xFF, 0x7F}, 0, 32767},
        {"TwentyFourBitLowest", mono24, {0x00, 0x00, 0x80}, 0, -32768},
        {"TwentyFourBitMinusOne", mono24, {0xFF, 0xFF, 0xFF}, 0, -1},
        {"TwentyFourBitSmallPositive", mono24, {0xFF, 0x00, 0x00}, 0, 0},
        {"TwentyFourBitStereo", stereo24, {0x00, 0x80, 0xFF, 0x00, 0x00, 0x00}, 0, -64},
        {"TwentyFourBitStereoTruncates", stereo24, {0xFF, 0xFD, 0xFF, 0xFF, 0x00, 0x00}, 0, -1},
        {"TwentyFourBitThreeChannelsSecondFrame",
         three24,
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x01, 0x00, 0x00, 0x02, 0x00, 0x00, 0x03},
         1,
         512},
        {"ManyChannelsEightBitLowest", Format{1, 65535, 8000, 8}, Bytes(65535, 0), 0, -32768},
        {"ManyChannelsEightBitHighest", Format{1, 65535, 8000, 8}, Bytes(65535, 255), 0, 32512},
        {"ManyChannelsSixteenBitLowest", Format{1, 65535, 8000, 16}, Repeated({0x00, 0x80}, 65535),
         0, -32768},
        {"ManyChannelsSixteenBitHighest", Format{1, 65535, 8000, 16}, Repeated({0xFF, 0x7F}, 65535),
         0, 32767},
        {"ManyChannelsTwentyFourBitLowest", Format{1, 65535, 8000, 24},
         Repeated({0x00, 0x00, 0x80}, 65535), 0, -32768},
        {"NegativeFrame", mono8, {0, 0, 0}, -1, 0},
        {"FrameAtFrameCount", mono8, {0, 0, 0}, 3, 0},
        {"SmallestFrameIndex", mono8, {0, 0, 0}, int32Min, 0},
        {"LargestFrameIndex", mono8, {0, 0, 0}, int32Max, 0},
        {"FrameAtFrameCountSixteenBit", stereo16, {0x00, 0x80, 0x00, 0x80}, 1, 0},
        {"FrameAtFrameCountTwentyFourBit", three24, Bytes(9, 0x80), 1, 0},
    };
}

class SampleAtValue : public ::testing::TestWithParam<SampleCase>
{
};

TEST_P(SampleAtValue, IsTheChannelAverage)
{
    const SampleCase &sample = GetParam();
    testwav::TempDir folder;
    const std::string path =
        folder.Write("take.wav", testwav::CanonicalWav(sample.format, sample.sampleBytes));
    WaveFile waveFile;
    // A failed load ends the test here, because a SampleAt result of 0 could otherwise pass for a
    // correct answer in the cases that expect 0.
    ASSERT_TRUE(waveFile.Load(path));
    EXPECT_EQ(waveFile.SampleAt(sample.frame), sample.expected);
}

// GoogleTest needs the names from CaseName to be unique within the suite and made of letters,
// digits or underscores, so new rows must follow that.
INSTANTIATE_TEST_SUITE_P(Frames, SampleAtValue, ::testing::ValuesIn(SampleCases()),
                         testwav::CaseName);

// The signed 16-bit value of one sample, worked out here from the value it was encoded from
// rather than from its bytes.
std::int32_t OnSixteenBitScale(const Format &format, std::int32_t sample)
{
    // Eight-bit samples are unsigned with their middle at 128, so 130 becomes 512 and 0 becomes
    // -32768.
    if (format.bitsPerSample == 8)
        return (sample - 128) * 256;
    if (format.bitsPerSample == 16)
        return sample;
    // 24 bits: the sample shifted right by 8, rounding toward minus infinity.
    const std::int32_t lowByte = ((sample % 256) + 256) % 256;
    // With the low byte removed the division is exact, so its truncation cannot matter. For -513
    // the low byte is 255, and -768 / 256 gives -3, where a plain -513 / 256 would give -2.
    return (sample - lowByte) / 256;
}

struct FormatCase
{
    std::string name;
    Format format;
};

void PrintTo(const FormatCase &value, std::ostream *out)
{
    *out << value.name;
}

class SampleAtEveryFrame : public ::testing::TestWithParam<FormatCase>
{
};

TEST_P(SampleAtEveryFrame, MatchesTheEncodedValues)
{
    const Format &format = GetParam().format;
    const std::int32_t frameCount = 2000;
    // One value per channel per frame, interleaved. The same values are encoded into the file and
    // used below to work out the expected averages.
    const std::vector<std::int32_t> samples = wavetest::PatternSamples(format, frameCount, 7);
    testwav::TempDir folder;
    const std::string path = folder.Write(
        "take.wav", testwav::CanonicalWav(format, testwav::EncodeSamples(format, samples)));
    WaveFile waveFile;
    ASSERT_TRUE(waveFile.Load(path));
    // Checked before the loop so that a wrong frame count is reported as such and not as a
    // mismatch at some later frame.
    ASSERT_EQ(waveFile.GetFrameCount(), frameCount);

    for (std::int32_t frame = 0; frame < frameCount; ++frame) {
        // The values are scaled before they are added, and the order matters: 24-bit samples 255
        // and 257 scale to 0 and 1 and average to 0, whereas averaging them first gives 256, which
        // scales to 1.
        std::int64_t sum = 0;
        for (std::int32_t channel = 0; channel < format.channels; ++channel)
            sum += OnSixteenBitScale(
                format, samples[static_cast<std::size_t>(frame * format.channels + channel)]);
        const auto expected = static_cast<std::int32_t>(sum / format.channels);
        // The assertion stops at the first wrong frame, which keeps one fault from printing up to
        // 2000 failures.
        ASSERT_EQ(waveFile.SampleAt(frame), expected) << "frame " << frame;
    }
}

// Three and five channels leave remainders that two channels cannot, so they exercise the
// truncation of the average further.
INSTANTIATE_TEST_SUITE_P(Formats, SampleAtEveryFrame,
                         ::testing::Values(FormatCase{"Mono8", {1, 1, 8000, 8}},
                                           FormatCase{"Stereo8", {1, 2, 8000, 8}},
                                           FormatCase{"Three8", {1, 3, 8000, 8}},
                                           FormatCase{"Mono16", {1, 1, 44100, 16}},
                                           FormatCase{"Stereo16", {1, 2, 44100, 16}},
                                           FormatCase{"Five16", {1, 5, 44100, 16}},
                                           FormatCase{"Mono24", {1, 1, 48000, 24}},
                                           FormatCase{"Stereo24", {1, 2, 48000, 24}},
                                           FormatCase{"Three24", {1, 3, 48000, 24}}),
                         testwav::CaseName);

} // namespace
