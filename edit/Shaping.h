#pragma once

#include "detect/SegmentTable.h"
#include "edit/CutOptions.h"
#include "edit/SegmentList.h"
#include "wave/Result.h"
#include "wave/read/SampleView.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class WaveFile;

// The table shaping makes: the table shown, and the pieces still over the maximum length.
struct ShapedTable
{
    SegmentList segments;
    // Indices into segments, ascending, of the pieces still longer than options.maxLengthMs:
    // no cut in them could leave both parts as long as the shortest piece a cut may make (see
    // ShortestCutPieceFrames). Empty without a maximum length.
    std::vector<std::size_t> overLimitPieces;
};

// Turns a detected table into the table shown, listed and saved; the window and every command
// call this one function, so the same settings and options give the same table. In this order:
//   1. speech gate (options.speechOnly): segments in which WebRTC's voice detector hears no run
//      of speech of 100 ms or more are dropped (see FindSpeechSegments);
//   2. merge and drop by options.minPauseMs and options.minLengthMs (see ApplyCutOptions);
//   3. maximum length (options.maxLengthMs > 0): a segment longer than the limit is cut at its
//      quietest inner stretch - the middle of its longest run of windows below
//      params.releaseThreshold (gated by params.gateThreshold, as the detector sees them) with
//      louder windows on both sides, else the middle of its quietest 10 ms - among the frames
//      that leave both parts at least ShortestCutPieceFrames long, and the pieces again, until
//      every piece fits or can be cut no more. A piece that no allowed frame can cut stays
//      whole, longer than the limit, and is listed in overLimitPieces. Without tile, the
//      limit counts the padding added in step 4 (limit minus both paddings, at least 1 frame),
//      so padded pieces fit too; pieces of one cut segment touch, so padding never grows them
//      into each other;
//   4. either tile (options.tile): the pieces cover every frame of the file once, from 0 to
//      samples.frameCount, each cut in the middle of the quietest 10 ms of the pause between
//      two segments (its middle when the pause is shorter), padding left out, and a piece then
//      longer than the maximum length (with its share of the pauses) cut again as in step 3;
//      no segment gives one piece for the whole file; or padding (see ApplyCutOptions).
// detected: ascending, start < end, never overlapping, within 0..samples.frameCount. An empty
// view (or a rate of 0 or below) gives segments shaped by step 2 and padding only, or the whole
// file with tile.
// Fails, with the speech gate's reason, only when its voice detector cannot run.
Result<ShapedTable> ShapeSegments(const SampleView &samples, const SegmentList &detected,
                                  const DetectionParams &params, const CutOptions &options);
Result<ShapedTable> ShapeSegments(const WaveFile &file, const SegmentList &detected,
                                  const DetectionParams &params, const CutOptions &options);

// The shortest piece a cut to maxLengthMs may leave, in frames at sampleRate: a quarter of the
// limit, or minLengthMs when that is longer (both rounded as FramesFromMs does). 0 without a
// limit. A cut never leaves a sliver this way: pieces of 5 ms would be cut from a segment a
// little longer than the limit whose quietest 10 ms lies at its edge.
std::int64_t ShortestCutPieceFrames(const CutOptions &options, std::int32_t sampleRate);

// Step 3 alone: segments (ascending, not overlapping, within the file) with every one longer
// than limitFrames cut as ShapeSegments describes, no piece shorter than minPieceFrames made;
// a piece that cannot be cut so is kept whole, longer than limitFrames.
SegmentList CutToMaxLength(const SampleView &samples, const SegmentList &segments,
                           const DetectionParams &params, std::int64_t limitFrames,
                           std::int64_t minPieceFrames);

// Step 4's tiling alone: pieces from 0 to samples.frameCount, cut in the pauses between
// segments as ShapeSegments describes; none when the file has no frames.
SegmentList TileRecording(const SampleView &samples, const SegmentList &segments);
