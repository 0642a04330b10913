#include "wave/read/WaveHeader.h"

#include "wave/read/HeaderFields.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>

namespace headerfields {
namespace {

constexpr std::uint32_t PcmTag = 1;
constexpr std::uint32_t FloatTag = 3;

constexpr std::uint32_t ExtensibleTag = 0xFFFE;
// The sub-format GUIDs of the extensible format are the format tag in the first two bytes and
// -0000-0010-8000-00aa00389b71 behind it, as stored: 1 is plain PCM, 3 IEEE float.
constexpr std::uint8_t SubFormatSuffix[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                              0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71};

// Takes the format values of a format chunk (tag 0, 1 or 3, or an extensible chunk's
// sub-format) into header and tests them: integer samples of 8, 16, 24 or 32 bits, float ones
// of 32 or 64 bits, at least one channel. Sets header.refusal when a test fails.
void ReadFormat(WaveHeader &header, const std::uint8_t *format, bool isFloat)
{
    header.formatRead = true;
    header.isFloat = isFloat;
    header.channels = static_cast<std::int32_t>(ReadU16(format + 2));
    header.sampleRate = ReadU32(format + 4);
    header.bitsPerSample = static_cast<std::int32_t>(ReadU16(format + 14));
    const std::int32_t bits = header.bitsPerSample;
    if (isFloat && bits != 32 && bits != 64)
        header.refusal = BadFloatDepth;
    else if (!isFloat && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        header.refusal = BadDepth;
    else if (header.channels == 0) // every frame's average divides by it
        header.refusal = NoChannels;
}

} // namespace

void ReadFormatChunk(WaveHeader &header, const std::uint8_t *format, std::uint64_t formatByteCount)
{
    if (formatByteCount < 16) {
        header.refusal = NoFormat;
        return;
    }
    std::uint32_t formatTag = ReadU16(format);
    if (formatTag == ExtensibleTag) {
        // cbSize (22 or more), valid bits, channel mask, then the sub-format GUID at 24.
        if (formatByteCount < 40 || ReadU16(format + 16) < 22 ||
            std::memcmp(format + 26, SubFormatSuffix, sizeof SubFormatSuffix) != 0) {
            header.refusal = Compressed;
            return;
        }
        formatTag = ReadU16(format + 24);
        header.layout = WaveLayout::Extensible;
        if (formatTag != PcmTag && formatTag != FloatTag) {
            header.refusal = Compressed;
            return;
        }
    }
    if (formatTag > PcmTag && formatTag != FloatTag) {
        header.refusal = Compressed;
        return;
    }
    header.refusal.clear();
    ReadFormat(header, format, formatTag == FloatTag);
}

void CountFrames(WaveHeader &header, std::optional<std::uint64_t> declaredByteCount,
                 std::size_t byteCount)
{
    const std::int64_t bytesPerSample = header.bitsPerSample / 8;
    const std::int64_t bytesPerFrame = bytesPerSample * header.channels;
    const std::int64_t presentFrames =
        (static_cast<std::int64_t>(byteCount) - header.dataOffset) / bytesPerFrame;
    std::int64_t frames = presentFrames;
    header.declaredFrameCount = -1;
    if (declaredByteCount) {
        // Divided by the sample size first, as the original reader did: the same count for a
        // size that is not a whole number of frames. 64-bit sizes below 2^63 divide exactly.
        const auto declaredFrames = static_cast<std::int64_t>(
            std::min<std::uint64_t>(*declaredByteCount, std::uint64_t{1} << 62) /
            static_cast<std::uint64_t>(bytesPerSample) /
            static_cast<std::uint64_t>(header.channels));
        header.declaredFrameCount = declaredFrames;
        frames = std::min(frames, declaredFrames);
    }
    header.frameCount = std::max<std::int64_t>(frames, 0);
}

FoundChunks WalkChunks(const std::uint8_t *bytes, std::size_t byteCount,
                       std::size_t firstChunkOffset, const ChunkRules &rules)
{
    FoundChunks found;
    const std::size_t headerByteCount = rules.idByteCount + rules.sizeByteCount;
    std::size_t chunkOffset = firstChunkOffset;
    while (chunkOffset <= byteCount && byteCount - chunkOffset >= headerByteCount) {
        const std::uint8_t *chunk = bytes + chunkOffset;
        std::uint64_t contentByteCount = rules.sizeByteCount == 8
                                             ? ReadU64(chunk + rules.idByteCount)
                                             : ReadU32(chunk + rules.idByteCount);
        if (rules.sizeCountsHeader) {
            if (contentByteCount < headerByteCount) {
                found.chunkTooSmall = true; // the next chunk would not lie behind this one
                break;
            }
            contentByteCount -= headerByteCount;
        }
        const std::size_t contentsLeft = byteCount - chunkOffset - headerByteCount;
        if (found.format == nullptr && std::memcmp(chunk, rules.formatId, rules.idByteCount) == 0) {
            if (contentByteCount > contentsLeft) {
                found.formatCutShort = true;
                break;
            }
            found.format = chunk + headerByteCount;
            found.formatByteCount = contentByteCount;
        } else if (found.format != nullptr &&
                   std::memcmp(chunk, rules.dataId, rules.idByteCount) == 0) {
            found.dataFound = true;
            found.dataContentOffset = chunkOffset + headerByteCount;
            found.dataByteCount = contentByteCount;
            found.dataSizeFieldOffset = chunkOffset + rules.idByteCount;
            break;
        }
        // Contents are padded to the alignment; compared before adding, so nothing overflows.
        const std::uint64_t padding =
            (rules.alignment - contentByteCount % rules.alignment) % rules.alignment;
        if (contentByteCount > contentsLeft || padding > contentsLeft - contentByteCount)
            break;
        chunkOffset += headerByteCount + static_cast<std::size_t>(contentByteCount + padding);
    }
    return found;
}

} // namespace headerfields

namespace {

using namespace headerfields;

// A 32-bit data size of a RIFF file whose data begins at dataOffset in byteCount bytes.
// 0xFFFFFFFF, and any other size with its top bit set that claims more than the file holds, is
// no size (written by a program streaming to a pipe): the data runs to the end of the file, with
// no warning. A file under 2 GiB can hold no top-bit size, so there every one means that; past
// 2 GiB, a plain WAV of up to 4 GiB states its real size there, and chunks behind its data are
// not read as samples.
std::optional<std::uint64_t> RiffDataSize(std::uint32_t sizeField, std::int64_t dataOffset,
                                          std::size_t byteCount)
{
    const std::uint64_t bytesAfterData =
        byteCount - std::min(byteCount, static_cast<std::size_t>(dataOffset));
    if (sizeField == 0xFFFFFFFFu || ((sizeField & 0x80000000u) != 0 && sizeField > bytesAfterData))
        return std::nullopt;
    return sizeField;
}

// The one layout of the original reader: format chunk at a fixed place, data tag searched for.
WaveHeader ParseCanonical(const std::uint8_t *bytes, std::size_t byteCount)
{
    WaveHeader header;
    if (byteCount < 4 || std::memcmp(bytes, "RIFF", 4) != 0) {
        header.refusal = NoRiff;
        return header;
    }
    // The fixed header fields end at byte 35; a shorter file lacks some of them.
    if (byteCount < 36 || std::memcmp(bytes + 8, "WAVEfmt ", 8) != 0) {
        header.refusal = NoFormat;
        return header;
    }
    // 0 and 1 are plain PCM, 3 IEEE float; the extensible tag 0xFFFE is read by the chunk walk.
    const std::uint32_t formatTag = ReadU16(bytes + 20);
    if (formatTag > PcmTag && formatTag != FloatTag) {
        header.refusal = Compressed;
        return header;
    }
    ReadFormat(header, bytes + 20, formatTag == FloatTag);
    if (!header.Accepted())
        return header;
    // The data chunk is the first "data" from byte 36 on, wherever it lies: chunk boundaries
    // are not followed.
    const std::string_view searchArea(reinterpret_cast<const char *>(bytes) + 36, byteCount - 36);
    const std::size_t found = searchArea.find("data");
    if (found == std::string_view::npos || byteCount - 36 - found < 8) {
        // Not there, or its size field would lie outside the file.
        header.refusal = NoData;
        return header;
    }
    const std::size_t tagOffset = found + 36;
    header.dataOffset = static_cast<std::int64_t>(tagOffset + 8);
    CountFrames(header, RiffDataSize(ReadU32(bytes + tagOffset + 4), header.dataOffset, byteCount),
                byteCount);
    return header;
}

// The chunk list of a RIFF/WAVE file walked from byte 12. Accepts plain PCM only; anything
// else gives a refusal, which the caller replaces with the canonical reader's.
WaveHeader ParseChunkList(const std::uint8_t *bytes, std::size_t byteCount)
{
    WaveHeader header;
    header.refusal = NoFormat;
    if (byteCount < 12 || std::memcmp(bytes, "RIFF", 4) != 0 ||
        std::memcmp(bytes + 8, "WAVE", 4) != 0)
        return header;

    static constexpr std::uint8_t formatId[4] = {'f', 'm', 't', ' '};
    static constexpr std::uint8_t dataId[4] = {'d', 'a', 't', 'a'};
    // Contents are padded to an even length.
    const FoundChunks found = WalkChunks(bytes, byteCount, 12, {4, 4, false, 2, formatId, dataId});
    if (found.formatCutShort)
        return header;
    const std::uint8_t *format = found.format;
    const std::uint64_t formatByteCount = found.formatByteCount;
    const bool dataFound = found.dataFound;
    if (format == nullptr)
        return header;
    header.layout = WaveLayout::Chunks;
    ReadFormatChunk(header, format, formatByteCount);
    if (!header.Accepted())
        return header;
    if (!dataFound) {
        header.refusal = NoData;
        return header;
    }
    header.dataOffset = static_cast<std::int64_t>(found.dataContentOffset);
    CountFrames(
        header,
        RiffDataSize(static_cast<std::uint32_t>(found.dataByteCount), header.dataOffset, byteCount),
        byteCount);
    header.refusal.clear();
    return header;
}

} // namespace

std::int32_t UsableSampleRate(std::uint32_t rateField)
{
    if (rateField > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()))
        return 0;
    return static_cast<std::int32_t>(rateField);
}

