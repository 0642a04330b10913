#pragma once

// Dynamic time warping between two feature tracks, coarse to fine: the tracks are averaged
// down by 4 until the whole matrix of the coarsest pair is small, the best path is found there,
// and at each finer level only a band around the coarser path (widened by a radius) is searched.
// Each cell searched keeps a one-byte step, and only two rows of sums are held, so an hour
// against an hour costs a few tens of megabytes.

#include "align/SpeechFeatures.h"
#include "wave/Result.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// One cell of a path: a frame of the first track and a frame of the second.
struct WarpStep
{
    std::int32_t row = 0;    // frame of the first track
    std::int32_t column = 0; // frame of the second track
};

struct WarpLimits
{
    // The most cells of the coarsest level's whole matrix.
    std::int64_t coarseCellLimit = 16'000'000;
    // Frames on either side of the coarser path searched at each finer level.
    std::int32_t radius = 8;
};

// The path of least summed distance (Euclidean, between frames) from (0, 0) to the last frames
// of both tracks, each step moving one frame on in either track or both, a step in both
// counting its distance twice so that no direction is favoured. Fails when either track has no
// frame or one has more than 2^31 - 1.
Result<std::vector<WarpStep>> WarpTracks(const FeatureTrack &first, const FeatureTrack &second,
                                         const WarpLimits &limits = {});

// The distance between frame row of first and frame column of second.
float FrameDistance(const FeatureTrack &first, std::size_t row, const FeatureTrack &second,
                    std::size_t column);

// How well frames firstBegin..firstEnd - 1 of first match the start of frames
// secondBegin..secondEnd - 1 of second: the least mean distance along a warp from both begins
// to first's last frame and any frame of second from a quarter of its run on (a reading cut
// short matches the start of its text). Both runs must hold a frame; whole matrices are
// searched, so both are meant to be a sentence or so long.
double PrefixMatchDistance(const FeatureTrack &first, std::size_t firstBegin, std::size_t firstEnd,
                           const FeatureTrack &second, std::size_t secondBegin,
                           std::size_t secondEnd);
