#include "wave/decode/DecodeCache.h"

#include "wave/Interruption.h"
#include "wave/LittleEndian.h"
#include "wave/TimeText.h"
#include "wave/decode/CacheFolder.h"
#include "wave/decode/ChildProcess.h"
#include "wave/decode/LibraryMessages.h"
#include "wave/read/FileKind.h"
#include "wave/read/HeaderFields.h"
#include "wave/write/AtomicFile.h"
#include "wave/write/PieceHeader.h"

#include <sndfile.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr const char *NoFfmpeg = "This format is read through the ffmpeg program, which is not "
                                 "installed: install ffmpeg (Debian package ffmpeg) to load it";

// Frames per block read from the decoder and written to the cache.
constexpr std::int64_t BlockFrames = 8192;

// Header bytes up to the format chunk's contents: RIFF, size, WAVE, a JUNK chunk of 28 bytes
// (the size of a ds64 chunk, which replaces it when the file outgrows 32-bit sizes), the
// format chunk's tag and size.
constexpr std::size_t JunkOffset = 12;
constexpr std::size_t FormatOffset = JunkOffset + 8 + 28;

bool StartsWith(const std::uint8_t *bytes, std::size_t byteCount, std::size_t offset,
                const char *text)
{
    const std::size_t textLength = std::strlen(text);
    return byteCount >= offset + textLength && std::memcmp(bytes + offset, text, textLength) == 0;
}

// The sample format of the cache file.
struct CacheFormat
{
    std::int32_t channels = 0;
    std::int32_t sampleRate = 0;
    std::int32_t bitsPerSample = 16; // 8, 16, 24 or 32
    bool isFloat = false;            // 32-bit IEEE float when true

    std::int32_t BytesPerFrame() const { return channels * (bitsPerSample / 8); }
};

// A cache file being written: created exclusively in the cache folder, removed again unless
// Keep() is called after a successful Finish().
class CacheWriter
{
public:
    ~CacheWriter()
    {
        if (descriptor >= 0)
            close(descriptor);
        if (!kept && !path.empty())
            unlink(path.c_str());
    }

    // Creates the file, with a header whose sizes Finish fills in. Gives an empty string or why
    // it failed.
    std::string Create(const CacheFormat &cacheFormat)
    {
        format = cacheFormat;
        std::string folderMessage;
        folder = CacheFolder(folderMessage);
        if (folder.empty())
            return folderMessage;
        static std::atomic<unsigned> counter{0};
        const std::string ownPrefix = OwnCachePrefix();
        // A signal that ends the process removes the file.
        WatchTemporaryFolder(folder, ownPrefix, CacheSuffix);
        const TemporaryCreation creation;
        if (!creation.Allowed())
            return WriteFailure(EINTR);
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::string candidate =
                folder + "/" + ownPrefix + std::to_string(counter++) + CacheSuffix;
            // O_EXCL with O_NOFOLLOW: never a name that someone placed there before, never
            // through a link; readable by this user only.
            descriptor =
                open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (descriptor >= 0) {
                path = candidate;
                break;
            }
            if (errno != EEXIST)
                return WriteFailure(LastSystemError());
        }
        if (descriptor < 0)
            return WriteFailure(EEXIST);
        const std::vector<std::uint8_t> header = Header(0);
        const int failure = WriteAllAt(descriptor, header.data(), header.size());
        return failure == 0 ? std::string() : WriteFailure(failure);
    }

    // Appends whole frames of sample bytes. Gives an empty string or why it failed.
    std::string Append(const std::uint8_t *bytes, std::size_t byteCount)
    {
        const int failure = WriteAllAt(descriptor, bytes, byteCount);
        if (failure != 0)
            return WriteFailure(failure);
        dataByteCount += byteCount;
        framesWritten += static_cast<std::int64_t>(byteCount) / format.BytesPerFrame();
        return {};
    }

    // Writes whole frames of sample bytes from frame firstFrame on, where Append would put
    // them; several threads may write their own stretches at once. SetFrameCount then says how
    // many frames the file holds. Gives an empty string or why it failed.
    std::string WriteAt(std::int64_t firstFrame, const std::uint8_t *bytes, std::size_t byteCount)
    {
        const auto offset = static_cast<off_t>(static_cast<std::int64_t>(HeaderBytes()) +
                                               firstFrame * format.BytesPerFrame());
        const int failure = WriteAllAt(descriptor, bytes, byteCount, offset);
        return failure == 0 ? std::string() : WriteFailure(failure);
    }

    // The file holds frames 0 .. frameCount - 1 (written with WriteAt); anything written past
    // them is cut off.
    std::string SetFrameCount(std::int64_t frameCount)
    {
        framesWritten = frameCount;
        dataByteCount = static_cast<std::uint64_t>(frameCount) *
                        static_cast<std::uint64_t>(format.BytesPerFrame());
        if (ftruncate(descriptor, static_cast<off_t>(HeaderBytes() + dataByteCount)) != 0)
            return WriteFailure(LastSystemError());
        return {};
    }

    // Writes the final sizes into the header and closes the file.
    std::string Finish()
    {
        const std::vector<std::uint8_t> header = Header(dataByteCount);
        int failure = WriteAllAt(descriptor, header.data(), header.size(), 0);
        if (close(descriptor) != 0 && failure == 0)
            failure = LastSystemError();
        descriptor = -1;
        return failure == 0 ? std::string() : WriteFailure(failure);
    }

    std::string Keep()
    {
        kept = true;
        return path;
    }

    std::int64_t FramesWritten() const { return framesWritten; }

