/*
 * Checks WAV parsing, loading, detection, drawing and range writing against a second reading of
 * the same bytes, and collects broken promises as lines of text instead of stopping the program.
 * JudgeHeader works out which refusal is due or, for an accepted file, fills a HeaderView that the
 * sample and output checks then measure against. ExerciseHeaderBytes does this in memory alone.
 * ExerciseWaveBytes goes through files and keeps one WaveFile, one LevelCache and one table
 * through all its steps, so the order of those steps decides which leftovers each one meets.
 */
#include "tests/fuzz/InputExercise.h"

#include "detect/BlockLevelSums.h"
#include "detect/DetectionPass.h"
#include "detect/LevelCache.h"
#include "tests/fuzz/VectorCanvas.h"
#include "view/WaveformView.h"
#include "wave/read/WaveFile.h"
#include "wave/read/WaveHeader.h"
#include "wave/write/PieceWriter.h"

#ifdef TONDREL_HAVE_LITERAL_DETECTOR
#include "tests/detect/LiteralDetector.h"
#endif

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <sstream>

namespace hostile {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::int32_t Int32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t Int32Max = std::numeric_limits<std::int32_t>::max();

// The header values a file's bytes give, read here independently of the loader.
struct HeaderView
{
    std::int32_t channels = 0;
    std::uint32_t sampleRate = 0; // unsigned, as stored
    std::int32_t bitsPerSample = 0;
    bool isFloat = false;
    // For a file accepted through its chunk list, or as RF64 or Wave64, this is instead the first
    // byte behind the header of the data chunk that the walk found.
    std::int64_t dataOffset = 0;     // behind the first "data" tag at 36 or later and its size
    // Negative means that no usable size was declared; CountWideFrames stores -1 for that.
    std::int64_t declaredBytes = 0;  // the data size field, signed
    std::int64_t expectedFrames = 0; // the declared whole frames, limited to those present
};

// None of these readers checks bounds; the caller must have made sure that the bytes from offset
// on are present.
std::uint32_t U16At(const std::uint8_t *bytes, std::size_t offset)
{
    return static_cast<std::uint32_t>(bytes[offset]) | static_cast<std::uint32_t>(bytes[offset + 1])
                                                           << 8;
}

std::uint32_t U32At(const std::uint8_t *bytes, std::size_t offset)
{
    std::uint32_t value = 0;
    for (std::size_t byteIndex = 0; byteIndex < 4; ++byteIndex)
        value |= static_cast<std::uint32_t>(bytes[offset + byteIndex]) << (8 * byteIndex);
    return value;
}

// A field with its top bit set comes out negative, 0xFFFFFFFF as -1, which CountExpectedFrames
// relies on. Code that needs a chunk length casts the result back to unsigned.
std::int32_t I32At(const std::uint8_t *bytes, std::size_t offset)
{
    return static_cast<std::int32_t>(U32At(bytes, offset));
}

// The rate times are counted with for a header's rate field: the field up to 2^31 - 1 Hz, none
// (0) past that.
std::int32_t CountedRate(std::uint32_t rateField)
{
    return rateField <= static_cast<std::uint32_t>(Int32Max) ? static_cast<std::int32_t>(rateField)
                                                             : 0;
}

// Frames of a data chunk whose samples start at header.dataOffset: a declared size with its top
// bit set runs to the end of the bytes; any other counts its whole frames, as far as present.
void CountExpectedFrames(HeaderView &header, std::size_t byteCount)
{
    // The divisions below need a non-zero frame size, so depth and channel count must have been
    // accepted before this is called. Incomplete frames are dropped: for 16-bit stereo, 10
    // declared bytes at 4 per frame count as 2 frames, and 7 bytes present as 1.
    const std::int64_t bytesPerSample = header.bitsPerSample / 8;
    const std::int64_t bytesPerFrame = bytesPerSample * header.channels;
    const std::int64_t presentFrames = std::max<std::int64_t>(
        0, (static_cast<std::int64_t>(byteCount) - header.dataOffset) / bytesPerFrame);
    if (header.declaredBytes < 0) {
        header.expectedFrames = presentFrames;
        return;
    }
    header.expectedFrames = std::min(header.declaredBytes / bytesPerFrame, presentFrames);
}

// The refusal of the header's depth, empty for integers of 8, 16, 24 or 32 bits and floats of
// 32 or 64.
std::string DepthRefusal(const HeaderView &header)
{
    // The texts are compared for equality with the parser's own refusals, so the wording here has
    // to match them exactly.
    const std::int32_t bits = header.bitsPerSample;
    if (header.isFloat)
        return bits == 32 || bits == 64 ? "" : "Only 32- and 64-bit float files supported";
    return bits == 8 || bits == 16 || bits == 24 || bits == 32
               ? ""
               : "Only 8-, 16-, and 24-bit files supported";
}

// The canonical layout's tests in their order, on the bytes; fills header when the file passes
// them all.
std::string JudgeCanonical(const std::uint8_t *bytes, std::size_t byteCount, HeaderView &header)
{
    // The length is tested first, so that the comparison does not read past the end of a short
    // file.
    if (byteCount < 4 || std::memcmp(bytes, "RIFF", 4) != 0)
        return "RIFF chunk not found";
    // The 36 bytes asked for here also cover the fixed-offset reads below, the last of which takes
    // bytes 34 and 35.
    if (byteCount < 36 || std::memcmp(bytes + 8, "WAVEfmt ", 8) != 0)
        return "WAVEfmt chunk not found";
    const std::uint32_t tag = U16At(bytes, 20);
    if (tag > 1 && tag != 3)
        return "Compressed files are not supported";
    header.channels = static_cast<std::int32_t>(U16At(bytes, 22));
    header.sampleRate = U32At(bytes, 24);
    header.bitsPerSample = static_cast<std::int32_t>(U16At(bytes, 34));
    header.isFloat = tag == 3;
    const std::string depthRefusal = DepthRefusal(header);
    if (!depthRefusal.empty())
        return depthRefusal;
    if (header.channels == 0)
        return "Files with 0 channels are not supported";
    // The search moves one byte at a time and ignores chunk sizes. It therefore finds a tag at an
    // odd offset, and it also stops at the letters "data" inside another chunk's contents.
    std::size_t tagOffset = 36;
    while (tagOffset + 4 <= byteCount && std::memcmp(bytes + tagOffset, "data", 4) != 0)
        ++tagOffset;
    // Catches both ways the search can end badly: no tag at all, which leaves tagOffset within the
    // last three bytes or at the end, and a tag without room for its four size bytes.
    if (tagOffset + 8 > byteCount)
        return "DATA chunk not found";
    header.dataOffset = static_cast<std::int64_t>(tagOffset) + 8;
    header.declaredBytes = I32At(bytes, tagOffset + 4);
    CountExpectedFrames(header, byteCount);
    return {};
}

// The chunk list from byte 12 (tag, size, contents padded to even): true, with header filled,
// when it holds a format chunk of integer PCM (tag 0 or 1, or 0xFFFE with the PCM sub-format)
// at 8, 16, 24 or 32 bits or of IEEE float (tag 3 or the float sub-format) at 32 or 64, and
// behind it a data chunk.
bool JudgeChunkList(const std::uint8_t *bytes, std::size_t byteCount, HeaderView &header)
{
    if (byteCount < 12 || std::memcmp(bytes, "RIFF", 4) != 0 ||
        std::memcmp(bytes + 8, "WAVE", 4) != 0)
        return false;
    static const std::uint8_t pcmGuid[16] = {1,    0, 0, 0,    0, 0,    0x10, 0,
                                             0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71};
    static const std::uint8_t floatGuid[16] = {3,    0, 0, 0,    0, 0,    0x10, 0,
                                               0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71};
    std::int64_t formatOffset = -1;
    // The offset is 64 bits wide, so adding a chunk size of nearly 4 GiB cannot wrap it back into
    // the file. The condition guarantees the tag and size field of each chunk visited.
    for (std::uint64_t offset = 12; offset + 8 <= byteCount;) {
        const auto size = static_cast<std::uint32_t>(I32At(bytes, offset + 4));
        const bool isFormat = std::memcmp(bytes + offset, "fmt ", 4) == 0;
        // Only the first format chunk counts; a later one is stepped over like an unknown chunk.
        if (isFormat && formatOffset < 0) {
            // Every format field read below lies in the first 16 bytes of the contents, or in the
            // first 40 once the size test for the extensible form has passed, so this check covers
            // them all.
            if (offset + 8 + size > byteCount || size < 16)
                return false;
            const std::uint32_t tag = U16At(bytes, offset + 8);
            const bool plain = tag <= 1 || tag == 3;
            // The sub-format's 16 bytes start 24 into the contents, which is why at least 40 are
            // needed. The field at offset + 24 is the length of the extension and must be 22 or
            // more.
            const bool extensible = tag == 0xFFFE && size >= 40 && U16At(bytes, offset + 24) >= 22;
            const bool extensiblePcm =
                extensible && std::memcmp(bytes + offset + 32, pcmGuid, 16) == 0;
            const bool extensibleFloat =
                extensible && std::memcmp(bytes + offset + 32, floatGuid, 16) == 0;
            if (!plain && !extensiblePcm && !extensibleFloat)
                return false;
            header.channels = static_cast<std::int32_t>(U16At(bytes, offset + 10));
            header.sampleRate = U32At(bytes, offset + 12);
            header.bitsPerSample = static_cast<std::int32_t>(U16At(bytes, offset + 22));
            header.isFloat = tag == 3 || extensibleFloat;
            // The text of the depth refusal is dropped, because JudgeHeader falls back on the
            // canonical refusal when this walk fails.
            if (!DepthRefusal(header).empty() || header.channels == 0)
                return false;
            // Serves only as a mark that a format chunk has been accepted. Until it is set, a data
            // chunk is stepped over, so one that stands before the format chunk is not used.
            formatOffset = static_cast<std::int64_t>(offset);
        } else if (formatOffset >= 0 && std::memcmp(bytes + offset, "data", 4) == 0) {
            header.dataOffset = static_cast<std::int64_t>(offset) + 8;
            header.declaredBytes = I32At(bytes, offset + 4);
            // The data size is not tested against the end of the file, since the count is limited
            // to the frames present.
            CountExpectedFrames(header, byteCount);
            return true;
        }
        // An odd size is followed by one pad byte: 5 bytes of contents move the offset by 8 + 5 +
        // 1 = 14. A size of 0 still moves it by 8, so the walk always ends.
        offset += 8 + std::uint64_t{size} + (size % 2);
    }
    return false;
}

// The 64-bit little-endian value at offset.
std::uint64_t U64At(const std::uint8_t *bytes, std::size_t offset)
{
    // Both halves go through an unsigned cast before they are widened. Otherwise a low half of
    // 0x80000000 would be sign-extended and overwrite the high half with ones.
    return static_cast<std::uint32_t>(I32At(bytes, offset)) |
           std::uint64_t{static_cast<std::uint32_t>(I32At(bytes, offset + 4))} << 32;
}

// The format fields of a format chunk of size bytes at bytes + offset into header; the refusal
// of an RF64 or Wave64 file's format chunk, empty when it is accepted.
std::string JudgeFormatChunk(const std::uint8_t *bytes, std::size_t offset, std::uint64_t size,
                             HeaderView &header)
{
    // Compared with the bytes behind the two-byte tag of the sub-format, so the tag can vary while
    // the rest must match. The caller must have checked that all size bytes of the chunk lie
    // inside the file, because only size is tested here.
    static const std::uint8_t guidTail[14] = {0, 0, 0,    0, 0x10, 0,    0x80,
                                              0, 0, 0xaa, 0, 0x38, 0x9b, 0x71};
    if (size < 16)
        return "WAVEfmt chunk not found";
    std::uint32_t tag = U16At(bytes, offset);
    if (tag == 0xFFFE) {
        if (size < 40 || U16At(bytes, offset + 16) < 22 ||
            std::memcmp(bytes + offset + 26, guidTail, 14) != 0)
            return "Compressed files are not supported";
        // From here the inner tag stands in for the outer one. It must be 1 or 3, so a 0 is
        // refused here although a plain format tag of 0 passes below.
        tag = U16At(bytes, offset + 24);
        if (tag != 1 && tag != 3)
            return "Compressed files are not supported";
    }
    if (tag > 1 && tag != 3)
        return "Compressed files are not supported";
    header.channels = static_cast<std::int32_t>(U16At(bytes, offset + 2));
    header.sampleRate = U32At(bytes, offset + 4);
    header.bitsPerSample = static_cast<std::int32_t>(U16At(bytes, offset + 14));
    header.isFloat = tag == 3;
    const std::string depthRefusal = DepthRefusal(header);
    if (!depthRefusal.empty())
        return depthRefusal;
    return header.channels == 0 ? "Files with 0 channels are not supported" : "";
}

// Frames of a data chunk with a 64-bit declared size (none: 2^63 or more) at header.dataOffset.
void CountWideFrames(HeaderView &header, std::uint64_t declared, std::size_t byteCount)
{
    // A value with its top bit set would not fit the signed field, so it becomes -1, and
    // CountExpectedFrames then counts to the end of the bytes.
    header.declaredBytes = declared >> 63 ? -1 : static_cast<std::int64_t>(declared);
    CountExpectedFrames(header, byteCount);
}

// RF64: "WAVE" at 8, ds64 (28 bytes or more) at 12, then RIFF-style chunks; a data size field of
// 0xFFFFFFFF takes the ds64 data size.
std::string JudgeRf64(const std::uint8_t *bytes, std::size_t byteCount, HeaderView &header)
{
    if (byteCount < 12 || std::memcmp(bytes + 8, "WAVE", 4) != 0)
        return "WAVEfmt chunk not found";
    if (byteCount < 20 || std::memcmp(bytes + 12, "ds64", 4) != 0)
        return "RF64 file without a valid ds64 chunk";
    const auto ds64Size = static_cast<std::uint32_t>(I32At(bytes, 16));
    // The subtraction cannot wrap, because fewer than 20 bytes were refused above.
    if (ds64Size < 28 || ds64Size > byteCount - 20)
        return "RF64 file without a valid ds64 chunk";
    // The contents start at byte 20 and this value lies 8 bytes in. The minimum size of 28
    // guarantees that it is present.
    const std::uint64_t ds64Data = U64At(bytes, 28);
    std::int64_t formatOffset = -1;
    std::uint64_t formatSize = 0;
    // The walk starts behind the ds64 chunk and its pad byte: with 28 bytes of contents, at 48.
    for (std::uint64_t offset = 20 + ds64Size + (ds64Size % 2); offset + 8 <= byteCount;) {
        const auto size = static_cast<std::uint32_t>(I32At(bytes, offset + 4));
        if (formatOffset < 0 && std::memcmp(bytes + offset, "fmt ", 4) == 0) {
            // Leaving the loop with formatOffset still negative makes a format chunk that is cut
            // short count as a missing one.
            if (offset + 8 + size > byteCount)
                break;
            // The format chunk is only located here. It is judged once the data chunk is met or
            // the walk has ended, so its fields do not stop the walk early.
            formatOffset = static_cast<std::int64_t>(offset) + 8;
            formatSize = size;
        } else if (formatOffset >= 0 && std::memcmp(bytes + offset, "data", 4) == 0) {
            const std::string refusal =
                JudgeFormatChunk(bytes, static_cast<std::size_t>(formatOffset), formatSize, header);
            if (!refusal.empty())
                return refusal;
            header.dataOffset = static_cast<std::int64_t>(offset) + 8;
            // Any other size is taken as unsigned, so 0x80000000 means 2^31 bytes here, while the
            // canonical layout reads the same field as running to the end of the file.
            CountWideFrames(header, size == 0xFFFFFFFFu ? ds64Data : size, byteCount);
            return "";
        }
        offset += 8 + std::uint64_t{size} + (size % 2);
    }
    if (formatOffset < 0)
        return "WAVEfmt chunk not found";
    // Without a data chunk, a refusal of the format comes before the missing data.
    const std::string refusal =
        JudgeFormatChunk(bytes, static_cast<std::size_t>(formatOffset), formatSize, header);
    return refusal.empty() ? "DATA chunk not found" : refusal;
}

// Wave64: the riff GUID, the wave GUID at 24, chunks from 40 of a 16-byte GUID and a 64-bit size
// counting the 24-byte header, 8-byte aligned.
std::string JudgeWave64(const std::uint8_t *bytes, std::size_t byteCount, HeaderView &header)
{
    static const std::uint8_t tail[12] = {0xf3, 0xac, 0xd3, 0x11, 0x8c, 0xd1,
                                          0x00, 0xc0, 0x4f, 0x8e, 0xdb, 0x8a};
    // Checks no bounds itself: the length test below covers offset 24, and the loop condition
    // covers every chunk visited.
    const auto isChunk = [&](std::uint64_t offset, const char *letters) {
        return std::memcmp(bytes + offset, letters, 4) == 0 &&
               std::memcmp(bytes + offset + 4, tail, 12) == 0;
    };
    if (byteCount < 40 || !isChunk(24, "wave"))
        return "WAVEfmt chunk not found";
    std::int64_t formatOffset = -1;
    std::uint64_t formatSize = 0;
    bool tooSmall = false;
    for (std::uint64_t offset = 40; offset + 24 <= byteCount;) {
        const std::uint64_t size = U64At(bytes, offset + 16);
        // A size below 24 would wrap the subtraction below, and a size of 0 would leave the walk
        // in place. The case is only noted here, since the refusal due depends on what was found
        // before it.
        if (size < 24) {
            tooSmall = true;
            break;
        }
        const std::uint64_t contents = size - 24;
        if (formatOffset < 0 && isChunk(offset, "fmt ")) {
            // Compares with the bytes left rather than adding to offset, so a huge 64-bit size
            // cannot wrap around and seem to fit. The loop condition keeps the right side from
            // going below zero.
            if (contents > byteCount - offset - 24)
                break;
            formatOffset = static_cast<std::int64_t>(offset) + 24;
            formatSize = contents;
        } else if (formatOffset >= 0 && isChunk(offset, "data")) {
            const std::string refusal =
                JudgeFormatChunk(bytes, static_cast<std::size_t>(formatOffset), formatSize, header);
            if (!refusal.empty())
                return refusal;
            header.dataOffset = static_cast<std::int64_t>(offset) + 24;
            // The size without the 24-byte header is what counts as samples: a chunk size of 124
            // declares 100 bytes.
            CountWideFrames(header, contents, byteCount);
            return "";
        }
        // Rounds up to a multiple of 8: contents of 18 bytes take 24, so the next chunk starts 48
        // bytes further on. A chunk that does not fit with its padding ends the walk, which keeps
        // offset within the file.
        const std::uint64_t padded = (contents + 7) / 8 * 8;
        if (contents > byteCount - offset - 24 || padded > byteCount - offset - 24)
            break;
        offset += 24 + padded;
    }
    const std::string damaged = "Damaged Wave64 file: a chunk is smaller than its own header";
    // The chunk that is too small is named only if no format chunk was found or the one found is
    // acceptable; a refused format comes before it.
    if (formatOffset < 0)
        return tooSmall ? damaged : "WAVEfmt chunk not found";
    const std::string refusal =
        JudgeFormatChunk(bytes, static_cast<std::size_t>(formatOffset), formatSize, header);
    if (!refusal.empty())
        return refusal;
    return tooSmall ? damaged : "DATA chunk not found";
}

// The loader's judgement on the bytes: RF64 and Wave64 by their first bytes; the canonical layout
// first; a file refused there for its first chunk, its format tag or its data tag loads when its
// chunk list holds plain PCM, and otherwise keeps the canonical refusal.
std::string JudgeHeader(const std::uint8_t *bytes, std::size_t byteCount, HeaderView &header)
{
    static const std::uint8_t wave64Riff[16] = {'r',  'i',  'f',  'f',  0x2e, 0x91, 0xcf, 0x11,
                                                0xa5, 0xd6, 0x28, 0xdb, 0x04, 0xc1, 0x00, 0x00};
    // These two forms are settled by their own walks and do not fall back on the canonical layout
    // or the chunk list.
    if (byteCount >= 4 && std::memcmp(bytes, "RF64", 4) == 0)
        return JudgeRf64(bytes, byteCount, header);
    if (byteCount >= 16 && std::memcmp(bytes, wave64Riff, 16) == 0)
        return JudgeWave64(bytes, byteCount, header);
    const std::string canonicalRefusal = JudgeCanonical(bytes, byteCount, header);
    if (canonicalRefusal.empty())
        return {};
    // Only these three refusals lead on to the chunk list; a missing RIFF tag, an unsupported
    // depth or 0 channels is final. The choice is made by text, so a message reworded in
    // JudgeCanonical must be reworded here as well.
    if (canonicalRefusal != "WAVEfmt chunk not found" &&
        canonicalRefusal != "Compressed files are not supported" &&
        canonicalRefusal != "DATA chunk not found")
        return canonicalRefusal;
    // A separate view, because the walk can fill in some fields and still fail. The caller's
    // header is replaced only when the walk succeeds.
    HeaderView walked;
    if (JudgeChunkList(bytes, byteCount, walked)) {
        header = walked;
        return {};
    }
    return canonicalRefusal;
}

// A float sample of 32 or 64 bits on the 16-bit scale: x * 32768 rounded down, clamped to
// -32768..32767, NaN 0.
std::int32_t FloatOnSixteenBits(const std::uint8_t *bytes, std::int32_t bitsPerSample)
{
    double value = 0;
    if (bitsPerSample == 32) {
        float single = 0;
        // Copied instead of read through a cast pointer, since a sample may start at any address,
        // aligned or not.
        std::memcpy(&single, bytes, sizeof single);
        value = single;
    } else {
        std::memcpy(&value, bytes, sizeof value);
    }
    // NaN has to be caught before the clamp, which would let it through to an integer conversion
    // that is undefined for it.
    if (std::isnan(value))
        return 0;
    // 1.0 scales to 32768 and is clamped to 32767. Rounding is downwards, not towards zero, so
    // -0.00001 gives -1. The clamp also brings infinities into range before the cast.
    return static_cast<std::int32_t>(std::clamp(std::floor(value * 32768.0), -32768.0, 32767.0));
}

// The channel average of one frame, decoded from the bytes as the format describes it.
std::int32_t ReferenceSample(const std::uint8_t *bytes, const HeaderView &header,
                             std::int64_t frame)
{
    const std::int64_t bytesPerSample = header.bitsPerSample / 8;
    std::int64_t sum = 0;
    for (std::int64_t channel = 0; channel < header.channels; ++channel) {
        // Nothing is checked against the end of the bytes, so frame must lie in 0..expectedFrames
        // - 1 of an accepted header.
        const auto offset = static_cast<std::size_t>(
            header.dataOffset + (frame * header.channels + channel) * bytesPerSample);
        // Every format is brought to the 16-bit scale before summing. For 8 bits, 0 becomes
        // -32768, 128 becomes 0 and 255 becomes 32512.
        if (header.isFloat)
            sum += FloatOnSixteenBits(bytes + offset, header.bitsPerSample);
        else if (header.bitsPerSample == 8)
            sum += std::int64_t{bytes[offset]} * 256 - 32768;
        else if (header.bitsPerSample == 16)
            sum += static_cast<std::int16_t>(U16At(bytes, offset));
        else // the top two bytes of 24 and 32 bits
            sum += static_cast<std::int16_t>(
                U16At(bytes, offset + static_cast<std::size_t>(bytesPerSample - 2)));
    }
    // Integer division rounds towards zero: channels of -1 and -2 sum to -3 and average to -1.
    return static_cast<std::int32_t>(sum / header.channels);
}

// A file that cannot be opened gives an empty result, which WriteAndCheckRange reports as a wrong
// size.
Bytes ReadFile(const std::filesystem::path &path)
{
    std::ifstream stream(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

bool WriteFile(const std::filesystem::path &path, const std::uint8_t *bytes, std::size_t byteCount)
{
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    stream.write(reinterpret_cast<const char *>(bytes), static_cast<std::streamsize>(byteCount));
    // Flushes before the state is read, so that a write error still held back by the buffer is
    // noticed.
    return static_cast<bool>(stream.flush());
}

// A small loud file that is loaded first, so that the file under test replaces another one and
// the level cache holds sums of that earlier file.
Bytes EarlierFile()
{
    constexpr std::uint32_t frameCount = 64;
    constexpr std::uint32_t dataBytes = frameCount * 4;
    Bytes bytes;
    const auto appendText = [&](const char *text) { bytes.insert(bytes.end(), text, text + 4); };
    const auto appendU32 = [&](std::uint32_t value) {
        for (int byteIndex = 0; byteIndex < 4; ++byteIndex)
            bytes.push_back(static_cast<std::uint8_t>(value >> (8 * byteIndex)));
    };
    appendText("RIFF");
    appendU32(36 + dataBytes);
    appendText("WAVE");
    appendText("fmt ");
    appendU32(16);
    // Two 16-bit fields are written as one 32-bit value; the low half comes first in the file, so
    // the tag goes into the low bits.
    appendU32(1 | 2u << 16); // PCM, stereo
    appendU32(1000);         // a step of one frame
    appendU32(4000);
    appendU32(4 | 16u << 16); // block align 4, 16 bits
    appendText("data");
    appendU32(dataBytes);
    for (std::uint32_t frame = 0; frame < frameCount; ++frame) {
        // Eight loud frames alternate with eight silent ones. 20000 fits a signed 16-bit sample,
        // and both channels carry it, so the channel average is 20000 too.
        const std::uint32_t level = (frame / 8) % 2 == 0 ? 20000u : 0u;
        appendU32(level | level << 16);
    }
    return bytes;
}

// Appends to a list that belongs to the caller, which must outlive this object. Adding a line does
// not end a check; a caller that cannot go on has to return by itself.
class FaultList
{
public:
    explicit FaultList(std::vector<std::string> &faults_)
        : faults(faults_)
    {}

    template<class... Parts> void Add(const Parts &...parts)
    {
        // A hostile file can break the same promise at every frame; the first few tell enough.
        if (faults.size() >= 20)
            return;
        std::ostringstream line;
        (line << ... << parts);
        faults.push_back(line.str());
    }

private:
    std::vector<std::string> &faults;
};

// The view drawn on canvas: one Lock and one Unlock around every paint, every pixel painted,
// and the label naming the table's count.
void DrawAndCheckView(VectorCanvas &canvas, const WaveFile &file, const SegmentTable &table,
                      const ExerciseSettings &settings, const char *when, FaultList &faults)
{
    // The counts below are compared with those of a single drawing, and ExerciseWaveBytes draws
    // twice on the same canvas, so it is reset first.
    canvas.Reset();
    DrawWaveformView(canvas, file, table, settings.scale, settings.scroll);
    if (canvas.LockCount() != 1 || canvas.LockDepth() != 0 || canvas.UnlockedPaintCount() != 0)
        faults.Add(when, ": the view locked the canvas ", canvas.LockCount(),
                   " times, left it at depth ", canvas.LockDepth(), " and painted ",
                   canvas.UnlockedPaintCount(), " times unlocked");
    if (canvas.UnpaintedCount() != 0)
        faults.Add(when, ": the view left ", canvas.UnpaintedCount(), " pixels unpainted");
    const std::string label = "Segments: " + std::to_string(table.segmentCount);
    if (canvas.Texts() != std::vector<std::string>{label})
        faults.Add(when, ": the view's texts are not just \"", label, "\"");
}

// The table a pass left: segmentCount in range and the counted segments inside the file (the
// last may end at the frame count), in ascending order with a gap between them.
void CheckTable(const SegmentTable &table, std::int64_t frameCount, const char *pass,
                FaultList &faults)
{
    // Returns before the loop, because a count out of range would index past the table.
    if (table.segmentCount < 0 || table.segmentCount > MaxSegments) {
        faults.Add(pass, ": segmentCount ", table.segmentCount);
        return;
    }
    if (frameCount < 1 && table.segmentCount != 0)
        faults.Add(pass, ": ", table.segmentCount, " segments in a file without frames");
    // Starting at -1 lets the first segment begin at frame 0. The comparison is strict, so after
    // an end at 40 the next segment may start at 41 at the earliest.
    std::int64_t previousEnd = -1;
    for (std::int32_t index = 0; index < table.segmentCount; ++index) {
        const Segment &segment = table.segments[static_cast<std::size_t>(index)];
        if (segment.start <= previousEnd || segment.end <= segment.start ||
            segment.end > frameCount) {
            faults.Add(pass, ": segment ", index, " is {", segment.start, ", ", segment.end,
                       "} after an end at ", previousEnd, " in ", frameCount, " frames");
            // Stops at the first bad segment, since the later ones would be measured against an
            // end that is already wrong.
            return;
        }
        previousEnd = segment.end;
    }
}

// Runs the detector under test, checks the shape of the table it left and then, where the literal
// detector is built in and the file is small enough, runs that one on the same input and demands
// identical segments. The table keeps the tested detector's result for the caller.
void RunAndCheckPass(const WaveFile &file, const DetectionParams &params, LevelCache &cache,
                     SegmentTable &table, const ExerciseSettings &settings, const char *pass,
                     FaultList &faults)
{
    RunDetectionPass(file, params, cache, table);
    const std::int64_t frameCount = file.GetFrameCount();
    CheckTable(table, frameCount, pass, faults);
#ifdef TONDREL_HAVE_LITERAL_DETECTOR
    // A limit of 0 or less turns the comparison off.
    if (frameCount < 1 || settings.maxLiteralFrameReads <= 0)
        return;
    const std::int64_t stepFrames = DetectionStepFrames(file.GetSampleRate());
    // Rounds up so that a partial last step counts as a window. With steps of 10 frames, 1001
    // frames make 101 windows, and at two steps read per window the estimate is 2020 frame reads.
    const std::int64_t windowCount = (frameCount + stepFrames - 1) / stepFrames;
    if (windowCount * 2 * stepFrames > settings.maxLiteralFrameReads)
        return;
    auto literal = std::make_unique<SegmentTable>();
    RunLiteralDetection(file, params, *literal);
    // The counts must agree before the loop, which uses one index for both tables.
    if (literal->segmentCount != table.segmentCount) {
        faults.Add(pass, ": ", table.segmentCount, " segments, the literal pass finds ",
                   literal->segmentCount);
        return;
    }
    for (std::int32_t index = 0; index < table.segmentCount; ++index) {
        const Segment &fast = table.segments[static_cast<std::size_t>(index)];
        const Segment &expected = literal->segments[static_cast<std::size_t>(index)];
        if (fast.start != expected.start || fast.end != expected.end) {
            faults.Add(pass, ": segment ", index, " is {", fast.start, ", ", fast.end,
                       "}, the literal pass gives {", expected.start, ", ", expected.end, "}");
            return;
        }
    }
#else
    (void)settings;
#endif
}

// No file of the writer's own (its temporary files) may stay in folder.
void CheckNoTemporaryFiles(const std::filesystem::path &folder, const char *when, FaultList &faults)
{
    // With an error code passed in, a folder that cannot be opened gives an empty listing instead
    // of an exception.
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(".tondrel-", 0) == 0)
            faults.Add(when, ": a temporary file ", name, " was left behind");
    }
}

// Writes startFrame..endFrame and, when the writer must accept the range, reads the file back.
void WriteAndCheckRange(const WaveFile &file, const std::uint8_t *bytes, const HeaderView &header,
                        const std::filesystem::path &outputPath, std::int64_t startFrame,
                        std::int64_t endFrame, const char *which, FaultList &faults)
{
    const std::int64_t frameCount = file.GetFrameCount();
    // The end is exclusive and may equal the frame count. An empty range with start equal to end
    // is valid as well and must give a file of the header alone.
    const bool valid = file.Bytes() != nullptr && startFrame >= 0 && startFrame <= endFrame &&
                       endFrame <= frameCount;
    const bool written{WriteRange(file, outputPath.string(), startFrame, endFrame)};
    const std::filesystem::path folder = outputPath.parent_path();
    CheckNoTemporaryFiles(folder, which, faults);
    std::error_code error;
    const bool exists = std::filesystem::exists(outputPath, error);
    // The return value and the file on disk must both agree with the expectation. The second test
    // only means something if no file stood at outputPath before, so the output is removed again
    // on every path where one was made.
    if (written != valid || exists != valid) {
        faults.Add(which, ": WriteRange(", startFrame, ", ", endFrame, ") of ", frameCount,
                   " frames gave ", written, " and ", exists ? "a file" : "no file");
        std::filesystem::remove(outputPath, error);
        return;
    }
    if (!valid)
        return;

    const Bytes output = ReadFile(outputPath);
    std::filesystem::remove(outputPath, error);
    const std::int64_t bytesPerFrame = std::int64_t{header.bitsPerSample / 8} * header.channels;
    const std::int64_t byteCount = (endFrame - startFrame) * bytesPerFrame;
    // The size has to be right before the fixed offsets below are read. Ten frames of 16-bit
    // stereo must give 44 + 40 = 84 bytes.
    if (static_cast<std::int64_t>(output.size()) != 44 + byteCount) {
        faults.Add(which, ": the output has ", output.size(), " bytes, not ", 44 + byteCount);
        return;
    }
    const auto sourceOffset =
        static_cast<std::size_t>(header.dataOffset + startFrame * bytesPerFrame);
    // The samples must be the input's own bytes, not converted ones. The format tag is expected as
    // plain 1 or 3, even where the input had 0 or the extensible form.
    if (std::memcmp(output.data(), "RIFF", 4) != 0 ||
        std::memcmp(output.data() + 8, "WAVEfmt ", 8) != 0 ||
        std::memcmp(output.data() + 36, "data", 4) != 0 ||
        I32At(output.data(), 40) != static_cast<std::int32_t>(byteCount) ||
        U16At(output.data(), 22) != static_cast<std::uint32_t>(header.channels) ||
        U32At(output.data(), 24) != header.sampleRate ||
        U16At(output.data(), 34) != static_cast<std::uint32_t>(header.bitsPerSample) ||
        U16At(output.data(), 20) != (header.isFloat ? 3u : 1u) ||
        !std::equal(output.begin() + 44, output.end(), bytes + sourceOffset)) {
        faults.Add(which, ": the output's header or samples differ from the range's");
        return;
    }
}

} // namespace

