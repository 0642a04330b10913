#pragma once

#include "wave/Result.h"
#include "wave/write/PieceLevelling.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class WaveFile;

// One piece: the frames startFrame..endFrame - 1 of the loaded file, written to path.
struct PieceRange
{
    PieceRange() = default;
    PieceRange(std::string targetPath, std::int64_t firstFrame, std::int64_t endBeforeFrame,
               std::string pieceTitle = {}, std::int32_t pieceTrackNumber = 0)
        : path(std::move(targetPath))
        , startFrame(firstFrame)
        , endFrame(endBeforeFrame)
        , title(std::move(pieceTitle))
        , trackNumber(pieceTrackNumber)
    {}

    std::string path;
    std::int64_t startFrame = 0;
    std::int64_t endFrame = 0;
    // What a FLAC piece's Vorbis comments carry: TITLE (the label's text, or the piece's number
    // when empty) and TRACKNUMBER (1 and up; 0 leaves it out). WAV pieces ignore them.
    std::string title;
    std::int32_t trackNumber = 0;
};

enum class PieceFormat
{
    Wav,  // the sample bytes copied unchanged behind a WAV header, unless converted
    Flac, // FLAC through libsndfile, 8, 16 or 24 bits
    Mp3,  // MPEG layer III through libsndfile (LAME), constant bitrate; of an MP3 source with
          // nothing converted, its frames copied (see wave/write/Mp3FrameCopy.h)
    Ogg,  // Ogg Vorbis through libsndfile
    Opus, // Ogg Opus through libsndfile
};

// How pieces are written.
struct PieceOptions
{
    PieceFormat format = PieceFormat::Wav;
    // FLAC only: the bits of the FLAC samples. 0 keeps the source's depth (8, 16 or 24). 24 also
    // takes a 32-bit or floating-point source, converted with TPDF dither of one 24-bit step.
    std::int32_t flacBits = 0;
    // WAV only: the bits of the integer samples (8, 16, 24 or 32), or 0 to keep the source's
    // samples; wavFloat writes 32-bit IEEE float instead (wavBits then 0). A depth below the
    // source's, or samples changed by mono or rate, are rounded with TPDF dither of one step.
    std::int32_t wavBits = 0;
    bool wavFloat = false;
    // Every format: average the channels into one.
    bool mono = false;
    // Every format: the pieces' rate in frames per second (libsoxr, high quality), or 0 for the
    // source's. A piece of n frames becomes round(n * sampleRate / source rate) frames long.
    std::int32_t sampleRate = 0;
    // MP3 only: the constant bitrate in kbit/s, 8..320; 0 takes DefaultMp3Kbps, or the most the
    // rate takes when that is less (160 at 16000..24000 Hz, 64 below).
    std::int32_t bitrateKbps = 0;
    // Every format: room tone at the ends, a gain to a target RMS level and a peak limiter (see
    // wave/write/PieceLevelling.h); the samples then take the converted path, rounded with TPDF
    // dither to integers.
    PieceLevelling levelling;
    // Stop at the first failure that would repeat for every later piece (no space or quota
    // left, a missing folder, no permission, a read-only file system) instead of trying each.
    bool stopAtRepeatingFailure = false;
    // Asked before each piece, after beforePiece: false stops the run there (a user's Cancel).
    // The pieces written before it are renamed into place as usual and no temporary file stays;
    // that piece and the later ones are not written, their results say so, and the report's
    // cancelledAt names the first of them. Empty: the run is never stopped this way.
    std::function<bool()> keepGoing;
};

// The MP3 bitrate when none is asked, in kbit/s.
inline constexpr std::int32_t DefaultMp3Kbps = 192;

// The file name ending of a format: ".wav", ".flac", ".mp3", ".ogg" or ".opus".
const char *PieceExtension(PieceFormat format);

// The most seconds of room tone at either end of a piece.
inline constexpr double MaxToneSeconds = 60.0;

// The sample rates FLAC pieces can have: libsndfile's FLAC encoder takes 1 to 655350 Hz (the
// largest rate a FLAC frame header states in tens of hertz).
inline constexpr std::uint32_t MaxFlacSampleRate = 655350;

// Why options cannot write pieces of file, in words for the user, or nothing when they can.
// FLAC holds at most 24 bits: a 32-bit or floating-point source is refused unless flacBits is
// 24; flacBits other than 0, 8, 16 or 24 is refused (fewer bits than the source's are taken,
// rounded with TPDF dither of one step); so is a FLAC piece of a file whose header rate lies
// outside 1..MaxFlacSampleRate ("FLAC holds sample rates from 1 to 655350 Hz, and this file's
// header gives 0 Hz; write WAV pieces"). wavBits other than 0, 8, 16, 24 or 32 is refused, and
// so are the bits of WAV or FLAC on another format. The rate the pieces have (sampleRate, or
// the source's) is refused outside 1..768000, for MP3 unless an MPEG rate (8000, 11025, 12000,
// 16000, 22050, 24000, 32000, 44100, 48000), for Opus unless 8000, 12000, 16000, 24000 or 48000;
// the message names the rate and the --rate to give. MP3 takes 1 or 2 channels and Opus at most
// 8 (the message suggests --mono); an MP3 bitrate outside 8..320, or above the most the rate
// takes, is refused. Room tone whose stretch lies outside the file or holds no frame, or whose
// seconds lie outside 0..MaxToneSeconds, is refused.
std::optional<std::string> PieceFormatRefusal(const WaveFile &file, const PieceOptions &options);