private:
    std::string WriteFailure(int errorNumber) const
    {
        return "The decoded copy could not be written to " + folder + ": " +
               SystemErrorText(errorNumber);
    }

    // The header's bytes: up to the format chunk's contents, those (18 for float, with their
    // extension size), and the data chunk's tag and size.
    std::size_t HeaderBytes() const { return FormatOffset + 8 + (format.isFloat ? 18 : 16) + 8; }

    // The header for dataBytes sample bytes: RIFF/WAVE while the sizes fit 32 bits, RF64 with
    // its ds64 chunk in the JUNK chunk's place beyond that; HeaderBytes() long either way.
    std::vector<std::uint8_t> Header(std::uint64_t dataBytes) const
    {
        PieceHeaderFormat headerFormat;
        headerFormat.formatTag = format.isFloat ? 3 : 1; // IEEE float or integer PCM
        headerFormat.channels = format.channels;
        headerFormat.bitsPerSample = format.bitsPerSample;
        headerFormat.sampleRate = static_cast<std::uint32_t>(format.sampleRate);
        return PieceHeader(headerFormat, {}, dataBytes,
                           HeaderRoom{.reserveDs64 = true, .floatExtension = true});
    }

    CacheFormat format;
    std::string folder;
    std::string path;
    int descriptor = -1;
    bool kept = false;
    std::uint64_t dataByteCount = 0;
    std::int64_t framesWritten = 0;
};

// A decode that stopped because the cache could not be used or written.
DecodeResult CacheFailure(std::string message)
{
    return {DecodeStatus::Failed, {}, std::move(message), true};
}

// The frames the cache holds written and kept, with the message for a decode that stopped early.
DecodeResult Kept(CacheWriter &writer, std::string message)
{
    const std::string finishFailure = writer.Finish();
    if (!finishFailure.empty())
        return CacheFailure(finishFailure);
    return {DecodeStatus::Decoded, writer.Keep(), std::move(message)};
}

// The cache depth for a libsndfile sub-format: integer PCM keeps its width, everything else
// (float, double, lossy codecs) becomes 32-bit float.
void ChooseDepth(int sndfileFormat, CacheFormat &format)
{
    format.isFloat = false;
    switch (sndfileFormat & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
        format.bitsPerSample = 8;
        return;
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_ALAC_16:
        format.bitsPerSample = 16;
        return;
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_ALAC_20:
    case SF_FORMAT_ALAC_24:
        format.bitsPerSample = 24;
        return;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_ALAC_32:
        format.bitsPerSample = 32;
        return;
    default:
        format.bitsPerSample = 32;
        format.isFloat = true;
    }
}

// One stretch of a decode: frames firstFrame .. endFrame - 1 of the source (endFrame -1: to
// the end of the stream), read through its own libsndfile handle, already at firstFrame.
struct DecodePart
{
    SNDFILE *sound = nullptr;
    std::int64_t firstFrame = 0;
    std::int64_t endFrame = -1;
    // Read by the thread that reports progress while the part's own thread decodes.
    std::atomic<std::int64_t> framesDone{0};
    std::atomic<bool> finished{false};
    int errorCode = SF_ERR_NO_ERROR;
    std::string errorText;
    std::string writeFailure;
};

// What the parts of one decode share.
struct PartsShared
{
    // Set when the decode is cancelled or a write failed: every part ends.
    std::atomic<bool> stop{false};
    // The first frame the stream does not reach: where the earliest part that met damage
    // stopped. A part that begins there or later is of no use and ends; the parts before it
    // carry on, as the stream holds them whole.
    std::atomic<std::int64_t> streamEnd{std::numeric_limits<std::int64_t>::max()};

