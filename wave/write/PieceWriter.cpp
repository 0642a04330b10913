#include "wave/write/PieceWriter.h"

#include "wave/LittleEndian.h"
#include "wave/read/FileKind.h"
#include "wave/read/WaveFile.h"
#include "wave/write/AtomicFile.h"
#include "wave/write/LevelledFrames.h"
#include "wave/write/Mp3FrameCopy.h"
#include "wave/write/PieceConversion.h"
#include "wave/write/PieceHeader.h"
#include "wave/write/TriangularDither.h"

#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <deque>
#include <future>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

constexpr std::uint16_t FormatTagPcm = 1;
constexpr std::uint16_t FormatTagFloat = 3;
constexpr std::uint16_t FormatTagExtensible = 0xFFFE;

// Fields of a "bext" chunk (EBU Tech 3285) at their byte offsets, and the size of version 1
// without coding history.
constexpr std::size_t BextDescriptionOffset = 0;  // 256 bytes
constexpr std::size_t BextOriginatorOffset = 256; // 32 bytes
constexpr std::size_t BextDateOffset = 320;       // 10 bytes, then 8 bytes of time
constexpr std::size_t BextDateTimeBytes = 18;
constexpr std::size_t BextTimeReferenceOffset = 338; // 64-bit, low word first
constexpr std::size_t BextVersionOffset = 346;
constexpr std::size_t BextVersion1Size = 602;

using littleendian::PutTag;
using littleendian::PutU32;
using littleendian::ReadU16;
using littleendian::ReadU32;

// What the pieces take over from the source's chunks.
struct SourceChunks
{
    std::uint16_t sampleFormat = FormatTagPcm; // PCM or float (the extensible format resolved)
    const std::uint8_t *bext = nullptr;        // the source's bext contents, when it has one
    std::size_t bextByteCount = 0;
};

// Walks the RIFF or RF64 chunk list of the bytes held (tag, 32-bit size, contents padded to an
// even length, from byte 12; an RF64 file's ds64 chunk is one of them) up to the data chunk,
// reading nothing outside them. The sample format of a Wave64 file, whose chunks are not
// walked, is the one its header gave.
SourceChunks FindSourceChunks(const WaveFile &file)
{
    SourceChunks found;
    found.sampleFormat = file.IsFloat() ? FormatTagFloat : FormatTagPcm;
    const std::uint8_t *bytes = file.Bytes().get();
    const auto byteCount = static_cast<std::size_t>(std::max<std::int64_t>(file.FileSize(), 0));
    if (bytes == nullptr || byteCount < 12 ||
        (std::memcmp(bytes, "RIFF", 4) != 0 && std::memcmp(bytes, "RF64", 4) != 0))
        return found;
    std::size_t chunkOffset = 12;
    while (byteCount - chunkOffset >= 8) {
        const std::uint8_t *chunk = bytes + chunkOffset;
        const std::size_t chunkSize = ReadU32(chunk + 4);
        const std::size_t contentsHeld = std::min(chunkSize, byteCount - chunkOffset - 8);
        if (std::memcmp(chunk, "data", 4) == 0)
            break;
        if (std::memcmp(chunk, "fmt ", 4) == 0 && contentsHeld >= 16) {
            std::uint32_t tag = ReadU16(chunk + 8);
            // The extensible format names its sample format in the first two bytes of the
            // sub-format GUID, 24 bytes into the contents.
            if (tag == FormatTagExtensible && contentsHeld >= 26)
                tag = ReadU16(chunk + 8 + 24);
            found.sampleFormat = tag == FormatTagFloat ? FormatTagFloat : FormatTagPcm;
        } else if (std::memcmp(chunk, "bext", 4) == 0 && contentsHeld >= BextVersionOffset) {
            found.bext = chunk + 8;
            found.bextByteCount = contentsHeld;
        }
        const std::size_t step = 8 + chunkSize + (chunkSize & 1);
        if (step > byteCount - chunkOffset)
            break;
        chunkOffset += step;
    }
    return found;
}

// The version 1 bext chunk (tag and size included) of a piece starting at startFrame. The
// TimeReference counts samples since midnight at the file's rate: a piece at another rate
// (pieceRate, not sourceRate) counts at its own.
std::vector<std::uint8_t> PieceBext(const SourceChunks &source, std::int64_t startFrame,
                                    std::int32_t sourceRate = 1, std::int32_t pieceRate = 1)
{
    std::vector<std::uint8_t> chunk;
    PutTag(chunk, "bext");
    PutU32(chunk, BextVersion1Size);
    std::array<std::uint8_t, BextVersion1Size> contents{};
    std::memcpy(contents.data() + BextDescriptionOffset, source.bext + BextDescriptionOffset, 256);
    std::memcpy(contents.data() + BextOriginatorOffset, source.bext + BextOriginatorOffset, 32);
    std::memcpy(contents.data() + BextDateOffset, source.bext + BextDateOffset, BextDateTimeBytes);
    const std::uint64_t sourceReference =
        std::uint64_t{ReadU32(source.bext + BextTimeReferenceOffset)} |
        std::uint64_t{ReadU32(source.bext + BextTimeReferenceOffset + 4)} << 32;
    std::uint64_t reference = sourceReference + static_cast<std::uint64_t>(startFrame);
    if (pieceRate != sourceRate)
        reference = static_cast<std::uint64_t>(
            std::llround(static_cast<double>(reference) * pieceRate / sourceRate));
    for (std::size_t byteIndex = 0; byteIndex < 8; ++byteIndex)
        contents[BextTimeReferenceOffset + byteIndex] =
            static_cast<std::uint8_t>(reference >> (8 * byteIndex));
    contents[BextVersionOffset] = 1;
    chunk.insert(chunk.end(), contents.begin(), contents.end());
    return chunk;
}

// One sample as a left-aligned 32-bit value for sf_write_int: 8-bit (unsigned), 16- and 24-bit
// as they are; 32-bit integer and float reduced to 24 bits with dither.
class FlacSampleReader
{
public:
    FlacSampleReader(std::int32_t bitsPerSample, std::uint16_t sampleFormat)
        : bits(bitsPerSample)
        , isFloat(sampleFormat == FormatTagFloat)
    {}

