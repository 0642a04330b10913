// The MP3 frame reader and piece maker on streams built here byte by byte: damaged, cut short
// and hostile streams are read without a byte outside those held, and the tag frame of a piece
// says the delay and padding that give its range. (Pieces of real encoders' files, decoded by
// ffmpeg, are compared in tests/cli/Mp3FrameCopyCommandTest.cpp.)

#include "wave/write/Mp3FrameCopy.h"

#include "tests/support/NamedCases.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using testwav::PrintTo;

// A frame header of MPEG-1 layer III, 128 kbit/s, 44100 Hz, joint stereo, without CRC: 417
// bytes, 418 when padded.
constexpr std::uint8_t Header128[4] = {0xFF, 0xFB, 0x90, 0x40};
constexpr std::size_t Frame128Bytes = 417;

// A frame of Header128 whose side information begins with mainDataBegin (9 bits) and whose
// other bytes are random.
std::vector<std::uint8_t> Frame(std::mt19937 &random, std::size_t mainDataBegin)
{
    std::vector<std::uint8_t> frame(Frame128Bytes);
    for (std::uint8_t &byte : frame)
        byte = static_cast<std::uint8_t>(random() & 0x7F); // no false sync inside
    std::memcpy(frame.data(), Header128, 4);
    frame[4] = static_cast<std::uint8_t>(mainDataBegin >> 1);
    frame[5] = static_cast<std::uint8_t>((mainDataBegin & 1) << 7 | (frame[5] & 0x7F));
    return frame;
}

// frameCount frames, the first lending nothing, the others borrowing 300 bytes.
std::vector<std::uint8_t> Stream(std::size_t frameCount, unsigned seed = 1)
{
    std::mt19937 random(seed);
    std::vector<std::uint8_t> bytes;
    for (std::size_t index = 0; index < frameCount; ++index) {
        const std::vector<std::uint8_t> frame = Frame(random, index == 0 ? 0 : 300);
        bytes.insert(bytes.end(), frame.begin(), frame.end());
    }
    return bytes;
}

// A Xing tag frame whose LAME part gives delay and padding.
std::vector<std::uint8_t> LameTagFrame(std::uint32_t delay, std::uint32_t padding)
{
    std::vector<std::uint8_t> frame(Frame128Bytes, 0);
    std::memcpy(frame.data(), Header128, 4);
    std::memcpy(frame.data() + 36, "Info", 4);
    frame[36 + 7] = 0x0F; // frames, bytes, table of contents, quality
    std::uint8_t *lame = frame.data() + 36 + 120;
    std::memcpy(lame, "LAME3.100", 9);
    lame[21] = static_cast<std::uint8_t>(delay >> 4);
    lame[22] = static_cast<std::uint8_t>((delay & 0xF) << 4 | padding >> 8);
    lame[23] = static_cast<std::uint8_t>(padding);
    return frame;
}

// Parses a copy of bytes in a buffer of exactly their size (so that a sanitizer build sees
// any read past them) and checks that every frame found lies within them.
Result<Mp3Stream> ParseExact(const std::vector<std::uint8_t> &bytes)
{
    const std::unique_ptr<std::uint8_t[]> held(new std::uint8_t[bytes.size() + 1]);
    if (!bytes.empty())
        std::memcpy(held.get(), bytes.data(), bytes.size());
    Result<Mp3Stream> stream = ParseMp3Stream(held.get(), bytes.size());
    if (stream)
        for (const Mp3Frame &frame : stream->frames) {
            EXPECT_LE(frame.byteOffset + frame.byteCount, bytes.size());
            EXPECT_LE(frame.mainDataBytes, frame.byteCount);
        }
    return stream;
}

struct DamageCase
{
    std::string name;
    std::function<std::vector<std::uint8_t>()> bytes;
    std::size_t frameCount; // frames read; 0: refused
    std::string reason;     // the refusal's reason when refused
};

class Mp3StreamDamage : public ::testing::TestWithParam<DamageCase>
{
};