    void EndStreamAt(std::int64_t frame)
    {
        std::int64_t known = streamEnd.load();
        while (frame < known && !streamEnd.compare_exchange_weak(known, frame)) {
        }
    }
};

// Decodes part into writer at its frames, converting libsndfile's samples into the cache's
// format, until its end, the end of the stream, an error, shared.stop, or a start at or past
// shared.streamEnd. afterBlock runs after each block written; false from it stops the part. A
// failed write sets shared.stop; an error or a stream that ends before the part's end lowers
// shared.streamEnd to where the part stopped.
void DecodeStretch(DecodePart &part, const CacheFormat &format, CacheWriter &writer,
                   PartsShared &shared, const std::function<bool()> &afterBlock)
{
    struct MarkFinished
    {
        DecodePart &part;
        ~MarkFinished() { part.finished = true; }
    } markFinished{part};
    const auto channels = static_cast<std::size_t>(format.channels);
    const std::size_t samplesPerBlock = static_cast<std::size_t>(BlockFrames) * channels;
    const std::size_t bytesPerSample = static_cast<std::size_t>(format.bitsPerSample / 8);
    std::vector<int> integers(format.isFloat ? 0 : samplesPerBlock);
    std::vector<float> floats(format.isFloat ? samplesPerBlock : 0);
    std::vector<std::uint8_t> bytes(samplesPerBlock * bytesPerSample);
    std::int64_t done = 0;
    while (!shared.stop.load(std::memory_order_relaxed) &&
           part.firstFrame < shared.streamEnd.load(std::memory_order_relaxed)) {
        const std::int64_t wanted =
            part.endFrame < 0 ? BlockFrames
                              : std::min(BlockFrames, part.endFrame - part.firstFrame - done);
        if (wanted <= 0)
            break;
        const sf_count_t framesRead = format.isFloat
                                          ? sf_readf_float(part.sound, floats.data(), wanted)
                                          : sf_readf_int(part.sound, integers.data(), wanted);
        // libsndfile clears its error at the start of every read, and libFLAC, having lost
        // sync in damage, may find the next frame and go on: the error is taken from the read
        // that met it, or a part would run on over the damage.
        part.errorCode = sf_error(part.sound);
        if (part.errorCode != SF_ERR_NO_ERROR)
            part.errorText = sf_strerror(part.sound);
        if (framesRead <= 0)
            break;
        const std::size_t sampleCount = static_cast<std::size_t>(framesRead) * channels;
        // libsndfile gives integers left-aligned in 32 bits: the top bytes are the sample.
        for (std::size_t sampleIndex = 0; sampleIndex < sampleCount; ++sampleIndex) {
            std::uint8_t *sampleBytes = bytes.data() + sampleIndex * bytesPerSample;
            if (format.isFloat) {
                std::uint32_t bits;
                std::memcpy(&bits, &floats[sampleIndex], 4);
                littleendian::StoreU32(sampleBytes, bits);
                continue;
            }
            const auto value = static_cast<std::uint32_t>(integers[sampleIndex]);
            if (bytesPerSample == 1) {
                // 8-bit WAV samples are unsigned.
                sampleBytes[0] = static_cast<std::uint8_t>((value >> 24) ^ 0x80u);
            } else {
                for (std::size_t byteIndex = 0; byteIndex < bytesPerSample; ++byteIndex)
                    sampleBytes[byteIndex] =
                        static_cast<std::uint8_t>(value >> (32 - 8 * (bytesPerSample - byteIndex)));
            }
        }
        part.writeFailure =
            writer.WriteAt(part.firstFrame + done, bytes.data(), sampleCount * bytesPerSample);
        if (!part.writeFailure.empty()) {
            shared.stop = true;
            return;
        }
        done += framesRead;
        part.framesDone.store(done, std::memory_order_relaxed);
        // The frames of the read that met the damage are kept, as a decode from the start
        // keeps them; the stream ends behind them.
        if (part.errorCode != SF_ERR_NO_ERROR)
            break;
        if (afterBlock && !afterBlock())
            return;
    }
    // The stream ends where a part met damage or stopped short: the parts after it are of no
    // use, the ones before it are still needed.
    if (part.errorCode != SF_ERR_NO_ERROR ||
        (part.endFrame >= 0 && part.firstFrame + done < part.endFrame))
        shared.EndStreamAt(part.firstFrame + done);
}

