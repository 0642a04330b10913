// Files in the layouts that recorders, sox and ffmpeg write: chunk lists with other chunks before
// the format chunk (Broadcast WAV, JUNK, iXML), the extensible format carrying PCM, and streamed
// data sizes. Hand-built headers for the exact cases, and real files made by sox and ffmpeg whose
// decoded samples are compared with what libsndfile reads.

#include "tests/support/NamedCases.h"
#include "tests/support/TestWav.h"
#include "tests/wave/WaveTestBytes.h"
#include "wave/read/WaveFile.h"
#include "wave/read/WaveHeader.h"
#include "wave/write/PieceWriter.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using testwav::Format;

const std::string FmtMissing = "WAVEfmt chunk not found";
const std::string Compressed = "Compressed files are not supported";
const std::string RiffMissing = "RIFF chunk not found";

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

// The 16 fields of a plain format chunk (tag, channels, rate, byte rate, block align, bits).
const auto PlainFmt = testwav::FormatChunkFields;

// The 40 bytes of an extensible format chunk: the plain fields with tag 0xFFFE, cbSize 22,
// valid bits, channel mask, then the sub-format GUID whose first four bytes are subFormat (1 is
// PCM, 3 floating point) and the rest the common suffix.
Bytes ExtensibleFmt(const Format &format, std::uint32_t subFormat, std::uint16_t cbSize = 22)
{
    Format tagged = format;
    tagged.formatTag = 0xFFFE;
    Bytes bytes = PlainFmt(tagged);
    testwav::AppendU16(bytes, cbSize);
    testwav::AppendU16(bytes, format.bitsPerSample);
    testwav::AppendU32(bytes, format.channels == 6 ? 0x3Fu : 0u);
    testwav::AppendU32(bytes, subFormat);
    const Bytes guidSuffix = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                              0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71};
    bytes.insert(bytes.end(), guidSuffix.begin(), guidSuffix.end());
    return bytes;
}

// "RIFF", its size (the bytes behind it), "WAVE", then the chunks as given.
Bytes Riff(std::initializer_list<Bytes> chunks)
{
    Bytes body = Text("WAVE");
    for (const Bytes &chunk : chunks)
        body.insert(body.end(), chunk.begin(), chunk.end());
    Bytes bytes = Text("RIFF");
    testwav::AppendU32(bytes, static_cast<std::uint32_t>(body.size()));
    bytes.insert(bytes.end(), body.begin(), body.end());
    return bytes;
}

// A data chunk header with a declared size of its own, without the samples.
Bytes DataHeader(std::uint32_t declaredByteCount)
{
    Bytes bytes = Text("data");
    testwav::AppendU32(bytes, declaredByteCount);
    return bytes;
}

// 16-bit stereo frames averaging 2000 + f, as in the load tests.
Bytes Stereo16Ramp(std::int32_t frameCount)
{
    std::vector<std::int32_t> samples;
    for (std::int32_t frame = 0; frame < frameCount; ++frame) {
        samples.push_back(1000 + frame);
        samples.push_back(3000 + frame);
    }
    return testwav::EncodeSamples(Format{1, 2, 44100, 16}, samples);
}

// ---------------------------------------------------------------------------------------------
// Hand-built headers that load

struct LayoutCase
{
    std::string name;
    Bytes fileBytes;
    WaveLayout layout;
    std::int32_t channels;
    std::int32_t bitsPerSample;
    std::int32_t dataOffset;
    std::int32_t frameCount;
    std::int32_t firstSample; // SampleAt(0)
    std::int32_t lastSample;  // SampleAt(frameCount - 1)
};

