#pragma once

#include "edit/SegmentList.h"

#include <cstdint>

// Hand edits of the segment list, the corrections a person makes in the window. Each edit takes
// a well-formed list (ascending, start < end, no overlap, neighbours may touch) whose frames lie
// in 0..frameCount, keeps it well formed, and returns whether it changed the list. A request
// that cannot be carried out (an index outside the list, a frame outside the file, a split or an
// add that would leave an empty segment or grow the list past MaxSegments) returns false and
// leaves the list exactly as it was. Frames are whole frames; end frames are exclusive.

// Which end of a segment an edge move takes.
enum class SegmentEdge
{
    Start,
    End,
};

// Index of the segment that holds frame (start <= frame < end), or -1 when frame lies in a
// pause, before the first segment, after the last, or outside the file.
std::int32_t SegmentIndexAt(const SegmentList &list, std::int64_t frame);

// Finds the segment edge nearest to frame within toleranceFrames (0 or more). Where a segment
// ends exactly where the next one starts, the edge that lies on the side of frame is taken
// (frame below the shared edge: the end of the earlier segment; at or above it: the start of the
// later one). Returns false, leaving index and edge alone, when no edge is that near.
bool FindEdgeNear(const SegmentList &list, std::int64_t frame, std::int64_t toleranceFrames,
                  std::int32_t &index, SegmentEdge &edge);

// Moves one edge of segment index to frame, stopping short of where the segment would cross a
// neighbour or the file's ends, or become empty: a start stays in previous end..end - 1 (0 for
// the first segment), an end in start + 1..next start (frameCount for the last). A frame beyond
// those limits moves the edge to the limit, as a drag past a neighbour stops at it. Returns
// false when index is not in the list or the edge already stands where it would go.
bool MoveSegmentEdge(SegmentList &list, std::int32_t index, SegmentEdge edge, std::int64_t frame,
                     std::int64_t frameCount);

// Removes segment index. Returns false when index is not in the list.
bool DeleteSegment(SegmentList &list, std::int32_t index);

// Joins segment index and the one after it into one segment from the first's start to the
// second's end; the pause between them becomes part of it. Returns false when index is not in
// the list or is its last segment.
bool MergeWithNext(SegmentList &list, std::int32_t index);

// Cuts the segment that holds frame into start..frame - 1 and frame..end - 1; the two pieces
// touch. Returns false when no segment holds frame, when frame is a segment's start (a piece
// would be empty), or when the list already holds MaxSegments segments.
bool SplitSegmentAt(SegmentList &list, std::int64_t frame);
// Whether SplitSegmentAt would cut list at frame, without cutting it.
bool CanSplitSegmentAt(const SegmentList &list, std::int64_t frame);

// Adds the segment that a drag over the view marked: the frames between anchorFrame (where the
// drag began) and otherFrame (where it ended), in either order, clipped to the pause that holds
// anchorFrame, i.e. to the frames between the segments on either side of it (0 and frameCount
// at the file's ends). The new segment may touch those neighbours. addedIndex, when given, gets
// the new segment's index. Returns false when anchorFrame lies inside a segment or outside
// 0..frameCount - 1, when the clipped range is empty, or when the list already holds
// MaxSegments segments.
bool AddSegmentInPause(SegmentList &list, std::int64_t anchorFrame, std::int64_t otherFrame,
                       std::int64_t frameCount, std::int32_t *addedIndex = nullptr);