// A FLAC stream of DecodeParts::minFrames frames or more is decoded in parts at once, one for
// each core (at most MaxDecodeParts) unless the caller says how many, each part through its own
// handle that seeks to its first frame: libFLAC seeks to the exact sample, and one core decodes
// well below the speed of the disk.
constexpr std::int64_t MaxDecodeParts = 4;
// What a caller may ask for: more parts than this only cost handles.
constexpr std::int64_t MaxAskedDecodeParts = 16;

// The handles for the parts after the first of a FLAC stream of info.frames frames at path,
// each at its part's first frame; empty when the stream is decoded in one part (too short, one
// core, or a second handle that cannot be opened or seek).
std::vector<std::unique_ptr<DecodePart>> LaterParts(const std::string &path, const SF_INFO &info,
                                                    const DecodeParts &choice)
{
    std::vector<std::unique_ptr<DecodePart>> parts;
    const std::int64_t cores = std::max(1u, std::thread::hardware_concurrency());
    const std::int64_t partCount =
        choice.partCount > 0 ? std::min<std::int64_t>(choice.partCount, MaxAskedDecodeParts)
                             : std::min(cores, MaxDecodeParts);
    if ((info.format & SF_FORMAT_TYPEMASK) != SF_FORMAT_FLAC || partCount < 2 ||
        info.frames < std::max<std::int64_t>(choice.minFrames, partCount) ||
        info.frames >= SF_COUNT_MAX)
        return parts;
    const auto closeAll = [&parts] {
        for (const std::unique_ptr<DecodePart> &part : parts)
            sf_close(part->sound);
        parts.clear();
    };
    for (std::int64_t index = 1; index < partCount; ++index) {
        auto part = std::make_unique<DecodePart>();
        part->firstFrame = info.frames * index / partCount;
        part->endFrame = index + 1 < partCount ? info.frames * (index + 1) / partCount : -1;
        SF_INFO again = {};
        part->sound = sf_open(path.c_str(), SFM_READ, &again);
        if (part->sound == nullptr) {
            closeAll();
            return parts;
        }
        parts.push_back(std::move(part));
        // The same stream, and a seek that lands where asked without meeting damage: libFLAC
        // decodes frames on its way to the sample, and an error met there would be cleared by
        // the part's first read. Damage near a part's start is left to a decode in one go,
        // which ends at it.
        if (again.frames != info.frames || again.channels != info.channels ||
            again.samplerate != info.samplerate || again.format != info.format ||
            sf_seek(parts.back()->sound, parts.back()->firstFrame, SEEK_SET) !=
                parts.back()->firstFrame ||
            sf_error(parts.back()->sound) != SF_ERR_NO_ERROR) {
            closeAll();
            return parts;
        }
    }
    return parts;
}

// The result of a decode in parts whose stretches have all finished: the stream holds the parts
// in order, up to the first one that met damage or stopped short of its end.
DecodeResult DecodedParts(const std::vector<std::unique_ptr<DecodePart>> &parts,
                          CacheWriter &writer, const DecodeProgress &progress, const SF_INFO &info,
                          std::int64_t framesTotal)
{
    std::int64_t framesDone = 0;
    int errorCode = SF_ERR_NO_ERROR;
    std::string errorText;
    for (const std::unique_ptr<DecodePart> &part : parts) {
        if (!part->writeFailure.empty())
            return CacheFailure(part->writeFailure);
        framesDone = part->firstFrame + part->framesDone.load();
        errorCode = part->errorCode;
        errorText = part->errorText;
        if (errorCode != SF_ERR_NO_ERROR || (part->endFrame >= 0 && framesDone < part->endFrame))
            break;
    }
    if (std::string failure = writer.SetFrameCount(framesDone); !failure.empty())
        return CacheFailure(failure);
    // A cancel asked for while the last block was read still counts.
    if (progress && !progress(framesDone, framesTotal))
        return {DecodeStatus::Cancelled, {}, {}};
    const bool stoppedEarly =
        errorCode != SF_ERR_NO_ERROR || (framesTotal > 0 && framesDone < framesTotal);
    if (!stoppedEarly)
        return Kept(writer, {});
    const std::string reason = errorCode != SF_ERR_NO_ERROR ? errorText : "the stream ended early";
    if (framesDone == 0)
        return {
            DecodeStatus::Failed, {}, "libsndfile: the file could not be decoded (" + reason + ")"};
    std::string message = "decoded " + DurationText(framesDone, info.samplerate);
    if (framesTotal > 0)
        message += " of " + DurationText(framesTotal, info.samplerate);
    return Kept(writer, message + ": " + reason);
}

