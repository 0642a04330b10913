#pragma once

#include "detect/SegmentTable.h"

class WaveFile;

// The detection pass exactly as the detector's rules state it, with nothing cached and nothing
// skipped: every window of 2s frames (s = DetectionStepFrames(rate)) is summed anew from
// SampleAt, frame by frame, and every window is put to the state table in turn. The hold
// counter starts at 0. It is the reference that the fast pass (RunDetectionPass) must equal.
// Overwrites table from entry 0 and sets segmentCount; a segment still open at the end of the
// file is closed at the frame count; a file without frames gives 0 and leaves the entries
// untouched.
void RunLiteralDetection(const WaveFile &file, const DetectionParams &params, SegmentTable &table);
