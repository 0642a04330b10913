#include "wave/write/Mp3FrameCopy.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

namespace {

// Bitrates of layer III by index, in kbit/s; index 0 is free format, 15 is forbidden.
constexpr std::array<std::int32_t, 15> Mpeg1Kbps{0,   32,  40,  48,  56,  64,  80, 96,
                                                 112, 128, 160, 192, 224, 256, 320};
constexpr std::array<std::int32_t, 15> Mpeg2Kbps{0,  8,  16, 24,  32,  40,  48, 56,
                                                 64, 80, 96, 112, 128, 144, 160};

// What a frame header says. version: 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5 (the header's two bits).
struct FrameHeader
{
    std::uint32_t version = 0;
    std::uint32_t rateIndex = 0;
    std::uint32_t bitrateIndex = 0;
    bool padded = false;
    bool withCrc = false;
    bool mono = false;
    std::int32_t sampleRate = 0;
    std::size_t byteCount = 0;
    std::size_t sideInfoBytes = 0;
};

// The header of the four bytes at bytes, when they are a layer III frame header. A free-format
// frame (bitrate index 0) is marked by byteCount 0.
std::optional<FrameHeader> ReadHeader(const std::uint8_t *bytes)
{
    if (bytes[0] != 0xFF || (bytes[1] & 0xE0) != 0xE0)
        return std::nullopt;
    FrameHeader header;
    header.version = (bytes[1] >> 3) & 3;
    const std::uint32_t layer = (bytes[1] >> 1) & 3;
    header.withCrc = (bytes[1] & 1) == 0;
    header.bitrateIndex = bytes[2] >> 4;
    header.rateIndex = (bytes[2] >> 2) & 3;
    header.padded = (bytes[2] & 2) != 0;
    header.mono = (bytes[3] >> 6) == 3;
    if (header.version == 1 || layer != 1 || header.bitrateIndex == 15 || header.rateIndex == 3)
        return std::nullopt;
    constexpr std::array<std::int32_t, 3> Mpeg1Rates{44100, 48000, 32000};
    const std::int32_t divisor = header.version == 3 ? 1 : header.version == 2 ? 2 : 4;
    header.sampleRate = Mpeg1Rates[header.rateIndex] / divisor;
    const bool mpeg1 = header.version == 3;
    header.sideInfoBytes = mpeg1 ? (header.mono ? 17 : 32) : (header.mono ? 9 : 17);
    if (header.bitrateIndex == 0)
        return header;
    const std::int32_t kbps = (mpeg1 ? Mpeg1Kbps : Mpeg2Kbps)[header.bitrateIndex];
    // A layer III frame holds 1152 (MPEG-1) or 576 samples: 144 or 72 bytes per kbit/s per kHz.
    header.byteCount =
        static_cast<std::size_t>((mpeg1 ? 144000 : 72000) * kbps / header.sampleRate) +
        (header.padded ? 1 : 0);
    return header;
}

// Whether two headers belong to the same stream: the same version, rate and channel count.
bool SameKind(const FrameHeader &first, const FrameHeader &other)
{
    return first.version == other.version && first.rateIndex == other.rateIndex &&
           first.mono == other.mono;
}

// The size of an ID3v2 tag at offset (header, body, footer), or 0 when none starts there.
std::size_t Id3v2Size(const std::uint8_t *bytes, std::size_t byteCount, std::size_t offset)
{
    if (byteCount - offset < 10 || std::memcmp(bytes + offset, "ID3", 3) != 0)
        return 0;
    const std::uint8_t *size = bytes + offset + 6;
    if (((size[0] | size[1] | size[2] | size[3]) & 0x80) != 0)
        return 0;
    const std::size_t bodyBytes = std::size_t{size[0]} << 21 | std::size_t{size[1]} << 14 |
                                  std::size_t{size[2]} << 7 | std::size_t{size[3]};
    const bool footer = (bytes[offset + 5] & 0x10) != 0;
    return 10 + bodyBytes + (footer ? 10 : 0);
}

std::uint32_t ReadBigU32(const std::uint8_t *bytes)
{
    return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 |
           std::uint32_t{bytes[2]} << 8 | std::uint32_t{bytes[3]};
}

void PutBigU32(std::uint8_t *bytes, std::uint32_t value)
{
    for (int byteIndex = 0; byteIndex < 4; ++byteIndex)
        bytes[byteIndex] = static_cast<std::uint8_t>(value >> (24 - 8 * byteIndex));
}

// The CRC-16 the LAME tag carries (polynomial 0x8005, bits taken lowest first, starting at 0),
// continued from crc over byteCount bytes.
std::uint16_t LameCrc(std::uint16_t crc, const std::uint8_t *bytes, std::size_t byteCount)
{
    static const std::array<std::uint16_t, 256> table = [] {
        std::array<std::uint16_t, 256> entries{};
        for (std::uint32_t value = 0; value < 256; ++value) {
            std::uint32_t remainder = value;
            for (int bit = 0; bit < 8; ++bit)
                remainder = (remainder & 1) != 0 ? (remainder >> 1) ^ 0xA001 : remainder >> 1;
            entries[value] = static_cast<std::uint16_t>(remainder);
        }
        return entries;
    }();
    for (std::size_t index = 0; index < byteCount; ++index)
        crc = static_cast<std::uint16_t>((crc >> 8) ^ table[(crc ^ bytes[index]) & 0xFF]);
    return crc;
}

// Xing flags: frame count, byte count, table of contents, quality.
constexpr std::uint32_t XingFrames = 1;
constexpr std::uint32_t XingBytes = 2;
constexpr std::uint32_t XingToc = 4;
constexpr std::uint32_t XingQuality = 8;
constexpr std::size_t XingTocBytes = 100;
// The LAME part: a 9-byte version, then fields up to the delay and padding at byte 21, the
// music length at 28, the music CRC at 32 and the tag's own CRC at 34, 36 bytes in all. The
// first 21 bytes, less the ReplayGain fields (peak and gains at 11..18), describe the encoding.
constexpr std::size_t LameBytes = 36;
constexpr std::size_t LameDelayOffset = 21;
constexpr std::size_t LameLengthOffset = 28;
constexpr std::size_t LameMusicCrcOffset = 32;
constexpr std::size_t LameTagCrcOffset = 34;

// Reads the tag frame's Xing/Info part at tagOffset (within the frame at frameOffset of
// frameBytes) into stream; false when the frame holds no such tag.
bool ReadXingTag(const std::uint8_t *frame, std::size_t frameBytes, std::size_t tagOffset,
                 Mp3Stream &stream)
{
    if (tagOffset + 8 > frameBytes)
        return false;
    if (std::memcmp(frame + tagOffset, "Xing", 4) != 0 &&
        std::memcmp(frame + tagOffset, "Info", 4) != 0)
        return false;
    const std::uint32_t flags = ReadBigU32(frame + tagOffset + 4);
    std::size_t at = tagOffset + 8;
    at += (flags & XingFrames) != 0 ? 4 : 0;
    at += (flags & XingBytes) != 0 ? 4 : 0;
    at += (flags & XingToc) != 0 ? XingTocBytes : 0;
    at += (flags & XingQuality) != 0 ? 4 : 0;
    // ffmpeg takes the delay and padding only from encoders it knows to write them this way;
    // so do we, so that the stream is counted as ffmpeg decodes it.
    if (at + LameBytes <= frameBytes &&
        (std::memcmp(frame + at, "LAME", 4) == 0 || std::memcmp(frame + at, "Lavf", 4) == 0 ||
         std::memcmp(frame + at, "Lavc", 4) == 0)) {
        const std::uint8_t *lame = frame + at;
        stream.hasLameTag = true;
        const std::uint32_t delayAndPadding = std::uint32_t{lame[LameDelayOffset]} << 16 |
                                              std::uint32_t{lame[LameDelayOffset + 1]} << 8 |
                                              lame[LameDelayOffset + 2];
        stream.encoderDelay = static_cast<std::int32_t>(delayAndPadding >> 12);
        stream.encoderPadding = static_cast<std::int32_t>(delayAndPadding & 0xFFF);
        stream.lameEncoding.assign(lame, lame + LameDelayOffset);
    }
    return true;
}

} // namespace

