#pragma once

#include <cstdint>
#include <string>

// The warning a load gives when the data chunk declares more frames than the file holds (a
// recording cut short, a copy that stopped early): "data chunk says 41:07, the file holds 40:55",
// durations as m:ss, or h:mm:ss from an hour on, whole seconds rounded down. Where both come out
// the same, or the rate is not positive, the frame counts are given instead ("data chunk says
// 44100 frames, the file holds 44000 frames"). Empty when declaredFrameCount is negative (no
// size declared) or at most presentFrameCount.
std::string ShortDataWarning(std::int64_t declaredFrameCount, std::int64_t presentFrameCount,
                             std::int32_t sampleRate);