std::vector<LayoutCase> LayoutCases()
{
    const Format stereo16{1, 2, 44100, 16};
    const Bytes ramp = Stereo16Ramp(50);
    // A bext chunk whose description holds the bytes "data": the walk goes by chunk sizes, so
    // the text is not taken for the data chunk.
    Bytes bextText = Text("Recorded by field unit; data follows");
    bextText.resize(602, 0);
    const Bytes bext = wavetest::Chunk("bext", bextText);
    const Bytes oddJunk = wavetest::Chunk("JUNK", Bytes(27, 0xAA)); // 27 bytes, then a pad byte
    const Bytes ixml = wavetest::Chunk("iXML", Text("<BWFXML><data/></BWFXML>"));
    // 24-bit samples: frame f of 5.1 holds channel c = (f * 6 + c) << 12, so its top two bytes
    // average to known values.
    std::vector<std::int32_t> fiveOne;
    for (std::int32_t frame = 0; frame < 4; ++frame)
        for (std::int32_t channel = 0; channel < 6; ++channel)
            fiveOne.push_back((frame * 6 + channel) << 12);
    const Format surround24{1, 6, 48000, 24};
    const Bytes surroundBytes = testwav::EncodeSamples(surround24, fiveOne);
    // Channel sum of frame f: sum of (f * 6 + c) * 16 for c 0..5 = (36 f + 15) * 16; / 6.
    const auto surroundSample = [](std::int32_t frame) { return (36 * frame + 15) * 16 / 6; };
    const Format mono8{1, 1, 8000, 8};

    return {
        {"BextFirst",
         Riff({bext, wavetest::Chunk("fmt ", PlainFmt(stereo16)), DataHeader(200), ramp}),
         WaveLayout::Chunks, 2, 16, 12 + 610 + 24 + 8, 50, 2000, 2049},
        {"JunkOfOddSizeIsPadded",
         Riff({oddJunk, wavetest::Chunk("fmt ", PlainFmt(stereo16)), DataHeader(200), ramp}),
         WaveLayout::Chunks, 2, 16, 12 + 36 + 24 + 8, 50, 2000, 2049},
        {"JunkFmtIxmlData",
         Riff({oddJunk, wavetest::Chunk("fmt ", PlainFmt(stereo16)), ixml, DataHeader(200), ramp}),
         WaveLayout::Chunks, 2, 16, 12 + 36 + 24 + static_cast<std::int32_t>(ixml.size()) + 8, 50,
         2000, 2049},
        {"FormatTag0AfterJunk",
         Riff({oddJunk, wavetest::Chunk("fmt ", PlainFmt(Format{0, 2, 44100, 16})), DataHeader(200),
               ramp}),
         WaveLayout::Chunks, 2, 16, 80, 50, 2000, 2049},
        {"ExtensibleStereo16",
         Riff({wavetest::Chunk("fmt ", ExtensibleFmt(stereo16, 1)), DataHeader(200), ramp}),
         WaveLayout::Extensible, 2, 16, 12 + 48 + 8, 50, 2000, 2049},
        {"ExtensibleFiveOne24",
         Riff({wavetest::Chunk("fmt ", ExtensibleFmt(surround24, 1)), DataHeader(72),
               surroundBytes}),
         WaveLayout::Extensible, 6, 24, 68, 4, surroundSample(0), surroundSample(3)},
        {"ExtensibleMono8",
         Riff({wavetest::Chunk("fmt ", ExtensibleFmt(mono8, 1)), DataHeader(3), Bytes{128, 0, 255},
               Bytes{0}}),
         WaveLayout::Extensible, 1, 8, 68, 3, 0, 32512},
        {"ExtensibleAfterBext",
         Riff({bext, wavetest::Chunk("fmt ", ExtensibleFmt(stereo16, 1)), DataHeader(200), ramp}),
         WaveLayout::Extensible, 2, 16, 12 + 610 + 48 + 8, 50, 2000, 2049},
        {"StreamedSizeAfterJunk",
         Riff({oddJunk, wavetest::Chunk("fmt ", PlainFmt(stereo16)), DataHeader(0xFFFFFFFF), ramp,
               Bytes{1, 2, 3}}),
         WaveLayout::Chunks, 2, 16, 80, 50, 2000, 2049},
        {"StreamedSizeExtensible",
         Riff({wavetest::Chunk("fmt ", ExtensibleFmt(stereo16, 1)), DataHeader(0xFFFFFFFF), ramp}),
         WaveLayout::Extensible, 2, 16, 68, 50, 2000, 2049},
        {"DeclaredSizeBeyondFileAfterJunk",
         Riff({oddJunk, wavetest::Chunk("fmt ", PlainFmt(stereo16)), DataHeader(4000), ramp}),
         WaveLayout::Chunks, 2, 16, 80, 50, 2000, 2049},
        {"DeclaredSizeShorterThanDataAfterJunk",
         Riff({oddJunk, wavetest::Chunk("fmt ", PlainFmt(stereo16)), DataHeader(40), ramp}),
         WaveLayout::Chunks, 2, 16, 80, 10, 2000, 2009},
        // Float and 32-bit samples in the extensible format, and tag 3 behind other chunks.
        {"ExtensibleFloatStereo",
         Riff({wavetest::Chunk("fmt ", ExtensibleFmt(Format{1, 2, 44100, 32}, 3)), DataHeader(32),
               wavetest::FloatBytes({0.5, -0.25, 0.0, 0.0, 0.0, 0.0, -1.0, -1.0}, 32)}),
         WaveLayout::Extensible, 2, 32, 68, 4, 4096, -32768},
        {"ExtensibleDoubleMono",
         Riff({wavetest::Chunk("fmt ", ExtensibleFmt(Format{1, 1, 96000, 64}, 3)), DataHeader(24),
               wavetest::FloatBytes({-0.5, 0.0, 2.0}, 64)}),
         WaveLayout::Extensible, 1, 64, 68, 3, -16384, 32767},
        {"Extensible32BitPcm",
         Riff({wavetest::Chunk("fmt ", ExtensibleFmt(Format{1, 2, 44100, 32}, 1)), DataHeader(24),
               wavetest::Int32Bytes({1000 * 65536, 3000 * 65536, 0, 0, -65536, -2 * 65536})}),
         WaveLayout::Extensible, 2, 32, 68, 3, 2000, -1},
        {"FloatTagAfterJunk",
         Riff({oddJunk, wavetest::Chunk("fmt ", PlainFmt(Format{3, 1, 48000, 32})), DataHeader(8),
               wavetest::FloatBytes({0.25, -0.75}, 32)}),
         WaveLayout::Chunks, 1, 32, 80, 2, 8192, -24576},
        // The canonical layout is read as before, a streamed size included.
        {"CanonicalStreamed", testwav::CanonicalWav(stereo16, ramp, 0xFFFFFFFF),
         WaveLayout::Canonical, 2, 16, 44, 50, 2000, 2049},
    };
}

