#pragma once

#include "wave/read/SampleView.h"

#include <cstdint>
#include <span>

class WaveFile;

// Step of the detection walk in frames for a sample rate: rate / 1000, at least 1, so that a
// rate below 1000 (0 and negative included) walks frame by frame and the walk always ends.
std::int32_t DetectionStepFrames(std::int32_t sampleRate);

// Number of step blocks that cover the file's frames: ceil(frameCount / stepFrames), 0 for a
// file without frames. Block b holds the frames b * stepFrames .. b * stepFrames + stepFrames - 1
// that exist; the last block may be partial.
std::int64_t BlockCountOf(const SampleView &samples);
std::int64_t BlockCountOf(const WaveFile &file);

// Block sums fit 32-bit integers, and so do window sums (two blocks of at most s * 32768 each),
// while the step is below this many frames: 2 * 32767 * 32768 < 2^31.
inline constexpr std::int64_t MaxNarrowStepFrames = 32767;

// Writes to sums[0..blockCount - 1] the gated level sums of the blocks firstBlock ..
// firstBlock + blockCount - 1 of file: for every frame of a block, the level |SampleAt(frame)|,
// or 0 where the level is below gateThreshold, added up. Blocks past the last frame give 0.
// The values are decoded straight from the sample bytes by the decoders that SampleAt uses
// (wave/read/SampleDecoders.h), and equal what SampleAt gives frame by frame. The WaveFile forms
// read file.Samples().
//
// The 32-bit form needs DetectionStepFrames(rate) <= MaxNarrowStepFrames; the 64-bit form
// takes any step. firstBlock >= 0; nothing is written for blockCount <= 0.
void SumBlockLevels(const SampleView &samples, std::int32_t gateThreshold, std::int64_t firstBlock,
                    std::int64_t blockCount, std::int32_t *sums);
void SumBlockLevels(const SampleView &samples, std::int32_t gateThreshold, std::int64_t firstBlock,
                    std::int64_t blockCount, std::int64_t *sums);
void SumBlockLevels(const WaveFile &file, std::int32_t gateThreshold, std::int64_t firstBlock,
                    std::int64_t blockCount, std::int32_t *sums);
void SumBlockLevels(const WaveFile &file, std::int32_t gateThreshold, std::int64_t firstBlock,
                    std::int64_t blockCount, std::int64_t *sums);

// The ungated sums of SumBlockLevels (gate 0) of the blocks firstBlock .. firstBlock +
// blockCount - 1, and in peaks the highest level of each (0 for blocks past the last frame), in
// one read of the samples. Needs the 32-bit form's step.
void SumBlockLevelsAndPeaks(const SampleView &samples, std::int64_t firstBlock,
                            std::int64_t blockCount, std::int32_t *sums, std::uint16_t *peaks);

// A stretch of consecutive blocks.
struct BlockRange
{
    std::int64_t firstBlock = 0;
    std::int64_t blockCount = 0;
};

// The gated sums of SumBlockLevels for the blocks of every range, each written at its own index:
// sums[b] for block b. Ranges may come in any order but must not overlap. For the many short
// stretches that a gate change leaves to decode: the samples are read where they are mapped,
// without the per-call set-up of SumBlockLevels. With mayShare, a second thread takes half of
// them when they hold enough bytes. Needs the 32-bit form's step.
void SumBlockRanges(const SampleView &samples, std::int32_t gateThreshold,
                    std::span<const BlockRange> ranges, std::int32_t *sums, bool mayShare = true);

// The sum of the levels |SampleAt(frame)| of the frames firstFrame .. endFrame - 1, ungated, in
// 64 bits (a range of more than 65,535 frames passes 32 bits). Frames outside
// 0..GetFrameCount() - 1 count 0, so any range may be asked for; an empty or reversed range
// gives 0. Decoded straight from the sample bytes like SumBlockLevels, so that the waveform view
// can sum every frame on show ten times a second.
std::int64_t SumFrameLevels(const SampleView &samples, std::int64_t firstFrame,
                            std::int64_t endFrame);
std::int64_t SumFrameLevels(const WaveFile &file, std::int64_t firstFrame, std::int64_t endFrame);
