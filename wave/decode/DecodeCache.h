#pragma once

// Compressed and foreign containers (FLAC, MP3, Ogg Vorbis, Opus, AIFF/AIFC, CAF, and through the
// ffmpeg program M4A/AAC and more) decoded once into a WAV cache file, which WaveFile then maps
// like any other WAV. No Qt; nothing thrown; every failure comes back with a message a user
// understands.

#include "wave/decode/CacheFolder.h"
#include "wave/decode/ChildProcess.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// Called after each decoded block with the frames written so far and the frames the source
// declares (0 when it declares none, as a stream read through ffmpeg). Returning false cancels
// the decode: the cache file is removed and the decode gives Cancelled.
using DecodeProgress = std::function<bool(std::int64_t framesDone, std::int64_t framesTotal)>;

// How a file's first bytes say it must be read.
enum class ContainerKind
{
    Wave,     // RIFF/WAVE, RF64, Wave64, or bytes no decoder claims: read by the WAV parser
    Sndfile,  // FLAC, Ogg, MP3, AIFF/AIFC, CAF, AU: decoded with libsndfile
    External, // MP4/M4A, ADTS AAC, ASF/WMA, WavPack, Monkey's Audio: decoded by ffmpeg
};

// Recognises the container from the first byteCount bytes at bytes (12 are enough; fewer give
// Wave). The name's extension plays no part.
ContainerKind RecogniseContainer(const std::uint8_t *bytes, std::size_t byteCount);

enum class DecodeStatus
{
    Decoded,   // cachePath holds a WAV of the decoded frames
    Cancelled, // the progress callback asked to stop; nothing is left on disk
    Failed,    // message says why; nothing is left on disk
};

struct DecodeResult
{
    DecodeStatus status = DecodeStatus::Failed;
    std::string cachePath; // the cache file, when Decoded; the caller removes it
    // Failed: why. Decoded: empty when the whole source was decoded, otherwise where the decode
    // stopped and why ("decoded 41:07 of 58:30: stream error"); the frames before that point
    // are in the cache file.
    std::string message;
    // Failed because the cache folder or the cache file could not be used or written: the
    // message says nothing of the source, which may be sound.
    bool cacheFailed = false;
    // The parts the stream was decoded in at once (see DecodeParts); 1 for a decode in one go.
    int partCount = 1;
};

// How a long FLAC stream is split into parts decoded at once, each through its own handle that
// seeks to its first frame. The defaults are the program's; tests set them to take the path of
// parts with any number of cores and on short streams.
struct DecodeParts
{
    // Parts at most: 0 for one for each core, up to four; 1 for a decode in one go.
    int partCount = 0;
    // Streams of fewer frames are decoded in one go (2^20: about 24 s at 44.1 kHz).
    std::int64_t minFrames = std::int64_t{1} << 20;
};

// How long the ffmpeg program may go without giving one byte of decoded audio before its decode
// is stopped. Probing and decoding a sound file on a local or network disk never pause this
// long; a read that waits on a pipe or a device that never answers does.
inline constexpr std::chrono::seconds FfmpegStallTimeout{30};

// Limits of a decode through the ffmpeg program. The defaults suit every caller; tests shorten
// the wait.
struct DecodeLimits
{
    std::chrono::milliseconds stallTimeout = FfmpegStallTimeout; // more than 0
};

// Decodes the file at sourcePath into a new cache file in CacheFolder(): with libsndfile for
// the containers it reads (ContainerKind::Sndfile), otherwise with the ffmpeg program when it
// is installed. Integer sources of 8, 16, 24 or 32 bits keep their depth; floating-point and
// lossy sources become 32-bit float. The file is a RIFF/WAVE with a JUNK chunk that turns into
// the ds64 chunk of an RF64 file when the data passes 4 GiB. The decode goes block by block
// through a small buffer; progress, if given, is called after each block. A FLAC stream of at
// least parts.minFrames frames is decoded in parts at once (see DecodeParts); the cache is the
// same as a decode from the start: where a part meets damage, the stream ends as it would there.
// Fails, leaving no file behind, with:
//   "The file could not be opened: <reason>",
//   the cache folder's refusal (see CacheFolder),
//   "The decoded copy could not be written to <folder>: <reason>" (a full disk, a write error),
//   "<decoder>: the file could not be decoded (<reason>)" when not one frame could be decoded,
//   "This format is read through the ffmpeg program, which is not installed: install ffmpeg
//   (Debian package ffmpeg) to load it".
// ffmpeg reads only the file itself, and only as one of the audio containers routed to it (MP4/
// M4A/MOV, ADTS AAC, ASF, WavPack, Monkey's Audio, and MP3, Ogg, FLAC, AIFF, CAF, AU when
// libsndfile refuses them); a decode through it also fails with:
//   "ffmpeg: the file is read as <demuxer>, which is not an audio container read through
//   ffmpeg: playlists and scripts that name other files are refused",
//   "ffmpeg: the file asks for a resource through <protocol>, which is refused: only the file
//   itself is read",
//   "ffmpeg: the decode was stopped at <n> bytes of audio from a file of <m> bytes: no real
//   recording decodes to more than 8192 times its size",
//   "ffmpeg: no decoded audio came for <s> s, so the decode was stopped (the file may wait on a
//   pipe or a device)" after limits.stallTimeout without output.
// The ffmpeg child is killed and reaped whenever its decode stops, however it stops.
DecodeResult DecodeToCache(const std::string &sourcePath, const DecodeProgress &progress = {},
                           const DecodeLimits &limits = {}, const DecodeParts &parts = {});