// Damaged streams keep the frames that are whole, and streams with no frame are refused with a
// reason.
TEST_P(Mp3StreamDamage, KeepsWholeFramesOnly)
{
    const DamageCase &row = GetParam();
    const Result<Mp3Stream> stream = ParseExact(row.bytes());
    if (row.frameCount == 0) {
        ASSERT_FALSE(stream);
        EXPECT_EQ(stream.Reason(), row.reason);
        return;
    }
    ASSERT_TRUE(stream) << stream.Reason();
    EXPECT_EQ(stream->frames.size(), row.frameCount);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, Mp3StreamDamage,
    ::testing::Values(DamageCase{"Whole", [] { return Stream(6); }, 6, ""},
                      DamageCase{"LastFrameCutShort",
                                 [] {
                                     std::vector<std::uint8_t> bytes = Stream(6);
                                     bytes.resize(bytes.size() - 100);
                                     return bytes;
                                 },
                                 5, ""},
                      DamageCase{"GarbageBetweenFrames",
                                 [] {
                                     std::vector<std::uint8_t> bytes = Stream(6);
                                     const std::vector<std::uint8_t> garbage(333, 0x55);
                                     bytes.insert(bytes.begin() + 3 * Frame128Bytes,
                                                  garbage.begin(), garbage.end());
                                     return bytes;
                                 },
                                 6, ""},
                      DamageCase{"HeaderCutInHalf",
                                 [] {
                                     std::vector<std::uint8_t> bytes = Stream(3);
                                     bytes.insert(bytes.end(), Header128, Header128 + 2);
                                     return bytes;
                                 },
                                 3, ""},
                      DamageCase{"TrailingId3v1",
                                 [] {
                                     std::vector<std::uint8_t> bytes = Stream(4);
                                     std::vector<std::uint8_t> tag(128, 0);
                                     std::memcpy(tag.data(), "TAG", 3);
                                     bytes.insert(bytes.end(), tag.begin(), tag.end());
                                     return bytes;
                                 },
                                 4, ""},
                      DamageCase{"OnlyGarbage",
                                 [] { return std::vector<std::uint8_t>(5000, 0xFF); }, 0,
                                 "not an MPEG layer III stream"},
                      DamageCase{"Empty", [] { return std::vector<std::uint8_t>(); }, 0,
                                 "not an MPEG layer III stream"},
                      DamageCase{"Id3v2PastTheEnd",
                                 [] {
                                     std::vector<std::uint8_t> bytes{'I', 'D',  '3',  4,    0,
                                                                     0,   0x7F, 0x7F, 0x7F, 0x7F};
                                     const std::vector<std::uint8_t> frames = Stream(3);
                                     bytes.insert(bytes.end(), frames.begin(), frames.end());
                                     return bytes;
                                 },
                                 0, "not an MPEG layer III stream"},
                      DamageCase{"FirstFrameFreeFormat",
                                 [] {
                                     std::vector<std::uint8_t> bytes = Stream(3);
                                     bytes[2] = 0x00; // bitrate index 0
                                     return bytes;
                                 },
                                 2, ""},
                      DamageCase{"AllFramesFreeFormat",
                                 [] {
                                     std::vector<std::uint8_t> bytes = Stream(3);
                                     for (std::size_t frame = 0; frame < 3; ++frame)
                                         bytes[frame * Frame128Bytes + 2] = 0x00;
                                     return bytes;
                                 },
                                 0, "free-format MP3 frames are not copied"},
                      DamageCase{"TagFrameOnly", [] { return LameTagFrame(576, 1000); }, 0,
                                 "not an MPEG layer III stream"}),
    testwav::CaseName);

