#pragma once

// The frames of one piece as the writer takes them when PieceLevelling asks for more than a
// conversion: room tone around the piece, the gain to the target RMS level, the limiter. Internal
// to wave/; wave/write/PieceWriter.cpp writes converted pieces through it.

#include "wave/write/PieceConversion.h"
#include "wave/write/PieceLevelling.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class PeakLimiter;
class WaveFile;

class LevelledFrames
{
public:
    // The frames startFrame..endFrame - 1 of file (loaded; the range inside it), converted as
    // ConvertedFrames converts them (mono, outputRate), with what levelling asks. With the
    // loudness asked, the converted frames are read twice: once to measure, once to give; three
    // times when the limiter works, to give back to the gain the level it takes.
    LevelledFrames(const WaveFile &file, bool sourceIsFloat, std::int64_t startFrame,
                   std::int64_t endFrame, bool mono, std::int32_t outputRate,
                   const PieceLevelling &levelling);
    ~LevelledFrames();
    LevelledFrames(const LevelledFrames &) = delete;
    LevelledFrames &operator=(const LevelledFrames &) = delete;

    // Why no frame can be given, or nothing.
    const std::optional<std::string> &Failure() const { return converted->Failure(); }
    std::int32_t Channels() const { return converted->Channels(); }
    // The frames given in all, tone included, at the output rate.
    std::int64_t FrameCount() const { return converted->FrameCount(); }
    // The gain applied before the limiter, in dB (0 without loudness or for silence).
    double GainDb() const { return gainDb; }
    // The RMS level of the piece before the gain, in dBFS (-inf for silence; 0 without
    // loudness, when it is not measured).
    double MeasuredRmsDb() const { return measuredRmsDb; }
    // Whether the limiter works on this piece (its peaks after the gain may reach the ceiling).
    bool Limited() const { return limiter != nullptr; }

    // As ConvertedFrames::Next.
    std::size_t Next(std::vector<double> &frames, std::size_t maxFrames);

private:
    // What the frames given add up to: every sample's square, their count, and the largest.
    struct FrameSums
    {
        double sumSquares = 0;
        double peak = 0;
        std::int64_t sampleCount = 0;
        double MeanSquare() const
        {
            return sampleCount > 0 ? sumSquares / static_cast<double>(sampleCount) : 0.0;
        }
    };

    // Gives all the frames left (see Next) and sums them.
    FrameSums SumAll();

    // Pulls up to maxFrames converted frames and scales them by the gain.
    std::size_t NextScaled(std::vector<double> &frames, std::size_t maxFrames);

    PieceTone tone;
    std::unique_ptr<ConvertedFrames> converted;
    double gain = 1.0;
    double gainDb = 0.0;
    double measuredRmsDb = 0.0;
    std::unique_ptr<PeakLimiter> limiter;
    std::int64_t framesGiven = 0;
    std::int64_t framesIntoLimiter = 0;
    bool sourceDrained = false;
    std::vector<double> scaledBlock;
};
