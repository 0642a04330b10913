// Loading: which files are refused (and with which message, in which order), which are
// accepted (and what their header fields become), and what the object answers while and after
// a refusal is reported.

#include "tests/support/TestWav.h"
#include "tests/wave/WaveTestBytes.h"
#include "wave/read/WaveFile.h"
#include "wave/write/PieceWriter.h"

#include "tests/support/NamedCases.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using testwav::Format;
using wavetest::WithText;
using wavetest::WithU16;
using wavetest::WithU32;

const std::string RiffMissing = "RIFF chunk not found";
const std::string FmtMissing = "WAVEfmt chunk not found";
const std::string Compressed = "Compressed files are not supported";
const std::string BadDepth = "Only 8-, 16-, and 24-bit files supported";
const std::string BadFloatDepth = "Only 32- and 64-bit float files supported";
const std::string NoChannels = "Files with 0 channels are not supported";
const std::string DataMissing = "DATA chunk not found";

const Format Stereo16{1, 2, 44100, 16};
const Format Mono8{1, 1, 22050, 8};
const Format Stereo24{1, 2, 48000, 24};

// 16-bit stereo sample bytes whose frame f averages to 2000 + f (left 1000 + f, right 3000 + f).
Bytes Stereo16Ramp(std::int32_t frameCount)
{
    std::vector<std::int32_t> samples;
    for (std::int32_t frame = 0; frame < frameCount; ++frame) {
        samples.push_back(1000 + frame);
        samples.push_back(3000 + frame);
    }
    return testwav::EncodeSamples(Stereo16, samples);
}

Bytes Text(const std::string &text)
{
    return Bytes(text.begin(), text.end());
}

Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes bytes;
    for (const Bytes &part : parts)
        bytes.insert(bytes.end(), part.begin(), part.end());
    return bytes;
}

// A good 16-bit stereo file of 100 frames: the file loaded before each refusal, so that a
// refusal is seen to drop what was there.
Bytes GoodFile()
{
    return testwav::CanonicalWav(Stereo16, Stereo16Ramp(100));
}

// The fields of a format chunk behind its tag and size.
Bytes FmtFields(const Format &format)
{
    Bytes bytes;
    testwav::AppendU16(bytes, format.formatTag);
    testwav::AppendU16(bytes, format.channels);
    testwav::AppendU32(bytes, static_cast<std::uint32_t>(format.sampleRate));
    testwav::AppendU32(bytes, static_cast<std::uint32_t>(format.sampleRate) * format.channels *
                                  (format.bitsPerSample / 8u));
    testwav::AppendU16(bytes, format.channels * (format.bitsPerSample / 8u));
    testwav::AppendU16(bytes, format.bitsPerSample);
    return bytes;
}

// ---------------------------------------------------------------------------------------------
// Refusals

struct RefusalCase
{
    std::string name;
    Bytes fileBytes;
    std::string message;
};

void PrintTo(const RefusalCase &value, std::ostream *out)
{
    *out << value.name;
}