class LayoutLoad : public ::testing::TestWithParam<LayoutCase>
{
};

TEST_P(LayoutLoad, ReadsTheFormatAndTheSamples)
{
    const LayoutCase &layoutCase = GetParam();
    testwav::TempDir folder;
    const std::string path = folder.Write("take.wav", layoutCase.fileBytes);
    WaveFile waveFile;
    const LoadResult result = waveFile.Load(path);
    ASSERT_TRUE(result.Ok()) << result.Reason();
    EXPECT_EQ(waveFile.Layout(), layoutCase.layout);
    EXPECT_EQ(waveFile.Channels(), layoutCase.channels);
    EXPECT_EQ(waveFile.BitsPerSample(), layoutCase.bitsPerSample);
    EXPECT_EQ(waveFile.DataOffset(), layoutCase.dataOffset);
    EXPECT_EQ(waveFile.GetFrameCount(), layoutCase.frameCount);
    EXPECT_EQ(waveFile.SampleAt(0), layoutCase.firstSample);
    EXPECT_EQ(waveFile.SampleAt(layoutCase.frameCount - 1), layoutCase.lastSample);
    EXPECT_EQ(waveFile.SampleAt(layoutCase.frameCount), 0);

    // A piece of it is a canonical file with the same samples; of a source with a bext chunk,
    // that chunk (602 bytes of contents) stands before the format chunk.
    const std::string bextTag = "bext";
    const bool sourceHasBext =
        std::search(layoutCase.fileBytes.begin(), layoutCase.fileBytes.end(), bextTag.begin(),
                    bextTag.end()) != layoutCase.fileBytes.end();
    const std::string piecePath = (folder.Path() / "piece.wav").string();
    const Result<void> written = WriteRange(waveFile, piecePath, 0, layoutCase.frameCount);
    ASSERT_TRUE(written) << written.Reason();
    WaveFile piece;
    ASSERT_TRUE(piece.Load(piecePath));
    EXPECT_EQ(piece.Layout(), sourceHasBext ? WaveLayout::Chunks : WaveLayout::Canonical);
    EXPECT_EQ(piece.DataOffset(), sourceHasBext ? 44 + 610 : 44);
    EXPECT_EQ(piece.GetFrameCount(), layoutCase.frameCount);
    for (std::int32_t frame = 0; frame < layoutCase.frameCount; ++frame)
        ASSERT_EQ(piece.SampleAt(frame), waveFile.SampleAt(frame)) << "frame " << frame;
}

