// 32-bit integer and 32- and 64-bit float samples: what each stored value is worth on the
// detector's 16-bit scale (hand-built files with the edge values), the playback decoder agreeing
// with it, and pieces of such files written with the right format tag and read back by
// libsndfile.

#include "tests/support/NamedCases.h"
#include "tests/support/TestWav.h"
#include "tests/wave/WaveTestBytes.h"
#include "wave/read/SampleDecoders.h"
#include "wave/read/WaveFile.h"
#include "wave/write/PieceWriter.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using testwav::Format;
using testwav::PrintTo;

// Format tag 3 marks IEEE float samples in a WAV header; the integer cases below use tag 1.
constexpr std::uint16_t FloatTag = 3;

// Widening float to double is exact, so each value, infinities and negative zero included, reaches
// FloatBytes unchanged.
Bytes F32Bytes(std::initializer_list<float> values)
{
    return wavetest::FloatBytes(std::vector<double>(values.begin(), values.end()), 32);
}

Bytes F64Bytes(std::initializer_list<double> values)
{
    return wavetest::FloatBytes(values, 64);
}

// The list holds 64-bit values because PieceSource passes a non-constant int64, which brace
// initialisation would refuse to narrow to 32 bits.
Bytes I32Bytes(std::initializer_list<std::int64_t> values)
{
    return wavetest::Int32Bytes(values);
}

// ---------------------------------------------------------------------------------------------
// SampleAt of hand-built files: every frame's value on the 16-bit scale

struct WideCase
{
    std::string name;
    Format format;
    Bytes sampleBytes;
    // One entry per frame, not per sample; its length is also the frame count the loaded file must
    // report.
    std::vector<std::int32_t> expected; // SampleAt of each frame
};

// Expected values follow one rule for floats: multiply by 32768, round down, clamp to
// -32768..32767, and take NaN as 0. Integers keep their upper 16 bits. Frames with several
// channels are then averaged with integer division.
std::vector<WideCase> WideCases()
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    const Format monoFloat{FloatTag, 1, 48000, 32};
    const Format stereoFloat{FloatTag, 2, 48000, 32};
    const Format threeFloat{FloatTag, 3, 48000, 32};
    const Format monoDouble{FloatTag, 1, 48000, 64};
    const Format stereoDouble{FloatTag, 2, 48000, 64};
    const Format mono32{1, 1, 96000, 32};
    const Format stereo32{1, 2, 96000, 32};
    const Format five32{1, 5, 96000, 32};
    // The float nearest below 1.0 and the halfway points around one step of the 16-bit scale.
    const float belowOne = std::nextafter(1.0f, 0.0f);
    // A power of two, so multiples such as 1.5f * step are exact and land just where the rounding
    // cases need them.
    const float step = 1.0f / 32768.0f;
    // For example, belowOne gives about 32767.998, rounded down to 32767, while 1.0 gives 32768
    // and is clamped to the same value. The three-channel frame -1, -1, 1 maps to -32768, -32768,
    // 32767; the sum -32769 divided by 3 is -10923. The stereo frame NaN, -1 is (0 - 32768) / 2 =
    // -16384.
    return {
        {"FloatFullScale",
         monoFloat,
         F32Bytes({1.0f, -1.0f, belowOne, 0.0f, -0.0f}),
         {32767, -32768, 32767, 0, 0}},
        {"FloatHalves",
         monoFloat,
         F32Bytes({0.5f, -0.5f, 0.25f, -0.25f}),
         {16384, -16384, 8192, -8192}},
        // Rounded down: a sliver below zero is -1, half a step above zero 0, 1.5 steps 1.
        {"FloatRoundsDown",
         monoFloat,
         F32Bytes({-1e-9f, 0.5f * step, 1.5f * step, -1.5f * step, -step}),
         {-1, 0, 1, -2, -1}},
        {"FloatBeyondFullScaleIsClamped",
         monoFloat,
         F32Bytes({2.0f, -3.0f, 1e30f, -1e30f}),
         {32767, -32768, 32767, -32768}},
        {"FloatNanAndInfinities",
         monoFloat,
         F32Bytes({nan, infinity, -infinity, -nan}),
         {0, 32767, -32768, 0}},
        // Channels are mapped first, then averaged truncating toward zero.
        {"FloatStereoAverage",
         stereoFloat,
         F32Bytes({0.5f, -0.25f, -0.5f, 0.25f, 1.0f, 1.0f, nan, -1.0f, 3.0f * step, 0.0f}),
         {4096, -4096, 32767, -16384, 1}},
        {"FloatThreeChannels",
         threeFloat,
         F32Bytes({0.5f, 0.5f, 0.5f, -1.0f, -1.0f, 1.0f, step, step, 0.0f}),
         {16384, -10923, 0}},
        {"DoubleFullScale",
         monoDouble,
         F64Bytes({1.0, -1.0, 0.5, -0.5, 0.0}),
         {32767, -32768, 16384, -16384, 0}},
        // A double keeps detail a float would lose: just below a step boundary rounds down.
        {"DoubleRoundsDown",
         monoDouble,
         F64Bytes({1.0 / 32768.0 - 1e-12, -1e-15, 100.0 / 32768.0, std::nan("")}),
         {0, -1, 100, 0}},
        {"DoubleStereoAverage", stereoDouble, F64Bytes({0.75, -0.25, -2.0, -2.0}), {8192, -32768}},
        // Of a 32-bit sample the top two bytes count.
        {"Int32Extremes",
         mono32,
         I32Bytes({2147483647, -2147483648LL, 0, -1, 65535, 65536, -65536, -65537}),
         {32767, -32768, 0, -1, 0, 1, -1, -2}},
        {"Int32Stereo",
         stereo32,
         I32Bytes({1000 * 65536, 3000 * 65536, -3 * 65536, 0}),
         {2000, -1}},
        {"Int32FiveChannels",
         five32,
         I32Bytes({65536, 2 * 65536, 3 * 65536, 4 * 65536, 5 * 65536 + 65535}),
         {3}},
    };
}