std::vector<RefusalCase> RefusalCases()
{
    const Bytes base = testwav::CanonicalWav(Stereo16, Stereo16Ramp(10));
    std::vector<RefusalCase> cases = {
        {"BigEndianRifx", WithText(base, 0, "RIFX"), RiffMissing},
        {"LowerCaseRiff", WithText(base, 0, "riff"), RiffMissing},
        {"PlainText", Text("This is a text file with some data in it, not a recording."),
         RiffMissing},
        {"RiffOfAnotherForm", WithText(base, 8, "AVI LIST"), FmtMissing},
        {"FormTypeWithoutFmt", WithText(base, 12, "fmt_"), FmtMissing},
        {"FmtTagInCapitals", WithText(base, 8, "WAVEFMT "), FmtMissing},
        // A chunk list whose format chunk is missing or unusable keeps the first refusal.
        {"JunkChunkFirstNoFmt",
         Concat({Text("RIFF"), Bytes{0, 0, 0, 0}, Text("WAVE"), wavetest::Chunk("JUNK", Bytes(28)),
                 Text("data"), Bytes{40, 0, 0, 0}, Stereo16Ramp(10)}),
         FmtMissing},
        // (A float or 32-bit format chunk behind JUNK loads now: see WaveLayoutTest.)
        {"JunkChunkFirstALaw",
         Concat({Text("RIFF"), Bytes{0, 0, 0, 0}, Text("WAVE"), wavetest::Chunk("JUNK", Bytes(28)),
                 wavetest::Chunk("fmt ", FmtFields(Format{6, 2, 44100, 8})), Text("data"),
                 Bytes{40, 0, 0, 0}, Stereo16Ramp(10)}),
         FmtMissing},
        {"JunkChunkFirstFloat16Bit",
         Concat({Text("RIFF"), Bytes{0, 0, 0, 0}, Text("WAVE"), wavetest::Chunk("JUNK", Bytes(28)),
                 wavetest::Chunk("fmt ", FmtFields(Format{3, 2, 44100, 16})), Text("data"),
                 Bytes{40, 0, 0, 0}, Stereo16Ramp(10)}),
         FmtMissing},
        {"JunkChunkFirst20Bit",
         Concat({Text("RIFF"), Bytes{0, 0, 0, 0}, Text("WAVE"), wavetest::Chunk("JUNK", Bytes(28)),
                 wavetest::Chunk("fmt ", FmtFields(Format{1, 1, 44100, 20})), Text("data"),
                 Bytes{40, 0, 0, 0}, Stereo16Ramp(10)}),
         FmtMissing},
        {"JunkChunkFirstNoData",
         Concat({Text("RIFF"), Bytes{0, 0, 0, 0}, Text("WAVE"), wavetest::Chunk("JUNK", Bytes(28)),
                 wavetest::Chunk("fmt ", FmtFields(Stereo16)), Text("dat_"), Bytes{40, 0, 0, 0},
                 Stereo16Ramp(10)}),
         FmtMissing},
        {"FormatTag2", WithU16(base, 20, 2), Compressed},
        // Float samples of 16 bits: only 32- and 64-bit floats load.
        {"FormatTag3Float16Bit", WithU16(base, 20, 3), BadFloatDepth},
        {"FormatTag3Float24Bit", WithU16(WithU16(base, 20, 3), 34, 24), BadFloatDepth},
        {"FormatTag3Float8Bit", WithU16(WithU16(base, 20, 3), 34, 8), BadFloatDepth},
        {"FormatTag6ALaw", WithU16(WithU16(base, 20, 6), 34, 8), Compressed},
        {"FormatTag7MuLaw", WithU16(WithU16(base, 20, 7), 34, 8), Compressed},
        {"FormatTag0x11ImaAdpcm", WithU16(WithU16(base, 20, 0x11), 34, 4), Compressed},
        {"FormatTag0x55Mp3", WithU16(base, 20, 0x55), Compressed},
        {"FormatTagExtensible", WithU16(base, 20, 0xFFFE), Compressed},
        {"FormatTagExtensibleLongFmt",
         wavetest::LayoutWav(Format{0xFFFE, 2, 44100, 16}, Bytes(24), {}, Stereo16Ramp(10), 40),
         Compressed},
        // Only the first failing test is told.
        {"FormatTag2With32Bits", WithU16(WithU16(base, 20, 2), 34, 32), Compressed},
        {"FormatTag3With0Channels", WithU16(WithU16(WithU16(base, 20, 3), 34, 32), 22, 0),
         NoChannels},
        {"FormatTag3With12BitsAnd0Channels", WithU16(WithU16(WithU16(base, 20, 3), 34, 12), 22, 0),
         BadFloatDepth},
        {"FormatTag2With0Channels", WithU16(WithU16(base, 20, 2), 22, 0), Compressed},
        {"Depth40", WithU16(base, 34, 40), BadDepth},
        {"Depth64Integer", WithU16(base, 34, 64), BadDepth},
        {"Depth12", WithU16(base, 34, 12), BadDepth},
        {"Depth0", WithU16(base, 34, 0), BadDepth},
        {"Depth4", WithU16(base, 34, 4), BadDepth},
        {"Depth32With0Channels", WithU16(WithU16(base, 34, 32), 22, 0), NoChannels},
        {"Depth20With0Channels", WithU16(WithU16(base, 34, 20), 22, 0), BadDepth},
        {"Depth20WithoutDataTag", WithText(WithU16(base, 34, 20), 36, "dat_"), BadDepth},
        {"ZeroChannels", WithU16(base, 22, 0), NoChannels},
        {"ZeroChannels8Bit", WithU16(testwav::CanonicalWav(Mono8, Bytes(10, 128)), 22, 0),
         NoChannels},
        {"ZeroChannelsWithoutDataTag", WithText(WithU16(base, 22, 0), 36, "dat_"), NoChannels},
        {"NoDataTag", WithText(base, 36, "dat_"), DataMissing},
        {"DataTagInCapitals", WithText(base, 36, "DATA"), DataMissing},
        // The search starts at byte 36: a "data" in the fixed fields does not count.
        {"DataTagOnlyInByteRateField", WithText(WithText(base, 36, "DATA"), 28, "data"),
         DataMissing},
        // A tag in the last eight bytes leaves its size field partly outside the file.
        {"DataTagEndsFile", Concat({wavetest::Prefix(base, 36), Text("data")}), DataMissing},
        {"DataTagThenOneByte", Concat({wavetest::Prefix(base, 36), Text("data"), Bytes{1}}),
         DataMissing},
        {"DataTagThenThreeBytes",
         Concat({wavetest::Prefix(base, 36), Bytes(20, 0), Text("data"), Bytes{4, 0, 0}}),
         DataMissing},
    };
    // Every file too short for the fixed header fields; the message follows the first field
    // that is not all there.
    for (std::size_t byteCount = 0; byteCount < 44; ++byteCount) {
        const std::string message = byteCount < 4    ? RiffMissing
                                    : byteCount < 36 ? FmtMissing
                                                     : DataMissing;
        char name[32];
        std::snprintf(name, sizeof name, "ShortFileOf%02zuBytes", byteCount);
        cases.push_back({name, wavetest::Prefix(base, byteCount), message});
    }
    return cases;
}

