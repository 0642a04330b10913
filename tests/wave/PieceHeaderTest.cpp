// The header of a WAV piece: the canonical 44 bytes while the sizes fit 32 bits, RF64 from the
// first byte that does not fit. A piece of 4 GiB or more is not written here: its header is built
// for the size alone, checked field by field, read back by our own parser, and read by libsndfile
// from a file of that header and a hole of the data's size (which takes no disk space).

#include "wave/write/PieceHeader.h"
#include "tests/support/NamedCases.h"
#include "tests/support/SparseWave.h"
#include "tests/support/TestWav.h"
#include "wave/read/WaveHeader.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

using Bytes = std::vector<std::uint8_t>;
using testwav::PrintTo;

constexpr std::uint64_t FourGiB = std::uint64_t{1} << 32;

std::uint32_t U32At(const Bytes &bytes, std::size_t offset)
{
    return std::uint32_t{bytes[offset]} | std::uint32_t{bytes[offset + 1]} << 8 |
           std::uint32_t{bytes[offset + 2]} << 16 | std::uint32_t{bytes[offset + 3]} << 24;
}

std::uint64_t U64At(const Bytes &bytes, std::size_t offset)
{
    return std::uint64_t{U32At(bytes, offset)} | std::uint64_t{U32At(bytes, offset + 4)} << 32;
}

std::string TextAt(const Bytes &bytes, std::size_t offset, std::size_t length)
{
    return std::string(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                       bytes.begin() + static_cast<std::ptrdiff_t>(offset + length));
}

// A bext chunk of 602 content bytes (tag and size included), its description "take 7".
Bytes BextChunk()
{
    Bytes chunk;
    testwav::AppendText(chunk, "bext");
    testwav::AppendU32(chunk, 602);
    Bytes contents(602, 0);
    std::memcpy(contents.data(), "take 7", 6);
    contents[346] = 1; // version
    chunk.insert(chunk.end(), contents.begin(), contents.end());
    return chunk;
}

struct HeaderCase
{
    std::string name;
    PieceHeaderFormat format;
    std::uint64_t sampleByteCount; // a whole number of frames
    bool withBext;
    bool rf64; // what the header must be
};

std::uint64_t BlockAlign(const PieceHeaderFormat &format)
{
    return static_cast<std::uint64_t>(format.bitsPerSample / 8 * format.channels);
}

class PieceHeaderFields : public ::testing::TestWithParam<HeaderCase>
{
};

