#pragma once

#include "edit/SegmentList.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The names a person gives segments: one UTF-8 text per segment of a SegmentList, in the same
// order; an empty text is a segment without a name. A detection pass names nothing; imported
// labels bring their texts.
using SegmentNames = std::vector<std::string>;

// The hand edits of edit/TableEdits with the names kept beside the segments. Each takes a
// well-formed list and names of any length (missing names count as empty, extra ones are
// dropped), makes the edit on the list exactly as the edit without names does, and leaves names
// with one entry per segment afterwards: every segment keeps its own name. When the edit is
// refused (false), list and names are left exactly as they were.

// DeleteSegment: the name goes with its segment.
bool DeleteNamedSegment(SegmentList &list, SegmentNames &names, std::int32_t index);

// MergeWithNext: the joined segment keeps the first one's name (empty when the first had
// none); the second's name is dropped.
bool MergeNamedWithNext(SegmentList &list, SegmentNames &names, std::int32_t index);

// SplitSegmentAt: the earlier piece keeps the name, the later one gets none.
bool SplitNamedSegmentAt(SegmentList &list, SegmentNames &names, std::int64_t frame);

// AddSegmentInPause: the new segment has no name.
bool AddNamedSegmentInPause(SegmentList &list, SegmentNames &names, std::int64_t anchorFrame,
                            std::int64_t otherFrame, std::int64_t frameCount,
                            std::int32_t *addedIndex = nullptr);

// Gives segment index of a list of segmentCount segments the name text, with names fitted to
// segmentCount. Returns false, leaving names alone, when index is not in 0..segmentCount - 1 or
// the segment already has that name.
bool RenameSegment(SegmentNames &names, std::size_t segmentCount, std::int32_t index,
                   std::string_view text);

// names fitted to segmentCount entries: cut, or filled up with empty names.
SegmentNames FittedNames(SegmentNames names, std::size_t segmentCount);

// The name of segment index, or an empty text when names holds none for it.
std::string_view NameOf(const SegmentNames &names, std::int32_t index);