class LoadRefusal : public ::testing::TestWithParam<RefusalCase>
{
};

TEST_P(LoadRefusal, TellsOneMessageAndLeavesNothingLoaded)
{
    const RefusalCase &refusal = GetParam();
    testwav::TempDir folder;
    const std::string goodPath = folder.Write("good.wav", GoodFile());
    const std::string badPath = folder.Write("bad.wav", refusal.fileBytes);

    WaveFile waveFile;
    ASSERT_TRUE(waveFile.Load(goodPath));
    ASSERT_EQ(waveFile.GetFrameCount(), 100);

    // The caller shows the message after Load has returned; the view keeps asking the object
    // while that box is open, so everything it answers then must come from bytes it holds.
    const LoadResult result = waveFile.Load(badPath);
    EXPECT_TRUE(result.Failed(FailureKind::Refused));
    EXPECT_EQ(result.Reason(), refusal.message);
    std::vector<std::int32_t> samplesSeen;
    for (std::int32_t frame = -1; frame <= 100; ++frame)
        samplesSeen.push_back(waveFile.SampleAt(frame));
    EXPECT_EQ(samplesSeen, std::vector<std::int32_t>(102, 0));
    EXPECT_EQ(waveFile.Bytes(), nullptr);
    EXPECT_EQ(waveFile.GetFrameCount(), 0);
    EXPECT_EQ(waveFile.SampleAt(0), 0);
    EXPECT_EQ(waveFile.SampleAt(50), 0);
}

TEST_P(LoadRefusal, RefusesTheSameWayOnAFreshObject)
{
    const RefusalCase &refusal = GetParam();
    testwav::TempDir folder;
    const std::string badPath = folder.Write("bad.wav", refusal.fileBytes);

    WaveFile waveFile;
    const LoadResult result = waveFile.Load(badPath);
    EXPECT_TRUE(result.Failed(FailureKind::Refused));
    EXPECT_EQ(result.Reason(), refusal.message);
    EXPECT_EQ(waveFile.Bytes(), nullptr);
    EXPECT_EQ(waveFile.GetFrameCount(), 0);
    EXPECT_EQ(waveFile.SampleAt(0), 0);
}

