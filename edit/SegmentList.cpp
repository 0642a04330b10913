/*
 * Converts between the fixed-size detected table and the growable list that edits work on,
 * clamping the count both ways so that no copy runs past the table's entries.
 */
#include "edit/SegmentList.h"

#include <algorithm>

SegmentList SegmentsOf(const SegmentTable &table)
{
    const std::int32_t count = std::clamp<std::int32_t>(table.segmentCount, 0, MaxSegments);
    return SegmentList(table.segments.begin(), table.segments.begin() + count);
}

void CopyToTable(const SegmentList &list, SegmentTable &table)
{
    const std::size_t count = std::min<std::size_t>(list.size(), MaxSegments);
    std::copy_n(list.begin(), count, table.segments.begin());
    table.segmentCount = static_cast<std::int32_t>(count);
}
