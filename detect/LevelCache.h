#pragma once

#include <cstdint>
#include <vector>

class WaveFile;

// Step of the detection walk in frames for a sample rate: rate / 1000, at least 1, so that a
// rate below 1000 (0 and negative included) walks frame by frame and the walk always ends.
std::int32_t DetectionStepFrames(std::int32_t sampleRate);

// The gated level sums of a file's step blocks, kept for one (file, gate) pair.
// Block b holds the frames b * s .. b * s + s - 1 that exist (s = DetectionStepFrames); its sum
// adds, for each of those frames, |SampleAt(frame)| or 0 where that is below the gate. A
// detection window of 2s frames at position b * s is then blockSums[b] + blockSums[b + 1].
//
// The sums are decoded straight from the file's bytes, giving exactly SampleAt's values. They
// are computed again when the file was loaded anew (WaveFile::loadGeneration), when another
// WaveFile object is passed, or when the gate differs from the one they were made with.
class LevelCache
{
public:
    // Returns the block sums for file and gateThreshold, recomputing them if needed. The
    // reference stays valid until the next call or Invalidate. Empty for a file without frames.
    const std::vector<std::int64_t> &BlockSums(const WaveFile &file, std::int32_t gateThreshold);

    // Forgets the sums, so that the next BlockSums call computes them again.
    void Invalidate();

    // How many times the sums were computed; lets callers and tests see a cache hit.
    std::uint64_t ComputeCount() const { return computeCount; }

private:
    const WaveFile *cachedFile = nullptr;
    std::uint64_t cachedGeneration = 0;
    std::int32_t cachedGate = 0;
    bool valid = false;
    std::uint64_t computeCount = 0;
    std::vector<std::int64_t> blockSums;
};
