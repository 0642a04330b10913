#pragma once

#include "detect/SegmentTable.h"

#include <vector>

// The segments a person works with: the detected table shaped by the cut options or edited by
// hand. Entries are in ascending order, each start < end, and never overlap; unlike a detected
// table, neighbours may touch (end == next start) once padding or edits made them meet.
using SegmentList = std::vector<Segment>;

// The first table.segmentCount entries of table (at most MaxSegments).
SegmentList SegmentsOf(const SegmentTable &table);

// Writes list into table from entry 0 and sets segmentCount; entries past the list are left as
// they are. A list longer than MaxSegments is cut to its first MaxSegments entries.
void CopyToTable(const SegmentList &list, SegmentTable &table);