// Every prefix of a stream with a tag frame, and the same with random bytes flipped, is read
// without a byte past its end; what is read always fits.
TEST(Mp3StreamCutAnywhere, ReadsNothingPastTheBytes)
{
    std::vector<std::uint8_t> whole = LameTagFrame(576, 1000);
    const std::vector<std::uint8_t> frames = Stream(5);
    whole.insert(whole.end(), frames.begin(), frames.end());
    std::mt19937 random(7);
    for (int damaged = 0; damaged < 2; ++damaged) {
        std::vector<std::uint8_t> bytes = whole;
        if (damaged == 1)
            for (int flip = 0; flip < 40; ++flip)
                bytes[random() % bytes.size()] = static_cast<std::uint8_t>(random());
        for (std::size_t length = 0; length <= bytes.size(); length += 7) {
            const std::vector<std::uint8_t> prefix(bytes.begin(),
                                                   bytes.begin() + static_cast<long>(length));
            const Result<Mp3Stream> stream = ParseExact(prefix);
            if (!stream)
                continue;
            // A piece of whatever was read is made within the frames read.
            const std::int64_t samples = stream->DecodedFrameCount();
            if (samples > 0) {
                const Result<Mp3Piece> piece =
                    MakeMp3Piece(stream.Value(), prefix.data(), 0, samples, "t", 1);
                ASSERT_TRUE(piece) << piece.Reason();
                for (const Mp3Piece::Run &run : piece->frameRuns)
                    EXPECT_LE(run.byteOffset + run.byteCount, prefix.size());
            }
        }
    }
}

// The LAME part's delay and padding are read, and the piece's tag frame gives a range's own:
// the samples before its first in the frames copied, and those after its last.
TEST(Mp3PieceTag, CarriesThePiecesDelayAndPadding)
{
    std::vector<std::uint8_t> bytes = LameTagFrame(576, 1000);
    const std::vector<std::uint8_t> frames = Stream(20);
    bytes.insert(bytes.end(), frames.begin(), frames.end());
    const Result<Mp3Stream> stream = ParseExact(bytes);
    ASSERT_TRUE(stream) << stream.Reason();
    ASSERT_TRUE(stream->hasLameTag);
    EXPECT_EQ(stream->encoderDelay, 576);
    EXPECT_EQ(stream->encoderPadding, 1000);
    ASSERT_EQ(stream->frames.size(), 20u);
    EXPECT_EQ(stream->frames[1].mainDataBegin, 300u);
    EXPECT_EQ(stream->DecodedFrameCount(), 20 * 1152 - 576 - 1000);

    // Samples 5000..9000: decoded positions 6105..10105, frames 5..8. Frame 4 settles the
    // decoder and borrows 300 bytes from frame 3, so frames 3..8 are copied.
    const Result<Mp3Piece> piece = MakeMp3Piece(stream.Value(), bytes.data(), 5000, 9000, "x", 0);
    ASSERT_TRUE(piece) << piece.Reason();
    ASSERT_EQ(piece->frameRuns.size(), 1u);
    EXPECT_EQ(piece->frameRuns[0].byteOffset, stream->frames[3].byteOffset);
    EXPECT_EQ(piece->frameRuns[0].byteCount, 6 * Frame128Bytes);
    // The tag frame follows the ID3v2 tag; its LAME part sits 36 + 120 bytes in.
    const std::size_t id3Bytes = 10 + std::size_t{piece->head[9]};
    const std::uint8_t *lame = piece->head.data() + id3Bytes + 36 + 120;
    const std::uint32_t delay = std::uint32_t{lame[21]} << 4 | lame[22] >> 4;
    const std::uint32_t padding = std::uint32_t{lame[22] & 0xFu} << 8 | lame[23];
    EXPECT_EQ(delay, 6105u - 529u - 3u * 1152u);
    EXPECT_EQ(padding, 6u * 1152u - delay - 4000u);
    std::uint32_t frameCount = 0;
    std::memcpy(&frameCount, piece->head.data() + id3Bytes + 36 + 8, 4);
    EXPECT_EQ(__builtin_bswap32(frameCount), 6u);

    const Result<Mp3Piece> outside = MakeMp3Piece(stream.Value(), bytes.data(), 0, 30000, "x", 0);
    ASSERT_FALSE(outside);
    EXPECT_EQ(outside.Reason(), "the sample range lies outside the MP3 stream");
    const Result<Mp3Piece> empty = MakeMp3Piece(stream.Value(), bytes.data(), 10, 10, "x", 0);
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.Reason(), "an empty piece cannot be copied from MP3 frames");
}

} // namespace
