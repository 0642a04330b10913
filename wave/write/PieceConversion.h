#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class WaveFile;
struct soxr;

// Room tone around a piece, at the source's rate: the frames stretchStartFrame..stretchEndFrame
// - 1 of the source (at least one, inside the file) repeated in a loop, each repeat fading in
// over crossfadeFrames (cut to a quarter of the stretch) while the one before fades out. The
// head is the loop's first headFrames frames, and crossfadeFrames more that fade out over the
// piece's first frames; the tail starts tailOffsetFrames into the loop with crossfadeFrames that
// fade in over the piece's last frames, then the tailFrames frames after it. The fades are
// equal-power (sine and cosine), which keeps the level of two unrelated noises. Frames are
// decoded from the file as they are needed.
struct PieceTone
{
    std::int64_t stretchStartFrame = 0;
    std::int64_t stretchEndFrame = 0;
    std::int64_t headFrames = 0;
    std::int64_t tailFrames = 0;
    std::int64_t crossfadeFrames = 0;
    std::int64_t tailOffsetFrames = 0;
};

// The frame at position of tone's loop (0 and up), every channel of file, into frame.
void ToneFrame(const WaveFile &file, bool isFloat, const PieceTone &tone, std::int64_t position,
               double *frame);

// Decodes frameCount frames of file from startFrame on (the range inside the file) into frames,
// interleaved, every channel, at full scale (-1..1).
void DecodeFrames(const WaveFile &file, bool isFloat, std::int64_t startFrame,
                  std::size_t frameCount, double *frames);

// The frames of one piece as full-scale doubles (-1..1), on their way to a piece that is not a
// copy of the source's bytes: the channels averaged into one when asked, the rate changed with
// libsoxr (its high-quality recipe) when asked. Internal to wave/; wave/write/PieceWriter.cpp
// writes converted pieces with it.
class ConvertedFrames
{
public:
    // The frames startFrame..endFrame - 1 of file (loaded; the range inside it). sourceIsFloat
    // tells whether its samples are IEEE float. mono averages the channels; outputRate is the
    // rate of the frames given (frames per second, at least 1), the file's own for no change.
    // tone, when given, stands around the piece (see PieceTone) and must outlive this.
    ConvertedFrames(const WaveFile &file, bool sourceIsFloat, std::int64_t startFrame,
                    std::int64_t endFrame, bool mono, std::int32_t outputRate,
                    const PieceTone *tone = nullptr);
    ~ConvertedFrames();
    ConvertedFrames(const ConvertedFrames &) = delete;
    ConvertedFrames &operator=(const ConvertedFrames &) = delete;

    // Why no frame can be given (the resampler could not be made), or nothing.
    const std::optional<std::string> &Failure() const { return failure; }

    std::int32_t Channels() const { return outputChannels; }

    // The frames given in all: round(frameCount * outputRate / source rate), frameCount the
    // piece's frames at the source's rate, its room tone included.
    std::int64_t FrameCount() const { return outputFrameCount; }

    // Puts the next frames, at most maxFrames, interleaved into frames (resized to hold them)
    // and returns how many; 0 once all FrameCount frames were given.
    std::size_t Next(std::vector<double> &frames, std::size_t maxFrames);

private:
    // Reads up to maxFrames frames of the source range with its tone, mono averaged as asked,
    // into frames.
    std::size_t NextSourceFrames(std::vector<double> &frames, std::size_t maxFrames);

    // Puts the frames position..position + frameCount - 1 of the piece with its tone (0: the
    // first frame of the head tone), every channel, into frames.
    void PieceWithTone(std::int64_t position, std::size_t frameCount, double *frames);

    const WaveFile &file;
    bool isFloat;
    const PieceTone *tone;
    std::int64_t pieceStartFrame;
    std::int64_t pieceFrameCount;
    // Frames of the piece with its tone, at the source's rate: the next one read, and all.
    std::int64_t nextSourceFrame = 0;
    std::int64_t endFrame;
    std::vector<double> toneBlock;
    std::vector<double> toneFrame;
    bool mono;
    std::int32_t outputChannels;
    std::int64_t outputFrameCount;
    std::int64_t framesGiven = 0;
    soxr *resampler = nullptr;
    bool resamplerDrained = false;
    std::vector<double> sourceBlock;
    std::optional<std::string> failure;
};

// Frames at fromRate turned into frames at toRate: round(frameCount * toRate / fromRate), the
// middle rounded up. frameCount 0..2^40, rates 1..2^20.
std::int64_t FramesAtRate(std::int64_t frameCount, std::int32_t fromRate, std::int32_t toRate);
