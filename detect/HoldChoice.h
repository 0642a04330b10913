#pragma once

#include "detect/SegmentTable.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

class WaveFile;

// The hold the automatic mode chooses from a recording's own pauses. Speech pauses come in two
// kinds: short ones between the words of a phrase (tens of milliseconds to a few hundred) and
// long ones between phrases (half a second and more). A hold between the two kinds keeps each
// phrase in one segment and cuts at every phrase's end.

// The constants of the choice, in milliseconds and fractions.
struct HoldMethod
{
    // Quiet runs shorter than this are left out: the closures of stop consonants and the
    // level's flicker inside words, a third kind that would pull the split below the words.
    double shortestPauseMs = 50.0;
    double minHoldMs = 150.0; // the hold chosen lies in minHoldMs..maxHoldMs
    double maxHoldMs = 1500.0;
    double defaultHoldMs = 300.0; // the hold when the pauses form no two kinds
    // Two kinds: the split of the pauses' log lengths into a short and a long group explains at
    // least this share of their variance (lengths spread evenly give 0.75)...
    double minExplainedShare = 0.8;
    // ...and the shortest long pause is at least this many times the longest short one.
    double minLengthRatio = 1.5;
};

// The hold chosen, and what it was chosen from.
struct HoldChoice
{
    double holdMs = 300.0;       // in minHoldMs..maxHoldMs, or defaultHoldMs
    bool fromPauses = false;     // false: the pauses formed no two kinds; holdMs is the default
    std::size_t pauseCount = 0;  // pauses measured (shortestPauseMs or longer)
    double longestShortMs = 0.0; // the two kinds' nearest lengths; 0 unless fromPauses
    double shortestLongMs = 0.0;
};

// The hold for pauses of the given lengths (milliseconds, any order). The pauses of
// shortestPauseMs or more, ranked by length, are split in two, short and long, where the split
// explains most of the variance of their logarithms (Otsu's criterion on a log scale), among the
// splits whose hold - the geometric mean of the longest short pause and the shortest long one -
// lies in minHoldMs..maxHoldMs. When that split explains minExplainedShare of the variance or
// more and the shortest long pause is at least minLengthRatio times the longest short one, its
// hold is chosen. Otherwise (fewer than 2 pauses, all of one length, one kind only, no split in
// the range) the hold is defaultHoldMs. Never fails.
HoldChoice ChooseHoldFromPauses(std::vector<double> pauseLengthsMs,
                                const HoldMethod &method = HoldMethod{});

// The pauses between sounds that a pass with params would see in blockSums (the level sums of
// the step blocks at sampleRate, one entry more than the blocks, as BandBlockLevelSums gives
// them): for each stretch between two windows at or above params.attackThreshold (a sound
// opening or going on) that holds windows below params.releaseThreshold, the longest run of
// such windows, in milliseconds. That run is what the hold must outlast for the pass to close a
// segment there; louder windows between release and attack reload the hold. Nothing before the
// first sound or after the last counts.
std::vector<double> PauseLengthsMs(std::span<const std::int64_t> blockSums, std::int32_t sampleRate,
                                   const DetectionParams &params);

// ChooseHoldFromPauses over PauseLengthsMs(blockSums, sampleRate, params).
HoldChoice ChooseHold(std::span<const std::int64_t> blockSums, std::int32_t sampleRate,
                      const DetectionParams &params, const HoldMethod &method = HoldMethod{});

// ChooseHold over the levels of every frequency of file (as SuggestSettings reads them), for
// callers without sums at hand. Takes 8 bytes per millisecond of audio while it runs.
HoldChoice ChooseHold(const WaveFile &file, const DetectionParams &params,
                      const HoldMethod &method = HoldMethod{});
