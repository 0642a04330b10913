/*
 * Tightens detected segments around their sound by comparing short windows of block sums with a
 * line slightly above the background level. Segments are handled in table order, each start
 * walking back from its opening block and each end searched backwards from its closing block. The
 * new end of one segment bounds the start of the next, which keeps them from overlapping.
 */
#include "detect/EdgeRefinement.h"

#include "detect/BlockLevelSums.h"

#include <algorithm>
#include <cmath>

namespace {

// Rounds to the nearest block, with negative times giving 0. At 44,100 Hz a step is 44 frames or
// about 0.998 ms, so 1000 ms become 1002 blocks.
std::int64_t BlocksOf(double ms, double stepMs)
{
    return std::max<std::int64_t>(0, std::llround(ms / stepMs));
}

} // namespace

void RefineEdges(std::span<const std::int64_t> blockSums, std::int32_t sampleRate,
                 std::int64_t frameCount, double backgroundDbfs, const EdgeMethod &method,
                 SegmentTable &table)
{
    if (sampleRate <= 0 || blockSums.size() < 2 || table.segmentCount <= 0)
        return;
    const std::int64_t stepFrames = DetectionStepFrames(sampleRate);
    const double stepMs = 1000.0 * static_cast<double>(stepFrames) / sampleRate;
    const auto blockCount = static_cast<std::int64_t>(blockSums.size()) - 1;
    // At least one block each: an empty window could not show sound, and a run length of 0 would
    // be met with no sound found.
    const std::int64_t levelBlocks = std::max<std::int64_t>(1, BlocksOf(method.levelMs, stepMs));
    const std::int64_t soundBlocks = std::max<std::int64_t>(1, BlocksOf(method.soundMs, stepMs));
    const std::int64_t startGuardFrames = BlocksOf(method.startGuardMs, stepMs) * stepFrames;
    const std::int64_t endGuardFrames = BlocksOf(method.endGuardMs, stepMs) * stepFrames;
    const std::int64_t maxWalkBlocks = BlocksOf(method.maxWalkMs, stepMs);

    // A background of -60 dBFS with a margin of 2 dB gives a line of about 41.25, so a window of
    // 440 frames needs a sum above about 18,151.
    const double lineLevel = 32768.0 * std::pow(10.0, (backgroundDbfs + method.marginDb) / 20.0);
    // A window near the file's end holds fewer frames; it is measured against as many. Its
    // levelBlocks sums are added where asked rather than kept as running totals: the walks
    // visit few windows, and totals would take another 8 bytes a block.
    const auto hasSound = [&](std::int64_t block) {
        const std::int64_t end = std::min(block + levelBlocks, blockCount);
        const double frames = static_cast<double>((end - block) * stepFrames);
        std::int64_t windowSum = 0;
        for (std::int64_t inWindow = block; inWindow < end; ++inWindow)
            windowSum += blockSums[static_cast<std::size_t>(inWindow)];
        return static_cast<double>(windowSum) > lineLevel * frames;
    };

    std::int64_t previousEnd = 0;
    for (std::int32_t index = 0; index < table.segmentCount; ++index) {
        Segment &segment = table.segments[static_cast<std::size_t>(index)];
        const std::int64_t openingBlock = std::min(segment.start / stepFrames, blockCount - 1);
        // Rounded up to the first block that begins at or after the previous end: end 100 with
        // steps of 44 gives block 3, frame 132. As previousEnd is at least 0, the bound is too.
        const std::int64_t lowestBlock =
            std::max((previousEnd + stepFrames - 1) / stepFrames, openingBlock - maxWalkBlocks);
        std::int64_t firstSound = openingBlock;
        while (firstSound > lowestBlock && hasSound(firstSound - 1))
            --firstSound;
        // The guard comes off after the walk, so it can add to maxWalkMs.
        const std::int64_t start =
            std::max(previousEnd, firstSound * stepFrames - startGuardFrames);

        // The end: the last window that closes a run of soundBlocks windows with sound.
        const std::int64_t closingBlock = (segment.end + stepFrames - 1) / stepFrames;
        std::int64_t run = 0;
        std::int64_t lastSound = -1;
        for (std::int64_t block = std::min(closingBlock, blockCount) - 1; block >= firstSound;
             --block) {
            if (!hasSound(block)) {
                run = 0;
                continue;
            }
            // Walking backwards, the first window of a run is its latest, so it marks where the
            // sound ends. A quiet window starts the count anew, which lets short clicks in the
            // tail be passed over.
            if (++run == 1)
                lastSound = block;
            if (run >= soundBlocks)
                break;
        }
        std::int64_t end = segment.end;
        if (run >= soundBlocks) {
            // With lastSound 500, windows of 10 blocks and steps of 44 frames, the sound ends at
            // frame 22,440; a guard of 60 blocks makes that 25,080.
            const std::int64_t soundEnd =
                std::min(lastSound + levelBlocks, blockCount) * stepFrames;
            end = std::min<std::int64_t>(end, soundEnd + endGuardFrames);
        }
        // Block ends can lie past the last frame when the last block is partial.
        end = std::min<std::int64_t>(end, frameCount);
        if (end <= start)
            end = segment.end; // keep what the pass found rather than an empty segment
        segment.start = std::min(start, segment.start);
        segment.end = end;
        previousEnd = segment.end;
    }
}