INSTANTIATE_TEST_SUITE_P(Files, LoadRefusal, ::testing::ValuesIn(RefusalCases()),
                         testwav::CaseName);

// ---------------------------------------------------------------------------------------------
// Accepted files

struct AcceptedCase
{
    std::string name;
    Bytes fileBytes;
    std::int32_t channels;
    std::int32_t bitsPerSample;
    std::int32_t sampleRate;
    std::int32_t dataOffset;
    std::int32_t frameCount;
    std::int32_t firstSample; // SampleAt(0)
    std::int32_t lastSample;  // SampleAt(frameCount - 1)
};

void PrintTo(const AcceptedCase &value, std::ostream *out)
{
    *out << value.name;
}

std::vector<AcceptedCase> AcceptedCases()
{
    // LIST chunk whose comment text holds "data", a size of 8 and two frames (16, 32) and (0, 0).
    const Bytes commentText =
        Concat({Text("raw data"), Bytes{8, 0, 0, 0}, Bytes{16, 0, 32, 0}, Bytes{0, 0, 0, 0}});
    const Bytes listWithData =
        wavetest::Chunk("LIST", Concat({Text("INFO"), wavetest::Chunk("ICMT", commentText)}));
    const Bytes listPlain =
        wavetest::Chunk("LIST", Concat({Text("INFO"), wavetest::Chunk("ISFT", Text("Tondrel\0"))}));
    const Bytes ramp100 = Stereo16Ramp(100);
    return {
        {"Canonical16BitStereo", testwav::CanonicalWav(Stereo16, ramp100), 2, 16, 44100, 44, 100,
         2000, 2099},
        {"FmtChunkOf18Bytes", wavetest::LayoutWav(Stereo16, Bytes(2), {}, ramp100, 400), 2, 16,
         44100, 46, 100, 2000, 2099},
        {"FmtChunkOf40Bytes", wavetest::LayoutWav(Stereo16, Bytes(24, 0x55), {}, ramp100, 400), 2,
         16, 44100, 68, 100, 2000, 2099},
        {"ListChunkBeforeData", wavetest::LayoutWav(Stereo16, {}, listPlain, ramp100, 400), 2, 16,
         44100, 36 + static_cast<std::int32_t>(listPlain.size()) + 8, 100, 2000, 2099},
        // Chunk boundaries are not followed: the first "data" from byte 36 on is the tag, here
        // at byte 60 inside the comment text.
        {"DataInsideListTextTakenFirst",
         wavetest::LayoutWav(Stereo16, {}, listWithData, ramp100, 400), 2, 16, 44100, 68, 2, 24, 0},
        {"FormatTag0", testwav::CanonicalWav(Format{0, 2, 44100, 16}, ramp100), 2, 16, 44100, 44,
         100, 2000, 2099},
        {"DataSize10Is2Frames", testwav::CanonicalWav(Stereo16, ramp100, 10), 2, 16, 44100, 44, 2,
         2000, 2001},
        // A size with its top bit set is a stream's: the data runs to the end of the file.
        {"DataSizeAllOnes8BitMono", testwav::CanonicalWav(Mono8, Bytes(8, 200), 0xFFFFFFFF), 1, 8,
         22050, 44, 8, 18432, 18432},
        {"DataSizeAllOnes16BitStereo", testwav::CanonicalWav(Stereo16, ramp100, 0xFFFFFFFF), 2, 16,
         44100, 44, 100, 2000, 2099},
        {"DataSizeAllOnesPartialFrameAtEnd",
         testwav::CanonicalWav(Stereo16, Concat({ramp100, Bytes{5, 5, 5}}), 0xFFFFFFFF), 2, 16,
         44100, 44, 100, 2000, 2099},
        {"DataSizeTopBitOnly24BitStereo", testwav::CanonicalWav(Stereo24, Bytes(60, 1), 0x80000000),
         2, 24, 48000, 44, 10, 257, 257},
        {"DeclaredSizeBeyondFile", testwav::CanonicalWav(Stereo16, Stereo16Ramp(25), 400), 2, 16,
         44100, 44, 25, 2000, 2024},
        {"DeclaredSizeBeyondFileEndsInPartialFrame",
         testwav::CanonicalWav(Stereo16, Concat({Stereo16Ramp(25), Bytes{9, 9, 9}}), 400), 2, 16,
         44100, 44, 25, 2000, 2024},
        {"DeclaredSizeBeyondFileNoSampleBytes", testwav::CanonicalWav(Stereo16, {}, 400), 2, 16,
         44100, 44, 0, 0, 0},
        {"OddTrailingBytesInData",
         testwav::CanonicalWav(Stereo16, Concat({Stereo16Ramp(1), Bytes{7, 7, 7}})), 2, 16, 44100,
         44, 1, 2000, 2000},
        {"ChunkAfterDataNotCounted", Concat({testwav::CanonicalWav(Stereo16, ramp100), listPlain}),
         2, 16, 44100, 44, 100, 2000, 2099},
        {"DataTagInLastEightBytes", testwav::CanonicalWav(Stereo16, {}), 2, 16, 44100, 44, 0, 0, 0},
        {"EightBitMono", testwav::CanonicalWav(Mono8, Bytes{128, 0, 255}), 1, 8, 22050, 44, 3, 0,
         32512},
        {"TwentyFourBitThreeChannels",
         testwav::CanonicalWav(
             Format{1, 3, 96000, 24},
             testwav::EncodeSamples(Format{1, 3, 96000, 24},
                                    {256, 512, 768, -8388608, -8388608, -8388608})),
         3, 24, 96000, 44, 2, 2, -32768},
        {"SampleRate0", testwav::CanonicalWav(Format{1, 2, 0, 16}, ramp100), 2, 16, 0, 44, 100,
         2000, 2099},
        // Loads, with no rate to count times with (see RateField below).
        {"SampleRateTopBitSet", WithU32(testwav::CanonicalWav(Stereo16, ramp100), 24, 0xFFFFFFFF),
         2, 16, 0, 44, 100, 2000, 2099},
        {"Channels65535EightBit", testwav::CanonicalWav(Format{1, 65535, 8000, 8}, Bytes(65535, 0)),
         65535, 8, 8000, 44, 1, -32768, -32768},
    };
}