class WideSamples : public ::testing::TestWithParam<WideCase>
{
};

// Goes through a real file on disk: the case's bytes get a header, Load parses it, and SampleAt is
// asked for each frame in turn.
TEST_P(WideSamples, SampleAtGivesEachFrameOnTheSixteenBitScale)
{
    const WideCase &wide = GetParam();
    testwav::TempDir folder;
    const std::string path =
        folder.Write("take.wav", testwav::CanonicalWav(wide.format, wide.sampleBytes));
    WaveFile waveFile;
    const LoadResult result = waveFile.Load(path);
    ASSERT_TRUE(result.Ok()) << result.Reason();
    // Width alone can't tell the two kinds of 32-bit sample apart, so the float flag has to come
    // from the format tag.
    EXPECT_EQ(waveFile.IsFloat(), wide.format.formatTag == FloatTag);
    EXPECT_EQ(waveFile.BitsPerSample(), wide.format.bitsPerSample);
    // A wrong frame count ends the test here, before the values are compared.
    ASSERT_EQ(waveFile.GetFrameCount(), static_cast<std::int32_t>(wide.expected.size()));
    std::vector<std::int32_t> decoded;
    for (std::int32_t frame = 0; frame < waveFile.GetFrameCount(); ++frame)
        decoded.push_back(waveFile.SampleAt(frame));
    // Comparing whole vectors makes a failure print the other frames as well, which helps to tell
    // a rounding error from a shifted read.
    EXPECT_EQ(decoded, wide.expected);
}

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Formats, WideSamples, ::testing::ValuesIn(WideCases()), testwav::CaseName);

// ---------------------------------------------------------------------------------------------
// The playback decoder and the detector's decoders agree

struct DecoderFormatCase
{
    std::string name;
    std::int32_t bitsPerSample;
    bool isFloat;
};

