#pragma once

#include <array>
#include <cstdint>

// One detected piece of sound: frames start..end - 1. 64-bit, as files past 2^31 frames load.
struct Segment
{
    std::int64_t start = 0; // first frame, inclusive: the position of the window that opened it
    std::int64_t end = 0;   // first frame after it: the position of the window that closed it,
                            // or the frame count for a sound lasting to the end of the file
};

inline constexpr std::int32_t MaxSegments = 65536;

// The result of the last detection pass: entries 0..segmentCount - 1 are its segments in
// ascending order, never touching. Entries from segmentCount on mean nothing (a pass that ran
// out of memory may leave the start of a dropped, still open segment in entry segmentCount).
struct SegmentTable
{
    std::array<Segment, MaxSegments> segments{};
    std::int32_t segmentCount = 0;
    // -1 when the pass saw the whole file. Otherwise every entry is taken and the file sounds
    // again after the last one: the frame where the pass stopped (the last entry's end), so
    // that the caller can say the table does not hold the whole file.
    std::int64_t stoppedAtFrame = -1;

    // Sets every entry to {0, 0} and segmentCount to 0.
    void Clear();
};

// The four detector settings, as the window's sliders give them (ranges are the sliders'; the
// pass itself takes any values).
struct DetectionParams
{
    std::int32_t gateThreshold = 0;       // 0..8192: a level below it counts as 0
    std::int32_t attackThreshold = 32768; // 0..64000: while idle, a window sum at or above opens
    std::int32_t releaseThreshold = 1000; // 0..2000: inside a segment, a sum at or above is loud
    std::int32_t releaseSpeed = 0;        // 0..1000: hold counter reloaded at each loud window
};