std::int64_t Mp3Stream::DecodedFrameCount() const
{
    const std::int64_t all = static_cast<std::int64_t>(frames.size()) * samplesPerFrame;
    return std::max<std::int64_t>(0, all - encoderDelay - encoderPadding);
}

Result<Mp3Stream> ParseMp3Stream(const std::uint8_t *bytes, std::size_t byteCount)
{
    std::size_t offset = 0;
    while (const std::size_t tagBytes = Id3v2Size(bytes, byteCount, offset)) {
        if (tagBytes > byteCount - offset)
            return Failure{"not an MPEG layer III stream"};
        offset += tagBytes;
    }
    // A frame at offset whose header is of kind (or of any kind when none is given) and that
    // lies whole within the bytes, followed by the end of the bytes, the start of a tag, or
    // another such frame.
    const auto frameAt = [&](std::size_t at,
                             const std::optional<FrameHeader> &kind) -> std::optional<FrameHeader> {
        if (byteCount - at < 4)
            return std::nullopt;
        const std::optional<FrameHeader> header = ReadHeader(bytes + at);
        if (!header || header->byteCount == 0 || (kind && !SameKind(*kind, *header)) ||
            header->byteCount > byteCount - at)
            return std::nullopt;
        const std::size_t next = at + header->byteCount;
        if (byteCount - next < 4)
            return header;
        if (std::memcmp(bytes + next, "TAG", 3) == 0 || std::memcmp(bytes + next, "APET", 4) == 0)
            return header;
        const std::optional<FrameHeader> following = ReadHeader(bytes + next);
        if (following && following->byteCount != 0 && SameKind(*header, *following))
            return header;
        return std::nullopt;
    };

    std::optional<FrameHeader> first;
    bool freeFormat = false;
    for (; offset < byteCount; ++offset) {
        if (bytes[offset] != 0xFF)
            continue;
        if (byteCount - offset >= 4) {
            const std::optional<FrameHeader> header = ReadHeader(bytes + offset);
            freeFormat = freeFormat || (header && header->byteCount == 0);
        }
        if ((first = frameAt(offset, std::nullopt)))
            break;
    }
    if (!first)
        return Failure{freeFormat ? "free-format MP3 frames are not copied"
                                  : "not an MPEG layer III stream"};

    Mp3Stream stream;
    stream.sampleRate = first->sampleRate;
    stream.channels = first->mono ? 1 : 2;
    stream.mpeg1 = first->version == 3;
    stream.samplesPerFrame = stream.mpeg1 ? 1152 : 576;
    std::memcpy(stream.header, bytes + offset, 4);

    // The first frame may be a tag frame: Xing or Info right after the side information, or
    // VBRI 32 bytes after the header. Its side information is all zeros; it holds no audio.
    {
        const std::uint8_t *frame = bytes + offset;
        const std::size_t sideStart = 4 + (first->withCrc ? 2 : 0);
        const bool xing =
            ReadXingTag(frame, first->byteCount, sideStart + first->sideInfoBytes, stream);
        const bool vbri = first->byteCount >= 40 && std::memcmp(frame + 36, "VBRI", 4) == 0;
        if (xing || vbri) {
            offset += first->byteCount;
            if (byteCount - offset >= 4)
                if (const std::optional<FrameHeader> header = ReadHeader(bytes + offset))
                    if (header->byteCount != 0)
                        std::memcpy(stream.header, bytes + offset, 4);
        }
    }

    while (offset < byteCount) {
        // Where the frame before ends, a header of the stream's kind that fits is a frame, as
        // for a decoder; only a search past damage asks for a second frame to confirm it.
        std::optional<FrameHeader> header;
        if (byteCount - offset >= 4) {
            header = ReadHeader(bytes + offset);
            if (header && (header->byteCount == 0 || !SameKind(*first, *header) ||
                           header->byteCount > byteCount - offset))
                header.reset();
        }
        if (!header) {
            // Bytes that are no frame of this stream: a frame cut short at the end, a trailing
            // tag, or damage. Go on at the next frame that two frames confirm, if any.
            std::size_t next = offset + 1;
            while (next < byteCount && !(bytes[next] == 0xFF && frameAt(next, first)))
                ++next;
            if (next >= byteCount)
                break;
            offset = next;
            header = frameAt(offset, first);
        }
        Mp3Frame frame;
        frame.byteOffset = offset;
        frame.byteCount = header->byteCount;
        frame.bitrateIndex = static_cast<std::uint8_t>(header->bitrateIndex);
        const std::size_t sideStart = 4 + (header->withCrc ? 2 : 0);
        const std::size_t mainStart = sideStart + header->sideInfoBytes;
        // A frame too short for its side information carries no audio a decoder would use.
        if (mainStart < header->byteCount) {
            const std::uint8_t *side = bytes + offset + sideStart;
            // main_data_begin: the first 9 bits of MPEG-1's side information, 8 of MPEG-2's.
            frame.mainDataBegin = stream.mpeg1
                                      ? (std::size_t{side[0]} << 1 | std::size_t{side[1]} >> 7)
                                      : std::size_t{side[0]};
            frame.mainDataBytes = header->byteCount - mainStart;
        }
        stream.frames.push_back(frame);
        offset += header->byteCount;
    }
    if (stream.frames.empty())
        return Failure{"not an MPEG layer III stream"};
    return stream;
}

