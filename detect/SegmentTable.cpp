/*
 * Returns a table to its default state, early-stop mark included.
 */
#include "detect/SegmentTable.h"

void SegmentTable::Clear()
{
    segments.fill(Segment{});
    segmentCount = 0;
    stoppedAtFrame = -1;
}