    int Sample(const std::uint8_t *bytes)
    {
        switch (bits) {
        case 8:
            return (bytes[0] - 128) * (1 << 24);
        case 16:
            return static_cast<int>(ReadU16(bytes) << 16);
        case 24:
            return static_cast<int>(std::uint32_t{bytes[0]} << 8 | std::uint32_t{bytes[1]} << 16 |
                                    std::uint32_t{bytes[2]} << 24);
        default:
            break;
        }
        double value = 0; // in 24-bit steps
        if (isFloat && bits == 32) {
            float sample = 0;
            std::memcpy(&sample, bytes, sizeof sample);
            value = static_cast<double>(sample) * 8388608.0;
        } else if (isFloat && bits == 64) {
            double sample = 0;
            std::memcpy(&sample, bytes, sizeof sample);
            value = sample * 8388608.0;
        } else {
            value = static_cast<double>(static_cast<std::int32_t>(ReadU32(bytes))) / 256.0;
        }
        if (!std::isfinite(value))
            value = 0;
        const double rounded = std::floor(value + dither.Next() + 0.5);
        const double limited = std::clamp(rounded, -8388608.0, 8388607.0);
        return static_cast<int>(static_cast<std::uint32_t>(static_cast<std::int32_t>(limited))
                                << 8);
    }

private:
    std::int32_t bits;
    bool isFloat;
    TriangularDither dither;
};

// The number of bits of the FLAC samples for file and options.
std::int32_t FlacBits(const WaveFile &file, const PieceOptions &options)
{
    return options.flacBits != 0 ? options.flacBits : file.BitsPerSample();
}

// libsndfile writes no Vorbis comment of a name of its own choosing: the comment
// TONDREL_SOURCE_OFFSET=<frames> is written as a COMMENT entry of the same length, whose bytes
// are then renamed in place. The entry's text before the rename.
std::string OffsetPlaceholder(std::int64_t startFrame)
{
    const std::string wanted = "TONDREL_SOURCE_OFFSET=" + std::to_string(startFrame);
    return std::string(wanted.size() - std::string_view("comment=").size(), '#');
}

// Finds libsndfile's "comment=<placeholder>" entry in the VORBIS_COMMENT block of the FLAC
// file open at descriptor and writes the offset comment over it. Returns 0 or an errno.
int RenameOffsetComment(int descriptor, std::int64_t startFrame)
{
    const std::string wanted = "TONDREL_SOURCE_OFFSET=" + std::to_string(startFrame);
    const std::string written = "comment=" + OffsetPlaceholder(startFrame);
    std::uint8_t head[4];
    off_t blockOffset = 4;
    for (int blockIndex = 0; blockIndex < 64; ++blockIndex) {
        if (pread(descriptor, head, 4, blockOffset) != 4)
            return EIO;
        const bool last = (head[0] & 0x80) != 0;
        const int type = head[0] & 0x7F;
        const std::size_t blockSize =
            std::size_t{head[1]} << 16 | std::size_t{head[2]} << 8 | std::size_t{head[3]};
        if (type == 4) {
            std::vector<std::uint8_t> block(blockSize);
            if (pread(descriptor, block.data(), blockSize, blockOffset + 4) !=
                static_cast<ssize_t>(blockSize))
                return EIO;
            // vendor length and string, entry count, then each entry's length and text.
            std::size_t at = 0;
            if (blockSize < 8)
                return EIO;
            at = 4 + std::size_t{ReadU32(block.data())};
            if (at + 4 > blockSize)
                return EIO;
            const std::uint32_t entryCount = ReadU32(block.data() + at);
            at += 4;
            for (std::uint32_t entry = 0; entry < entryCount && at + 4 <= blockSize; ++entry) {
                const std::size_t entryBytes = ReadU32(block.data() + at);
                at += 4;
                if (entryBytes > blockSize - at)
                    return EIO;
                if (entryBytes == written.size() &&
                    strncasecmp(reinterpret_cast<const char *>(block.data() + at), written.c_str(),
                                written.size()) == 0) {
                    const off_t entryOffset = blockOffset + 4 + static_cast<off_t>(at);
                    return pwrite(descriptor, wanted.data(), wanted.size(), entryOffset) ==
                                   static_cast<ssize_t>(wanted.size())
                               ? 0
                               : LastSystemError();
                }
                at += entryBytes;
            }
            return EIO;
        }
        if (last)
            return EIO;
        blockOffset += 4 + static_cast<off_t>(blockSize);
    }
    return EIO;
}

// After libsndfile failed on descriptor: the errno of a failure that every later piece would
// meet too (the disk full, the file system read-only), which errno still holds from the write
// that failed, or which the file system's state shows; 0 when there is none to tell.
int RepeatingFlacFailure(int descriptor, int errorAfterCall)
{
    if (FailureRepeats(errorAfterCall))
        return errorAfterCall;
    struct statvfs fileSystem;
    if (fstatvfs(descriptor, &fileSystem) == 0) {
        if ((fileSystem.f_flag & ST_RDONLY) != 0)
            return EROFS;
        if (fileSystem.f_bavail == 0)
            return ENOSPC;
    }
    return 0;
}