// The longest stretch of file, in seconds, whose piece options surely write in at most maxBytes
// bytes, header and tags included: from the bytes a second takes (the samples' for WAV, at most
// those for FLAC, the constant bitrate for MP3, the largest frame's for MP3 frames copied from an
// MP3 source) and room for what surrounds the samples. Nothing
// for Ogg Vorbis and Opus, whose size is known only once written, and 0 when not even that room
// fits.
std::optional<double> LongestPieceSeconds(const WaveFile &file, const PieceOptions &options,
                                          std::int64_t maxBytes);

// What WritePieces did.
struct PiecesReport
{
    std::vector<Result<void>> results; // results[i] belongs to pieces[i]
    std::size_t writtenCount = 0;
    // Set when, with stopAtRepeatingFailure, a failure that would repeat stopped the run: the
    // index of the piece that failed. The pieces after it were not tried; their results say so.
    std::optional<std::size_t> stoppedAt;
    // Set when options.keepGoing stopped the run: the index of the first piece not written.
    std::optional<std::size_t> cancelledAt;
};

// Writes the pieces of file. Each piece goes to a new temporary file beside its target (see
// wave/write/AtomicFile.h) and is renamed over the target once on the disk; a piece that fails
// leaves the others written and no temporary file. beforePiece(i), if given, is called before piece
// i is written.
//
// WAV pieces have a canonical 44-byte header and the sample bytes copied unchanged (a piece of
// 4 GiB or more, whose sizes do not fit that header, an RF64 header instead: see
// wave/write/PieceHeader.h); when the
// source has a "bext" chunk, a version 1 "bext" chunk stands between "WAVE" and "fmt " with the
// source's description, originator and origination date and time, and TimeReference = the
// source's TimeReference + the piece's start frame. FLAC pieces (libsndfile) hold the same
// samples (8, 16 or 24 bits) and the Vorbis comments TITLE, TRACKNUMBER and
// TONDREL_SOURCE_OFFSET (the start frame). MP3 (ID3 tags), Ogg Vorbis and Opus pieces carry
// TITLE and TRACKNUMBER only. MP3 pieces of a file loaded from an MP3 file, with no mono, rate
// or bitrate asked, are that file's frames copied behind a tag frame of their own (see
// wave/write/Mp3FrameCopy.h), written one after another; where the MP3 file on disk no longer
// decodes to the frames loaded, or cannot be read, they are encoded from the samples instead.
//
// With mono, sampleRate, or WAV bits or float asked, a piece's samples are converted (see
// wave/write/PieceConversion.h) and written at the asked depth (a WAV piece keeps its bext chunk,
// its TimeReference counted at the new rate); integers rounded with TPDF dither wherever the values
// do not fit the target's steps as they are.
//
// A piece fails, and the others go on, with: "nothing is loaded", "would overwrite the input"
// (its path names the loaded file), FileChangedMessage (the loaded file changed on disk), "the
// frame range lies outside the file", PieceFormatRefusal's message, or the system's text of the
// step that failed.
PiecesReport WritePieces(const WaveFile &file, const std::vector<PieceRange> &pieces,
                         const PieceOptions &options = {},
                         const std::function<void(std::size_t)> &beforePiece = {});

// Writes the frames startFrame..endFrame - 1 of file as a new WAV file with a canonical 44-byte
// header (format tag 3 for float samples, 1 for integer ones, a 16-byte format chunk), the
// sample bytes copied unchanged; a piece whose sizes do not fit that header's 32-bit fields
// (4 GiB of samples or more) is written as RF64 instead (see WritePieces). The file is written
// to a temporary file in path's folder and renamed over path only once it is on disk, so an
// existing file at path is replaced whole or left untouched. Fails, leaving no file behind and
// showing nothing:
//   "nothing is loaded",
//   "would overwrite the input" (path names the loaded file: the same path, or the same
//   device and inode; the input keeps every byte),
//   FileChangedMessage (the loaded file was truncated or rewritten since it was loaded),
//   "the frame range lies outside the file" (not 0 <= startFrame <= endFrame <=
//   GetFrameCount()),
//   or the system's error text of the create, write, flush or rename that failed.
Result<void> WriteRange(const WaveFile &file, const std::string &path, std::int64_t startFrame,
                        std::int64_t endFrame);

// WritePieces with WAV pieces, for callers that want the results only.
// Writes a batch of pieces, each as WriteRange would; results[i] belongs to pieces[i], and a
// piece that fails leaves the others written and no temporary file. beforePiece(i), if
// given, is called before piece i is written (the window shows its caption there, the CLI
// its progress). Each piece goes with one write of its header and the mapped sample bytes
// to a new temporary file beside its target, whose data is sent on to the disk at once;
// then one flush of each file system written to, then the renames, then one flush of each
// folder. No target name ever points at data that is not on the disk.
std::vector<Result<void>> WriteRanges(const WaveFile &file, const std::vector<PieceRange> &pieces,
                                      const std::function<void(std::size_t)> &beforePiece = {});
