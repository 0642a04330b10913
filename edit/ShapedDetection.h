#pragma once

// The one path from a recording to the table shown: one detection pass with the detector's
// settings and rules, shaped by the cut options. The window's Session and every command of
// tondrel-cli that finds segments (detect, split, sweep, render, suggest) call it, so the same
// file, settings, rules and options give the same table everywhere.

#include "detect/DetectionRules.h"
#include "detect/LevelCache.h"
#include "detect/SegmentTable.h"
#include "edit/CutOptions.h"
#include "edit/SegmentList.h"
#include "wave/Result.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

class WaveFile;

// The table one pass gave after shaping, and its notes.
struct ShapedDetection
{
    // The table shown: shaped by the cut options, or as detected when they could not shape it.
    SegmentList segments;
    // What the pass used: the settings the windows were compared with (those chosen from the
    // file in the automatic mode, the hold too when chosen) and how the hold was chosen.
    RuledPassReport pass;
    // A full table stopped the pass at this frame, before the end of the file; -1 when not.
    std::int64_t stoppedAtFrame = -1;
    // Why the cut options could not shape the table (only the speech gate can fail); none when
    // they could.
    std::optional<Failure> shapeFailure;
    // Indices into segments, ascending, of the pieces still longer than the maximum length (see
    // ShapedTable::overLimitPieces); empty without one or when shaping failed.
    std::vector<std::size_t> overLimitPieces;
};

// One pass over file with settings and rules (RunRuledPass, through cache, into table, which
// is overwritten) and the segments it found shaped by options (ShapeSegments). The shaping
// reads the settings the pass used, so that --max-length looks for pauses below the release
// level the automatic mode chose rather than the one given. Never fails: a file without frames
// gives no segments, and a speech gate that cannot run leaves the table as detected with
// shapeFailure set.
ShapedDetection DetectShaped(const WaveFile &file, const DetectionParams &settings,
                             const DetectionRules &rules, const CutOptions &options,
                             LevelCache &cache, SegmentTable &table);

// The rules of the automatic mode as the window and the command line pair them: off gives no
// rules (the seed's pass); on chooses gate, attack and release from the speech band's levels,
// and the hold from the file's pauses too when chooseHold.
DetectionRules AutomaticRules(bool automatic, bool chooseHold);