// Writes the FLAC piece to descriptor (left open). Returns 0, an errno, or -1 with reason set
// to libsndfile's message. A failure that would repeat for every piece (no space left) comes
// back as its errno, whatever libsndfile calls it.
int WriteFlac(int descriptor, const WaveFile &file, const SourceChunks &source,
              const PieceRange &piece, std::size_t pieceIndex, const PieceOptions &options,
              std::string &reason)
{
    SF_INFO info{};
    info.samplerate = file.GetSampleRate();
    info.channels = file.Channels();
    const std::int32_t bits = FlacBits(file, options);
    info.format = SF_FORMAT_FLAC | (bits == 8    ? SF_FORMAT_PCM_S8
                                    : bits == 16 ? SF_FORMAT_PCM_16
                                                 : SF_FORMAT_PCM_24);
    errno = 0;
    SNDFILE *output = sf_open_fd(descriptor, SFM_WRITE, &info, SF_FALSE);
    if (output == nullptr) {
        const int errorAfterCall = errno;
        reason = std::string("cannot write FLAC: ") + sf_strerror(nullptr);
        const int repeating = RepeatingFlacFailure(descriptor, errorAfterCall);
        return repeating != 0 ? repeating : -1;
    }
    const std::string title =
        piece.title.empty() ? std::to_string(piece.trackNumber > 0 ? piece.trackNumber
                                                                   : static_cast<int>(pieceIndex))
                            : piece.title;
    sf_set_string(output, SF_STR_TITLE, title.c_str());
    if (piece.trackNumber > 0)
        sf_set_string(output, SF_STR_TRACKNUMBER, std::to_string(piece.trackNumber).c_str());
    sf_set_string(output, SF_STR_COMMENT, OffsetPlaceholder(piece.startFrame).c_str());

    FlacSampleReader reader(file.BitsPerSample(), source.sampleFormat);
    const auto channelCount = static_cast<std::size_t>(file.Channels());
    const auto bytesPerSample = static_cast<std::size_t>(file.BytesPerSample());
    constexpr std::size_t BlockFrames = 4096;
    std::vector<int> block(BlockFrames * channelCount);
    const std::uint8_t *sampleBytes =
        file.Bytes().get() + file.DataOffset() +
        static_cast<std::size_t>(piece.startFrame) * static_cast<std::size_t>(file.BytesPerFrame());
    int failure = 0;
    for (std::int64_t frame = piece.startFrame; frame < piece.endFrame && failure == 0;) {
        const auto frames = static_cast<std::size_t>(
            std::min<std::int64_t>(static_cast<std::int64_t>(BlockFrames), piece.endFrame - frame));
        for (std::size_t sampleIndex = 0; sampleIndex < frames * channelCount; ++sampleIndex) {
            block[sampleIndex] = reader.Sample(sampleBytes);
            sampleBytes += bytesPerSample;
        }
        errno = 0;
        if (sf_writef_int(output, block.data(), static_cast<sf_count_t>(frames)) !=
            static_cast<sf_count_t>(frames)) {
            const int errorAfterCall = errno;
            reason = std::string("cannot write FLAC: ") + sf_strerror(output);
            failure = -1;
            if (const int repeating = RepeatingFlacFailure(descriptor, errorAfterCall))
                failure = repeating;
        }
        frame += static_cast<std::int64_t>(frames);
    }
    errno = 0;
    if (sf_close(output) != 0 && failure == 0) {
        const int errorAfterCall = errno;
        reason = "cannot write FLAC";
        failure = -1;
        if (const int repeating = RepeatingFlacFailure(descriptor, errorAfterCall))
            failure = repeating;
    }
    if (failure == 0)
        failure = RenameOffsetComment(descriptor, piece.startFrame);
    return failure;
}

// The rate of the pieces options ask for.
std::int32_t PieceRate(const WaveFile &file, const PieceOptions &options)
{
    return options.sampleRate > 0 ? options.sampleRate : file.GetSampleRate();
}

// Whether the samples of the pieces are not the source's samples as they are: averaged, at
// another rate, of fewer bits, or (WAV) of another depth or type.
bool ConvertsSamples(const WaveFile &file, const SourceChunks &source, const PieceOptions &options)
{
    if ((options.mono && file.Channels() > 1) || PieceRate(file, options) != file.GetSampleRate() ||
        options.levelling.Active())
        return true;
    // FLAC of fewer bits than an integer source's: dithered down on the way (a wider or float
    // source's reduction to 24 bits is the plain FLAC writer's).
    if (options.format == PieceFormat::Flac)
        return options.flacBits != 0 && options.flacBits < file.BitsPerSample() &&
               source.sampleFormat != FormatTagFloat && file.BitsPerSample() <= 24;
    if (options.format != PieceFormat::Wav)
        return false;
    const bool sourceFloat = source.sampleFormat == FormatTagFloat;
    if (options.wavFloat)
        return !sourceFloat || file.BitsPerSample() != 32;
    return options.wavBits != 0 && (sourceFloat || options.wavBits != file.BitsPerSample());
}

// Full-scale values (-1..1) as integers of a depth, in its steps and within its range; with
// dither, rounded after adding TPDF dither of one step.
class SampleQuantizer
{
public:
    SampleQuantizer(std::int32_t bitsPerSample, bool dithered)
        : scale(std::ldexp(1.0, bitsPerSample - 1))
        , withDither(dithered)
    {}

    std::int64_t Steps(double value)
    {
        double scaled = value * scale;
        if (!std::isfinite(scaled))
            scaled = 0;
        if (withDither)
            scaled += dither.Next();
        return static_cast<std::int64_t>(std::clamp(std::floor(scaled + 0.5), -scale, scale - 1));
    }

private:
    double scale;
    bool withDither;
    TriangularDither dither;
};

// Whether integers of targetBits taken from the source's samples, converted or not, need
// dither: whenever the values do not land on the target's steps as they are.
bool NeedsDither(const WaveFile &file, const SourceChunks &source, bool converted,
                 std::int32_t targetBits)
{
    return converted || source.sampleFormat == FormatTagFloat || targetBits < file.BitsPerSample();
}

// Puts value (an integer of bytesPerSample bytes in its steps) little-endian at bytes; 8-bit
// samples unsigned around 128.
void PutSample(std::uint8_t *bytes, std::int64_t value, std::size_t bytesPerSample)
{
    if (bytesPerSample == 1) {
        bytes[0] = static_cast<std::uint8_t>(value + 128);
        return;
    }
    const auto bits = static_cast<std::uint64_t>(value);
    // Each depth spelled out: a loop over a depth known only at run time costs a shift by a
    // variable count a byte, the most of a converted piece's time.
    switch (bytesPerSample) {
    case 2:
        bytes[0] = static_cast<std::uint8_t>(bits);
        bytes[1] = static_cast<std::uint8_t>(bits >> 8);
        return;
    case 3:
        bytes[0] = static_cast<std::uint8_t>(bits);
        bytes[1] = static_cast<std::uint8_t>(bits >> 8);
        bytes[2] = static_cast<std::uint8_t>(bits >> 16);
        return;
    default:
        break;
    }
    for (std::size_t byteIndex = 0; byteIndex < bytesPerSample; ++byteIndex)
        bytes[byteIndex] = static_cast<std::uint8_t>(bits >> (8 * byteIndex));
}

// Frames handed to an encoder at once.
constexpr std::size_t ConvertedBlockFrames = 4096;

