/*
 * Runs one detection pass and replaces the segments it found with shaped ones, unless the cut
 * options equal the defaults or shaping fails; also builds the rules such a pass takes.
 */
#include "edit/ShapedDetection.h"

#include "edit/Shaping.h"
#include "wave/read/WaveFile.h"

#include <utility>

ShapedDetection DetectShaped(const WaveFile &file, const DetectionParams &settings,
                             const DetectionRules &rules, const CutOptions &options,
                             LevelCache &cache, SegmentTable &table)
{
    ShapedDetection result;
    result.pass = RunRuledPass(file, settings, rules, cache, table);
    result.stoppedAtFrame = table.stoppedAtFrame;
    result.segments = SegmentsOf(table);
    if (options == CutOptions{})
        return result;
    Result<ShapedTable> shaped = ShapeSegments(file, result.segments, result.pass.params, options);
    if (!shaped) {
        // result.segments still holds the detected ones here, as shaping filled a list of its own.
        result.shapeFailure = shaped.Error();
        return result;
    }
    result.segments = std::move(shaped->segments);
    result.overLimitPieces = std::move(shaped->overLimitPieces);
    return result;
}

DetectionRules AutomaticRules(bool automatic, bool chooseHold)
{
    DetectionRules rules;
    rules.automatic = automatic;
    // With automatic off chooseHold has no effect: (false, true) gives the same rules as (false,
    // false).
    rules.chooseHold = automatic && chooseHold;
    rules.band = automatic ? LevelBand::Speech : LevelBand::Full;
    return rules;
}