// Empty means that the file must be accepted; the header values worked out on the way are dropped.
std::string ExpectedRefusal(const std::uint8_t *bytes, std::size_t byteCount)
{
    HeaderView header;
    return JudgeHeader(bytes, byteCount, header);
}

// Compares in stages, each of which needs the one before: first the refusal, then the header
// fields, then sums over the decoded samples. It returns at the first disagreement about the
// header, because both decodings must start from the same offset, depth and frame count to be
// comparable.
std::vector<std::string> ExerciseHeaderBytes(const std::uint8_t *bytes, std::size_t byteCount,
                                             const ExerciseSettings &settings)
{
    std::vector<std::string> faultLines;
    FaultList faults(faultLines);
    HeaderView expected;
    const std::string expectedRefusal = JudgeHeader(bytes, byteCount, expected);
    const WaveHeader header = ParseWaveHeader(bytes, byteCount);
    if (header.refusal != expectedRefusal) {
        faults.Add("parsed with refusal \"", header.refusal, "\" where \"", expectedRefusal,
                   "\" was due");
        return faultLines;
    }
    if (!header.Accepted())
        return faultLines;
    if (header.channels != expected.channels || header.sampleRate != expected.sampleRate ||
        header.bitsPerSample != expected.bitsPerSample || header.isFloat != expected.isFloat ||
        header.dataOffset != expected.dataOffset ||
        std::int64_t{header.frameCount} != expected.expectedFrames) {
        faults.Add("parsed as channels ", header.channels, ", rate ", header.sampleRate, ", bits ",
                   header.bitsPerSample, ", data at ", header.dataOffset, ", ", header.frameCount,
                   " frames; the bytes say ", expected.channels, ", ", expected.sampleRate, ", ",
                   expected.bitsPerSample, ", ", expected.dataOffset, ", ",
                   expected.expectedFrames);
        return faultLines;
    }

    // The samples decoded straight from the bytes, as the detector and the view read them,
    // against the reference decoding, frame by frame up to a bound.
    SampleView samples;
    // The view points into the caller's bytes, so nothing is copied.
    samples.sampleBytes = bytes + header.dataOffset;
    samples.frameCount = header.frameCount;
    samples.channels = header.channels;
    samples.bitsPerSample = header.bitsPerSample;
    samples.sampleRate = CountedRate(header.sampleRate);
    samples.isFloat = header.isFloat;
    // At most 65536 frames are decoded, which bounds the time spent on a large input.
    const std::int64_t checkedFrames = std::min<std::int64_t>(header.frameCount, 1 << 16);
    const std::int64_t stepFrames = DetectionStepFrames(samples.sampleRate);
    const std::int64_t blockCount = std::min<std::int64_t>(
        64, (checkedFrames + stepFrames - 1) / std::max<std::int64_t>(stepFrames, 1));
    std::vector<std::int64_t> blockSums(static_cast<std::size_t>(blockCount));
    // The same array serves for both sides: it takes the gated sums here, and the loop below takes
    // the reference levels off again, so each block must end at 0. With a gate of 100, levels 50,
    // 300 and 100 sum to 400, from which 0, 300 and 100 are subtracted.
    SumBlockLevels(samples, settings.params.gateThreshold, 0, blockCount, blockSums.data());
    std::int64_t levelTotal = 0;
    for (std::int64_t frame = 0; frame < checkedFrames; ++frame) {
        const std::int64_t level = std::abs(ReferenceSample(bytes, expected, frame));
        levelTotal += level;
        const std::int64_t block = frame / stepFrames;
        // The level total runs over all checked frames, while block sums exist only for the first
        // blockCount blocks, at most 64.
        if (block < blockCount)
            blockSums[static_cast<std::size_t>(block)] -=
                level >= settings.params.gateThreshold ? level : 0;
    }
    if (SumFrameLevels(samples, 0, checkedFrames) != levelTotal)
        faults.Add("the level sum of the first ", checkedFrames, " frames is ",
                   SumFrameLevels(samples, 0, checkedFrames), ", the reference ", levelTotal);
    for (std::int64_t block = 0; block < blockCount; ++block)
        if (blockSums[static_cast<std::size_t>(block)] != 0) {
            faults.Add("block ", block, "'s gated level sum is off by ",
                       blockSums[static_cast<std::size_t>(block)]);
            // One wrong block is enough; the rest would often repeat the same cause.
            break;
        }
    return faultLines;
}

