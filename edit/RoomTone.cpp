/*
 * Finds the quietest usable stretch of a recording between its segments. ChooseRoomTone lists the
 * pauses, trims their ends and has MeasurePause decode and rate each one. The winner is then
 * narrowed to the length needed and measured again, so that the reported level is that of the
 * frames actually chosen. The segments must be in ascending order, since each pause runs from the
 * end of what came before.
 */
#include "edit/RoomTone.h"

#include "wave/read/WaveFile.h"
#include "wave/write/PieceConversion.h"
#include "wave/write/PieceLevelling.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

// Digital silence is looked for in steps of this length.
constexpr double SilenceStepSeconds = 0.01;

// What one pass over a stretch finds out: its level as a mean square, full scale being 1, and
// whether it is disqualified by exact zeros.
struct PauseLevel
{
    double meanSquare = 0;
    bool digitalSilence = false;
};

// The mean square of the frames startFrame..endFrame - 1 of every channel, and whether a whole
// step of them is exact zeros.
PauseLevel MeasurePause(const WaveFile &file, std::int64_t startFrame, std::int64_t endFrame)
{
    const auto channels = static_cast<std::size_t>(file.Channels());
    const auto stepFrames =
        std::max<std::int64_t>(1, std::llround(SilenceStepSeconds * file.GetSampleRate()));
    std::vector<double> block;
    PauseLevel level;
    double sumSquares = 0;
    for (std::int64_t frame = startFrame; frame < endFrame; frame += stepFrames) {
        const auto frameCount = static_cast<std::size_t>(std::min(stepFrames, endFrame - frame));
        block.resize(frameCount * channels);
        DecodeFrames(file, file.IsFloat(), frame, frameCount, block.data());
        double stepSum = 0;
        for (const double sample : block)
            stepSum += sample * sample;
        // The last step may be shorter than the others; zeros in it alone do not count as digital
        // silence.
        if (stepSum == 0.0 && static_cast<std::int64_t>(frameCount) == stepFrames)
            level.digitalSilence = true;
        sumSquares += stepSum;
    }
    level.meanSquare =
        sumSquares / (static_cast<double>(endFrame - startFrame) * static_cast<double>(channels));
    return level;
}

} // namespace

Result<RoomToneChoice> ChooseRoomTone(const WaveFile &file, const SegmentList &segments,
                                      double neededSeconds)
{
    const std::int32_t rate = file.GetSampleRate();
    if (rate <= 0 || file.GetFrameCount() <= 0)
        return Failure{"no sound to take room tone from"};
    const std::int64_t trimFrames = std::llround(EdgeTrimSeconds * rate);
    const std::int64_t leastFrames = std::llround(LeastToneSeconds * rate);
    std::vector<std::pair<std::int64_t, std::int64_t>> pauses;
    std::int64_t pauseStart = 0;
    for (const Segment &segment : segments) {
        pauses.emplace_back(pauseStart, segment.start);
        // Touching segments give an empty pause here, which the length test below drops.
        pauseStart = std::max(pauseStart, segment.end);
    }
    pauses.emplace_back(pauseStart, file.GetFrameCount());

    bool found = false;
    bool anySilent = false;
    RoomToneChoice best;
    double bestMeanSquare = std::numeric_limits<double>::infinity();
    for (const auto &[start, end] : pauses) {
        const std::int64_t trimmedStart = start + trimFrames;
        const std::int64_t trimmedEnd = end - trimFrames;
        // At 48000 Hz the trim is 2400 frames a side and the least length 4800, so a pause needs
        // 9600 frames, 0.2 s, to be considered.
        if (trimmedEnd - trimmedStart < leastFrames)
            continue;
        const PauseLevel level = MeasurePause(file, trimmedStart, trimmedEnd);
        if (level.digitalSilence) {
            anySilent = true;
            continue;
        }
        // Starting from infinity, the first pause measured is taken; of equally quiet ones the
        // earliest stays.
        if (level.meanSquare < bestMeanSquare) {
            bestMeanSquare = level.meanSquare;
            best.startFrame = trimmedStart;
            best.endFrame = trimmedEnd;
            found = true;
        }
    }
    if (!found)
        return Failure{std::string("no pause of at least ") + "0.1 s" +
                       (anySilent ? " without digital silence" : "") + " to take room tone from"};
    // A long pause gives its middle, as much as the longer end needs with its fade into the
    // piece.
    const std::int64_t neededFrames = std::llround((neededSeconds + ToneCrossfadeSeconds) * rate);
    const std::int64_t length = best.endFrame - best.startFrame;
    // With 48000 frames found and 24000 needed, the start moves on by 12000 and as much is left
    // off the end.
    if (length > neededFrames && neededFrames > 0) {
        best.startFrame += (length - neededFrames) / 2;
        best.endFrame = best.startFrame + neededFrames;
    }
    best.repeated = best.endFrame - best.startFrame < neededFrames;
    const PauseLevel level = MeasurePause(file, best.startFrame, best.endFrame);
    // Ten times the logarithm of a mean square equals twenty times that of the RMS: 0.0001 gives
    // -40 dB. Zero is handled apart, as it has no logarithm.
    best.rmsDb = level.meanSquare > 0 ? 10.0 * std::log10(level.meanSquare)
                                      : -std::numeric_limits<double>::infinity();
    return best;
}