// Writes the converted WAV piece to descriptor (left open): a header as PieceHeader makes it,
// then the samples as options ask. Returns 0, an errno, or -1 with reason set.
int WriteConvertedWav(int descriptor, const WaveFile &file, const SourceChunks &source,
                      const PieceRange &piece, const PieceOptions &options, std::string &reason)
{
    const bool sourceFloat = source.sampleFormat == FormatTagFloat;
    const std::int32_t pieceRate = PieceRate(file, options);
    LevelledFrames frames(file, sourceFloat, piece.startFrame, piece.endFrame, options.mono,
                          pieceRate, options.levelling);
    if (frames.Failure()) {
        reason = *frames.Failure();
        return -1;
    }
    const bool toFloat = options.wavFloat || (options.wavBits == 0 && sourceFloat);
    const std::int32_t bits = options.wavFloat      ? 32
                              : options.wavBits > 0 ? options.wavBits
                                                    : file.BitsPerSample();
    const bool converted = (options.mono && file.Channels() > 1) ||
                           pieceRate != file.GetSampleRate() || options.levelling.Active();
    SampleQuantizer quantizer(bits, NeedsDither(file, source, converted, bits));
    const auto bytesPerSample = static_cast<std::size_t>(bits / 8);
    const auto channels = static_cast<std::size_t>(frames.Channels());
    const std::uint64_t byteCount =
        static_cast<std::uint64_t>(frames.FrameCount()) * channels * bytesPerSample;
    const std::vector<std::uint8_t> bext =
        source.bext != nullptr
            ? PieceBext(source, piece.startFrame, file.GetSampleRate(), pieceRate)
            : std::vector<std::uint8_t>();
    const PieceHeaderFormat format{toFloat ? FormatTagFloat : FormatTagPcm, frames.Channels(), bits,
                                   static_cast<std::uint32_t>(pieceRate)};
    const std::vector<std::uint8_t> header = PieceHeader(format, bext, byteCount);
    int failure = WriteAll(descriptor, {{header.data(), header.size()}});
    std::vector<double> block;
    std::vector<std::uint8_t> bytes;
    while (failure == 0) {
        const std::size_t frameCount = frames.Next(block, ConvertedBlockFrames);
        if (frameCount == 0)
            break;
        bytes.resize(frameCount * channels * bytesPerSample);
        std::uint8_t *at = bytes.data();
        for (std::size_t sampleIndex = 0; sampleIndex < frameCount * channels; ++sampleIndex) {
            if (toFloat && bits == 64) {
                std::memcpy(at, &block[sampleIndex], 8);
            } else if (toFloat) {
                const auto sample = static_cast<float>(block[sampleIndex]);
                std::memcpy(at, &sample, 4);
            } else {
                PutSample(at, quantizer.Steps(block[sampleIndex]), bytesPerSample);
            }
            at += bytesPerSample;
        }
        failure = WriteAll(descriptor, {{bytes.data(), bytes.size()}});
    }
    return failure;
}

// The name of a format libsndfile writes, for messages.
const char *EncodedFormatName(PieceFormat format)
{
    switch (format) {
    case PieceFormat::Flac:
        return "FLAC";
    case PieceFormat::Mp3:
        return "MP3";
    case PieceFormat::Ogg:
        return "Ogg Vorbis";
    case PieceFormat::Opus:
        return "Opus";
    case PieceFormat::Wav:
        break;
    }
    return "WAV";
}

// The most and least MP3 bitrate at rate, in kbit/s: MPEG-1 rates take 32..320, MPEG-2 rates
// (16000..24000 Hz) 8..160, MPEG-2.5 rates 8..64.
std::pair<std::int32_t, std::int32_t> Mp3BitrateRange(std::int32_t rate)
{
    if (rate >= 32000)
        return {32, 320};
    if (rate >= 16000)
        return {8, 160};
    return {8, 64};
}

// The constant bitrate MP3 pieces at rate are written with: the one asked, or DefaultMp3Kbps
// when that is 0, or the most the rate takes when that is less.
std::int32_t Mp3Kbps(std::int32_t rate, std::int32_t bitrateKbps)
{
    return bitrateKbps > 0 ? bitrateKbps : std::min(DefaultMp3Kbps, Mp3BitrateRange(rate).second);
}

// Sets the constant bitrate of the MP3 encoder open at output. libsndfile takes a compression
// level of 0..1 that it turns into most - level * (most - least) kbit/s, cut to a whole
// number; half a kbit/s more makes the cut land on the bitrate asked. The mode goes first:
// setting it applies the level kept before under the new mode. libsndfile 1.2.0 answers the
// mode's command with 0 whether or not it took it, so the mode is read back instead.
bool SetMp3Bitrate(SNDFILE *output, std::int32_t rate, std::int32_t bitrateKbps)
{
    const auto [least, most] = Mp3BitrateRange(rate);
    const std::int32_t kbps = Mp3Kbps(rate, bitrateKbps);
    int mode = SF_BITRATE_MODE_CONSTANT;
    double level = std::clamp((most - kbps - 0.5) / (most - least), 0.0, 1.0);
    sf_command(output, SFC_SET_BITRATE_MODE, &mode, sizeof mode);
    return sf_command(output, SFC_GET_BITRATE_MODE, nullptr, 0) == SF_BITRATE_MODE_CONSTANT &&
           sf_command(output, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level) == SF_TRUE;
}

