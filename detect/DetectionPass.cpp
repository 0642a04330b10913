#include "detect/DetectionPass.h"

#include "wave/WaveFile.h"

void RunDetectionPass(const WaveFile &file, const DetectionParams &params, LevelCache &cache,
                      SegmentTable &table)
{
    const std::int32_t frameCount = file.GetFrameCount();
    const std::int64_t stepFrames = DetectionStepFrames(file.GetSampleRate());
    if (frameCount < 1) {
        table.segmentCount = 0;
        return;
    }
    const std::vector<std::int64_t> &blockSums = cache.BlockSums(file, params.gateThreshold);
    const std::size_t blockCount = blockSums.size();

    // Positions run to frameCount + 2s - 2 and the hold counter may be driven far below 0 by
    // any releaseSpeed: 64 bits keep both exact.
    std::int32_t segmentIndex = 0;
    bool inSegment = false;
    std::int64_t holdCounter = 0;
    for (std::size_t block = 0; block < blockCount; ++block) {
        const std::int64_t windowSum =
            blockSums[block] + (block + 1 < blockCount ? blockSums[block + 1] : 0);
        const auto position = static_cast<std::int32_t>(static_cast<std::int64_t>(block) * stepFrames);
        if (!inSegment) {
            if (windowSum >= params.attackThreshold) {
                table.segments[static_cast<std::size_t>(segmentIndex)].start = position;
                inSegment = true;
            }
        } else if (windowSum >= params.releaseThreshold) {
            holdCounter = params.releaseSpeed;
        } else {
            --holdCounter;
            if (holdCounter <= 0) {
                table.segments[static_cast<std::size_t>(segmentIndex)].end = position;
                inSegment = false;
                if (++segmentIndex == MaxSegments)
                    break;
            }
        }
    }
    table.segmentCount = segmentIndex;
}
