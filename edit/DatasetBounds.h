#pragma once

#include "edit/SegmentList.h"
#include "edit/SegmentNames.h"

#include <cstdint>

// The length bounds of a dataset's items, applied to a shaped table: a piece too short for the
// bounds is joined to a neighbour across a short pause rather than dropped, and what still lies
// outside the bounds is set apart for the caller to name. Pieces too long are cut before this
// (ShapeSegments' maximum length, at pauses); what reaches here too long had no pause to cut at,
// or is a unit with a text that a cut would split.

// The bounds in frames of the recording.
struct DatasetBounds
{
    std::int64_t minFrames = 0;            // the shortest item
    std::int64_t maxFrames = 0;            // the longest item; 0: no upper bound
    std::int64_t maxJoinedPauseFrames = 0; // the longest pause a short piece is joined across
};

// The longest pause a short piece is joined across, in milliseconds: a breath or the pause
// between two sentences, not a change of scene.
inline constexpr double DatasetMaxJoinedPauseMs = 1000.0;

// The table within the bounds, and what fell outside them (in order, with their names).
struct BoundedTable
{
    SegmentList segments; // every piece from minFrames to maxFrames long
    SegmentNames names;   // one per segment
    SegmentList tooShort; // shorter than minFrames, with no neighbour to join
    SegmentList tooLong;  // longer than maxFrames
};

// Fits segments (ascending, not overlapping; neighbours may touch) and their names (missing ones
// count as empty) to bounds. A piece shorter than minFrames is joined with the neighbour across
// the shorter pause among those whose pause is at most maxJoinedPauseFrames and with which it
// stays at most maxFrames long (the earlier neighbour on a tie), again until it is long enough or
// no neighbour fits. A joined piece runs from the first one's start to the second one's end (the
// pause inside it) and its name is both names joined by a space (an empty name adds nothing).
// Then every piece outside the bounds is moved to tooShort or tooLong.
BoundedTable FitToBounds(const SegmentList &segments, const SegmentNames &names,
                         const DatasetBounds &bounds);