class LoadAccepted : public ::testing::TestWithParam<AcceptedCase>
{
};

TEST_P(LoadAccepted, TakesTheHeaderFields)
{
    const AcceptedCase &accepted = GetParam();
    testwav::TempDir folder;
    const std::string path = folder.Write("take.wav", accepted.fileBytes);

    WaveFile waveFile;
    const LoadResult result = waveFile.Load(path);
    ASSERT_TRUE(result.Ok());
    EXPECT_TRUE(result->decodeWarning.empty());
    ASSERT_NE(waveFile.Bytes(), nullptr);
    EXPECT_EQ(waveFile.FileSize(), static_cast<std::int32_t>(accepted.fileBytes.size()));
    EXPECT_EQ(waveFile.Channels(), accepted.channels);
    EXPECT_EQ(waveFile.BitsPerSample(), accepted.bitsPerSample);
    EXPECT_EQ(waveFile.GetSampleRate(), accepted.sampleRate);
    EXPECT_EQ(waveFile.DataOffset(), accepted.dataOffset);
    EXPECT_EQ(waveFile.GetFrameCount(), accepted.frameCount);
    EXPECT_EQ(waveFile.SampleAt(0), accepted.firstSample);
    EXPECT_EQ(waveFile.SampleAt(accepted.frameCount - 1), accepted.lastSample);
    EXPECT_EQ(waveFile.SampleAt(accepted.frameCount), 0);
    // The bytes are held as read.
    EXPECT_TRUE(
        std::equal(accepted.fileBytes.begin(), accepted.fileBytes.end(), waveFile.Bytes().get()));
}