// Writes a converted FLAC piece, or an MP3, Ogg Vorbis or Opus piece, to descriptor (left open)
// through libsndfile. Returns 0, an errno, or -1 with reason set to libsndfile's message; a
// failure that would repeat for every piece (no space left) comes back as its errno.
int WriteEncoded(int descriptor, const WaveFile &file, const SourceChunks &source,
                 const PieceRange &piece, std::size_t pieceIndex, const PieceOptions &options,
                 std::string &reason)
{
    const std::int32_t pieceRate = PieceRate(file, options);
    LevelledFrames frames(file, source.sampleFormat == FormatTagFloat, piece.startFrame,
                          piece.endFrame, options.mono, pieceRate, options.levelling);
    if (frames.Failure()) {
        reason = *frames.Failure();
        return -1;
    }
    const std::string failed = std::string("cannot write ") + EncodedFormatName(options.format);
    SF_INFO info{};
    info.samplerate = pieceRate;
    info.channels = frames.Channels();
    const bool flac = options.format == PieceFormat::Flac;
    const std::int32_t flacBits = FlacBits(file, options);
    switch (options.format) {
    case PieceFormat::Flac:
        info.format = SF_FORMAT_FLAC | (flacBits == 8    ? SF_FORMAT_PCM_S8
                                        : flacBits == 16 ? SF_FORMAT_PCM_16
                                                         : SF_FORMAT_PCM_24);
        break;
    case PieceFormat::Mp3:
        info.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
        break;
    case PieceFormat::Ogg:
        info.format = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
        break;
    case PieceFormat::Opus:
    case PieceFormat::Wav:
        info.format = SF_FORMAT_OGG | SF_FORMAT_OPUS;
        break;
    }
    errno = 0;
    SNDFILE *output = sf_open_fd(descriptor, SFM_WRITE, &info, SF_FALSE);
    if (output == nullptr) {
        const int errorAfterCall = errno;
        reason = failed + ": " + sf_strerror(nullptr);
        const int repeating = RepeatingFlacFailure(descriptor, errorAfterCall);
        return repeating != 0 ? repeating : -1;
    }
    int failure = 0;
    if (options.format == PieceFormat::Mp3 &&
        !SetMp3Bitrate(output, pieceRate, options.bitrateKbps)) {
        reason = failed + ": the encoder refused the bitrate: " + sf_strerror(output);
        failure = -1;
    }
    const std::string title =
        piece.title.empty() ? std::to_string(piece.trackNumber > 0 ? piece.trackNumber
                                                                   : static_cast<int>(pieceIndex))
                            : piece.title;
    sf_set_string(output, SF_STR_TITLE, title.c_str());
    if (piece.trackNumber > 0)
        sf_set_string(output, SF_STR_TRACKNUMBER, std::to_string(piece.trackNumber).c_str());
    if (flac)
        sf_set_string(output, SF_STR_COMMENT, OffsetPlaceholder(piece.startFrame).c_str());

    const bool converted = (options.mono && file.Channels() > 1) ||
                           pieceRate != file.GetSampleRate() || options.levelling.Active();
    // FLAC takes integers, left-aligned in 32 bits, dithered down to its depth; the lossy
    // encoders take the values as they are.
    SampleQuantizer quantizer(flacBits, NeedsDither(file, source, converted, flacBits));
    const auto channels = static_cast<std::size_t>(frames.Channels());
    std::vector<double> block;
    std::vector<int> integers;
    std::vector<float> floats;
    while (failure == 0) {
        const std::size_t frameCount = frames.Next(block, ConvertedBlockFrames);
        if (frameCount == 0)
            break;
        sf_count_t written = 0;
        errno = 0;
        if (flac) {
            integers.resize(frameCount * channels);
            for (std::size_t sampleIndex = 0; sampleIndex < integers.size(); ++sampleIndex)
                integers[sampleIndex] =
                    static_cast<int>(static_cast<std::uint32_t>(quantizer.Steps(block[sampleIndex]))
                                     << (32 - flacBits));
            written = sf_writef_int(output, integers.data(), static_cast<sf_count_t>(frameCount));
        } else {
            floats.assign(block.begin(),
                          block.begin() + static_cast<std::ptrdiff_t>(frameCount * channels));
            written = sf_writef_float(output, floats.data(), static_cast<sf_count_t>(frameCount));
        }
        if (written != static_cast<sf_count_t>(frameCount)) {
            const int errorAfterCall = errno;
            reason = failed + ": " + sf_strerror(output);
            failure = -1;
            if (const int repeating = RepeatingFlacFailure(descriptor, errorAfterCall))
                failure = repeating;
        }
    }
    errno = 0;
    if (sf_close(output) != 0 && failure == 0) {
        const int errorAfterCall = errno;
        reason = failed;
        failure = -1;
        if (const int repeating = RepeatingFlacFailure(descriptor, errorAfterCall))
            failure = repeating;
    }
    if (failure == 0 && flac)
        failure = RenameOffsetComment(descriptor, piece.startFrame);
    return failure;
}

// Copies byteCount bytes at sourceOffset of sourceDescriptor to descriptor, from its current
// offset on, inside the kernel (copy_file_range): no page of the source is touched through this
// process's mapping, and file systems that can share the blocks do. Gives 0; EFAULT when the
// source holds fewer bytes than asked (it shrank after it was loaded); the errno of another
// failure; or nothing when the kernel cannot copy between these two files, before anything was
// copied (the caller then writes the mapped bytes itself).
std::optional<int> CopyInKernel(int sourceDescriptor, std::int64_t sourceOffset, int descriptor,
                                std::size_t byteCount)
{
    loff_t offset = sourceOffset;
    std::size_t copied = 0;
    while (copied < byteCount) {
        const ssize_t got =
            copy_file_range(sourceDescriptor, &offset, descriptor, nullptr, byteCount - copied, 0);
        if (got < 0) {
            const int error = errno;
            if (error == EINTR)
                continue;
            if (copied == 0 &&
                (error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP))
                return std::nullopt;
            return error;
        }
        if (got == 0)
            return EFAULT;
        copied += static_cast<std::size_t>(got);
    }
    return 0;
}

// An MP3 source mapped for copying its frames into MP3 pieces.
class Mp3CopySource
{
public:
    Mp3CopySource(const std::uint8_t *mappedBytes, std::size_t mappedByteCount, Mp3Stream frames)
        : bytes(mappedBytes)
        , byteCount(mappedByteCount)
        , stream(std::move(frames))
    {}
    ~Mp3CopySource() { munmap(const_cast<std::uint8_t *>(bytes), byteCount); }
    Mp3CopySource(const Mp3CopySource &) = delete;
    Mp3CopySource &operator=(const Mp3CopySource &) = delete;

    const std::uint8_t *bytes;
    std::size_t byteCount;
    Mp3Stream stream;
};

// The source of file mapped with its frames, when MP3 pieces of it are copied frame for frame:
// the loaded file was decoded from an MP3 file, options ask for MP3 pieces with nothing
// converted (no other rate, no averaged channels, no bitrate), and the frames on disk decode
// to exactly the frames loaded (so the file is the one loaded, and the pieces' ranges mean the
// same samples in both). Otherwise nothing, and the pieces are encoded from the samples.
std::unique_ptr<Mp3CopySource> OpenMp3CopySource(const WaveFile &file, const PieceOptions &options,
                                                 bool converts)
{
    if (options.format != PieceFormat::Mp3 || converts || options.bitrateKbps != 0 ||
        file.CachePath().empty() || file.LoadedPath().empty() ||
        FileKindAt(file.LoadedPath()) != FileKind::Mp3)
        return nullptr;
    const int descriptor = open(file.LoadedPath().c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0)
        return nullptr;
    struct stat status;
    void *mapped = MAP_FAILED;
    std::size_t byteCount = 0;
    if (fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0) {
        byteCount = static_cast<std::size_t>(status.st_size);
        mapped = mmap(nullptr, byteCount, PROT_READ, MAP_PRIVATE, descriptor, 0);
    }
    close(descriptor);
    if (mapped == MAP_FAILED)
        return nullptr;
    const auto *bytes = static_cast<const std::uint8_t *>(mapped);
    Result<Mp3Stream> stream = ParseMp3Stream(bytes, byteCount);
    if (!stream || stream->sampleRate != file.GetSampleRate() ||
        stream->channels != file.Channels() ||
        stream->DecodedFrameCount() != file.GetFrameCount()) {
        munmap(mapped, byteCount);
        return nullptr;
    }
    return std::make_unique<Mp3CopySource>(bytes, byteCount, std::move(stream).Value());
}

