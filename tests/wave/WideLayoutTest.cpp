// RF64 and Wave64 headers built by hand for the edge cases: ds64 sizes, a data size given in the
// data chunk itself, sizes past the end of the file, Wave64 chunks padded to 8 bytes, chunk sizes
// too small for their own header, and the refusals. (Files written by sox and ffmpeg are in
// WaveLayoutTest, compared with libsndfile.)

#include "tests/support/NamedCases.h"
#include "tests/support/TestWav.h"
#include "tests/wave/WaveTestBytes.h"
#include "wave/read/WaveFile.h"
#include "wave/read/WaveHeader.h"
#include "wave/write/PieceWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using testwav::Format;
using testwav::PrintTo;

// The refusal texts are compared whole with LoadResult::Reason() in TellsOneMessage, so a change
// of wording in the loader has to be made here too.
const std::string NoFormat = "WAVEfmt chunk not found";
const std::string NoData = "DATA chunk not found";
const std::string Compressed = "Compressed files are not supported";
const std::string NoDs64 = "RF64 file without a valid ds64 chunk";
const std::string BadWave64Chunk = "Damaged Wave64 file: a chunk is smaller than its own header";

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

// The low half goes first, which makes the eight bytes one little-endian 64-bit number.
void AppendU64(Bytes &bytes, std::uint64_t value)
{
    testwav::AppendU32(bytes, static_cast<std::uint32_t>(value));
    testwav::AppendU32(bytes, static_cast<std::uint32_t>(value >> 32));
}

// The 16 plain fields of a format chunk.
const auto FormatFields = testwav::FormatChunkFields;

// 16-bit stereo frames averaging 2000 + f.
Bytes Stereo16Ramp(std::int32_t frameCount)
{
    // Left is 1000 + f and right 3000 + f, so each frame's average names its position: 50 frames
    // take 200 bytes and average 2000 to 2049. A read from the wrong offset shows up as a wrong
    // value.
    std::vector<std::int32_t> samples;
    for (std::int32_t frame = 0; frame < frameCount; ++frame) {
        samples.push_back(1000 + frame);
        samples.push_back(3000 + frame);
    }
    return testwav::EncodeSamples(Format{1, 2, 44100, 16}, samples);
}

// ---- RF64

// A ds64 chunk of contentByteCount bytes (28 in the usual form) declaring dataByteCount.
Bytes Ds64(std::uint64_t dataByteCount, std::uint32_t contentByteCount = 28)
{
    Bytes contents;
    AppendU64(contents, 0xFFFFFFFFFULL); // RIFF size: not used
    // The data size takes content bytes 8 to 15, right after the RIFF size.
    AppendU64(contents, dataByteCount);
    AppendU64(contents, dataByteCount / 4); // sample count: not used
    testwav::AppendU32(contents, 0);        // no table
    // The fields above fill 8 + 8 + 8 + 4 = 28 bytes. A count of 40 adds 12 zero bytes; a count of
    // 20 cuts inside the sample count and leaves the data size whole.
    contents.resize(contentByteCount, 0);
    return wavetest::Chunk("ds64", contents);
}

// "RF64", 0xFFFFFFFF, "WAVE", then the chunks.
Bytes Rf64(std::initializer_list<Bytes> chunks)
{
    Bytes bytes = Concat({Text("RF64"), Bytes{0xFF, 0xFF, 0xFF, 0xFF}, Text("WAVE")});
    for (const Bytes &chunk : chunks)
        bytes.insert(bytes.end(), chunk.begin(), chunk.end());
    return bytes;
}

// Only the tag and the size, so that the declared size can differ from the samples a case puts
// after it. With 0xFFFFFFFF the size comes from the ds64 chunk.
Bytes DataHeader(std::uint32_t sizeField)
{
    Bytes bytes = Text("data");
    testwav::AppendU32(bytes, sizeField);
    return bytes;
}

// ---- Wave64

Bytes Wave64Guid(const std::string &fourLetters)
{
    // The four letters are the first 4 of the 16 GUID bytes. The outer "riff" has a tail of its
    // own; the other names used here share the second tail.
    Bytes bytes = Text(fourLetters);
    if (fourLetters == "riff") {
        const Bytes rest = {0x2e, 0x91, 0xcf, 0x11, 0xa5, 0xd6, 0x28, 0xdb, 0x04, 0xc1, 0x00, 0x00};
        bytes.insert(bytes.end(), rest.begin(), rest.end());
    } else {
        const Bytes rest = {0xf3, 0xac, 0xd3, 0x11, 0x8c, 0xd1, 0x00, 0xc0, 0x4f, 0x8e, 0xdb, 0x8a};
        bytes.insert(bytes.end(), rest.begin(), rest.end());
    }
    return bytes;
}