const char *WaveLayoutName(WaveLayout layout)
{
    switch (layout) {
    case WaveLayout::Chunks:
        return "chunks";
    case WaveLayout::Extensible:
        return "extensible";
    case WaveLayout::Rf64:
        return "rf64";
    case WaveLayout::Wave64:
        return "w64";
    case WaveLayout::Canonical:
        break;
    }
    return "canonical";
}

WaveHeader ParseWaveHeader(const std::uint8_t *bytes, std::size_t byteCount)
{
    // Positions are 64-bit signed; no buffer a process can hold comes near 2^63 bytes.
    // RF64 and Wave64 say what they are in their first bytes.
    if (byteCount >= 4 && std::memcmp(bytes, "RF64", 4) == 0)
        return ParseRf64(bytes, byteCount);
    if (IsWave64(bytes, byteCount))
        return ParseWave64(bytes, byteCount);
    WaveHeader canonical = ParseCanonical(bytes, byteCount);
    if (canonical.Accepted())
        return canonical;
    // Only files whose refusal a chunk list can explain get the second look: a first chunk that
    // is not the format chunk, the extensible tag, or a data tag not found by the search.
    if (canonical.refusal == NoFormat || canonical.refusal == Compressed ||
        canonical.refusal == NoData) {
        WaveHeader walked = ParseChunkList(bytes, byteCount);
        if (walked.Accepted())
            return walked;
    }
    return canonical;
}
