#include "edit/CutOptions.h"

#include <algorithm>
#include <cmath>
#include <limits>

std::int64_t FramesFromMs(double ms, std::int32_t sampleRate)
{
    if (sampleRate <= 0 || !(ms > 0.0))
        return 0;
    const double frames = ms * static_cast<double>(sampleRate) / 1000.0;
    // Beyond every frame count, and exactly representable, so llround cannot overflow; a few of
    // them added up (two paddings and a limit) still fit 64 bits.
    constexpr std::int64_t largest = std::int64_t{1} << 60;
    if (frames >= static_cast<double>(largest))
        return largest;
    return static_cast<std::int64_t>(std::llround(frames));
}

namespace {

SegmentList MergeShortPauses(const SegmentList &segments, std::int64_t minPauseFrames)
{
    SegmentList merged;
    merged.reserve(segments.size());
    for (const Segment &segment : segments) {
        if (!merged.empty() && segment.start - merged.back().end < minPauseFrames)
            merged.back().end = segment.end;
        else
            merged.push_back(segment);
    }
    return merged;
}

void DropShortSegments(SegmentList &segments, std::int64_t minLengthFrames)
{
    std::erase_if(segments, [&](const Segment &segment) {
        return segment.end - segment.start < minLengthFrames;
    });
}

void Pad(SegmentList &segments, std::int64_t beforeFrames, std::int64_t afterFrames,
         std::int64_t frameCount)
{
    // The original edges are needed for every pause, so the new ones are worked out first.
    std::vector<std::int64_t> starts(segments.size());
    std::vector<std::int64_t> ends(segments.size());
    for (std::size_t index = 0; index < segments.size(); ++index) {
        starts[index] = std::max<std::int64_t>(0, segments[index].start - beforeFrames);
        ends[index] = std::min<std::int64_t>(std::max(frameCount, segments[index].end),
                                             segments[index].end + afterFrames);
    }
    for (std::size_t index = 1; index < segments.size(); ++index) {
        if (ends[index - 1] <= starts[index])
            continue;
        // They overlap, so the pause is shorter than both paddings together and the range
        // between the padded start and the padded end is not empty.
        const std::int64_t pauseStart = segments[index - 1].end;
        const std::int64_t pauseEnd = segments[index].start;
        const std::int64_t middle = pauseStart + (pauseEnd - pauseStart) / 2;
        const std::int64_t meeting = std::clamp(middle, starts[index], ends[index - 1]);
        ends[index - 1] = meeting;
        starts[index] = meeting;
    }
    for (std::size_t index = 0; index < segments.size(); ++index) {
        segments[index].start = starts[index];
        segments[index].end = ends[index];
    }
}

} // namespace

SegmentList ApplyCutOptions(SegmentList segments, const CutOptions &options,
                            std::int32_t sampleRate, std::int64_t frameCount)
{
    const std::int64_t minPauseFrames = FramesFromMs(options.minPauseMs, sampleRate);
    const std::int64_t minLengthFrames = FramesFromMs(options.minLengthMs, sampleRate);
    const std::int64_t beforeFrames = FramesFromMs(options.padBeforeMs, sampleRate);
    const std::int64_t afterFrames = FramesFromMs(options.padAfterMs, sampleRate);
    if (minPauseFrames > 0)
        segments = MergeShortPauses(segments, minPauseFrames);
    if (minLengthFrames > 0)
        DropShortSegments(segments, minLengthFrames);
    if (beforeFrames > 0 || afterFrames > 0)
        Pad(segments, beforeFrames, afterFrames, frameCount);
    return segments;
}
