#include "edit/Shaping.h"

#include "detect/BlockLevelSums.h"
#include "detect/SpeechGate.h"
#include "wave/read/WaveFile.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

// Steps of the detection walk in 10 ms at rate (at least 1).
std::int64_t BlocksPer10Ms(std::int32_t sampleRate, std::int64_t stepFrames)
{
    if (sampleRate <= 0)
        return 1;
    return std::max<std::int64_t>(
        1, std::llround(sampleRate / 100.0 / static_cast<double>(stepFrames)));
}

// The levels of one segment's blocks, fetched once for every cut made in it.
struct SegmentLevels
{
    std::int64_t stepFrames = 1;
    std::int64_t firstBlock = 0;
    std::vector<std::int64_t> gated;   // gated block sums, one more than the blocks
    std::vector<std::int64_t> ungated; // level sums, the same blocks
};

SegmentLevels LevelsOf(const SampleView &samples, const Segment &segment, std::int32_t gate)
{
    SegmentLevels levels;
    levels.stepFrames = DetectionStepFrames(samples.sampleRate);
    levels.firstBlock = segment.start / levels.stepFrames;
    const std::int64_t endBlock = (segment.end + levels.stepFrames - 1) / levels.stepFrames;
    const std::int64_t count = endBlock - levels.firstBlock + 1;
    levels.gated.resize(static_cast<std::size_t>(count));
    levels.ungated.resize(static_cast<std::size_t>(count));
    SumBlockLevels(samples, gate, levels.firstBlock, count, levels.gated.data());
    SumBlockLevels(samples, 0, levels.firstBlock, count, levels.ungated.data());
    return levels;
}

// Where to cut start..end (frames): a frame strictly inside, at least minPieceFrames from both
// ends, in the middle of the longest run of quiet windows, else of the quietest 10 ms. -1 when
// no frame is allowed.
std::int64_t QuietestCut(const SegmentLevels &levels, std::int64_t start, std::int64_t end,
                         std::int64_t minPieceFrames, std::int64_t releaseThreshold,
                         std::int64_t blocksPer10Ms)
{
    const std::int64_t lowest = start + std::max<std::int64_t>(1, minPieceFrames);
    const std::int64_t highest = end - std::max<std::int64_t>(1, minPieceFrames);
    if (lowest > highest)
        return -1;
    const std::int64_t step = levels.stepFrames;
    // Windows (two blocks, as the detector sees them) lying wholly inside the segment.
    const std::int64_t firstWindow = (start + step - 1) / step;
    const std::int64_t endWindow = end / step - 1; // window w ends at (w + 2) * step <= end
    const auto gatedAt = [&](std::int64_t block) {
        return levels.gated[static_cast<std::size_t>(block - levels.firstBlock)];
    };

    std::int64_t bestCut = -1;
    std::int64_t bestLength = 0;
    const auto consider = [&](std::int64_t runStart, std::int64_t runEnd) {
        // The quiet stretch runStart..runEnd (frames) offers the part of it that is allowed.
        const std::int64_t from = std::max(runStart, lowest);
        const std::int64_t to = std::min(runEnd, highest);
        if (from > to || runEnd - runStart <= bestLength)
            return;
        bestLength = runEnd - runStart;
        bestCut = std::clamp(runStart + (runEnd - runStart) / 2, from, to);
    };
    // Only inner runs count, with sound on both sides: a piece that earlier cuts left with part
    // of a pause at its edge is not cut again in that part (it would leave a silent sliver).
    std::int64_t runFirst = -1;
    bool loudSeen = false;
    std::int64_t firstLoudWindow = -1;
    std::int64_t lastLoudWindow = -1;
    for (std::int64_t window = firstWindow; window < endWindow; ++window) {
        const bool quiet = gatedAt(window) + gatedAt(window + 1) < releaseThreshold;
        if (quiet && runFirst < 0 && loudSeen)
            runFirst = window;
        if (!quiet) {
            if (!loudSeen)
                firstLoudWindow = window;
            lastLoudWindow = window;
            loudSeen = true;
            if (runFirst >= 0)
                consider(runFirst * step, (window - 1 + 2) * step);
            runFirst = -1;
        }
    }
    if (bestCut >= 0)
        return bestCut;

    // No inner quiet run: the quietest 10 ms between the first and the last loud window (the
    // whole piece when none is loud) whose middle may be cut at.
    std::int64_t firstBlock = (start + step - 1) / step;
    std::int64_t endBlock = end / step; // blocks wholly inside
    if (firstLoudWindow >= 0) {
        firstBlock = firstLoudWindow;
        endBlock = lastLoudWindow + 2;
    }
    std::int64_t bestSum = std::numeric_limits<std::int64_t>::max();
    std::int64_t windowSum = 0;
    for (std::int64_t block = firstBlock; block < endBlock; ++block) {
        windowSum += levels.ungated[static_cast<std::size_t>(block - levels.firstBlock)];
        const std::int64_t windowFirst = block - blocksPer10Ms + 1;
        if (windowFirst > firstBlock)
            windowSum -=
                levels.ungated[static_cast<std::size_t>(windowFirst - 1 - levels.firstBlock)];
        const std::int64_t stretchStart = std::max(windowFirst, firstBlock) * step;
        const std::int64_t middle = stretchStart + ((block + 1) * step - stretchStart) / 2;
        if (windowFirst >= firstBlock && middle >= lowest && middle <= highest &&
            windowSum < bestSum) {
            bestSum = windowSum;
            bestCut = middle;
        }
    }
    if (bestCut >= 0)
        return bestCut;
    // Too short for a whole 10 ms (or for a block): its middle, kept allowed.
    return std::clamp(start + (end - start) / 2, lowest, highest);
}