TEST_P(LoadAccepted, ReplacesAFileLoadedBefore)
{
    const AcceptedCase &accepted = GetParam();
    testwav::TempDir folder;
    const std::string firstPath =
        folder.Write("first.wav", testwav::CanonicalWav(Mono8, Bytes(5000, 17)));
    const std::string path = folder.Write("take.wav", accepted.fileBytes);

    WaveFile waveFile;
    ASSERT_TRUE(waveFile.Load(firstPath));
    ASSERT_TRUE(waveFile.Load(path));
    EXPECT_EQ(waveFile.FileSize(), static_cast<std::int32_t>(accepted.fileBytes.size()));
    EXPECT_EQ(waveFile.Channels(), accepted.channels);
    EXPECT_EQ(waveFile.BitsPerSample(), accepted.bitsPerSample);
    EXPECT_EQ(waveFile.DataOffset(), accepted.dataOffset);
    EXPECT_EQ(waveFile.GetFrameCount(), accepted.frameCount);
    EXPECT_EQ(waveFile.SampleAt(0), accepted.firstSample);
}

INSTANTIATE_TEST_SUITE_P(Files, LoadAccepted, ::testing::ValuesIn(AcceptedCases()),
                         testwav::CaseName);

// ---------------------------------------------------------------------------------------------
// The rate field: unsigned 32 bits, every value loads

struct RateCase
{
    std::string name;
    std::uint32_t rateField;  // as the format chunk stores it
    std::int32_t countedRate; // GetSampleRate(): the field, or 0 past 2^31 - 1
};

const RateCase RateCases[] = {
    {"Zero", 0, 0},
    {"One", 1, 1},
    {"Usual", 44100, 44100},
    {"LargestSigned", 0x7FFFFFFF, 0x7FFFFFFF},
    {"TopBitOnly", 0x80000000, 0},
    {"AllOnes", 0xFFFFFFFF, 0},
};

class RateField : public ::testing::TestWithParam<RateCase>
{
};

// A file loads whatever its rate field holds. The field is kept as stored, never read as a
// negative rate: times are counted with it where it fits a signed 32-bit rate and with none
// (0) past that, and a piece written from the file carries the field unchanged.
TEST_P(RateField, LoadsAndPassesTheFieldOnUnchanged)
{
    const RateCase &row = GetParam();
    testwav::TempDir folder;
    const std::string path = folder.Write(
        "take.wav", WithU32(testwav::CanonicalWav(Stereo16, Stereo16Ramp(100)), 24, row.rateField));

    WaveFile waveFile;
    ASSERT_TRUE(waveFile.Load(path));
    EXPECT_EQ(waveFile.HeaderSampleRate(), row.rateField);
    EXPECT_EQ(waveFile.GetSampleRate(), row.countedRate);
    EXPECT_EQ(waveFile.Samples().sampleRate, row.countedRate);
    EXPECT_EQ(waveFile.GetFrameCount(), 100);
    EXPECT_EQ(waveFile.LoadWarning(), "");

    const std::string piecePath = (folder.Path() / "piece.wav").string();
    ASSERT_TRUE(WriteRange(waveFile, piecePath, 10, 20).Ok());
    const Bytes piece = testwav::ReadAll(piecePath);
    ASSERT_EQ(piece.size(), 44u + 10 * 4);
    EXPECT_EQ(wavetest::U32At(piece, 24), row.rateField);
}

INSTANTIATE_TEST_SUITE_P(Rates, RateField, ::testing::ValuesIn(RateCases), testwav::CaseName);

// ---------------------------------------------------------------------------------------------
// The empty object and paths that cannot be opened

TEST(WaveFileEmpty, AnswersNoFramesAtTheDefaultRate)
{
    const WaveFile waveFile;
    EXPECT_EQ(waveFile.GetFrameCount(), 0);
    EXPECT_EQ(waveFile.GetSampleRate(), 44100);
    EXPECT_EQ(waveFile.SampleAt(0), 0);
    EXPECT_EQ(waveFile.SampleAt(-1), 0);
    EXPECT_EQ(waveFile.SampleAt(1000), 0);
    EXPECT_EQ(waveFile.Bytes(), nullptr);
    EXPECT_EQ(waveFile.FileSize(), 0);
    EXPECT_EQ(waveFile.DataOffset(), 0);
    EXPECT_EQ(waveFile.Channels(), 1);
    EXPECT_EQ(waveFile.BitsPerSample(), 16);
}

struct UnopenableCase
{
    std::string name;
    std::string relativePath; // inside the test's folder; "" stands for the empty path
};