// A Wave64 chunk: GUID, the 64-bit size counting the 24-byte header (sizeField when given), the
// contents, padded with zeros to a multiple of 8.
Bytes Wave64Chunk(const std::string &fourLetters, const Bytes &contents,
                  std::optional<std::uint64_t> sizeField = {})
{
    Bytes bytes = Wave64Guid(fourLetters);
    // The size counts the header and contents but not the padding. A sizeField changes only this
    // number; the contents still follow in full, which is how the damaged chunks are made.
    AppendU64(bytes, sizeField.value_or(24 + contents.size()));
    bytes.insert(bytes.end(), contents.begin(), contents.end());
    // Rounds up to the next multiple of 8: 24 + 13 = 37 bytes become (37 + 7) / 8 * 8 = 40.
    bytes.resize((bytes.size() + 7) / 8 * 8, 0);
    return bytes;
}

// The chunks are joined first because the file size in front of them needs their total. The 40
// bytes before them are the "riff" GUID (16), the size (8) and the "wave" GUID (16), so the first
// chunk starts at offset 40.
Bytes Wave64(std::initializer_list<Bytes> chunks)
{
    Bytes body;
    for (const Bytes &chunk : chunks)
        body.insert(body.end(), chunk.begin(), chunk.end());
    Bytes bytes = Wave64Guid("riff");
    AppendU64(bytes, 40 + body.size());
    const Bytes wave = Wave64Guid("wave");
    bytes.insert(bytes.end(), wave.begin(), wave.end());
    bytes.insert(bytes.end(), body.begin(), body.end());
    return bytes;
}

// The header of a Wave64 data chunk declaring contentByteCount bytes, without the samples.
Bytes Wave64DataHeader(std::uint64_t contentByteCount)
{
    Bytes bytes = Wave64Guid("data");
    // The size includes this 24-byte header: 200 bytes of samples are declared as 224.
    AppendU64(bytes, 24 + contentByteCount);
    return bytes;
}

// The 40 bytes of an extensible format chunk with the float sub-format.
Bytes ExtensibleFloatFields(std::uint16_t channels, std::uint16_t bitsPerSample)
{
    Bytes bytes = FormatFields(Format{0xFFFE, channels, 48000, bitsPerSample});
    // The number of bytes after this field: 2 + 4 + 16 = 22. With the 16 plain fields and the
    // field itself that makes 40.
    testwav::AppendU16(bytes, 22);
    testwav::AppendU16(bytes, bitsPerSample);
    testwav::AppendU32(bytes, 0);
    const Bytes floatGuid = {0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                             0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71};
    bytes.insert(bytes.end(), floatGuid.begin(), floatGuid.end());
    return bytes;
}

// ---------------------------------------------------------------------------------------------

struct WideLoadCase
{
    std::string name;
    Bytes fileBytes;
    WaveLayout layout;
    // Offset of the first sample byte from the start of the file.
    std::int32_t dataOffset;
    // Whole frames that can be read, limited by both the declared size and the bytes present.
    std::int32_t frameCount;
    // Frames by the declared size alone, even when the file ends sooner; -1 where the case expects
    // no usable size.
    std::int64_t declaredFrameCount;
    // Samples as SampleAt gives them: the channels averaged, on the 16-bit scale whatever the
    // file's own format.
    std::int32_t firstSample;
    std::int32_t lastSample;
};

