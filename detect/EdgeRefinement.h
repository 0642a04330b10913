#pragma once

#include "detect/SegmentTable.h"

#include <cstdint>
#include <span>
#include <vector>

// How the edges of detected segments are moved to where the sound starts and ends. Levels are
// mean absolute levels over levelMs, compared with the background's typical level.
struct EdgeMethod
{
    double levelMs = 10.0;     // length of the level windows, from each step block on
    double marginDb = 2.0;     // a window louder than the background by more has sound in it
    double soundMs = 20.0;     // windows in a row that an end takes to count as sound
    double startGuardMs = 5.0; // a start moves this much before the first window with sound
    double endGuardMs = 60.0;  // an end moves this much after the last window with sound
    double maxWalkMs = 1000.0; // a start moves back at most this far
};

// Moves the edges of table's segments (found by a pass over the same blockSums) to where the
// level leaves the background:
//   - a start (the window that reached the attack threshold) walks back over the windows just
//     before it while they stand more than marginDb above backgroundDbfs, and then
//     startGuardMs more; never before the previous segment's new end, nor by more than
//     maxWalkMs;
//   - an end (where the hold ran out, or the file's end) walks back to the end of the last
//     soundMs run of windows above that line, plus endGuardMs, never later than it was. A
//     segment with no such run keeps its end.
// So the hold decides only which pauses split, and the tail it leaves after every segment is
// gone. blockSums: level sums of step blocks of DetectionStepFrames(sampleRate) frames, one
// entry past the last block; backgroundDbfs: mean absolute level in dBFS (AutoSettings'
// backgroundDbfs). Starts stay below ends and within 0..frameCount; the order is kept and no
// two segments overlap. Does nothing for a rate at or below 0.
void RefineEdges(std::span<const std::int64_t> blockSums, std::int32_t sampleRate,
                 std::int64_t frameCount, double backgroundDbfs, const EdgeMethod &method,
                 SegmentTable &table);