// Writes the MP3 piece copied from source's frames to descriptor (left open). Returns 0, an
// errno, or -1 with reason set.
int WriteCopiedMp3(int descriptor, const Mp3CopySource &source, const PieceRange &piece,
                   std::size_t pieceIndex, std::string &reason)
{
    const std::string title =
        piece.title.empty() ? std::to_string(piece.trackNumber > 0 ? piece.trackNumber
                                                                   : static_cast<int>(pieceIndex))
                            : piece.title;
    const Result<Mp3Piece> made = MakeMp3Piece(source.stream, source.bytes, piece.startFrame,
                                               piece.endFrame, title, piece.trackNumber);
    if (!made) {
        reason = "cannot copy MP3 frames: " + made.Reason();
        return -1;
    }
    std::vector<ByteRun> parts{{made->head.data(), made->head.size()}};
    for (const Mp3Piece::Run &run : made->frameRuns)
        parts.push_back({source.bytes + run.byteOffset, run.byteCount});
    return WriteAll(descriptor, parts);
}

// Pieces encoded or converted at once, at most.
constexpr std::size_t MaxEncoders = 8;

// A piece written to its temporary file: failure 0, or an errno (-1: reason says why).
struct TemporaryPiece
{
    std::string path;
    int failure = 0;
    std::string reason;
};

} // namespace

const char *PieceExtension(PieceFormat format)
{
    switch (format) {
    case PieceFormat::Flac:
        return ".flac";
    case PieceFormat::Mp3:
        return ".mp3";
    case PieceFormat::Ogg:
        return ".ogg";
    case PieceFormat::Opus:
        return ".opus";
    case PieceFormat::Wav:
        break;
    }
    return ".wav";
}

