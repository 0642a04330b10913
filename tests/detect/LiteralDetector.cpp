#include "tests/detect/LiteralDetector.h"

#include "detect/BlockLevelSums.h"
#include "wave/read/WaveFile.h"

#include <cstdlib>

void RunLiteralDetection(const WaveFile &file, const DetectionParams &params, SegmentTable &table)
{
    // 1. Rate, frame count and settings are read once.
    const std::int64_t frameCount = file.GetFrameCount();
    const std::int64_t stepFrames = DetectionStepFrames(file.GetSampleRate());
    // 3. No frames: 0 segments, no entry touched.
    if (frameCount < 1) {
        table.segmentCount = 0;
        return;
    }
    // 4. Positions reach frameCount + 2s - 2 and the sums 65536 * s: 64 bits hold both.
    std::int64_t position = 0;
    std::int32_t segmentIndex = 0;
    bool inSegment = false;
    std::int64_t holdCounter = 0;
    while (true) {
        // 5. The window sum, frames at or past the frame count skipped.
        std::int64_t windowSum = 0;
        for (std::int64_t frame = position; frame < position + 2 * stepFrames; ++frame) {
            if (frame >= frameCount)
                continue;
            std::int32_t level = std::abs(file.SampleAt(frame));
            if (level < params.gateThreshold)
                level = 0;
            windowSum += level;
        }
        // 6. One row of the state table.
        Segment &entry = table.segments[static_cast<std::size_t>(segmentIndex)];
        if (!inSegment) {
            if (windowSum >= params.attackThreshold) {
                entry.start = position;
                inSegment = true;
            }
        } else if (windowSum >= params.releaseThreshold) {
            holdCounter = params.releaseSpeed;
        } else if (holdCounter - 1 > 0) {
            --holdCounter;
        } else {
            --holdCounter;
            entry.end = position;
            ++segmentIndex;
            inSegment = false;
            if (segmentIndex == MaxSegments)
                break;
        }
        // 7. Next window.
        position += stepFrames;
        if (position >= frameCount)
            break;
    }
    // 8. A segment still open at the end of the file is kept, closed at the frame count. A full
    // table ends the pass only right after a closing, so no segment is open then.
    if (inSegment) {
        table.segments[static_cast<std::size_t>(segmentIndex)].end = frameCount;
        ++segmentIndex;
    }
    table.segmentCount = segmentIndex;
}