void PrintTo(const UnopenableCase &value, std::ostream *out)
{
    *out << value.name;
}

class LoadUnopenable : public ::testing::TestWithParam<UnopenableCase>
{
};

TEST_P(LoadUnopenable, KeepsTheFileLoadedBeforeQuietly)
{
    testwav::TempDir folder;
    const std::string goodPath = folder.Write("good.wav", GoodFile());
    std::filesystem::create_directory(folder.Path() / "folder.wav");
    const std::string path = GetParam().relativePath.empty()
                                 ? std::string()
                                 : (folder.Path() / GetParam().relativePath).string();

    WaveFile waveFile;
    ASSERT_TRUE(waveFile.Load(goodPath));
    std::vector<std::int32_t> samplesBefore;
    for (std::int32_t frame = 0; frame < waveFile.GetFrameCount(); ++frame)
        samplesBefore.push_back(waveFile.SampleAt(frame));
    const std::uint8_t *bytesBefore = waveFile.Bytes().get();

    const LoadResult result = waveFile.Load(path);
    EXPECT_TRUE(result.Failed(FailureKind::CouldNotOpen));
    EXPECT_TRUE(result.Reason().empty());
    EXPECT_EQ(waveFile.Bytes().get(), bytesBefore);
    EXPECT_EQ(waveFile.GetFrameCount(), 100);
    EXPECT_EQ(waveFile.GetSampleRate(), 44100);
    EXPECT_EQ(waveFile.DataOffset(), 44);
    std::vector<std::int32_t> samplesAfter;
    for (std::int32_t frame = 0; frame < waveFile.GetFrameCount(); ++frame)
        samplesAfter.push_back(waveFile.SampleAt(frame));
    EXPECT_EQ(samplesAfter, samplesBefore);
}

INSTANTIATE_TEST_SUITE_P(Paths, LoadUnopenable,
                         ::testing::Values(UnopenableCase{"MissingFile", "missing.wav"},
                                           UnopenableCase{"MissingFolder", "no/such/take.wav"},
                                           UnopenableCase{"EmptyPath", ""},
                                           UnopenableCase{"Folder", "folder.wav"}),
                         testwav::CaseName);

TEST(WaveFileEmpty, StaysEmptyWhenThePathCannotBeOpened)
{
    testwav::TempDir folder;
    WaveFile waveFile;
    const LoadResult result = waveFile.Load((folder.Path() / "missing.wav").string());
    EXPECT_TRUE(result.Failed(FailureKind::CouldNotOpen));
    EXPECT_EQ(waveFile.Bytes(), nullptr);
    EXPECT_EQ(waveFile.GetFrameCount(), 0);
    EXPECT_EQ(waveFile.GetSampleRate(), 44100);
}

TEST(WaveFileLoad, LoadsAgainAfterARefusal)
{
    testwav::TempDir folder;
    const std::string badPath = folder.Write("bad.wav", WithU16(GoodFile(), 34, 20));
    const std::string goodPath = folder.Write("good.wav", GoodFile());

    WaveFile waveFile;
    EXPECT_TRUE(waveFile.Load(badPath).Failed(FailureKind::Refused));
    ASSERT_TRUE(waveFile.Load(goodPath));
    EXPECT_EQ(waveFile.BitsPerSample(), 16);
    EXPECT_EQ(waveFile.GetFrameCount(), 100);
    EXPECT_EQ(waveFile.SampleAt(99), 2099);
}

TEST(WaveFileReportError, ReleasesTheBytesAndGivesTheMessage)
{
    testwav::TempDir folder;
    const std::string goodPath = folder.Write("good.wav", GoodFile());
    WaveFile waveFile;
    ASSERT_TRUE(waveFile.Load(goodPath));

    const LoadResult result = waveFile.ReportError("Something is wrong");

    EXPECT_TRUE(result.Failed(FailureKind::Refused));
    EXPECT_EQ(result.Reason(), "Something is wrong");
    EXPECT_EQ(waveFile.Bytes(), nullptr);
    EXPECT_EQ(waveFile.GetFrameCount(), 0);
    EXPECT_EQ(waveFile.SampleAt(0), 0);
}

} // namespace