// The parser reads only the bytes it is given: every prefix of each file parses without
// reading past its end (the sanitizer build sees any such read), and none is taken for more
// frames than its bytes hold.
TEST_P(LayoutLoad, EveryPrefixParsesInsideItsBytes)
{
    const Bytes &fileBytes = GetParam().fileBytes;
    for (std::size_t byteCount = 0; byteCount <= fileBytes.size(); ++byteCount) {
        const Bytes prefix(fileBytes.begin(),
                           fileBytes.begin() + static_cast<std::ptrdiff_t>(byteCount));
        const WaveHeader header = ParseWaveHeader(prefix.data(), prefix.size());
        if (!header.Accepted())
            continue;
        const std::int64_t bytesPerFrame = std::int64_t{header.bitsPerSample / 8} * header.channels;
        ASSERT_GE(header.frameCount, 0) << byteCount;
        ASSERT_LE(header.dataOffset + header.frameCount * bytesPerFrame,
                  static_cast<std::int64_t>(byteCount))
            << byteCount;
    }
}

INSTANTIATE_TEST_SUITE_P(Files, LayoutLoad, ::testing::ValuesIn(LayoutCases()), testwav::CaseName);

// ---------------------------------------------------------------------------------------------
// Refusals that stay: the second look finds no plain PCM, and the first refusal is told

struct StaysRefusedCase
{
    std::string name;
    Bytes fileBytes;
    std::string message;
};

std::vector<StaysRefusedCase> StaysRefusedCases()
{
    const Format stereo16{1, 2, 44100, 16};
    const Bytes ramp = Stereo16Ramp(10);
    const Bytes junk = wavetest::Chunk("JUNK", Bytes(28));
    return {
        // (Extensible float and 32-bit PCM load now: see LayoutCases.)
        {"ExtensibleALaw",
         Riff({wavetest::Chunk("fmt ", ExtensibleFmt(Format{1, 2, 44100, 8}, 6)), DataHeader(20),
               Bytes(20)}),
         Compressed},
        {"ExtensibleSubFormat0",
         Riff({wavetest::Chunk("fmt ", ExtensibleFmt(stereo16, 0)), DataHeader(40), ramp}),
         Compressed},
        {"ExtensibleFloat16Bit",
         Riff({wavetest::Chunk("fmt ", ExtensibleFmt(stereo16, 3)), DataHeader(40), ramp}),
         Compressed},
        {"ExtensibleGuidSuffixWrong",
         [&] {
             Bytes format = ExtensibleFmt(stereo16, 1);
             format.back() = 0x72;
             return Riff({wavetest::Chunk("fmt ", format), DataHeader(40), ramp});
         }(),
         Compressed},
        {"ExtensibleCbSizeTooSmall",
         Riff({wavetest::Chunk("fmt ", ExtensibleFmt(stereo16, 1, 0)), DataHeader(40), ramp}),
         Compressed},
        {"ExtensibleFmtOf18Bytes",
         Riff({wavetest::Chunk("fmt ", wavetest::Prefix(ExtensibleFmt(stereo16, 1), 18)),
               DataHeader(40), ramp}),
         Compressed},
        {"ExtensibleNoData",
         Riff({wavetest::Chunk("fmt ", ExtensibleFmt(stereo16, 1)), wavetest::Chunk("LIST", ramp)}),
         Compressed},
        {"JunkFirstAdpcm",
         Riff({junk, wavetest::Chunk("fmt ", PlainFmt(Format{2, 2, 44100, 4})), DataHeader(40),
               ramp}),
         FmtMissing},
        {"JunkSizeRunsPastTheEnd",
         Concat({Text("RIFF"), Bytes{0, 0, 0, 0}, Text("WAVE"), Text("JUNK"),
                 Bytes{0xFF, 0xFF, 0xFF, 0x7F}, wavetest::Chunk("fmt ", PlainFmt(stereo16)),
                 DataHeader(40), ramp}),
         FmtMissing},
        {"JunkFirstFmtCutShort",
         Concat({Riff({junk}), Text("fmt "), Bytes{16, 0, 0, 0}, Bytes{1, 0, 2, 0}}), FmtMissing},
        {"JunkFirstFmtOf14Bytes",
         Riff({junk, wavetest::Chunk("fmt ", wavetest::Prefix(PlainFmt(stereo16), 14)),
               DataHeader(40), ramp}),
         FmtMissing},
        {"DataBeforeFmtOnly",
         Riff({junk, DataHeader(40), ramp, wavetest::Chunk("fmt ", PlainFmt(stereo16))}),
         FmtMissing},
        {"RifxChunkList",
         [&] {
             Bytes bytes =
                 Riff({junk, wavetest::Chunk("fmt ", PlainFmt(stereo16)), DataHeader(40), ramp});
             bytes[3] = 'X';
             return bytes;
         }(),
         RiffMissing},
        // An RF64 form whose first chunk is not ds64 (RF64 files load: see WideLayoutTest).
        {"Rf64WithoutDs64",
         [&] {
             Bytes bytes =
                 Riff({junk, wavetest::Chunk("fmt ", PlainFmt(stereo16)), DataHeader(40), ramp});
             bytes[0] = 'R', bytes[1] = 'F', bytes[2] = '6', bytes[3] = '4';
             return bytes;
         }(),
         "RF64 file without a valid ds64 chunk"},
    };
}

