/*
 * Turns a set of rules into one detection pass whose thresholds, hold and edges can come from the
 * file's own levels. Without rules it hands over to the plain pass; otherwise one array of block
 * sums feeds the choice of thresholds, then of the hold, then the window scan and the edge
 * refinement. The order matters, because each stage works on what the one before it left in the
 * report or the table.
 */
#include "detect/DetectionRules.h"

#include "detect/BlockLevelSums.h"
#include "detect/DetectionPass.h"
#include "detect/LevelUnits.h"
#include "detect/WindowScan.h"
#include "wave/read/WaveFile.h"

RuledPassReport RunRuledPass(const WaveFile &file, const DetectionParams &params,
                             const DetectionRules &rules, LevelCache &cache, SegmentTable &table,
                             const AutoMethod &autoMethod, const EdgeMethod &edgeMethod,
                             const HoldMethod &holdMethod)
{
    RuledPassReport report;
    report.params = params;
    const bool chooseHold = rules.automatic && rules.chooseHold;
    if (chooseHold) {
        // A file without frames has no pauses: the default hold.
        report.hold = ChooseHoldFromPauses({}, holdMethod);
        report.holdChosen = true;
        report.params.releaseSpeed = ReleaseSpeedFromMs(report.hold.holdMs, file.GetSampleRate());
    }
    if (rules == DetectionRules{}) {
        RunDetectionPass(file, params, cache, table);
        return report;
    }
    // Emptied before the early returns below, so that a file without frames or a lack of memory
    // leaves no count from an earlier pass.
    table.stoppedAtFrame = -1;
    table.segmentCount = 0;
    if (file.GetFrameCount() < 1)
        return report;

    const bool refine = rules.automatic || rules.refineEdges;
    // The automatic mode measures ungated sums, because its thresholds are still to be chosen from
    // them.
    const std::int32_t gate = rules.automatic ? 0 : params.gateThreshold;
    const std::span<const std::int64_t> sums = cache.BandSums(file, gate, rules.band);
    if (sums.size() < 2)
        return report; // no memory for the sums: no segments
    const std::int32_t sampleRate = file.GetSampleRate();
    if (refine) {
        report.levels = SuggestSettingsFromSums(sums, sampleRate, params.releaseSpeed, autoMethod);
        report.measured = true;
    }
    if (rules.automatic)
        report.params = report.levels.params;
    if (chooseHold) {
        // The pauses are those the chosen thresholds show, so the thresholds come first.
        report.hold = ChooseHold(sums, sampleRate, report.params, holdMethod);
        report.params.releaseSpeed = ReleaseSpeedFromMs(report.hold.holdMs, sampleRate);
        report.levels.params.releaseSpeed = report.params.releaseSpeed;
    }

    // The sums hold one entry past the last block: 5 entries mean 4 blocks.
    const auto blockCount = static_cast<std::int64_t>(sums.size()) - 1;
    WindowScan scan(report.params, DetectionStepFrames(sampleRate), table, rules.automatic);
    if (scan.Scan(sums.data(), 0, blockCount))
        scan.CloseOpenSegmentAt(file.GetFrameCount());
    else
        table.stoppedAtFrame = table.segments[MaxSegments - 1].end;
    table.segmentCount = scan.SegmentCount();
    // Needs segmentCount set, as it bounds the refinement's loop. stoppedAtFrame keeps the end
    // found by the scan, before refinement.
    if (refine)
        RefineEdges(sums, sampleRate, file.GetFrameCount(), report.levels.backgroundDbfs,
                    edgeMethod, table);
    return report;
}
