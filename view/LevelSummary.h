#pragma once

#include "wave/read/SampleView.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class LevelCache;
class WaveFile;

// The level of a whole file in blocks, built once per loaded file, so that a zoomed-out view and
// the overview can give any column its mean level without decoding every frame it covers. Block
// b holds the sum of the levels |SampleAt(frame)| of frames b * blockFrames ..
// b * blockFrames + blockFrames - 1 (the last block may be partial). blockFrames is eight
// detection steps (352 frames at 44.1 kHz) and a block's sum is kept in 32 bits, so the one-hour
// 44.1 kHz file takes 1.8 MB and a five-hour 48 kHz one 9 MB. Rates above
// 16.3 MHz, whose blocks could pass 32 bits, get no summary: their columns are decoded frame by
// frame. No Qt.
class LevelSummary
{
public:
    // Blocks per summary block, in detection steps (DetectionStepFrames).
    static constexpr std::int64_t StepsPerBlock = 8;

    // Builds the summary of file's samples unless it holds that load of that file already
    // (WaveFile::loadGeneration, the sample bytes and the frame count); true when it holds one
    // afterwards. A file without frames gives an empty summary (true). Fails (false, the summary
    // emptied) when its memory cannot be had or its blocks could pass 32 bits.
    bool Update(const WaveFile &file);

    // As above, taking the step sums from cache instead of decoding the samples again when it
    // keeps the whole file's ungated sums (gate 0) for this load of file, as it does after a
    // pass with the gate at 0.
    bool Update(const WaveFile &file, const LevelCache &cache);

    // Forgets the summary and releases its memory.
    void Clear();

    // The summary is for exactly these samples.
    bool Covers(const SampleView &samples) const;

    // The sum of the levels of frames firstFrame .. endFrame - 1 of samples, exactly as
    // SumFrameLevels gives it: whole blocks from the summary, the partial blocks at either end
    // decoded. Frames outside the file count 0. When the summary does not cover samples, every
    // frame is decoded. The sums of ranges asked for lately are remembered until the summary is
    // built again: a zoomed-out view and the overview ask for the same columns at every draw
    // while only the segments change. One thread at a time.
    std::int64_t SumLevels(const SampleView &samples, std::int64_t firstFrame,
                           std::int64_t endFrame) const;

    std::int64_t BlockFrames() const { return blockFrames; }
    std::size_t MemoryBytes() const { return blockSums.capacity() * sizeof(std::uint32_t); }

private:
    bool Build(const WaveFile &file, const std::int32_t *keptStepSums);

    // A range's sum as SumLevels gave it; first == -1 for a slot not used yet.
    struct RememberedSum
    {
        std::int64_t first = -1;
        std::int64_t end = -1;
        std::int64_t sum = 0;
    };
    // Slots for remembered sums, chosen by the range: more than two views' worth of columns.
    static constexpr std::size_t RememberedSlots = 8192;

    std::vector<std::uint32_t> blockSums;
    mutable std::vector<RememberedSum> remembered;
    std::int64_t blockFrames = 1;
    const std::uint8_t *sampleBytes = nullptr;
    std::int64_t frameCount = 0;
    std::uint64_t loadGeneration = 0;
    bool built = false;
};