DecodeResult DecodeWithSndfile(SNDFILE *sound, const SF_INFO &info, const std::string &path,
                               const DecodeProgress &progress, const DecodeParts &choice)
{
    CacheFormat format;
    format.channels = info.channels;
    format.sampleRate = info.samplerate;
    ChooseDepth(info.format, format);
    CacheWriter writer;
    if (std::string failure = writer.Create(format); !failure.empty())
        return CacheFailure(failure);
    // Declared lengths that are unknown or absurd count as unknown.
    const std::int64_t framesTotal =
        info.frames > 0 && info.frames < SF_COUNT_MAX ? info.frames : 0;

    // The first part is read through sound by this thread, which also reports progress; the
    // later parts, if any, each by a thread of its own.
    std::vector<std::unique_ptr<DecodePart>> parts = LaterParts(path, info, choice);
    auto first = std::make_unique<DecodePart>();
    first->sound = sound;
    first->endFrame = parts.empty() ? -1 : parts.front()->firstFrame;
    parts.insert(parts.begin(), std::move(first));
    PartsShared shared;
    std::vector<std::thread> threads;
    for (std::size_t index = 1; index < parts.size(); ++index) {
        // Whatever fails here (no thread, no memory for the list), the threads already started
        // are joined below like the others.
        try {
            threads.emplace_back(
                [&, index] { DecodeStretch(*parts[index], format, writer, shared, {}); });
        } catch (...) {
            break; // no thread: this part and the rest are decoded by this thread
        }
    }
    bool cancelled = false;
    const auto reportProgress = [&] {
        std::int64_t done = 0;
        for (const std::unique_ptr<DecodePart> &part : parts)
            done += part->framesDone.load(std::memory_order_relaxed);
        if (progress && !progress(done, framesTotal)) {
            cancelled = true;
            shared.stop = true;
        }
        // A stretch that failed to write ends the others too.
        return !cancelled;
    };
    for (std::size_t index = 0; index < parts.size(); ++index) {
        if (index == 0 || index > threads.size())
            DecodeStretch(*parts[index], format, writer, shared, reportProgress);
    }
    // The later parts may still be under way: progress and Cancel go on meanwhile.
    const auto allFinished = [&] {
        return std::all_of(parts.begin(), parts.end(), [](const std::unique_ptr<DecodePart> &part) {
            return part->finished.load();
        });
    };
    while (!allFinished()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!shared.stop)
            reportProgress();
    }
    for (std::thread &thread : threads)
        thread.join();
    for (std::size_t index = 1; index < parts.size(); ++index)
        sf_close(parts[index]->sound);

    if (cancelled)
        return {DecodeStatus::Cancelled, {}, {}};
    DecodeResult result = DecodedParts(parts, writer, progress, info, framesTotal);
    result.partCount = static_cast<int>(parts.size());
    return result;
}

// The last non-empty line of text.
std::string LastLine(const std::string &text)
{
    std::size_t end = text.find_last_not_of("\r\n ");
    if (end == std::string::npos)
        return {};
    const std::size_t start = text.find_last_of("\r\n", end);
    return text.substr(start == std::string::npos ? 0 : start + 1,
                       end + 1 - (start == std::string::npos ? 0 : start + 1));
}

// Takes the WAV stream that ffmpeg writes to a pipe (its sizes unknown to it, so not to be
// trusted): the format chunk for the cache's format, then every byte after the data tag as
// samples.
class StreamedWave
{
public:
    // Adds bytes; gives false with message set when the stream is not a WAV we can take.
    bool Add(const std::uint8_t *bytes, std::size_t byteCount, CacheFormat &format,
             std::string &message, std::vector<std::uint8_t> &samples)
    {
        if (inData) {
            samples.insert(samples.end(), bytes, bytes + byteCount);
            return true;
        }
        pending.insert(pending.end(), bytes, bytes + byteCount);
        while (true) {
            if (pending.size() < 12)
                return true;
            if (!StartsWith(pending.data(), pending.size(), 0, "RIFF") ||
                !StartsWith(pending.data(), pending.size(), 8, "WAVE")) {
                message = "ffmpeg: the decoded stream is not a WAV stream";
                return false;
            }
            if (pending.size() < offset + 8)
                return true;
            const std::uint8_t *chunk = pending.data() + offset;
            const std::uint32_t chunkByteCount = headerfields::ReadU32(chunk + 4);
            if (std::memcmp(chunk, "data", 4) == 0) {
                if (!formatSeen) {
                    message = "ffmpeg: the decoded stream has no format chunk";
                    return false;
                }
                inData = true;
                samples.insert(samples.end(), pending.begin() + static_cast<long>(offset + 8),
                               pending.end());
                pending.clear();
                return true;
            }
            if (chunkByteCount > 1 << 20) {
                message = "ffmpeg: the decoded stream has a header chunk too large";
                return false;
            }
            if (pending.size() < offset + 8 + chunkByteCount)
                return true;
            if (std::memcmp(chunk, "fmt ", 4) == 0 && chunkByteCount >= 16) {
                format.channels = static_cast<std::int32_t>(chunk[10] | chunk[11] << 8);
                format.sampleRate =
                    static_cast<std::int32_t>(headerfields::ReadU32(chunk + 12) & 0x7FFFFFFF);
                format.bitsPerSample = static_cast<std::int32_t>(chunk[22] | chunk[23] << 8);
                format.isFloat = true;
                if (format.channels < 1 || format.bitsPerSample != 32) {
                    message = "ffmpeg: the decoded stream has an unexpected format";
                    return false;
                }
                formatSeen = true;
            }
            offset += 8 + chunkByteCount + (chunkByteCount & 1u);
        }
    }

private:
    std::vector<std::uint8_t> pending;
    std::size_t offset = 12;
    bool formatSeen = false;
    bool inData = false;
};