std::vector<WideLoadCase> WideLoadCases()
{
    const Format stereo16{1, 2, 44100, 16};
    // 50 frames of 4 bytes, 200 in all. A declared size of 40 therefore leaves 10 frames, 80
    // leaves 20 and 12 leaves 3.
    const Bytes ramp = Stereo16Ramp(50);
    const Bytes fmt = wavetest::Chunk("fmt ", FormatFields(stereo16));
    const Bytes w64Fmt = Wave64Chunk("fmt ", FormatFields(stereo16));
    // 12 + ds64 (8 + 28) + fmt (8 + 16) + data header 8
    constexpr std::int32_t rf64DataOffset = 12 + 36 + 24 + 8;
    // 40 + fmt (24 + 16) + data header 24
    constexpr std::int32_t wave64DataOffset = 40 + 40 + 24;
    // The last samples follow from the ramp: 20 frames end at 2000 + 19 = 2019. In the float cases
    // 0.5 and 0.0 average to 0.25, and 0.25 * 32768 = 8192, while 4.0 is clamped to 32767. The
    // streaming case ends in one extra byte, which is no whole frame and must not be counted.
    return {
        {"Rf64SizeInDs64", Rf64({Ds64(200), fmt, DataHeader(0xFFFFFFFF), ramp}), WaveLayout::Rf64,
         rf64DataOffset, 50, 50, 2000, 2049},
        {"Rf64Ds64SizeShorterThanData", Rf64({Ds64(40), fmt, DataHeader(0xFFFFFFFF), ramp}),
         WaveLayout::Rf64, rf64DataOffset, 10, 10, 2000, 2009},
        // The data chunk's own size counts where it is not 0xFFFFFFFF.
        {"Rf64SizeInDataChunk", Rf64({Ds64(4000), fmt, DataHeader(80), ramp}), WaveLayout::Rf64,
         rf64DataOffset, 20, 20, 2000, 2019},
        // A 64-bit size beyond 32 bits and past the file: the frames present load.
        {"Rf64Ds64SizePastTheFile", Rf64({Ds64(0x123456789ULL), fmt, DataHeader(0xFFFFFFFF), ramp}),
         WaveLayout::Rf64, rf64DataOffset, 50, 0x123456789LL / 4, 2000, 2049},
        {"Rf64Ds64SizeTopBitStreams",
         Rf64({Ds64(0x8000000000000000ULL), fmt, DataHeader(0xFFFFFFFF), ramp, Bytes{1}}),
         WaveLayout::Rf64, rf64DataOffset, 50, -1, 2000, 2049},
        // A longer ds64 (with a table entry) and a JUNK chunk of odd size, padded.
        {"Rf64LongDs64AndOddJunk",
         Rf64({Ds64(200, 40), wavetest::Chunk("JUNK", Bytes(5, 0xAA)), fmt, DataHeader(0xFFFFFFFF),
               ramp}),
         WaveLayout::Rf64, 12 + 48 + 14 + 24 + 8, 50, 50, 2000, 2049},
        {"Rf64ExtensibleFloat",
         Rf64({Ds64(16), wavetest::Chunk("fmt ", ExtensibleFloatFields(2, 32)),
               DataHeader(0xFFFFFFFF), wavetest::FloatBytes({0.5, 0.0, -1.0, -1.0}, 32)}),
         WaveLayout::Rf64, 12 + 36 + 48 + 8, 2, 2, 8192, -32768},
        {"Wave64Plain", Wave64({w64Fmt, Wave64DataHeader(200), ramp}), WaveLayout::Wave64,
         wave64DataOffset, 50, 50, 2000, 2049},
        // A chunk of 13 content bytes is padded to 16: the format chunk starts 8-aligned.
        {"Wave64OddChunkPaddedToEight",
         Wave64({Wave64Chunk("junk", Bytes(13, 0xAA)), w64Fmt, Wave64DataHeader(200), ramp}),
         WaveLayout::Wave64, wave64DataOffset + 40, 50, 50, 2000, 2049},
        {"Wave64DataSizePastTheFile", Wave64({w64Fmt, Wave64DataHeader(0x200000000ULL), ramp}),
         WaveLayout::Wave64, wave64DataOffset, 50, 0x200000000LL / 4, 2000, 2049},
        {"Wave64DataSizeShorter", Wave64({w64Fmt, Wave64DataHeader(12), ramp}), WaveLayout::Wave64,
         wave64DataOffset, 3, 3, 2000, 2002},
        {"Wave64ExtensibleDouble",
         Wave64({Wave64Chunk("fmt ", ExtensibleFloatFields(1, 64)), Wave64DataHeader(16),
                 wavetest::FloatBytes({-0.25, 4.0}, 64)}),
         WaveLayout::Wave64, 40 + 64 + 24, 2, 2, -8192, 32767},
    };
}

// Each row runs through two tests: the whole file loaded from disk and split, and each shorter
// prefix parsed in memory.
class WideLayoutLoad : public ::testing::TestWithParam<WideLoadCase>
{
};