// The middle of the quietest 10 ms of the pause start..end (frames), or of the pause itself
// when it is shorter.
std::int64_t QuietestPauseCut(const SampleView &samples, std::int64_t start, std::int64_t end)
{
    const std::int64_t step = DetectionStepFrames(samples.sampleRate);
    const std::int64_t windowBlocks = BlocksPer10Ms(samples.sampleRate, step);
    const std::int64_t blockCount = (end - start) / step;
    if (samples.sampleRate <= 0 || blockCount < windowBlocks)
        return start + (end - start) / 2;
    std::vector<std::int64_t> blockSums(static_cast<std::size_t>(blockCount));
    for (std::int64_t block = 0; block < blockCount; ++block)
        blockSums[static_cast<std::size_t>(block)] =
            SumFrameLevels(samples, start + block * step, start + (block + 1) * step);
    std::int64_t windowSum = 0;
    std::int64_t bestSum = std::numeric_limits<std::int64_t>::max();
    std::int64_t bestFirst = 0;
    for (std::int64_t block = 0; block < blockCount; ++block) {
        windowSum += blockSums[static_cast<std::size_t>(block)];
        if (block >= windowBlocks)
            windowSum -= blockSums[static_cast<std::size_t>(block - windowBlocks)];
        if (block + 1 >= windowBlocks && windowSum < bestSum) {
            bestSum = windowSum;
            bestFirst = block + 1 - windowBlocks;
        }
    }
    return start + bestFirst * step + windowBlocks * step / 2;
}

} // namespace

std::int64_t ShortestCutPieceFrames(const CutOptions &options, std::int32_t sampleRate)
{
    const std::int64_t limitFrames = FramesFromMs(options.maxLengthMs, sampleRate);
    if (limitFrames <= 0)
        return 0;
    return std::max(FramesFromMs(options.maxLengthMs / 4.0, sampleRate),
                    FramesFromMs(options.minLengthMs, sampleRate));
}

SegmentList CutToMaxLength(const SampleView &samples, const SegmentList &segments,
                           const DetectionParams &params, std::int64_t limitFrames,
                           std::int64_t minPieceFrames)
{
    if (limitFrames <= 0 || samples.Empty())
        return segments;
    const std::int64_t step = DetectionStepFrames(samples.sampleRate);
    const std::int64_t blocksPer10Ms = BlocksPer10Ms(samples.sampleRate, step);
    SegmentList result;
    result.reserve(segments.size());
    for (const Segment &segment : segments) {
        if (segment.end - segment.start <= limitFrames) {
            result.push_back(segment);
            continue;
        }
        const SegmentLevels levels = LevelsOf(samples, segment, params.gateThreshold);
        // Pieces still to look at, the next one on top; kept in an explicit stack, as a long
        // take may be cut thousands of times.
        std::vector<Segment> pending{segment};
        SegmentList pieces;
        while (!pending.empty()) {
            const Segment piece = pending.back();
            pending.pop_back();
            const std::int64_t cut =
                piece.end - piece.start <= limitFrames
                    ? -1
                    : QuietestCut(levels, piece.start, piece.end, minPieceFrames,
                                  params.releaseThreshold, blocksPer10Ms);
            if (cut < 0) {
                pieces.push_back(piece);
                continue;
            }
            // The cut lies strictly inside the piece, so both parts are shorter: the loop ends.
            pending.push_back({cut, piece.end});
            pending.push_back({piece.start, cut});
        }
        result.insert(result.end(), pieces.begin(), pieces.end());
    }
    return result;
}