namespace {

// An ID3v2.4 text frame of id holding text in UTF-8.
void PutId3Text(std::vector<std::uint8_t> &tag, const char *id, const std::string &text)
{
    const std::size_t bodyBytes = 1 + text.size();
    tag.insert(tag.end(), id, id + 4);
    // ID3v2.4 sizes are "synchsafe": seven bits in each byte.
    for (int shift = 21; shift >= 0; shift -= 7)
        tag.push_back(static_cast<std::uint8_t>((bodyBytes >> shift) & 0x7F));
    tag.push_back(0);
    tag.push_back(0);
    tag.push_back(3); // UTF-8
    tag.insert(tag.end(), text.begin(), text.end());
}

std::vector<std::uint8_t> Id3Tag(const std::string &title, std::int32_t trackNumber)
{
    std::vector<std::uint8_t> body;
    PutId3Text(body, "TIT2", title);
    if (trackNumber > 0)
        PutId3Text(body, "TRCK", std::to_string(trackNumber));
    std::vector<std::uint8_t> tag{'I', 'D', '3', 4, 0, 0};
    for (int shift = 21; shift >= 0; shift -= 7)
        tag.push_back(static_cast<std::uint8_t>((body.size() >> shift) & 0x7F));
    tag.insert(tag.end(), body.begin(), body.end());
    return tag;
}

// A frame of silence, of the stream's kind, whose main data ends with the bytes of the main
// data stream that frame settledFrame begins in (main_data_begin bytes before its own main
// data, or as many as the frames before hold): the smallest bitrate that holds them.
std::vector<std::uint8_t> LendingFrame(const Mp3Stream &stream, const std::uint8_t *bytes,
                                       std::size_t settledFrame)
{
    std::vector<std::uint8_t> lent;
    const std::size_t wanted = stream.frames[settledFrame].mainDataBegin;
    for (std::size_t index = settledFrame; index > 0 && lent.size() < wanted; --index) {
        const Mp3Frame &frame = stream.frames[index - 1];
        const std::uint8_t *mainData =
            bytes + frame.byteOffset + frame.byteCount - frame.mainDataBytes;
        const std::size_t taken = std::min(frame.mainDataBytes, wanted - lent.size());
        lent.insert(lent.begin(), mainData + frame.mainDataBytes - taken,
                    mainData + frame.mainDataBytes);
    }
    const std::optional<FrameHeader> model = ReadHeader(stream.header);
    std::uint8_t header[4] = {stream.header[0], static_cast<std::uint8_t>(stream.header[1] | 1), 0,
                              static_cast<std::uint8_t>(stream.header[3] & 0xCF)};
    std::optional<FrameHeader> chosen;
    for (std::uint32_t bitrateIndex = 1; bitrateIndex < 15; ++bitrateIndex) {
        header[2] = static_cast<std::uint8_t>(bitrateIndex << 4 | model->rateIndex << 2);
        chosen = ReadHeader(header);
        if (chosen->byteCount >= 4 + chosen->sideInfoBytes + lent.size())
            break;
    }
    std::vector<std::uint8_t> frame(chosen->byteCount, 0);
    std::memcpy(frame.data(), header, 4);
    const std::size_t room = frame.size() - 4 - chosen->sideInfoBytes;
    const std::size_t kept = std::min(room, lent.size());
    if (kept > 0)
        std::memcpy(frame.data() + frame.size() - kept, lent.data() + lent.size() - kept, kept);
    return frame;
}

} // namespace