TEST_P(WideLayoutLoad, ReadsTheSamplesAndWritesCanonicalPieces)
{
    const WideLoadCase &wide = GetParam();
    // Parsed straight from memory first, because the declared frame count is checked on the
    // WaveHeader; the rest is checked on the loaded WaveFile.
    const WaveHeader header = ParseWaveHeader(wide.fileBytes.data(), wide.fileBytes.size());
    ASSERT_TRUE(header.Accepted()) << header.refusal;
    EXPECT_EQ(header.declaredFrameCount, wide.declaredFrameCount);

    testwav::TempDir folder;
    const std::string path = folder.Write("take.wav", wide.fileBytes);
    WaveFile waveFile;
    const LoadResult result = waveFile.Load(path);
    ASSERT_TRUE(result.Ok()) << result.Reason();
    EXPECT_EQ(waveFile.Layout(), wide.layout);
    EXPECT_EQ(waveFile.DataOffset(), wide.dataOffset);
    // Stops the test on a mismatch, since the last sample's index and the range of the piece below
    // are taken from this count.
    ASSERT_EQ(waveFile.GetFrameCount(), wide.frameCount);
    EXPECT_EQ(waveFile.SampleAt(0), wide.firstSample);
    EXPECT_EQ(waveFile.SampleAt(wide.frameCount - 1), wide.lastSample);

    const std::string piecePath = (folder.Path() / "piece.wav").string();
    // The end frame is exclusive, so 0 to frameCount covers the whole recording.
    const Result<void> written = WriteRange(waveFile, piecePath, 0, wide.frameCount);
    ASSERT_TRUE(written) << written.Reason();
    const Bytes piece = testwav::ReadAll(piecePath);
    // A 44-byte header whatever the source's own header length: the 50 stereo 16-bit frames give
    // 44 + 50 * 4 = 244 bytes.
    ASSERT_EQ(piece.size(), 44u + static_cast<std::size_t>(wide.frameCount) *
                                      static_cast<std::size_t>(waveFile.BytesPerFrame()));
    EXPECT_EQ(wavetest::TextAt(piece, 0, 4), "RIFF");
    // The sample bytes must be copied unchanged, float ones included. The comparison ends with the
    // piece, because the source can go on after it: with a data size of 80, the other 120 ramp
    // bytes are not compared.
    EXPECT_TRUE(
        std::equal(piece.begin() + 44, piece.end(), wide.fileBytes.begin() + wide.dataOffset));
}

// Every prefix parses without reading past its end, and none is taken for more frames than it
// holds.
TEST_P(WideLayoutLoad, EveryPrefixParsesInsideItsBytes)
{
    const Bytes &fileBytes = GetParam().fileBytes;
    // Starts with the empty input and includes the complete file, hence <=.
    for (std::size_t byteCount = 0; byteCount <= fileBytes.size(); ++byteCount) {
        // A vector of its own rather than a shorter length over the full buffer, so the bytes
        // after the cut are not there to be read.
        const Bytes prefix(fileBytes.begin(),
                           fileBytes.begin() + static_cast<std::ptrdiff_t>(byteCount));
        const WaveHeader header = ParseWaveHeader(prefix.data(), prefix.size());
        // A refusal is a valid answer for a prefix, for instance one that ends before the data
        // chunk; the checks below concern only accepted headers.
        if (!header.Accepted())
            continue;
        const std::int64_t bytesPerFrame = std::int64_t{header.bitsPerSample / 8} * header.channels;
        ASSERT_GE(header.frameCount, 0) << byteCount;
        // With the data at offset 80 and 4-byte frames, a prefix of 90 bytes has 10 sample bytes
        // and may report at most 2 frames.
        ASSERT_LE(header.dataOffset + header.frameCount * bytesPerFrame,
                  static_cast<std::int64_t>(byteCount))
            << byteCount;
    }
}

INSTANTIATE_TEST_SUITE_P(Files, WideLayoutLoad, ::testing::ValuesIn(WideLoadCases()),
                         testwav::CaseName);

// ---------------------------------------------------------------------------------------------

struct WideRefusalCase
{
    std::string name;
    Bytes fileBytes;
    // The complete text expected from Reason(), not a part of it.
    std::string message;
};