namespace {

// The rates an encoder takes, in frames per second, ascending.
constexpr std::array<std::int32_t, 9> Mp3Rates{8000,  11025, 12000, 16000, 22050,
                                               24000, 32000, 44100, 48000};
constexpr std::array<std::int32_t, 5> OpusRates{8000, 12000, 16000, 24000, 48000};

// The most frames per second the pieces may have.
constexpr std::int32_t MaxPieceRate = 768000;

// Why the encoder of name cannot take rate, naming the rate to give instead (the nearest one
// not below, so that nothing of the sound is lost, else the highest), or nothing when it can.
template<std::size_t Count>
std::optional<std::string>
RateRefusal(const char *name, const std::array<std::int32_t, Count> &rates, std::int32_t rate)
{
    if (std::find(rates.begin(), rates.end(), rate) != rates.end())
        return std::nullopt;
    std::string listed;
    for (std::size_t index = 0; index < Count; ++index)
        listed += std::to_string(rates[index]) + (index + 2 < Count    ? ", "
                                                  : index + 2 == Count ? " or "
                                                                       : "");
    const auto above = std::lower_bound(rates.begin(), rates.end(), rate);
    const std::int32_t suggested = above != rates.end() ? *above : rates.back();
    return std::string(name) + " pieces take " + listed + " Hz, not " + std::to_string(rate) +
           " Hz; give --rate " + std::to_string(suggested) + " to convert them";
}

// Why the rate, channels and bitrate of options do not suit the lossy encoders, or nothing.
std::optional<std::string> EncoderRefusal(const WaveFile &file, const PieceOptions &options)
{
    const std::int32_t rate = PieceRate(file, options);
    const std::int32_t channels = options.mono ? 1 : file.Channels();
    if (options.format == PieceFormat::Mp3) {
        if (auto refusal = RateRefusal("MP3", Mp3Rates, rate))
            return refusal;
        if (channels > 2)
            return "MP3 pieces hold 1 or 2 channels, not " + std::to_string(channels) +
                   "; give --mono to average them into one";
        const auto [least, most] = Mp3BitrateRange(rate);
        if (options.bitrateKbps != 0 && (options.bitrateKbps < least || options.bitrateKbps > most))
            return "MP3 at " + std::to_string(rate) + " Hz takes " + std::to_string(least) +
                   " to " + std::to_string(most) + " kbit/s, not " +
                   std::to_string(options.bitrateKbps);
    }
    if (options.format == PieceFormat::Opus) {
        if (auto refusal = RateRefusal("Opus", OpusRates, rate))
            return refusal;
        if (channels > 8)
            return "Opus pieces hold at most 8 channels, not " + std::to_string(channels) +
                   "; give --mono to average them into one";
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> PieceFormatRefusal(const WaveFile &file, const PieceOptions &options)
{
    if (options.sampleRate < 0 || options.sampleRate > MaxPieceRate)
        return "the rate of the pieces must lie in 1.." + std::to_string(MaxPieceRate) +
               " Hz, not " + std::to_string(options.sampleRate);
    if ((options.wavBits != 0 || options.wavFloat) && options.format != PieceFormat::Wav)
        return std::string("the bits of WAV samples do not apply to ") +
               EncodedFormatName(options.format) + " pieces";
    if (options.flacBits != 0 && options.format != PieceFormat::Flac)
        return std::string("the bits of FLAC samples do not apply to ") +
               EncodedFormatName(options.format) + " pieces";
    const PieceLevelling &levelling = options.levelling;
    if (!(levelling.headToneSeconds >= 0 && levelling.headToneSeconds <= MaxToneSeconds &&
          levelling.tailToneSeconds >= 0 && levelling.tailToneSeconds <= MaxToneSeconds))
        return "room tone lasts 0 to " + std::to_string(static_cast<int>(MaxToneSeconds)) +
               " seconds at either end";
    if (levelling.HasTone() &&
        (levelling.toneStartFrame < 0 || levelling.toneEndFrame <= levelling.toneStartFrame ||
         levelling.toneEndFrame > file.GetFrameCount()))
        return std::string("the room tone's stretch lies outside the file");
    if (options.format == PieceFormat::Wav) {
        if (options.wavBits != 0 && options.wavBits != 8 && options.wavBits != 16 &&
            options.wavBits != 24 && options.wavBits != 32)
            return "WAV pieces have 8, 16, 24 or 32 bits, not " + std::to_string(options.wavBits);
        if (options.wavBits != 0 && options.wavFloat)
            return std::string("WAV pieces have integer or floating-point samples, not both");
        return std::nullopt;
    }
    if (options.format != PieceFormat::Flac)
        return EncoderRefusal(file, options);
    if (options.flacBits != 0 && options.flacBits != 8 && options.flacBits != 16 &&
        options.flacBits != 24)
        return "FLAC pieces have 8, 16 or 24 bits, not " + std::to_string(options.flacBits);
    // Refused here, once for all the pieces: the encoder would refuse each piece alike.
    const std::uint32_t rate = file.HeaderSampleRate();
    if (rate < 1 || rate > MaxFlacSampleRate)
        return "FLAC holds sample rates from 1 to " + std::to_string(MaxFlacSampleRate) +
               " Hz, and this file's header gives " + std::to_string(rate) +
               " Hz; write WAV pieces";
    const bool wide =
        file.BitsPerSample() > 24 || FindSourceChunks(file).sampleFormat == FormatTagFloat;
    if (wide && options.flacBits != 24)
        return "FLAC holds at most 24 bits: this file has " + std::to_string(file.BitsPerSample()) +
               "-bit " +
               (FindSourceChunks(file).sampleFormat == FormatTagFloat ? "floating-point"
                                                                      : "integer") +
               " samples; write WAV pieces, or give --bits 24 to convert them to 24 bits with "
               "TPDF dither";
    return std::nullopt;
}

PiecesReport WritePieces(const WaveFile &file, const std::vector<PieceRange> &pieces,
                         const PieceOptions &options,
                         const std::function<void(std::size_t)> &beforePiece)
{
    PiecesReport report;
    // Every piece is refused, fails or is committed below; none keeps this.
    report.results.assign(pieces.size(), Failure{"not written"});
    StagedFiles staged;
    // One piece alone is flushed by itself; a batch with one flush of each file system.
    const bool flushEach = pieces.size() == 1;
    const SourceChunks source = FindSourceChunks(file);
    const SampleView samples = file.Samples();
    const std::optional<std::string> formatRefusal = PieceFormatRefusal(file, options);
    const bool converts = ConvertsSamples(file, source, options);
    const std::unique_ptr<Mp3CopySource> mp3Source = OpenMp3CopySource(file, options, converts);

    // Why piece cannot be written at all, before anything is created for it.
    const auto refusalOf = [&](const PieceRange &piece) -> std::optional<std::string> {
        if (!file.Bytes())
            return "nothing is loaded";
        if (formatRefusal)
            return formatRefusal;
        if (file.IsInput(piece.path))
            return "would overwrite the input";
        // Bytes that the file lost would be written as zeros, or not at all.
        if (file.ChangedOnDisk())
            return FileChangedMessage;
        if (piece.startFrame < 0 || piece.endFrame < piece.startFrame ||
            piece.endFrame > file.GetFrameCount())
            return "the frame range lies outside the file";
        return std::nullopt;
    };

    // Writes piece pieceIndex to a new temporary file beside its target, on its way to the disk.
    const auto writeTemporary = [&](std::size_t pieceIndex) {
        const PieceRange &piece = pieces[pieceIndex];
        TemporaryPiece written;
        const int descriptor = CreateTemporaryBeside(piece.path, written.path);
        written.failure = descriptor < 0 ? LastSystemError() : 0;
        if (descriptor < 0)
            return written;
        int &failure = written.failure;
        if (mp3Source) {
            failure = WriteCopiedMp3(descriptor, *mp3Source, piece, pieceIndex, written.reason);
        } else if (options.format != PieceFormat::Wav &&
                   (options.format != PieceFormat::Flac || converts)) {
            failure =
                WriteEncoded(descriptor, file, source, piece, pieceIndex, options, written.reason);
        } else if (options.format == PieceFormat::Flac) {
            failure =
                WriteFlac(descriptor, file, source, piece, pieceIndex, options, written.reason);
        } else if (converts) {
            failure = WriteConvertedWav(descriptor, file, source, piece, options, written.reason);
        } else {
            const auto bytesPerFrame = static_cast<std::size_t>(file.BytesPerFrame());
            const std::size_t byteCount =
                static_cast<std::size_t>(piece.endFrame - piece.startFrame) * bytesPerFrame;
            const std::uint8_t *sourceBytes =
                file.Bytes().get() + file.DataOffset() +
                static_cast<std::size_t>(piece.startFrame) * bytesPerFrame;
            const std::vector<std::uint8_t> bext = source.bext != nullptr
                                                       ? PieceBext(source, piece.startFrame)
                                                       : std::vector<std::uint8_t>();
            const PieceHeaderFormat format{source.sampleFormat, file.Channels(),
                                           file.BitsPerSample(), file.HeaderSampleRate()};
            const std::vector<std::uint8_t> header = PieceHeader(format, bext, byteCount);
            failure = WriteAll(descriptor, {{header.data(), header.size()}});
            std::optional<int> copyFailure;
            if (failure == 0 && samples.fileDescriptor >= 0 && byteCount > 0)
                copyFailure =
                    CopyInKernel(samples.fileDescriptor,
                                 samples.fileOffset +
                                     piece.startFrame * static_cast<std::int64_t>(bytesPerFrame),
                                 descriptor, byteCount);
            if (failure == 0)
                failure =
                    copyFailure ? *copyFailure : WriteAll(descriptor, {{sourceBytes, byteCount}});
        }
        if (failure == 0) {
            // Start the data on its way to the disk now, so that the one flush of the batch
            // finds little left to do.
            if (flushEach ? fsync(descriptor) != 0
                          : sync_file_range(descriptor, 0, 0, SYNC_FILE_RANGE_WRITE) != 0 &&
                                errno != ESPIPE && errno != EINVAL)
                failure = LastSystemError();
        }
        if (close(descriptor) != 0 && failure == 0)
            failure = LastSystemError();
        if (failure != 0)
            unlink(written.path.c_str());
        return written;
    };

    // Encoded and converted pieces take far longer to make than to store: with more than one core,
    // the pieces after the one awaited are encoded on threads of their own, each into its own
    // temporary file, twice as many at once as there are cores, so that a core that finished a
    // short piece goes on with another while a long one before it is still being encoded. The
    // pieces are still taken, named, stopped and cancelled in order below.
    const unsigned cores = std::thread::hardware_concurrency();
    const std::size_t encodersAtOnce =
        (options.format != PieceFormat::Wav || converts) && !mp3Source && pieces.size() > 1 &&
                cores > 1
            ? std::min<std::size_t>(std::size_t{2} * cores, MaxEncoders)
            : 1;
    // The pieces under way, in piece order.
    std::deque<std::pair<std::size_t, std::future<TemporaryPiece>>> ahead;
    // The first piece not yet started ahead.
    std::size_t nextAhead = 0;
    const auto isAhead = [&](std::size_t pieceIndex) {
        return !ahead.empty() && ahead.front().first == pieceIndex;
    };
    // Waits for the first piece under way and removes what it wrote.
    const auto dropFirstAhead = [&] {
        const TemporaryPiece dropped = ahead.front().second.get();
        if (dropped.failure == 0)
            unlink(dropped.path.c_str());
        ahead.pop_front();
    };
    const auto dropAhead = [&] {
        while (!ahead.empty())
            dropFirstAhead();
    };

    for (std::size_t pieceIndex = 0; pieceIndex < pieces.size(); ++pieceIndex) {
        if (beforePiece)
            beforePiece(pieceIndex);
        if (options.keepGoing && !options.keepGoing()) {
            dropAhead();
            report.cancelledAt = pieceIndex;
            for (std::size_t later = pieceIndex; later < pieces.size(); ++later)
                report.results[later] =
                    Failure{"not written: the save was cancelled", 0, FailureKind::Cancelled};
            break;
        }
        const PieceRange &piece = pieces[pieceIndex];
        Result<void> &result = report.results[pieceIndex];
        if (const std::optional<std::string> refusal = refusalOf(piece)) {
            if (isAhead(pieceIndex))
                dropFirstAhead();
            result = Failure{*refusal};
            continue;
        }
        // Start the pieces after this one until encodersAtOnce are under way, this one
        // included. A piece refused now is left to its turn.
        std::size_t next = std::max(nextAhead, pieceIndex + 1);
        while (next < pieces.size() &&
               ahead.size() + (isAhead(pieceIndex) ? 0 : 1) < encodersAtOnce) {
            if (!refusalOf(pieces[next])) {
                try {
                    ahead.emplace_back(next, std::async(std::launch::async, writeTemporary, next));
                } catch (const std::system_error &) {
                    break; // no thread to be had: the rest are written in their turn
                }
            }
            ++next;
        }
        nextAhead = next;
        std::optional<TemporaryPiece> thisPiece;
        if (isAhead(pieceIndex)) {
            thisPiece = ahead.front().second.get();
            ahead.pop_front();
        } else {
            thisPiece = writeTemporary(pieceIndex);
        }
        const int failure = thisPiece->failure;
        if (failure == 0) {
            staged.Add(pieceIndex, std::move(thisPiece->path), piece.path);
            continue;
        }
        // The system refuses to copy from mapped pages that the file no longer holds.
        if (failure == EFAULT || file.ChangedOnDisk())
            result = Failure{FileChangedMessage};
        else if (failure < 0)
            result = Failure{thisPiece->reason};
        else
            result = Failure::FromSystem(SystemErrorText(failure), failure);
        if (options.stopAtRepeatingFailure && failure > 0 && FailureRepeats(failure)) {
            dropAhead();
            report.stoppedAt = pieceIndex;
            for (std::size_t later = pieceIndex + 1; later < pieces.size(); ++later)
                report.results[later] = Failure{"not written: writing stopped at " + piece.path};
            break;
        }
    }
    // Every piece written ahead was taken or dropped in its turn; should one still be under way,
    // its file must not stay behind.
    dropAhead();
    staged.Commit(report.results, flushEach);
    report.writtenCount = static_cast<std::size_t>(
        std::count_if(report.results.begin(), report.results.end(),
                      [](const Result<void> &result) { return result.Ok(); }));
    return report;
}

Result<void> WriteRange(const WaveFile &file, const std::string &path, std::int64_t startFrame,
                        std::int64_t endFrame)
{
    return WriteRanges(file, {PieceRange{path, startFrame, endFrame}}).front();
}

std::vector<Result<void>> WriteRanges(const WaveFile &file, const std::vector<PieceRange> &pieces,
                                      const std::function<void(std::size_t)> &beforePiece)
{
    return WritePieces(file, pieces, PieceOptions{}, beforePiece).results;
}

std::optional<double> LongestPieceSeconds(const WaveFile &file, const PieceOptions &options,
                                          std::int64_t maxBytes)
{
    // Room for what surrounds the samples: the WAV header with its bext chunk (and the RF64
    // ds64 chunk), FLAC's metadata blocks and frame headers, MP3's ID3 tags, its Info frame and
    // the frames the encoder's delay and padding add.
    constexpr double WavRoomBytes = 4096;
    constexpr double FlacRoomBytes = 16384;
    constexpr double FlacFrameShare = 1.01;
    constexpr double Mp3RoomBytes = 16384;
    const std::int32_t rate = PieceRate(file, options);
    const std::int32_t channels = options.mono ? 1 : file.Channels();
    if (rate <= 0 || channels <= 0 || maxBytes <= 0)
        return 0.0;
    double bytesPerSecond = 0;
    double roomBytes = 0;
    switch (options.format) {
    case PieceFormat::Wav: {
        const std::int32_t sampleBytes = options.wavFloat      ? 4
                                         : options.wavBits > 0 ? options.wavBits / 8
                                                               : file.BytesPerSample();
        bytesPerSecond = static_cast<double>(rate) * channels * sampleBytes;
        roomBytes = WavRoomBytes;
        break;
    }
    case PieceFormat::Flac: {
        // A frame FLAC cannot shrink is stored verbatim: never more than the samples' bytes.
        const std::int32_t bits =
            options.flacBits > 0 ? options.flacBits : std::min(file.BitsPerSample(), 24);
        bytesPerSecond = static_cast<double>(rate) * channels * ((bits + 7) / 8) * FlacFrameShare;
        roomBytes = FlacRoomBytes;
        break;
    }
    case PieceFormat::Mp3: {
        bytesPerSecond = Mp3Kbps(rate, options.bitrateKbps) * 1000.0 / 8.0;
        // Copied frames take what the source's take: at most its largest frame's rate, so that
        // no stretch of a VBR source passes the size.
        const bool converts = ConvertsSamples(file, FindSourceChunks(file), options);
        if (const auto copied = OpenMp3CopySource(file, options, converts)) {
            std::size_t largestFrameBytes = 0;
            for (const Mp3Frame &frame : copied->stream.frames)
                largestFrameBytes = std::max(largestFrameBytes, frame.byteCount);
            bytesPerSecond =
                static_cast<double>(largestFrameBytes) * rate / copied->stream.samplesPerFrame;
        }
        roomBytes = Mp3RoomBytes;
        break;
    }
    case PieceFormat::Ogg:
    case PieceFormat::Opus:
        return std::nullopt;
    }
    if (bytesPerSecond <= 0 || static_cast<double>(maxBytes) <= roomBytes)
        return 0.0;
    return (static_cast<double>(maxBytes) - roomBytes) / bytesPerSecond;
}