// The demuxers ffmpeg may use: those of the containers routed to it (ContainerKind::External:
// MOV/MP4/M4A, ADTS AAC, ASF, WavPack, Monkey's Audio) and of those it reads when libsndfile
// refuses a file (MP3, Ogg, FLAC, AIFF/AIFC, CAF, AU). None of these opens another file (MOV's
// external references are off unless asked for). Without the list ffmpeg's probe takes a file
// by its contents, whatever its first bytes told us: an ID3 tag followed by a playlist (hls) or
// a script (concat) would be read as such and open the files it names.
constexpr const char *FfmpegDemuxers = "mov,aac,asf,wv,ape,mp3,ogg,flac,aiff,caf,au";

// Decoded bytes allowed for each byte of the file read through ffmpeg. The lowest bit rates in
// use give about 500: Opus at 6 kbit/s or MPEG-2 layer III at 8 kbit/s, decoded to 48 kHz stereo
// 32-bit float, make 384,000 bytes a second from 750 to 1,000. Digital silence packs tighter: a
// whole file of it decodes to 600 to 1,000 times its size from AAC, ALAC or Opus and to 2,000 to
// 3,000 times from FLAC, WavPack or Vorbis. 8192 leaves room above that for encoders not tried,
// and stops a few lines that name one recording thousands of times long before the disk fills.
constexpr std::uint64_t MaxDecodedBytesPerFileByte = 8192;

// ffmpeg's refusal under the whitelists, in our words; empty when errorText holds none. Its
// lines read "[hls @ 0x55d0...] Format not on whitelist 'mov,...'", the demuxer in brackets the
// one its probe chose, and "[file @ 0x55d0...] Protocol 'http' not on whitelist 'file'!".
std::string WhitelistRefusal(const std::string &errorText)
{
    const std::size_t formatAt = errorText.find("Format not on whitelist");
    if (formatAt != std::string::npos) {
        const std::size_t lineEnd = errorText.rfind('\n', formatAt);
        const std::size_t lineStart = lineEnd == std::string::npos ? 0 : lineEnd + 1;
        const std::size_t nameEnd = errorText.find(" @ ", lineStart);
        const std::string demuxer = errorText[lineStart] == '[' && nameEnd < formatAt
                                        ? errorText.substr(lineStart + 1, nameEnd - lineStart - 1)
                                        : std::string("another format");
        return "ffmpeg: the file is read as " + demuxer +
               ", which is not an audio container read through ffmpeg: playlists and scripts "
               "that name other files are refused";
    }
    const std::string protocolTag = "Protocol '";
    const std::size_t protocolAt = errorText.find(protocolTag);
    if (protocolAt != std::string::npos) {
        const std::size_t nameStart = protocolAt + protocolTag.size();
        const std::size_t nameEnd = errorText.find('\'', nameStart);
        if (nameEnd != std::string::npos &&
            errorText.compare(nameEnd, 18, "' not on whitelist") == 0)
            return "ffmpeg: the file asks for a resource through " +
                   errorText.substr(nameStart, nameEnd - nameStart) +
                   ", which is refused: only the file itself is read";
    }
    return {};
}

// The message for a decode stopped after stallTimeout without output.
std::string StallMessage(std::chrono::milliseconds stallTimeout)
{
    return "ffmpeg: no decoded audio came for " +
           std::to_string(std::chrono::ceil<std::chrono::seconds>(stallTimeout).count()) +
           " s, so the decode was stopped (the file may wait on a pipe or a device)";
}

