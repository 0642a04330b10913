#pragma once

#include "detect/SegmentTable.h"

#include <cstdint>

// The state machine of one detection pass, run over window sums given as block sums: the window
// at block b (position b * s) sums blocks b and b + 1. Runs of consecutive blocks are fed in file
// order; the state (idle or in a segment, the hold counter, the running count) carries from one
// run to the next, so a pass may see the file whole or in pieces.
//
// Long stretches are skipped with vectorised searches: while idle, for the next window at or
// above the attack threshold; inside a segment, for the next quiet window and, while the hold
// counter runs down, for the next loud one within the windows it has left. The outcome is that
// of testing every window in turn.
class WindowScan
{
public:
    // params: the pass's settings (any values); stepFrames: s >= 1; table: written from entry 0.
    // The hold counter starts at 0. With openingLoadsHold, the window that opens a segment also
    // loads the hold counter with releaseSpeed, so that no segment closes before the hold has
    // run out once (the literal pass leaves the counter as it was, and a loud window followed
    // by a quiet one gives a segment one step long).
    WindowScan(const DetectionParams &params, std::int64_t stepFrames, SegmentTable &table,
               bool openingLoadsHold = false);

    // Runs the windows firstBlock .. firstBlock + blockCount - 1. sums[i] is the sum of block
    // firstBlock + i for i in 0..blockCount, so sums[blockCount] (the next block's sum, 0 past
    // the file's end) must be readable. The 32-bit form needs every window sum to fit 32 bits.
    // Returns false once MaxSegments segments have closed and a later window would open another
    // (SoundAfterFullTable()): the pass is over. After a full table, runs are only searched for
    // such a window.
    bool Scan(const std::int32_t *sums, std::int64_t firstBlock, std::int64_t blockCount);
    bool Scan(const std::int64_t *sums, std::int64_t firstBlock, std::int64_t blockCount);

    // Ends the pass at the end of the file, after the last window has been scanned: a segment
    // still open is kept, closed at frameCount (so its end need not be a multiple of s).
    // Nothing changes when no segment is open (also after a full table stopped the pass).
    void CloseOpenSegmentAt(std::int64_t frameCount);

    // Segments closed so far; a segment still open is not counted (its start stays written in
    // the entry at this index).
    std::int32_t SegmentCount() const { return segmentIndex; }

    // Whether the table filled up and a window after the last entry's end reached the attack
    // threshold: sound that no entry holds.
    bool SoundAfterFullTable() const { return soundAfterFullTable; }

private:
    template<class Sum>
    bool ScanRun(const Sum *sums, std::int64_t firstBlock, std::int64_t blockCount);

    // Records the start or the end of the entry being filled at the window of block.
    void OpenAt(std::int64_t block);
    bool CloseAt(std::int64_t block);

    std::int64_t attackThreshold;
    std::int64_t releaseThreshold;
    std::int64_t releaseSpeed;
    std::int64_t stepFrames;
    bool loadsHoldOnOpening;
    SegmentTable &table;

    bool inSegment = false;
    // 64 bits: each closing can drive it one below 0, and releaseSpeed may be any 32-bit value.
    std::int64_t holdCounter = 0;
    std::int32_t segmentIndex = 0;
    bool tableFull = false;
    bool soundAfterFullTable = false;
};
