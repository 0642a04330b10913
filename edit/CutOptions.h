#pragma once

#include "edit/SegmentList.h"

#include <cstdint>

// How the detected segments are shaped before they are shown, labelled or written, in the units
// people think in. Every time is in milliseconds; 0 leaves that step out, and a negative value
// counts as 0.
struct CutOptions
{
    double padBeforeMs = 0; // each segment starts this much earlier (not before the file's start)
    double padAfterMs = 0;  // each segment ends this much later (not after the file's end)
    double minPauseMs = 0;  // neighbours with a pause shorter than this become one segment
    double minLengthMs = 0; // segments shorter than this (after merging) are dropped

    // Pieces that fit the job; applied by ShapeSegments (edit/Shaping.h), not ApplyCutOptions.
    double maxLengthMs = 0;  // longer segments are cut at their quietest stretch; 0: no limit
    bool tile = false;       // pieces cover the whole file, cut in the quietest 10 ms of pauses
    bool speechOnly = false; // segments without speech (voice-activity gate) are dropped

    friend bool operator==(const CutOptions &, const CutOptions &) = default;
};

// Milliseconds as a whole number of frames at sampleRate, rounded to the nearest frame and
// limited to 0..2^60 (far past any file's frame count); 0 when sampleRate is 0 or below (frames
// then have no duration) or when ms is not above 0.
std::int64_t FramesFromMs(double ms, std::int32_t sampleRate);

// Shapes segments (ascending, start < end, never overlapping, within 0..frameCount) in three
// steps, in this order:
//   1. merge: a segment whose pause to the one before it (its start minus that one's end) is
//      below minPauseMs is joined to it;
//   2. drop: a segment shorter than minLengthMs is removed;
//   3. pad: each start moves padBeforeMs earlier, not below 0, and each end padAfterMs later,
//      not above frameCount. Where two padded neighbours would overlap, they meet at the middle
//      of the pause between them, kept within both paddings (so with unequal paddings neither
//      segment grows by more than its own), and touch there.
// Times become frames with FramesFromMs. All options 0 (or a rate of 0 or below) give segments
// unchanged. The result keeps the order and never overlaps; padded neighbours may touch.
SegmentList ApplyCutOptions(SegmentList segments, const CutOptions &options,
                            std::int32_t sampleRate, std::int64_t frameCount);