// Loads the input over an earlier file, then checks the refusal or the header, the samples, three
// passes, the range writes and the view, and finally loads the earlier file again. Most faults do
// not end the run, so one call can report several. The folder must exist and be writable; its
// fixed file names mean that two calls must not use it at the same time.
ExerciseReport ExerciseWaveBytes(const std::uint8_t *bytes, std::size_t byteCount,
                                 const ExerciseSettings &settings,
                                 const std::filesystem::path &folder)
{
    ExerciseReport report;
    FaultList faults(report.faults);
    const std::filesystem::path earlierPath = folder / "earlier.wav";
    const std::filesystem::path inputPath = folder / "input.wav";
    // The contents are the same for every call, so the file is written once per folder and left
    // there. If that write fails, the load below reports it.
    if (!std::filesystem::exists(earlierPath)) {
        const Bytes earlier = EarlierFile();
        WriteFile(earlierPath, earlier.data(), earlier.size());
    }
    if (!WriteFile(inputPath, bytes, byteCount)) {
        faults.Add("the input could not be written to ", inputPath.string());
        return report;
    }

    WaveFile file;
    LevelCache cache;
    auto table = std::make_unique<SegmentTable>();
    VectorCanvas canvas(settings.canvasWidthPixels, settings.canvasHeightPixels);
    if (!file.Load(earlierPath.string())) {
        faults.Add("the earlier file did not load");
        return report;
    }
    // Kept for two later checks: how far to probe for old samples after a refusal, and whether the
    // reload at the end gives the same file.
    const std::int64_t earlierFrameCount = file.GetFrameCount();
    // Run only to leave sums in the cache and segments in the table before the input arrives.
    RunDetectionPass(file, settings.params, cache, *table);

    const LoadResult loadResult = file.Load(inputPath.string());
    report.loaded = loadResult.Ok();
    // A failure of another kind adds no message, so the comparison with the expected refusal
    // further down reports it.
    if (loadResult.Failed(FailureKind::Refused)) {
        // The window shows the refusal once Load has returned, and goes on redrawing the view
        // from the object while its box is open.
        const std::string &message = loadResult.Reason();
        report.messages.push_back(message);
        if (file.GetFrameCount() != 0)
            faults.Add("while \"", message, "\" is shown the frame count is ",
                       file.GetFrameCount());
        // Covers one frame before the earlier file, all of its frames and one behind it. A value
        // other than 0 would come from a file that is no longer loaded.
        for (std::int64_t frame = -1; frame <= earlierFrameCount; ++frame)
            if (file.SampleAt(frame) != 0)
                faults.Add("while \"", message, "\" is shown SampleAt(", frame, ") is not 0");
        // The table still holds the earlier file's segments, so the view is drawn with segments
        // but without frames, and its label must show the old count.
        DrawAndCheckView(canvas, file, *table, settings, "while the refusal is shown", faults);
    }
    report.frameCount = file.GetFrameCount();

    HeaderView header;
    const std::string expectedRefusal = JudgeHeader(bytes, byteCount, header);
    if (report.loaded) {
        if (!report.messages.empty())
            faults.Add("loaded, yet refused with \"", report.messages.front(), "\"");
        if (!expectedRefusal.empty())
            faults.Add("loaded a file that must be refused with \"", expectedRefusal, "\"");
        else if (file.Channels() != header.channels ||
                 file.HeaderSampleRate() != header.sampleRate ||
                 file.GetSampleRate() != CountedRate(header.sampleRate) ||
                 file.BitsPerSample() != header.bitsPerSample || file.IsFloat() != header.isFloat ||
                 file.DataOffset() != header.dataOffset ||
                 file.FileSize() != static_cast<std::int64_t>(byteCount) ||
                 std::int64_t{file.GetFrameCount()} != header.expectedFrames)
            faults.Add("loaded with channels ", file.Channels(), ", rate ", file.HeaderSampleRate(),
                       ", bits ", file.BitsPerSample(), ", data at ", file.DataOffset(), ", ",
                       file.GetFrameCount(), " frames; the header says ", header.channels, ", ",
                       header.sampleRate, ", ", header.bitsPerSample, ", ", header.dataOffset, ", ",
                       header.expectedFrames);
    } else {
        // Exactly one message with the expected text is demanded. A load that fails without a
        // message is caught here even when the bytes should have been accepted, since an empty
        // list differs from a list holding an empty text.
        if (report.messages != std::vector<std::string>{expectedRefusal})
            faults.Add("refused with ", report.messages.size(), " messages, the first \"",
                       report.messages.empty() ? "" : report.messages.front(), "\", where \"",
                       expectedRefusal, "\" was due");
        if (file.Bytes() != nullptr || file.GetFrameCount() != 0)
            faults.Add("after the refusal bytes are held or frames counted (", file.GetFrameCount(),
                       ")");
    }
    // True only when the loader and JudgeHeader both accept the file. The HeaderView can be partly
    // filled otherwise, so the reference samples and the checked writes depend on this.
    const bool described = report.loaded && expectedRefusal.empty();

    // Every frame, and frames past both ends.
    const std::int64_t frameCount = file.GetFrameCount();
    for (std::int64_t frame = 0; frame < frameCount; ++frame) {
        const std::int32_t sample = file.SampleAt(frame);
        if (sample < -32768 || sample > 32767)
            faults.Add("SampleAt(", frame, ") = ", sample, " lies outside the 16-bit scale");
        else if (described && sample != ReferenceSample(bytes, header, frame))
            faults.Add("SampleAt(", frame, ") = ", sample, ", the bytes give ",
                       ReferenceSample(bytes, header, frame));
    }
    const std::int64_t past = frameCount < 0 ? 0 : frameCount;
    // frameCount itself is the first index past the end. 2^40 catches an index cut down to 32
    // bits, which would turn into frame 0 and give a real sample.
    for (const std::int64_t frame : {std::int64_t{-1}, past, past + 1, std::int64_t{Int32Min},
                                     std::int64_t{Int32Max}, std::int64_t{1} << 40})
        if (file.SampleAt(frame) != 0)
            faults.Add("SampleAt(", frame, ") outside ", frameCount, " frames is not 0");

    // The first pass finds the earlier file's sums in the cache and must not use them; the
    // second reuses its own; the third needs new ones for another gate.
    RunAndCheckPass(file, settings.params, cache, *table, settings, "first pass", faults);
    // Taken now because the next passes overwrite the table. The clamp keeps the copy inside the
    // array even when the pass left a count that CheckTable has just reported.
    report.segments.assign(table->segments.begin(),
                           table->segments.begin() +
                               std::clamp(table->segmentCount, 0, MaxSegments));
    // Leaves the gate as it was, so the sums from the first pass still apply although the segments
    // may differ.
    DetectionParams swapped = settings.params;
    std::swap(swapped.attackThreshold, swapped.releaseThreshold);
    swapped.releaseSpeed /= 2;
    RunAndCheckPass(file, swapped, cache, *table, settings, "second pass", faults);
    DetectionParams gated = swapped;
    // Adding 1 to the largest value would overflow, so that case takes 0, which is a different
    // gate too.
    gated.gateThreshold =
        settings.params.gateThreshold == Int32Max ? 0 : settings.params.gateThreshold + 1;
    RunAndCheckPass(file, gated, cache, *table, settings, "third pass", faults);

    if (described) {
        // The range is passed on as given, so it may be negative, reversed or past the end, and
        // the writer then has to refuse it.
        WriteAndCheckRange(file, bytes, header, folder / "out_given.wav", settings.rangeStartFrame,
                           settings.rangeEndFrame, "the given range", faults);
        if (frameCount >= 0) {
            // Folds the given numbers into a valid range. The remainder of a negative number is
            // negative, hence the second addition. With 10 frames, a start of -3 gives (-3 + 11) %
            // 11 = 8; that leaves 3 possible ends, and an end of 7 gives 8 + 7 % 3 = 9. Both
            // divisors are at least 1, because start does not exceed frameCount.
            const std::int64_t choices = frameCount + 1;
            const std::int64_t start =
                ((std::int64_t{settings.rangeStartFrame} % choices) + choices) % choices;
            const std::int64_t endChoices = choices - start;
            const std::int64_t end =
                start +
                ((std::int64_t{settings.rangeEndFrame} % endChoices) + endChoices) % endChoices;
            WriteAndCheckRange(file, bytes, header, folder / "out_inside.wav", start, end,
                               "a range inside the file", faults);
            WriteAndCheckRange(file, bytes, header, folder / "out_whole.wav", 0, frameCount,
                               "the whole file", faults);
        }
    } else if (WriteRange(file, (folder / "out_given.wav").string(), 0, 0)) {
        // The range asked for is 0..0, which would be valid with a file loaded, so only the
        // absence of one can be the reason to refuse it.
        faults.Add("WriteRange wrote a file with nothing loaded");
    }
    CheckNoTemporaryFiles(folder, "after the writes", faults);

    // The table now holds the third pass, so the label must show that pass's count and not the one
    // in the report.
    DrawAndCheckView(canvas, file, *table, settings, "after the passes", faults);

    // Back to the earlier file in the same object: the sums the cache holds are the input's
    // and must not be taken for it.
    if (!file.Load(earlierPath.string()) || file.GetFrameCount() != earlierFrameCount)
        faults.Add("the earlier file did not load again after the input");
    // Uses the original settings again, so the gate matches the first pass and only the file tells
    // the sums apart.
    RunAndCheckPass(file, settings.params, cache, *table, settings, "pass after reloading", faults);
    return report;
}

} // namespace hostile
