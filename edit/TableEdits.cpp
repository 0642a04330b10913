#include "edit/TableEdits.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>

namespace {

bool IsIndexIn(const SegmentList &list, std::int32_t index)
{
    return index >= 0 && static_cast<std::size_t>(index) < list.size();
}

std::size_t ToSize(std::int32_t index)
{
    return static_cast<std::size_t>(index);
}

// Index of the first segment whose end lies above frame: the one holding frame, or the first
// one after it.
std::size_t FirstEndingAfter(const SegmentList &list, std::int64_t frame)
{
    const auto found = std::partition_point(list.begin(), list.end(),
                                            [frame](const Segment &s) { return s.end <= frame; });
    return static_cast<std::size_t>(std::distance(list.begin(), found));
}

} // namespace

std::int32_t SegmentIndexAt(const SegmentList &list, std::int64_t frame)
{
    const std::size_t index = FirstEndingAfter(list, frame);
    if (index < list.size() && list[index].start <= frame)
        return static_cast<std::int32_t>(index);
    return -1;
}

bool FindEdgeNear(const SegmentList &list, std::int64_t frame, std::int64_t toleranceFrames,
                  std::int32_t &index, SegmentEdge &edge)
{
    // A tolerance beyond any file's length is as good as 2^62, which keeps frame +- it in range.
    if (toleranceFrames < 0)
        return false;
    toleranceFrames = std::min(toleranceFrames, std::int64_t{1} << 62);
    const std::int64_t low = frame - toleranceFrames;
    const std::int64_t high = frame + toleranceFrames;

    bool found = false;
    std::int64_t bestDistance = 0;
    bool bestInside = false;
    const auto consider = [&](std::size_t at, SegmentEdge which, std::int64_t edgeFrame,
                              bool frameInside) {
        const std::int64_t distance = edgeFrame >= frame ? edgeFrame - frame : frame - edgeFrame;
        if (distance > toleranceFrames)
            return;
        // On a tie the edge of the segment on frame's side wins, so that of two touching
        // segments the one under the pointer is taken.
        if (!found || distance < bestDistance ||
            (distance == bestDistance && frameInside && !bestInside)) {
            found = true;
            bestDistance = distance;
            bestInside = frameInside;
            index = static_cast<std::int32_t>(at);
            edge = which;
        }
    };

    // Segments are in ascending order: only those from the first ending at or after low up to
    // the first starting past high can have an edge in range.
    const auto first = std::partition_point(list.begin(), list.end(),
                                            [low](const Segment &s) { return s.end < low; });
    for (auto it = first; it != list.end() && it->start <= high; ++it) {
        const auto at = static_cast<std::size_t>(std::distance(list.begin(), it));
        consider(at, SegmentEdge::Start, it->start, frame >= it->start);
        consider(at, SegmentEdge::End, it->end, frame < it->end);
    }
    return found;
}

bool MoveSegmentEdge(SegmentList &list, std::int32_t index, SegmentEdge edge, std::int64_t frame,
                     std::int64_t frameCount)
{
    if (!IsIndexIn(list, index))
        return false;
    Segment &segment = list[ToSize(index)];
    std::int64_t lowest = 0;
    std::int64_t highest = 0;
    if (edge == SegmentEdge::Start) {
        lowest = index > 0 ? list[ToSize(index - 1)].end : 0;
        highest = segment.end - 1;
    } else {
        lowest = segment.start + 1;
        highest = IsIndexIn(list, index + 1) ? list[ToSize(index + 1)].start : frameCount;
    }
    // Only a malformed list or a frame count below its last end leaves no room.
    if (highest < lowest)
        return false;

    std::int64_t &moved = edge == SegmentEdge::Start ? segment.start : segment.end;
    const std::int64_t target = std::clamp(frame, lowest, highest);
    if (target == moved)
        return false;
    moved = target;
    return true;
}

bool DeleteSegment(SegmentList &list, std::int32_t index)
{
    if (!IsIndexIn(list, index))
        return false;
    list.erase(list.begin() + index);
    return true;
}

bool MergeWithNext(SegmentList &list, std::int32_t index)
{
    if (!IsIndexIn(list, index) || !IsIndexIn(list, index + 1))
        return false;
    list[ToSize(index)].end = list[ToSize(index + 1)].end;
    list.erase(list.begin() + index + 1);
    return true;
}

bool CanSplitSegmentAt(const SegmentList &list, std::int64_t frame)
{
    if (list.size() >= static_cast<std::size_t>(MaxSegments))
        return false;
    const std::int32_t index = SegmentIndexAt(list, frame);
    return index >= 0 && list[ToSize(index)].start != frame;
}

bool SplitSegmentAt(SegmentList &list, std::int64_t frame)
{
    if (!CanSplitSegmentAt(list, frame))
        return false;
    const std::int32_t index = SegmentIndexAt(list, frame);
    const Segment later{frame, list[ToSize(index)].end};
    list[ToSize(index)].end = frame;
    list.insert(list.begin() + index + 1, later);
    return true;
}

bool AddSegmentInPause(SegmentList &list, std::int64_t anchorFrame, std::int64_t otherFrame,
                       std::int64_t frameCount, std::int32_t *addedIndex)
{
    if (list.size() >= static_cast<std::size_t>(MaxSegments))
        return false;
    if (anchorFrame < 0 || anchorFrame >= frameCount)
        return false;
    const std::size_t next = FirstEndingAfter(list, anchorFrame);
    if (next < list.size() && list[next].start <= anchorFrame)
        return false; // the drag began inside a segment

    const std::int64_t pauseStart = next > 0 ? list[next - 1].end : 0;
    const std::int64_t pauseEnd = next < list.size() ? list[next].start : frameCount;
    const std::int64_t start = std::max(std::min(anchorFrame, otherFrame), pauseStart);
    const std::int64_t end = std::min(std::max(anchorFrame, otherFrame), pauseEnd);
    if (start >= end)
        return false;

    list.insert(list.begin() + static_cast<std::ptrdiff_t>(next), Segment{start, end});
    if (addedIndex != nullptr)
        *addedIndex = static_cast<std::int32_t>(next);
    return true;
}
