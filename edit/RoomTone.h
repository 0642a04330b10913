#pragma once

// Where a recording's room tone is taken from: its quietest pause.

#include "edit/SegmentList.h"
#include "wave/Result.h"

#include <cstdint>

class WaveFile;

struct RoomToneChoice
{
    // The stretch of the recording the tone is made of: frames startFrame..endFrame - 1.
    std::int64_t startFrame = 0;
    std::int64_t endFrame = 0;
    // Its RMS level, every sample of every channel, dBFS.
    double rmsDb = 0;
    // True when the stretch is shorter than the longest end asks, so that it is repeated with
    // crossfades.
    bool repeated = false;
};

// The pauses around and between segments (at least the minimum below once EdgeTrimSeconds is
// taken off each side, so that no breath or word's tail comes along) that hold no digital
// silence (a 10 ms step of exact zeros in every channel); of these the one of the lowest RMS,
// at most neededSeconds of its middle. Fails, with a message for the user, when no pause
// qualifies ("no pause of at least 0.1 s without digital silence to take room tone from").
Result<RoomToneChoice> ChooseRoomTone(const WaveFile &file, const SegmentList &segments,
                                      double neededSeconds);

// Taken off both ends of each pause before it is measured.
inline constexpr double EdgeTrimSeconds = 0.05;
// The least a pause must keep after trimming.
inline constexpr double LeastToneSeconds = 0.1;