TEST_P(PieceHeaderFields, HoldTheSizesInTheRightLayout)
{
    const HeaderCase &row = GetParam();
    const Bytes bext = row.withBext ? BextChunk() : Bytes();
    EXPECT_EQ(PieceNeedsRf64(row.sampleByteCount, bext.size()), row.rf64);
    const Bytes header = PieceHeader(row.format, bext, row.sampleByteCount);
    const std::uint64_t blockAlign = BlockAlign(row.format);

    // The layout's own fields; the format chunk follows the bext chunk in both.
    std::size_t formatOffset = 0;
    if (!row.rf64) {
        ASSERT_EQ(header.size(), 44 + bext.size());
        EXPECT_EQ(TextAt(header, 0, 4), "RIFF");
        EXPECT_EQ(U32At(header, 4), row.sampleByteCount + 36 + bext.size());
        EXPECT_EQ(TextAt(header, 8, 4), "WAVE");
        formatOffset = 12 + bext.size();
        EXPECT_EQ(U32At(header, formatOffset + 28), row.sampleByteCount);
    } else {
        ASSERT_EQ(header.size(), 80 + bext.size());
        EXPECT_EQ(TextAt(header, 0, 4), "RF64");
        EXPECT_EQ(U32At(header, 4), 0xFFFFFFFFu);
        EXPECT_EQ(TextAt(header, 8, 8), "WAVEds64");
        EXPECT_EQ(U32At(header, 16), 28u);
        EXPECT_EQ(U64At(header, 20), header.size() + row.sampleByteCount - 8); // RIFF size
        EXPECT_EQ(U64At(header, 28), row.sampleByteCount);                     // data size
        EXPECT_EQ(U64At(header, 36), row.sampleByteCount / blockAlign);        // frames
        EXPECT_EQ(U32At(header, 44), 0u);                                      // no table
        formatOffset = 48 + bext.size();
        EXPECT_EQ(U32At(header, formatOffset + 28), 0xFFFFFFFFu);
    }
    if (row.withBext) {
        EXPECT_EQ(Bytes(header.begin() + static_cast<std::ptrdiff_t>(formatOffset - bext.size()),
                        header.begin() + static_cast<std::ptrdiff_t>(formatOffset)),
                  bext);
    }
    EXPECT_EQ(TextAt(header, formatOffset, 4), "fmt ");
    EXPECT_EQ(U32At(header, formatOffset + 4), 16u);
    EXPECT_EQ(U32At(header, formatOffset + 8) & 0xFFFF, row.format.formatTag);
    EXPECT_EQ(U32At(header, formatOffset + 8) >> 16,
              static_cast<std::uint32_t>(row.format.channels));
    EXPECT_EQ(U32At(header, formatOffset + 12), static_cast<std::uint32_t>(row.format.sampleRate));
    EXPECT_EQ(U32At(header, formatOffset + 16), row.format.sampleRate * blockAlign);
    EXPECT_EQ(U32At(header, formatOffset + 20) & 0xFFFF, blockAlign);
    EXPECT_EQ(U32At(header, formatOffset + 20) >> 16,
              static_cast<std::uint32_t>(row.format.bitsPerSample));
    EXPECT_EQ(TextAt(header, formatOffset + 24, 4), "data");

    // A plain header without bext is the canonical one, byte for byte.
    if (!row.rf64 && !row.withBext) {
        testwav::Format canonical;
        canonical.formatTag = row.format.formatTag;
        canonical.channels = static_cast<std::uint16_t>(row.format.channels);
        canonical.sampleRate = row.format.sampleRate;
        canonical.bitsPerSample = static_cast<std::uint16_t>(row.format.bitsPerSample);
        EXPECT_EQ(header, testwav::CanonicalHeader(
                              canonical, static_cast<std::uint32_t>(row.sampleByteCount)));
    }

    // Our own parser, given the header and the first frames, finds the format, the data and
    // the declared length.
    Bytes file = header;
    file.resize(header.size() + 4 * blockAlign, 0);
    const WaveHeader parsed = ParseWaveHeader(file.data(), file.size());
    ASSERT_TRUE(parsed.Accepted()) << parsed.refusal;
    EXPECT_EQ(parsed.layout, row.rf64
                                 ? WaveLayout::Rf64
                                 : (row.withBext ? WaveLayout::Chunks : WaveLayout::Canonical));
    EXPECT_EQ(parsed.dataOffset, static_cast<std::int64_t>(header.size()));
    EXPECT_EQ(parsed.channels, row.format.channels);
    EXPECT_EQ(parsed.bitsPerSample, row.format.bitsPerSample);
    EXPECT_EQ(parsed.sampleRate, row.format.sampleRate);
    EXPECT_EQ(parsed.isFloat, row.format.formatTag == 3);
    EXPECT_EQ(parsed.frameCount, 4);
    // A plain size with its top bit set claims more than these bytes: read as streamed.
    const bool streamed = !row.rf64 && row.sampleByteCount >= 0x80000000u;
    EXPECT_EQ(parsed.declaredFrameCount,
              streamed ? -1 : static_cast<std::int64_t>(row.sampleByteCount / blockAlign));
}

// libsndfile reads a file made of the header and a hole of the data's size as the piece it
// stands for: the layout, the format and every frame counted.
TEST_P(PieceHeaderFields, LibsndfileReadsTheWholeLength)
{
    const HeaderCase &row = GetParam();
    const Bytes bext = row.withBext ? BextChunk() : Bytes();
    const Bytes header = PieceHeader(row.format, bext, row.sampleByteCount);
    testwav::TempDir folder{sparsewave::BuildScratchFolder()};
    const std::string path = (folder.Path() / "piece.wav").string();
    {
        const int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(descriptor, 0);
        ASSERT_EQ(write(descriptor, header.data(), header.size()),
                  static_cast<ssize_t>(header.size()));
        ASSERT_EQ(ftruncate(descriptor, static_cast<off_t>(header.size() + row.sampleByteCount)),
                  0);
        close(descriptor);
    }
    SF_INFO info{};
    SNDFILE *sound = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(sound, nullptr) << sf_strerror(nullptr);
    sf_close(sound);
    EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, row.rf64 ? SF_FORMAT_RF64 : SF_FORMAT_WAV);
    EXPECT_EQ(info.channels, row.format.channels);
    EXPECT_EQ(info.samplerate, row.format.sampleRate);
    EXPECT_EQ(info.frames, static_cast<sf_count_t>(row.sampleByteCount / BlockAlign(row.format)));
}