SegmentList TileRecording(const SampleView &samples, const SegmentList &segments)
{
    SegmentList pieces;
    if (samples.Empty())
        return pieces;
    std::int64_t pieceStart = 0;
    for (std::size_t index = 0; index + 1 < segments.size(); ++index) {
        const std::int64_t cut =
            QuietestPauseCut(samples, segments[index].end, segments[index + 1].start);
        // A cut at the piece's own start (touching segments) makes no empty piece.
        if (cut <= pieceStart)
            continue;
        pieces.push_back({pieceStart, cut});
        pieceStart = cut;
    }
    pieces.push_back({pieceStart, samples.frameCount});
    return pieces;
}

Result<ShapedTable> ShapeSegments(const SampleView &samples, const SegmentList &detected,
                                  const DetectionParams &params, const CutOptions &options)
{
    ShapedTable result;
    SegmentList segments = detected;
    if (options.speechOnly && !samples.Empty()) {
        const SpeechGateResult speech = FindSpeechSegments(samples, segments);
        if (!speech.ok)
            return Failure{speech.reason};
        SegmentList spoken;
        for (std::size_t index = 0; index < segments.size(); ++index)
            if (speech.holdsSpeech[index])
                spoken.push_back(segments[index]);
        segments = std::move(spoken);
    }

    const std::int32_t sampleRate = samples.sampleRate;
    CutOptions mergeAndDrop;
    mergeAndDrop.minPauseMs = options.minPauseMs;
    mergeAndDrop.minLengthMs = options.minLengthMs;
    segments = ApplyCutOptions(std::move(segments), mergeAndDrop, sampleRate, samples.frameCount);

    const std::int64_t limitFrames = FramesFromMs(options.maxLengthMs, sampleRate);
    // Measured on the unpadded pieces: the pieces of one cut touch, so their inner ends get no
    // padding, and only a piece this long is sure to stay as long as a quarter of the limit.
    const std::int64_t minPieceFrames = ShortestCutPieceFrames(options, sampleRate);
    if (limitFrames > 0) {
        const std::int64_t paddingFrames = options.tile
                                               ? 0
                                               : FramesFromMs(options.padBeforeMs, sampleRate) +
                                                     FramesFromMs(options.padAfterMs, sampleRate);
        segments =
            CutToMaxLength(samples, segments, params,
                           std::max<std::int64_t>(1, limitFrames - paddingFrames), minPieceFrames);
    }

    if (options.tile) {
        // The tiled pieces take their share of the pauses, so they are held to the limit
        // again; their cuts keep them touching.
        result.segments = TileRecording(samples, segments);
        if (limitFrames > 0)
            result.segments =
                CutToMaxLength(samples, result.segments, params, limitFrames, minPieceFrames);
    } else {
        CutOptions padding;
        padding.padBeforeMs = options.padBeforeMs;
        padding.padAfterMs = options.padAfterMs;
        result.segments =
            ApplyCutOptions(std::move(segments), padding, sampleRate, samples.frameCount);
    }
    if (limitFrames > 0)
        for (std::size_t index = 0; index < result.segments.size(); ++index)
            if (result.segments[index].end - result.segments[index].start > limitFrames)
                result.overLimitPieces.push_back(index);
    return result;
}

Result<ShapedTable> ShapeSegments(const WaveFile &file, const SegmentList &detected,
                                  const DetectionParams &params, const CutOptions &options)
{
    SampleView samples = file.Samples();
    // An empty file still has its rate, which the cut options' times need.
    samples.sampleRate = file.GetSampleRate();
    return ShapeSegments(samples, detected, params, options);
}
