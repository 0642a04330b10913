#pragma once

#include <cstdint>

class WaveFile;

// The sum of |SampleAt(frame)| over the frames firstFrame .. endFrame - 1, in 64 bits (a column
// of more than 65,535 frames passes 32 bits). Frames outside 0..GetFrameCount() - 1 count 0, so
// any range may be asked for, also one reaching past 32 bits; an empty or reversed range
// gives 0.
//
// The samples are decoded straight from file.fileBytes, with a loop of its own for each depth
// (8, 16, 24 bits) and for mono and stereo, and the result equals the frame-by-frame sum of
// SampleAt: the view sums every frame on show ten times a second, and a call per frame would
// take most of the draw's time.
std::int64_t SumAbsoluteSamples(const WaveFile &file, std::int64_t firstFrame,
                                std::int64_t endFrame);