Result<Mp3Piece> MakeMp3Piece(const Mp3Stream &stream, const std::uint8_t *bytes,
                              std::int64_t startSample, std::int64_t endSample,
                              const std::string &title, std::int32_t trackNumber)
{
    if (startSample < 0 || endSample < startSample || endSample > stream.DecodedFrameCount())
        return Failure{"the sample range lies outside the MP3 stream"};
    if (endSample == startSample)
        return Failure{"an empty piece cannot be copied from MP3 frames"};
    const std::int64_t samplesPerFrame = stream.samplesPerFrame;
    // Positions in the stream as every frame decodes, delay and padding included.
    const std::int64_t skipped = stream.hasLameTag ? stream.encoderDelay + Mp3DecoderDelay : 0;
    std::int64_t firstWanted = startSample + skipped;
    const std::int64_t lastWanted = endSample - 1 + skipped;
    if (firstWanted < Mp3DecoderDelay)
        firstWanted = Mp3DecoderDelay;
    const std::int64_t firstFrame = firstWanted / samplesPerFrame;
    const std::int64_t lastFrame = lastWanted / samplesPerFrame;
    const auto frameCount = static_cast<std::int64_t>(stream.frames.size());
    if (lastFrame >= frameCount || firstFrame > lastFrame)
        return Failure{"the sample range lies outside the MP3 stream"};

    // The first frame's output continues the granule before it (the overlap of its transform)
    // and the synthesis filter bank's last 512 samples: one MPEG-1 frame of two granules before
    // it holds both whole, MPEG-2 takes two frames of one granule.
    const std::int64_t settling = stream.mpeg1 ? 1 : 2;
    const std::int64_t settledFrame = std::max<std::int64_t>(0, firstFrame - settling);
    // The frames whose main data the settling frame begins in. Later frames' main data follows
    // in order, so none of them reaches back further.
    std::int64_t copiedFrame = settledFrame;
    std::size_t reservoirBytes = 0;
    const std::size_t borrowed =
        stream.frames[static_cast<std::size_t>(settledFrame)].mainDataBegin;
    while (reservoirBytes < borrowed && copiedFrame > 0) {
        --copiedFrame;
        reservoirBytes += stream.frames[static_cast<std::size_t>(copiedFrame)].mainDataBytes;
    }
    // The delay field holds 12 bits. Where the frames lent from reach back further than that
    // (silent frames of a VBR stream are small, so the reservoir spans many), the bytes lent
    // travel instead in one frame of silence made for them: its side information all zeros
    // (every granule empty), its main data ending with the bytes the settling frame begins in.
    constexpr std::int64_t MaxDelay = 4095;
    std::vector<std::uint8_t> lendingFrame;
    if (firstWanted - Mp3DecoderDelay - copiedFrame * samplesPerFrame > MaxDelay) {
        copiedFrame = settledFrame;
        lendingFrame = LendingFrame(stream, bytes, static_cast<std::size_t>(settledFrame));
    }
    // The first frame of the piece stands at this frame of the source's timeline.
    const std::int64_t timelineFrame = copiedFrame - (lendingFrame.empty() ? 0 : 1);
    const std::int64_t pieceDelay = firstWanted - Mp3DecoderDelay - timelineFrame * samplesPerFrame;
    const std::int64_t pieceFrames = lastFrame - timelineFrame + 1;
    const std::int64_t wantedSamples = lastWanted + 1 - firstWanted;
    const std::int64_t piecePadding = pieceFrames * samplesPerFrame - pieceDelay - wantedSamples;

    Mp3Piece piece;
    std::size_t audioBytes = lendingFrame.size();
    bool constantBitrate = true;
    for (std::int64_t index = copiedFrame; index <= lastFrame; ++index) {
        const Mp3Frame &frame = stream.frames[static_cast<std::size_t>(index)];
        audioBytes += frame.byteCount;
        constantBitrate = constantBitrate && frame.bitrateIndex == stream.frames[0].bitrateIndex;
        if (!piece.frameRuns.empty() &&
            piece.frameRuns.back().byteOffset + piece.frameRuns.back().byteCount ==
                frame.byteOffset)
            piece.frameRuns.back().byteCount += frame.byteCount;
        else
            piece.frameRuns.push_back({frame.byteOffset, frame.byteCount});
    }

    // The tag frame: the stream's header with a bitrate that makes room for the side
    // information (all zeros: no audio), the Xing part with every field, and the LAME part.
    const std::optional<FrameHeader> model = ReadHeader(stream.header);
    const std::size_t tagOffset = 4 + model->sideInfoBytes;
    // "Xing" or "Info", the flags, frames, bytes, the table of contents and the quality.
    const std::size_t lameOffset = tagOffset + 16 + XingTocBytes + 4;
    const std::size_t neededBytes = lameOffset + LameBytes;
    std::uint8_t header[4] = {stream.header[0], static_cast<std::uint8_t>(stream.header[1] | 1), 0,
                              static_cast<std::uint8_t>(stream.header[3] & 0xCF)};
    std::optional<FrameHeader> tagHeader;
    for (std::uint32_t bitrateIndex = 1; bitrateIndex < 15; ++bitrateIndex) {
        header[2] = static_cast<std::uint8_t>(bitrateIndex << 4 | model->rateIndex << 2);
        tagHeader = ReadHeader(header);
        if (tagHeader->byteCount >= neededBytes)
            break;
    }
    std::vector<std::uint8_t> tagFrame(tagHeader->byteCount, 0);
    std::memcpy(tagFrame.data(), header, 4);
    std::memcpy(tagFrame.data() + tagOffset, constantBitrate ? "Info" : "Xing", 4);
    const std::size_t totalBytes = tagFrame.size() + audioBytes;
    PutBigU32(tagFrame.data() + tagOffset + 4, XingFrames | XingBytes | XingToc | XingQuality);
    PutBigU32(tagFrame.data() + tagOffset + 8, static_cast<std::uint32_t>(pieceFrames));
    PutBigU32(tagFrame.data() + tagOffset + 12, static_cast<std::uint32_t>(totalBytes));
    // The table of contents: for each percent of the piece's time, where its frame starts, in
    // 256ths of the piece's bytes.
    {
        std::vector<std::size_t> frameStarts;
        frameStarts.reserve(static_cast<std::size_t>(pieceFrames));
        std::size_t at = tagFrame.size();
        if (!lendingFrame.empty()) {
            frameStarts.push_back(at);
            at += lendingFrame.size();
        }
        for (std::int64_t index = copiedFrame; index <= lastFrame; ++index) {
            frameStarts.push_back(at);
            at += stream.frames[static_cast<std::size_t>(index)].byteCount;
        }
        for (std::size_t percent = 0; percent < XingTocBytes; ++percent) {
            const std::size_t frameIndex =
                percent * static_cast<std::size_t>(pieceFrames) / XingTocBytes;
            tagFrame[tagOffset + 16 + percent] = static_cast<std::uint8_t>(
                std::min<std::size_t>(255, frameStarts[frameIndex] * 256 / totalBytes));
        }
    }
    std::uint8_t *lame = tagFrame.data() + lameOffset;
    if (stream.lameEncoding.size() == LameDelayOffset) {
        std::memcpy(lame, stream.lameEncoding.data(), LameDelayOffset);
        std::memset(lame + 11, 0, 8); // the source's ReplayGain is not the piece's
    } else {
        std::memcpy(lame, "LAME3.100", 9);
        lame[9] = constantBitrate ? 1 : 4; // revision 0, constant or variable bitrate
    }
    const auto delayAndPadding =
        static_cast<std::uint32_t>(pieceDelay) << 12 | static_cast<std::uint32_t>(piecePadding);
    lame[LameDelayOffset] = static_cast<std::uint8_t>(delayAndPadding >> 16);
    lame[LameDelayOffset + 1] = static_cast<std::uint8_t>(delayAndPadding >> 8);
    lame[LameDelayOffset + 2] = static_cast<std::uint8_t>(delayAndPadding);
    PutBigU32(lame + LameLengthOffset, static_cast<std::uint32_t>(totalBytes));
    std::uint16_t musicCrc = LameCrc(0, lendingFrame.data(), lendingFrame.size());
    for (const Mp3Piece::Run &run : piece.frameRuns)
        musicCrc = LameCrc(musicCrc, bytes + run.byteOffset, run.byteCount);
    lame[LameMusicCrcOffset] = static_cast<std::uint8_t>(musicCrc >> 8);
    lame[LameMusicCrcOffset + 1] = static_cast<std::uint8_t>(musicCrc);
    const std::uint16_t tagCrc = LameCrc(0, tagFrame.data(), lameOffset + LameTagCrcOffset);
    lame[LameTagCrcOffset] = static_cast<std::uint8_t>(tagCrc >> 8);
    lame[LameTagCrcOffset + 1] = static_cast<std::uint8_t>(tagCrc);

    piece.head = Id3Tag(title, trackNumber);
    piece.head.insert(piece.head.end(), tagFrame.begin(), tagFrame.end());
    piece.head.insert(piece.head.end(), lendingFrame.begin(), lendingFrame.end());
    return piece;
}
