#pragma once

// Segments in test expectations: compared field by field and shown as {start, end} in failure
// messages.

#include "detect/SegmentTable.h"

#include <ostream>

inline bool operator==(const Segment &left, const Segment &right)
{
    return left.start == right.start && left.end == right.end;
}

inline void PrintTo(const Segment &segment, std::ostream *stream)
{
    *stream << "{" << segment.start << ", " << segment.end << "}";
}