class DecodersAgree : public ::testing::TestWithParam<DecoderFormatCase>
{
};

// Random bytes, and for floats random values around and beyond full scale: a mono sample's
// full-scale value shifted right by 16 bits is its value on the 16-bit scale.
TEST_P(DecodersAgree, FullScaleSampleShiftedIsTheSixteenBitSample)
{
    const DecoderFormatCase &format = GetParam();
    const std::int32_t bytesPerSample = format.bitsPerSample / 8;
    // A fixed seed makes failures repeatable. Adding isFloat separates the two 32-bit formats (224
    // and 225), which would otherwise draw from the same sequence.
    std::mt19937 random(static_cast<std::uint32_t>(format.bitsPerSample) * 7u + format.isFloat);
    // Drawn as int and cast later, because the standard does not allow this distribution to be
    // used with 8-bit types.
    std::uniform_int_distribution<int> anyByte(0, 255);
    // A fifth of this interval lies outside -1..1, so clamping is exercised often.
    std::uniform_real_distribution<double> value(-1.25, 1.25);
    constexpr int SampleTotal = 4000;
    Bytes bytes;
    for (int index = 0; index < SampleTotal; ++index) {
        // Float formats alternate: even samples are plausible values, odd ones raw bits, which can
        // form NaNs, infinities and huge or tiny numbers that the value range would never give.
        if (format.isFloat && index % 2 == 0) {
            const Bytes one = format.bitsPerSample == 32
                                  ? F32Bytes({static_cast<float>(value(random))})
                                  : F64Bytes({value(random)});
            bytes.insert(bytes.end(), one.begin(), one.end());
        } else {
            for (std::int32_t byteIndex = 0; byteIndex < bytesPerSample; ++byteIndex)
                bytes.push_back(static_cast<std::uint8_t>(anyByte(random)));
        }
    }
    SampleView view;
    // A raw pointer into the vector, taken only once the vector is complete, since further growth
    // could move the bytes.
    view.sampleBytes = bytes.data();
    view.frameCount = SampleTotal;
    // With one channel there is no averaging, so the decoder's result depends on a single sample
    // and can be compared directly.
    view.channels = 1;
    view.bitsPerSample = format.bitsPerSample;
    view.isFloat = format.isFloat;
    for (int index = 0; index < SampleTotal; ++index) {
        const std::uint8_t *sample = bytes.data() + index * bytesPerSample;
        std::int32_t sixteenBit = 0;
        std::int32_t level = 0;
        // The lambda is generic because it is handed a decoder whose type depends on the view's
        // format. A false return stops the test, so the zeros set above are never compared as if
        // they were results.
        ASSERT_TRUE(sampledecode::VisitDecoder(view, [&](const auto &decoder) {
            sixteenBit = decoder.Sample(sample);
            level = decoder.Level(sample);
        }));
        const std::int32_t fullScale =
            sampledecode::FullScaleSample(sample, format.bitsPerSample, format.isFloat);
        // The shift has to round down like the decoders do: -98304 is -1.5 steps of 65536 and must
        // become -2, not -1.
        ASSERT_EQ(fullScale >> 16, sixteenBit) << "sample " << index;
        // The level of -32768 is 32768, which does not fit in 16 signed bits; the 32-bit type here
        // leaves room for it.
        ASSERT_EQ(level, std::abs(sixteenBit)) << "sample " << index;
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, DecodersAgree,
                         ::testing::Values(DecoderFormatCase{"Int8", 8, false},
                                           DecoderFormatCase{"Int16", 16, false},
                                           DecoderFormatCase{"Int24", 24, false},
                                           DecoderFormatCase{"Int32", 32, false},
                                           DecoderFormatCase{"Float32", 32, true},
                                           DecoderFormatCase{"Float64", 64, true}),
                         testwav::CaseName);

// ---------------------------------------------------------------------------------------------
// Pieces of float and 32-bit files

struct PieceCase
{
    std::string name;
    Format format;
    std::int32_t framesInFile;
    std::int32_t startFrame;
    // Not included in the piece: the range holds endFrame - startFrame frames.
    std::int32_t endFrame;
    // The SF_FORMAT_ encoding libsndfile must report for the written piece, without the container
    // bits.
    int libsndfileSubtype;
};

// framesInFile frames of format: random values spread over the whole range, the extremes first.
Bytes PieceSource(const Format &format, std::int32_t framesInFile)
{
    std::mt19937 random(static_cast<std::uint32_t>(framesInFile) + format.channels);
    // Widened before multiplying, so the product is not limited to 32 bits.
    const std::size_t sampleTotal = static_cast<std::size_t>(framesInFile) * format.channels;
    Bytes bytes;
    for (std::size_t index = 0; index < sampleTotal; ++index) {
        if (format.formatTag == FloatTag) {
            // The index counts samples, so in a stereo file both extremes sit in frame 0. The
            // distribution excludes its upper bound, so exactly 1.0 has to be put in by hand.
            const double value = index == 0 ? 1.0
                                 : index == 1
                                     ? -1.0
                                     : std::uniform_real_distribution<double>(-1, 1)(random);
            // A 32-bit value is rounded to float here, while the source is made, so later
            // comparisons can demand exact equality.
            const Bytes one = format.bitsPerSample == 32 ? F32Bytes({static_cast<float>(value)})
                                                         : F64Bytes({value});
            bytes.insert(bytes.end(), one.begin(), one.end());
        } else {
            const std::int64_t value = index == 0   ? 2147483647
                                       : index == 1 ? -2147483648LL
                                                    : std::uniform_int_distribution<std::int64_t>(
                                                          -2147483648LL, 2147483647)(random);
            const Bytes one = I32Bytes({value});
            bytes.insert(bytes.end(), one.begin(), one.end());
        }
    }
    return bytes;
}

class WidePiece : public ::testing::TestWithParam<PieceCase>
{
};

// Checks a piece twice: byte by byte against the generated source, then by having libsndfile
// decode both the piece and the same frames of the input.
TEST_P(WidePiece, KeepsTheFormatTagAndTheBytesAndLibsndfileReadsTheRange)
{
    const PieceCase &piece = GetParam();
    testwav::TempDir folder;
    const Bytes source = PieceSource(piece.format, piece.framesInFile);
    const std::string inputPath =
        folder.Write("input.wav", testwav::CanonicalWav(piece.format, source));
    WaveFile waveFile;
    ASSERT_TRUE(waveFile.Load(inputPath));
    const std::string outputPath = (folder.Path() / "take_00.wav").string();
    const Result<void> written = WriteRange(waveFile, outputPath, piece.startFrame, piece.endFrame);
    ASSERT_TRUE(written) << written.Reason();

    // The 44-byte header with the source's format tag and the range's bytes unchanged.
    const Bytes output = testwav::ReadAll(outputPath);
    // Three channels of 64 bits make 24 bytes per frame, so frames 100 to 333 of that case give
    // 233 * 24 = 5592 bytes after the header.
    const std::size_t bytesPerFrame =
        static_cast<std::size_t>(piece.format.channels) * (piece.format.bitsPerSample / 8u);
    const std::size_t rangeBytes =
        static_cast<std::size_t>(piece.endFrame - piece.startFrame) * bytesPerFrame;
    // Must stop the test on failure: the header reads and the begin() + 44 below need a file of at
    // least this size.
    ASSERT_EQ(output.size(), 44 + rangeBytes);
    // The format chunk stays at 16 bytes for float samples too, with no extension field.
    EXPECT_EQ(wavetest::U32At(output, 16), 16u);
    EXPECT_EQ(wavetest::U16At(output, 20), piece.format.formatTag);
    EXPECT_EQ(wavetest::U16At(output, 34), piece.format.bitsPerSample);
    EXPECT_TRUE(std::equal(output.begin() + 44, output.end(),
                           source.begin() +
                               static_cast<std::ptrdiff_t>(
                                   static_cast<std::size_t>(piece.startFrame) * bytesPerFrame)));

    // libsndfile reads the piece as the source's range: doubles keep every float exactly, and
    // ints every 32-bit integer.
    SF_INFO pieceInfo{};
    SNDFILE *pieceSound = sf_open(outputPath.c_str(), SFM_READ, &pieceInfo);
    // No handle exists after a failed open, so the null argument asks libsndfile for the error of
    // the open itself.
    ASSERT_NE(pieceSound, nullptr) << sf_strerror(nullptr);
    // An exact match also rules out the extensible WAV container, which libsndfile reports as a
    // different format.
    EXPECT_EQ(pieceInfo.format, SF_FORMAT_WAV | piece.libsndfileSubtype);
    // Zeroed because sf_open expects the format field to be 0 when reading.
    SF_INFO sourceInfo{};
    SNDFILE *sourceSound = sf_open(inputPath.c_str(), SFM_READ, &sourceInfo);
    ASSERT_NE(sourceSound, nullptr) << sf_strerror(nullptr);
    // sf_seek counts frames, not samples or bytes, and returns the new position.
    ASSERT_EQ(sf_seek(sourceSound, piece.startFrame, SEEK_SET), piece.startFrame);
    const sf_count_t frameCount = piece.endFrame - piece.startFrame;
    // Room for one frame beyond the range, needed by the longer read of the piece below.
    const std::size_t valueCount =
        static_cast<std::size_t>(frameCount + 1) * static_cast<std::size_t>(piece.format.channels);
    // Both pairs start as zeros. The pair not read into stays that way and compares equal, as does
    // the spare frame at the end.
    std::vector<double> pieceDoubles(valueCount), sourceDoubles(valueCount);
    std::vector<int> pieceInts(valueCount), sourceInts(valueCount);
    sf_count_t pieceRead = 0;
    sf_count_t sourceRead = 0;
    if (piece.format.formatTag == FloatTag) {
        // The piece is asked for one frame too many, so surplus data would show in the count. The
        // source is asked for the range only, as it may go on after it.
        pieceRead = sf_readf_double(pieceSound, pieceDoubles.data(), frameCount + 1);
        sourceRead = sf_readf_double(sourceSound, sourceDoubles.data(), frameCount);
    } else {
        pieceRead = sf_readf_int(pieceSound, pieceInts.data(), frameCount + 1);
        sourceRead = sf_readf_int(sourceSound, sourceInts.data(), frameCount);
    }
    // Closed before the next assertions, because a failed ASSERT leaves the test at once.
    sf_close(pieceSound);
    sf_close(sourceSound);
    ASSERT_EQ(pieceRead, frameCount);
    ASSERT_EQ(sourceRead, frameCount);
    // Exact comparison works because the source holds no NaN, which would be unequal even to
    // itself.
    EXPECT_EQ(pieceDoubles, sourceDoubles);
    EXPECT_EQ(pieceInts, sourceInts);
}

// The ranges include a whole file (StereoFloat), a single last frame (MonoInt32) and ranges cut
// from the middle.
INSTANTIATE_TEST_SUITE_P(
    Formats, WidePiece,
    ::testing::Values(
        PieceCase{"MonoFloat", {FloatTag, 1, 48000, 32}, 1000, 17, 917, SF_FORMAT_FLOAT},
        PieceCase{"StereoFloat", {FloatTag, 2, 44100, 32}, 1000, 0, 1000, SF_FORMAT_FLOAT},
        PieceCase{"ThreeDouble", {FloatTag, 3, 96000, 64}, 777, 100, 333, SF_FORMAT_DOUBLE},
        PieceCase{"MonoInt32", {1, 1, 192000, 32}, 1000, 999, 1000, SF_FORMAT_PCM_32},
        PieceCase{"StereoInt32", {1, 2, 48000, 32}, 3000, 10, 2010, SF_FORMAT_PCM_32}),
    testwav::CaseName);

} // namespace