// Decodes the file at sourcePath, sourceBytes long (the maximum when it has no size), through
// the ffmpeg program.
DecodeResult DecodeWithFfmpeg(const std::string &sourcePath, std::uint64_t sourceBytes,
                              const DecodeProgress &progress, const DecodeLimits &limits)
{
    const std::string ffmpeg = FindProgram("ffmpeg");
    if (ffmpeg.empty())
        return {DecodeStatus::Failed, {}, NoFfmpeg};
    // The whitelists are options of the input, so they come before -i; they hold for whatever
    // the input would open too. The path goes as one argument with the file: protocol, so that
    // a name such as "concat:..." or "-x" is read as the file it is. The first audio stream
    // only, as 32-bit float: what lossy decoders give.
    const std::vector<std::string> arguments = {"ffmpeg",
                                                "-nostdin",
                                                "-hide_banner",
                                                "-v",
                                                "error",
                                                "-format_whitelist",
                                                FfmpegDemuxers,
                                                "-protocol_whitelist",
                                                "file",
                                                "-i",
                                                "file:" + sourcePath,
                                                "-map",
                                                "0:a:0",
                                                "-vn",
                                                "-map_metadata",
                                                "-1",
                                                "-fflags",
                                                "+bitexact",
                                                "-c:a",
                                                "pcm_f32le",
                                                "-f",
                                                "wav",
                                                "pipe:1"};
    ChildProcess child;
    if (const int failure = SpawnChild(ffmpeg, arguments, child); failure != 0)
        return {
            DecodeStatus::Failed, {}, "ffmpeg could not be started: " + SystemErrorText(failure)};

    // Counted over everything ffmpeg writes, header included; the product cannot wrap.
    const std::uint64_t maxDecodedBytes =
        sourceBytes > std::numeric_limits<std::uint64_t>::max() / MaxDecodedBytesPerFileByte
            ? std::numeric_limits<std::uint64_t>::max()
            : sourceBytes * MaxDecodedBytesPerFileByte;
    std::uint64_t decodedBytes = 0;
    CacheFormat format;
    StreamedWave stream;
    CacheWriter writer;
    bool created = false;
    std::string failure;
    bool cacheFailed = false; // failure is the cache's, not the stream's
    std::vector<std::uint8_t> samples;
    std::vector<std::uint8_t> carry; // bytes of a frame not yet whole
    bool cancelled = false;
    std::string errorText;
    // Asked after each piece of output and while ffmpeg gives nothing: a Cancel ends the decode.
    const auto stillWanted = [&] {
        if (progress && !progress(created ? writer.FramesWritten() : 0, 0)) {
            cancelled = true;
            return false;
        }
        return true;
    };
    const int drainFailure = DrainChild(
        child, limits.stallTimeout, errorText,
        [&](const std::uint8_t *bytes, std::size_t byteCount) {
            decodedBytes += byteCount;
            if (decodedBytes > maxDecodedBytes) {
                failure = "ffmpeg: the decode was stopped at " + std::to_string(decodedBytes) +
                          " bytes of audio from a file of " + std::to_string(sourceBytes) +
                          " bytes: no real recording decodes to more than " +
                          std::to_string(MaxDecodedBytesPerFileByte) + " times its size";
                return false;
            }
            samples.clear();
            if (!stream.Add(bytes, byteCount, format, failure, samples))
                return false;
            if (samples.empty())
                return true;
            if (!created) {
                failure = writer.Create(format);
                if (!failure.empty()) {
                    cacheFailed = true;
                    return false;
                }
                created = true;
            }
            carry.insert(carry.end(), samples.begin(), samples.end());
            const auto bytesPerFrame = static_cast<std::size_t>(format.BytesPerFrame());
            const std::size_t wholeBytes = carry.size() / bytesPerFrame * bytesPerFrame;
            failure = writer.Append(carry.data(), wholeBytes);
            if (!failure.empty()) {
                cacheFailed = true;
                return false;
            }
            carry.erase(carry.begin(), carry.begin() + static_cast<long>(wholeBytes));
            return stillWanted();
        },
        stillWanted);
    // Every return below that does not keep the cache removes it (writer) and kills and reaps
    // ffmpeg if it still runs (child).
    if (cancelled)
        return {DecodeStatus::Cancelled, {}, {}};
    if (!failure.empty())
        return {DecodeStatus::Failed, {}, failure, cacheFailed};
    if (drainFailure == ETIMEDOUT)
        return {DecodeStatus::Failed, {}, StallMessage(limits.stallTimeout)};
    if (drainFailure != 0)
        return {DecodeStatus::Failed,
                {},
                "ffmpeg's output could not be read: " + SystemErrorText(drainFailure)};
    // An interrupt from the terminal stops ffmpeg too: the caller's answer tells a cancel from
    // a stream that ended.
    if (progress && !progress(created ? writer.FramesWritten() : 0, 0))
        return {DecodeStatus::Cancelled, {}, {}};
    // Both pipes are at their end, so ffmpeg is ending; one that lingers is killed.
    const int waitStatus = child.Wait(limits.stallTimeout);
    // A refusal stands even when ffmpeg went on past it: the file asked for more than itself.
    if (std::string refusal = WhitelistRefusal(errorText); !refusal.empty())
        return {DecodeStatus::Failed, {}, std::move(refusal)};
    std::string reason = LastLine(errorText);
    if (reason.empty() && waitStatus != -1 && WIFSIGNALED(waitStatus))
        reason = "ffmpeg ended on signal " + std::to_string(WTERMSIG(waitStatus));
    const bool exitedCleanly =
        waitStatus != -1 && WIFEXITED(waitStatus) && WEXITSTATUS(waitStatus) == 0;
    if (exitedCleanly && created)
        return Kept(writer, {});
    if (!created || writer.FramesWritten() == 0)
        return {DecodeStatus::Failed,
                {},
                "ffmpeg: the file could not be decoded (" +
                    (reason.empty() ? std::string("no audio stream") : reason) + ")"};
    return Kept(writer, "decoded " + DurationText(writer.FramesWritten(), format.sampleRate) +
                            ": " + (reason.empty() ? std::string("ffmpeg stopped") : reason));
}

} // namespace