class LayoutStaysRefused : public ::testing::TestWithParam<StaysRefusedCase>
{
};

TEST_P(LayoutStaysRefused, WithTheFirstRefusal)
{
    const StaysRefusedCase &refusal = GetParam();
    testwav::TempDir folder;
    const std::string path = folder.Write("take.wav", refusal.fileBytes);
    WaveFile waveFile;
    const LoadResult result = waveFile.Load(path);
    EXPECT_TRUE(result.Failed(FailureKind::Refused));
    EXPECT_EQ(result.Reason(), refusal.message);
    EXPECT_EQ(waveFile.Bytes(), nullptr);
    EXPECT_EQ(waveFile.GetFrameCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Files, LayoutStaysRefused, ::testing::ValuesIn(StaysRefusedCases()),
                         testwav::CaseName);

TEST(WaveLayoutName, NamesEachLayout)
{
    EXPECT_STREQ(WaveLayoutName(WaveLayout::Canonical), "canonical");
    EXPECT_STREQ(WaveLayoutName(WaveLayout::Chunks), "chunks");
    EXPECT_STREQ(WaveLayoutName(WaveLayout::Extensible), "extensible");
    EXPECT_STREQ(WaveLayoutName(WaveLayout::Rf64), "rf64");
    EXPECT_STREQ(WaveLayoutName(WaveLayout::Wave64), "w64");
}

// ---------------------------------------------------------------------------------------------
// Real files made by sox and ffmpeg, decoded against libsndfile

struct ToolFileCase
{
    std::string name;
    std::string command; // makes the file at "$OUT"
    WaveLayout layout;
    std::int32_t channels;
    std::int32_t bitsPerSample;
    bool isFloat = false;
};

class ToolFile : public ::testing::TestWithParam<ToolFileCase>
{
};

TEST_P(ToolFile, LoadsWithTheSamplesLibsndfileReads)
{
    const ToolFileCase &toolCase = GetParam();
    testwav::TempDir folder;
    const std::string path = (folder.Path() / "made.wav").string();
    const std::string command = "OUT='" + path + "'; " + toolCase.command + " 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    WaveFile waveFile;
    const LoadResult result = waveFile.Load(path);
    ASSERT_TRUE(result.Ok()) << result.Reason();
    EXPECT_EQ(waveFile.Layout(), toolCase.layout);
    EXPECT_EQ(waveFile.Channels(), toolCase.channels);
    EXPECT_EQ(waveFile.BitsPerSample(), toolCase.bitsPerSample);

    EXPECT_EQ(waveFile.IsFloat(), toolCase.isFloat);

    SF_INFO info{};
    SNDFILE *sound = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(sound, nullptr) << sf_strerror(nullptr);
    const std::size_t valueCount = static_cast<std::size_t>(waveFile.GetFrameCount() + 1) *
                                   static_cast<std::size_t>(info.channels);
    std::vector<int> read(valueCount);
    std::vector<double> readFloat(valueCount);
    // Float samples are read as doubles, which hold them exactly; integers top-aligned in 32
    // bits.
    const sf_count_t framesRead =
        waveFile.IsFloat() ? sf_readf_double(sound, readFloat.data(), waveFile.GetFrameCount() + 1)
                           : sf_readf_int(sound, read.data(), waveFile.GetFrameCount() + 1);
    sf_close(sound);
    ASSERT_EQ(info.channels, waveFile.Channels());
    ASSERT_GT(framesRead, 1000);
    ASSERT_EQ(framesRead, waveFile.GetFrameCount());
    for (std::int32_t frame = 0; frame < waveFile.GetFrameCount(); ++frame) {
        std::int32_t channelSum = 0;
        for (int channel = 0; channel < info.channels; ++channel) {
            const std::size_t index =
                static_cast<std::size_t>(frame) * static_cast<std::size_t>(info.channels) +
                static_cast<std::size_t>(channel);
            // Integers: the top 16 bits. Floats: x * 32768 rounded down, within the scale.
            channelSum += waveFile.IsFloat()
                              ? static_cast<std::int32_t>(std::clamp(
                                    std::floor(readFloat[index] * 32768.0), -32768.0, 32767.0))
                              : read[index] >> 16;
        }
        ASSERT_EQ(waveFile.SampleAt(frame), channelSum / info.channels) << "frame " << frame;
    }
}

// The tools' sine generators give a tone whose samples use the whole depth.
INSTANTIATE_TEST_SUITE_P(
    Tools, ToolFile,
    ::testing::Values(
        ToolFileCase{"Sox24BitMono", "sox -n -r 48000 -b 24 -c 1 \"$OUT\" synth 0.1 sine 440",
                     WaveLayout::Extensible, 1, 24},
        ToolFileCase{"SoxFiveOne16Bit",
                     "sox -n -r 44100 -b 16 -c 6 \"$OUT\" synth 0.1 sine 440 sine 300 sine 200 "
                     "sine 100 sine 50 sine 25",
                     WaveLayout::Extensible, 6, 16},
        ToolFileCase{"Sox8BitMono", "sox -n -r 8000 -b 8 -c 1 \"$OUT\" synth 0.3 sine 440",
                     WaveLayout::Canonical, 1, 8},
        ToolFileCase{"Ffmpeg24BitStereo",
                     "ffmpeg -v error -f lavfi -i sine=f=440:d=0.1 -ac 2 -c:a pcm_s24le -y "
                     "\"$OUT\"",
                     WaveLayout::Extensible, 2, 24},
        ToolFileCase{
            "FfmpegFiveOne",
            "ffmpeg -v error -f lavfi -i sine=f=440:d=0.1 -ac 6 -c:a pcm_s16le -y \"$OUT\"",
            WaveLayout::Extensible, 6, 16},
        ToolFileCase{"FfmpegThroughAPipe",
                     "ffmpeg -v error -f lavfi -i sine=f=440:d=0.1 -ac 2 -c:a pcm_s16le -f wav "
                     "pipe: | cat > \"$OUT\"",
                     WaveLayout::Canonical, 2, 16},
        ToolFileCase{"FfmpegWithBext",
                     "ffmpeg -v error -f lavfi -i sine=f=440:d=0.1 -c:a pcm_s16le -write_bext 1 "
                     "-y \"$OUT\"",
                     WaveLayout::Canonical, 1, 16},
        // 32-bit integer and float files. The tone at full scale reaches 1.0 and beyond the
        // 16-bit scale's top; the clipped noise reaches both ends.
        ToolFileCase{"Sox32BitStereo",
                     "sox -n -r 48000 -b 32 -c 2 \"$OUT\" synth 0.1 sine 440 whitenoise",
                     WaveLayout::Extensible, 2, 32},
        ToolFileCase{"SoxFloatMono",
                     "sox -n -r 44100 -e floating-point -b 32 -c 1 \"$OUT\" synth 0.1 sine 440",
                     WaveLayout::Canonical, 1, 32, true},
        ToolFileCase{"SoxFloatLoudNoise",
                     "sox -n -r 44100 -e floating-point -b 32 -c 2 \"$OUT\" synth 0.1 whitenoise "
                     "gain 12",
                     WaveLayout::Canonical, 2, 32, true},
        ToolFileCase{"SoxDoubleStereo",
                     "sox -n -r 16000 -e floating-point -b 64 -c 2 \"$OUT\" synth 0.1 sine 440 "
                     "sine 300",
                     WaveLayout::Canonical, 2, 64, true},
        ToolFileCase{"Ffmpeg32BitMono",
                     "ffmpeg -v error -f lavfi -i sine=f=440:d=0.1 -c:a pcm_s32le -y \"$OUT\"",
                     WaveLayout::Extensible, 1, 32},
        ToolFileCase{"FfmpegExtensibleFloat",
                     "ffmpeg -v error -f lavfi -i sine=f=440:d=0.1 -ac 2 -c:a pcm_f32le -y "
                     "\"$OUT\"",
                     WaveLayout::Extensible, 2, 32, true},
        ToolFileCase{"FfmpegDoubleFiveOne",
                     "ffmpeg -v error -f lavfi -i sine=f=440:d=0.1 -ac 6 -c:a pcm_f64le -y "
                     "\"$OUT\"",
                     WaveLayout::Extensible, 6, 64, true},
        // RF64 and Wave64 files.
        ToolFileCase{
            "FfmpegRf64Stereo16",
            "ffmpeg -v error -f lavfi -i sine=f=440:d=0.1 -ac 2 -c:a pcm_s16le -rf64 always "
            "-y \"$OUT\"",
            WaveLayout::Rf64, 2, 16},
        ToolFileCase{"FfmpegRf64Float",
                     "ffmpeg -v error -f lavfi -i sine=f=440:d=0.1 -c:a pcm_f32le -rf64 always -y "
                     "\"$OUT\"",
                     WaveLayout::Rf64, 1, 32, true},
        ToolFileCase{
            "FfmpegRf64FiveOne24",
            "ffmpeg -v error -f lavfi -i sine=f=440:d=0.1 -ac 6 -c:a pcm_s24le -rf64 always "
            "-y \"$OUT\"",
            WaveLayout::Rf64, 6, 24},
        ToolFileCase{"SoxWave64Mono16",
                     "sox -n -r 8000 -b 16 -c 1 -t w64 \"$OUT\" synth 0.3 sine 440",
                     WaveLayout::Wave64, 1, 16},
        ToolFileCase{"SoxWave64Stereo24",
                     "sox -n -r 48000 -b 24 -c 2 -t w64 \"$OUT\" synth 0.1 sine 440 sine 300",
                     WaveLayout::Wave64, 2, 24},
        ToolFileCase{"SoxWave64Double",
                     "sox -n -r 16000 -e floating-point -b 64 -c 1 -t w64 \"$OUT\" synth 0.1 "
                     "sine 440",
                     WaveLayout::Wave64, 1, 64, true},
        // (ffmpeg writes float Wave64 in the extensible format, which libsndfile and sox read
        // as 32-bit integers; sox's own float Wave64 uses tag 3.)
        ToolFileCase{"SoxWave64FloatStereo",
                     "sox -n -r 44100 -e floating-point -b 32 -c 2 -t w64 \"$OUT\" synth 0.1 "
                     "sine 440 whitenoise",
                     WaveLayout::Wave64, 2, 32, true}),
    testwav::CaseName);

} // namespace