const PieceHeaderFormat Mono8{1, 1, 8, 8000};
const PieceHeaderFormat Stereo16{1, 2, 16, 44100};
const PieceHeaderFormat Stereo24{1, 2, 24, 48000};
const PieceHeaderFormat Float32Mono{3, 1, 32, 96000};

// The RIFF size counts 36 bytes and the bext chunk besides the samples; 0xFFFFFFFF is the
// largest it holds.
INSTANTIATE_TEST_SUITE_P(
    Sizes, PieceHeaderFields,
    ::testing::Values(
        HeaderCase{"SmallStereo16", Stereo16, 4000, false, false},
        HeaderCase{"SmallWithBext", Stereo16, 4000, true, false},
        HeaderCase{"PastTwoGiBStaysPlain", Stereo16, std::uint64_t{3} << 30, false, false},
        HeaderCase{"LargestPlain", Mono8, FourGiB - 1 - 36, false, false},
        HeaderCase{"OneByteMoreIsRf64", Mono8, FourGiB - 36, false, true},
        HeaderCase{"LargestPlainWithBext", Mono8, FourGiB - 1 - 36 - 610, true, false},
        HeaderCase{"BextTipsItToRf64", Mono8, FourGiB - 36 - 610, true, true},
        HeaderCase{"FiveHoursStereo24", Stereo24, std::uint64_t{6} * 48000 * 3600 * 5, false, true},
        HeaderCase{"FloatWithBext", Float32Mono, std::uint64_t{4} * 96000 * 3600 * 4, true, true}),
    testwav::CaseName);

// A header with room (the decode cache's) has one length whatever its sizes: a JUNK chunk the
// size of a ds64 chunk behind "WAVE" that RF64 turns into the ds64 chunk, and float format
// chunks of 18 bytes. Either form parses to the format and length written.
TEST(PieceHeaderRoom, OneLengthPlainOrRf64)
{
    struct Row
    {
        const char *name;
        PieceHeaderFormat format;
        std::uint64_t sampleByteCount;
        bool rf64;
    };
    const std::vector<Row> rows{
        {"SmallInteger", Stereo16, 4000, false},
        {"SmallFloat", Float32Mono, 4000, false},
        {"LargestPlain", Mono8, FourGiB - 1 - 72, false},
        {"OneByteMoreIsRf64", Mono8, FourGiB - 72, true},
        {"LargeFloat", Float32Mono, std::uint64_t{4} * 96000 * 3600 * 4, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const HeaderRoom room{.reserveDs64 = true, .floatExtension = true};
        const Bytes header = PieceHeader(row.format, {}, row.sampleByteCount, room);
        const bool isFloat = row.format.formatTag == 3;
        ASSERT_EQ(header.size(), isFloat ? 82u : 80u);
        EXPECT_EQ(TextAt(header, 0, 4), row.rf64 ? "RF64" : "RIFF");
        EXPECT_EQ(TextAt(header, 12, 4), row.rf64 ? "ds64" : "JUNK");
        EXPECT_EQ(U32At(header, 16), 28u);
        EXPECT_EQ(TextAt(header, 48, 4), "fmt ");
        EXPECT_EQ(U32At(header, 52), isFloat ? 18u : 16u);
        EXPECT_EQ(TextAt(header, header.size() - 8, 4), "data");
        if (row.rf64) {
            EXPECT_EQ(U64At(header, 20), header.size() + row.sampleByteCount - 8);
            EXPECT_EQ(U64At(header, 28), row.sampleByteCount);
        } else {
            EXPECT_EQ(U32At(header, 4), header.size() + row.sampleByteCount - 8);
            EXPECT_EQ(U32At(header, header.size() - 4), row.sampleByteCount);
        }
        // Parsed with the frames it declares present: only the header is at hand, so the parser
        // finds no frames, but the layout, format and data offset are the file's.
        const WaveHeader parsed = ParseWaveHeader(header.data(), header.size());
        EXPECT_TRUE(parsed.formatRead);
        EXPECT_EQ(parsed.channels, row.format.channels);
        EXPECT_EQ(parsed.sampleRate, row.format.sampleRate);
        EXPECT_EQ(parsed.isFloat, isFloat);
        EXPECT_EQ(parsed.dataOffset, static_cast<std::int64_t>(header.size()));
    }
}

} // namespace