std::vector<WideRefusalCase> WideRefusalCases()
{
    const Format stereo16{1, 2, 44100, 16};
    // 10 frames of 4 bytes: the 40 bytes that the Ds64 and data headers below declare, so the size
    // is not a second reason for a refusal.
    const Bytes ramp = Stereo16Ramp(10);
    const Bytes fmt = wavetest::Chunk("fmt ", FormatFields(stereo16));
    const Bytes w64Fmt = Wave64Chunk("fmt ", FormatFields(stereo16));
    // The cuts and patches rest on the layouts above. A prefix of 40 bytes keeps 12 of the RF64
    // start, the ds64 header and 20 of its 28 content bytes; one of 40 + 30 keeps the Wave64
    // format chunk's header and 6 of its 16 field bytes. The form type is patched at offset 8 in
    // RF64 and at 24 in Wave64, after the GUID and the 64-bit size. A missing ds64 is refused even
    // though the data chunk there gives its own size.
    return {
        {"Rf64Ds64Missing", Rf64({fmt, DataHeader(40), ramp}), NoDs64},
        {"Rf64Ds64Short", Rf64({Ds64(40, 20), fmt, DataHeader(0xFFFFFFFF), ramp}), NoDs64},
        {"Rf64Ds64PastTheEnd", wavetest::Prefix(Rf64({Ds64(40)}), 40), NoDs64},
        {"Rf64OnlyItsTag", Text("RF64"), NoFormat},
        {"Rf64NotWave", wavetest::WithText(Rf64({Ds64(40), fmt, DataHeader(40), ramp}), 8, "AVI "),
         NoFormat},
        {"Rf64NoFormat", Rf64({Ds64(40), DataHeader(40), ramp}), NoFormat},
        {"Rf64NoData", Rf64({Ds64(40), fmt, wavetest::Chunk("LIST", ramp)}), NoData},
        {"Rf64ALaw",
         Rf64({Ds64(40), wavetest::Chunk("fmt ", FormatFields(Format{6, 2, 8000, 8})),
               DataHeader(40), ramp}),
         Compressed},
        {"Wave64NotWave",
         wavetest::WithText(Wave64({w64Fmt, Wave64DataHeader(40), ramp}), 24, "avi "), NoFormat},
        {"Wave64NoFormat", Wave64({Wave64DataHeader(40), ramp}), NoFormat},
        {"Wave64NoData", Wave64({w64Fmt, Wave64Chunk("list", ramp)}), NoData},
        // A size below 24 would put the next chunk inside this one's header.
        {"Wave64ChunkSizeTooSmallBeforeFormat",
         Wave64({Wave64Chunk("junk", Bytes(8), 10), w64Fmt, Wave64DataHeader(40), ramp}),
         BadWave64Chunk},
        {"Wave64ChunkSizeZeroBeforeData",
         Wave64({w64Fmt, Wave64Chunk("junk", Bytes(8), 0), Wave64DataHeader(40), ramp}),
         BadWave64Chunk},
        {"Wave64DataChunkSizeTooSmall",
         Wave64({w64Fmt, Concat({Wave64Guid("data"), Bytes{8, 0, 0, 0, 0, 0, 0, 0}}), ramp}),
         BadWave64Chunk},
        {"Wave64FormatCutShort", wavetest::Prefix(Wave64({w64Fmt}), 40 + 30), NoFormat},
        {"Wave64FloatOf16Bits",
         Wave64({Wave64Chunk("fmt ", FormatFields(Format{3, 2, 44100, 16})), Wave64DataHeader(40),
                 ramp}),
         "Only 32- and 64-bit float files supported"},
    };
}

// Each row goes through WaveFile::Load, so the text checked is the one a caller of the loader
// gets.
class WideLayoutRefusal : public ::testing::TestWithParam<WideRefusalCase>
{
};

TEST_P(WideLayoutRefusal, TellsOneMessage)
{
    const WideRefusalCase &refusal = GetParam();
    testwav::TempDir folder;
    const std::string path = folder.Write("take.wav", refusal.fileBytes);
    WaveFile waveFile;
    const LoadResult result = waveFile.Load(path);
    // The kind is checked apart from the text, so a failure of another kind does not pass for a
    // refusal.
    EXPECT_TRUE(result.Failed(FailureKind::Refused));
    EXPECT_EQ(result.Reason(), refusal.message);
    // A refused file leaves no bytes behind in the WaveFile.
    EXPECT_EQ(waveFile.Bytes(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Files, WideLayoutRefusal, ::testing::ValuesIn(WideRefusalCases()),
                         testwav::CaseName);

} // namespace
