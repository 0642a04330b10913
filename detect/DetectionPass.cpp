#include "detect/DetectionPass.h"

#include "detect/WindowScan.h"
#include "wave/read/WaveFile.h"

void RunDetectionPass(const WaveFile &file, const DetectionParams &params, LevelCache &cache,
                      SegmentTable &table)
{
    table.stoppedAtFrame = -1;
    if (file.GetFrameCount() < 1) {
        table.segmentCount = 0;
        // The sums of an earlier file are of no more use; give their memory back.
        cache.Invalidate();
        return;
    }
    const std::int64_t blockCount = BlockCountOf(file);
    WindowScan scan(params, DetectionStepFrames(file.GetSampleRate()), table);
    std::int64_t firstBlock = 0;
    bool reachedTheEnd = true;
    while (firstBlock < blockCount) {
        const BlockSumRun run = cache.SumsFrom(file, params, firstBlock);
        if (run.blockCount == 0) {
            // No memory for the sums: the segments closed so far stand. A segment open here is
            // not at the end of the file, so it is not closed there.
            reachedTheEnd = false;
            break;
        }
        const bool goesOn = run.narrowSums != nullptr
                                ? scan.Scan(run.narrowSums, run.firstBlock, run.blockCount)
                                : scan.Scan(run.wideSums, run.firstBlock, run.blockCount);
        if (!goesOn) {
            // The table is full and the file sounds again after its last entry.
            table.stoppedAtFrame = table.segments[MaxSegments - 1].end;
            reachedTheEnd = false;
            break;
        }
        firstBlock += run.blockCount;
    }
    // A sound that lasts to the end of the file is a piece like any other: losing it would
    // lose the last phrase of every recording stopped mid-word.
    if (reachedTheEnd)
        scan.CloseOpenSegmentAt(file.GetFrameCount());
    table.segmentCount = scan.SegmentCount();
}
