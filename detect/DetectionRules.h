#pragma once

#include "detect/AutoSettings.h"
#include "detect/BandLevelSums.h"
#include "detect/EdgeRefinement.h"
#include "detect/HoldChoice.h"
#include "detect/LevelCache.h"
#include "detect/SegmentTable.h"

class WaveFile;

// Rules a detection pass may follow beyond the four settings. With none of them (the default)
// a pass is exactly RunDetectionPass.
struct DetectionRules
{
    // Gate, attack and release chosen from the file's own levels in band (the release speed as
    // given), with the edges refined and the hold loaded by every opening window, so that no
    // segment is a fragment one step long. refineEdges is then implied. The command line and
    // the window pair it with the speech band.
    bool automatic = false;
    // With automatic: the hold too is chosen, from the pauses between the sounds that the
    // chosen thresholds show (see ChooseHold), in place of the release speed given.
    bool chooseHold = false;
    // Edges moved to where the sound starts and ends (see RefineEdges).
    bool refineEdges = false;
    // The band whose levels the pass compares with the thresholds.
    LevelBand band = LevelBand::Full;

    bool operator==(const DetectionRules &) const = default;
};

// What a pass with rules used: the settings the windows were compared with (chosen ones in the
// automatic mode), and the levels measured when the rules needed them (measured false: none).
struct RuledPassReport
{
    DetectionParams params;
    AutoSettings levels;
    bool measured = false;
    HoldChoice hold;         // how the hold was chosen, when holdChosen
    bool holdChosen = false; // automatic with chooseHold: params.releaseSpeed is hold.holdMs
};

// One detection pass over file with params and rules into table (overwritten from entry 0,
// segmentCount and stoppedAtFrame set as RunDetectionPass sets them). Without rules it is
// RunDetectionPass with cache. With rules, the block sums of the band asked for are computed
// whole (8 bytes per millisecond of audio) and kept in cache (LevelCache::BandSums), so that
// another pass over the same load of file with other settings or rules for the same band
// reads no sample; the automatic mode chooses its
// thresholds from them (SuggestSettingsFromSums with autoMethod), the windows are scanned as
// the literal pass scans them (the opening window loading the hold in the automatic mode), a
// segment open at the end closes at the frame count, and the edges are refined with
// edgeMethod against the background level the sums show. With chooseHold the automatic mode
// chooses the hold too (ChooseHold with holdMethod over the same sums, after the thresholds).
// Never fails; a file without frames gives 0 segments (and, with chooseHold, the default hold).
RuledPassReport RunRuledPass(const WaveFile &file, const DetectionParams &params,
                             const DetectionRules &rules, LevelCache &cache, SegmentTable &table,
                             const AutoMethod &autoMethod = AutoMethod{},
                             const EdgeMethod &edgeMethod = EdgeMethod{},
                             const HoldMethod &holdMethod = HoldMethod{});
