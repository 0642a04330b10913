#pragma once

#include "detect/LevelCache.h"
#include "detect/SegmentTable.h"

class WaveFile;

// One detection pass over file with params: walks the file from frame 0 in steps of
// s = DetectionStepFrames(rate) frames with windows of 2s frames, opens a segment at a window
// whose summed gated level reaches attackThreshold, and closes it at the window where the hold
// counter (reloaded with releaseSpeed at every window at or above releaseThreshold, decreased
// at every quieter one, starting each pass at 0) runs out. Overwrites table from entry 0 and
// sets segmentCount; a segment still open at the end of the file is kept, closed at the frame
// count (its end is then GetFrameCount(), not a multiple of s), and the pass stops when
// MaxSegments segments have closed. table.stoppedAtFrame is then the last entry's end if a later
// window would have opened another segment (the table does not hold the whole file), else -1. A
// file without frames gives 0 segments and leaves the entries untouched (and releases cache's
// memory). Uses cache for the level sums, so that only a new file decodes every sample again, and a
// gate change at most the windows it leaves in doubt (see LevelCache). The result equals that of
// summing every window from SampleAt anew. If no memory for the sums can be had, the pass ends with
// the segments closed until then (0 when none could be had at all); one open there is dropped.
void RunDetectionPass(const WaveFile &file, const DetectionParams &params, LevelCache &cache,
                      SegmentTable &table);