ContainerKind RecogniseContainer(const std::uint8_t *bytes, std::size_t byteCount)
{
    switch (FileKindOf(bytes, byteCount)) {
    case FileKind::Flac:
    case FileKind::Mp3:
    case FileKind::Ogg:
    case FileKind::Aiff:
    case FileKind::Caf:
    case FileKind::Au:
        return ContainerKind::Sndfile;
    case FileKind::Mp4:
    case FileKind::Adts:
    case FileKind::Asf:
    case FileKind::WavPack:
    case FileKind::Ape:
        return ContainerKind::External;
    case FileKind::Unknown:
    case FileKind::Empty:
        break;
    }
    return ContainerKind::Wave;
}

DecodeResult DecodeToCache(const std::string &sourcePath, const DecodeProgress &progress,
                           const DecodeLimits &limits, const DecodeParts &parts)
{
    const int descriptor = open(sourcePath.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return {DecodeStatus::Failed,
                {},
                "The file could not be opened: " + SystemErrorText(LastSystemError())};
    // What ffmpeg may decode is bounded by the file's size; a file without one is not bounded.
    struct stat status;
    const std::uint64_t sourceBytes = fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode)
                                          ? static_cast<std::uint64_t>(status.st_size)
                                          : std::numeric_limits<std::uint64_t>::max();
    std::uint8_t magic[12] = {};
    const ssize_t magicBytes = pread(descriptor, magic, sizeof magic, 0);
    const ContainerKind kind =
        RecogniseContainer(magic, magicBytes > 0 ? static_cast<std::size_t>(magicBytes) : 0);
    if (kind == ContainerKind::External) {
        close(descriptor);
        return DecodeWithFfmpeg(sourcePath, sourceBytes, progress, limits);
    }
    SF_INFO info = {};
    // What the libraries under libsndfile print on their own is said with the result instead.
    const LibraryMessageCapture libraryMessages;
    // libsndfile closes the descriptor with the file (or at once when the open fails).
    SNDFILE *sound = sf_open_fd(descriptor, SFM_READ, &info, SF_TRUE);
    if (sound == nullptr) {
        const std::string reason = sf_strerror(nullptr);
        if (!FindProgram("ffmpeg").empty())
            return DecodeWithFfmpeg(sourcePath, sourceBytes, progress, limits);
        return {DecodeStatus::Failed,
                {},
                "libsndfile cannot read this file (" + reason + "); " + NoFfmpeg};
    }
    if (info.channels < 1 || info.samplerate < 1) {
        sf_close(sound);
        return {DecodeStatus::Failed, {}, "libsndfile: the file declares no channels or no rate"};
    }
    DecodeResult result = DecodeWithSndfile(sound, info, sourcePath, progress, parts);
    sf_close(sound);
    if (const std::string said = LibraryMessagesSaid(libraryMessages.Printed());
        !said.empty() && result.status == DecodeStatus::Decoded)
        result.message += (result.message.empty() ? "" : "; ") + said;
    return result;
}
