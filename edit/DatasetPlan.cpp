/*
 * Turns a recording's shaped segments and their texts into a dataset plan, and later into the
 * manifest of what was really written. Lengths, rate and bits left at 0 in the settings fall back
 * to the format's layout. The segments are shaped with the options made here, then planned; once
 * the pieces are written, their results come back for the manifest. Items, pieces and results are
 * matched by index, so their order must not change in between.
 */
#include "edit/DatasetPlan.h"

#include <algorithm>
#include <filesystem>

double DatasetMinLengthMs(const DatasetSettings &settings)
{
    return settings.minLengthMs > 0 ? settings.minLengthMs
                                    : LayoutOf(settings.format).minSeconds * 1000.0;
}

double DatasetMaxLengthMs(const DatasetSettings &settings)
{
    return settings.maxLengthMs > 0 ? settings.maxLengthMs
                                    : LayoutOf(settings.format).maxSeconds * 1000.0;
}

CutOptions DatasetShapingOptions(const CutOptions &cut, const DatasetSettings &settings)
{
    CutOptions shaping = cut;
    shaping.minLengthMs = 0;
    // A text unit longer than the limit stays whole here, as the maximum is 0, and is left to the
    // bounds in PlanDataset.
    shaping.maxLengthMs = settings.textUnits ? 0 : DatasetMaxLengthMs(settings);
    return shaping;
}

DatasetPlan PlanDataset(const DatasetSettings &settings, const SegmentList &segments,
                        const SegmentNames &names, std::int32_t sampleRate)
{
    namespace fs = std::filesystem;
    const DatasetLayout layout = LayoutOf(settings.format);
    DatasetPlan plan;
    plan.manifestPath = (fs::path(settings.folder) / layout.manifestName).string();
    plan.pieceOptions.format = PieceFormat::Wav;
    plan.pieceOptions.sampleRate =
        settings.sampleRate > 0 ? settings.sampleRate : layout.sampleRate;
    plan.pieceOptions.mono = layout.mono;
    plan.pieceOptions.wavFloat = settings.wavFloat;
    // Float wins over a bit count: wavFloat with wavBits 24 gives 0 here, and 24 counts only
    // without it.
    plan.pieceOptions.wavBits = settings.wavFloat      ? 0
                                : settings.wavBits > 0 ? settings.wavBits
                                                       : layout.bits;
    plan.pieceOptions.stopAtRepeatingFailure = true;

    // Segments are in frames of the recording, so the bounds use its rate and not the output rate:
    // 15,000 ms at 48,000 Hz is 720,000 frames, even for pieces written at 16,000 Hz.
    plan.bounds.minFrames = FramesFromMs(DatasetMinLengthMs(settings), sampleRate);
    plan.bounds.maxFrames = FramesFromMs(DatasetMaxLengthMs(settings), sampleRate);
    plan.bounds.maxJoinedPauseFrames = FramesFromMs(DatasetMaxJoinedPauseMs, sampleRate);
    BoundedTable table = FitToBounds(segments, names, plan.bounds);
    plan.tooShort = std::move(table.tooShort);
    plan.tooLong = std::move(table.tooLong);
    // Looks at the fitted table, so a text on a segment that was left out does not count.
    plan.anyText = std::any_of(table.names.begin(), table.names.end(),
                               [](const std::string &text) { return !text.empty(); });
    plan.items = PlannedDatasetItems(settings.format, settings.idBase, table.segments, table.names,
                                     settings.startNumber, settings.minDigits);
    for (std::size_t index = 0; index < plan.items.size(); ++index) {
        const DatasetItem &item = plan.items[index];
        // The last argument is the item's place counted from 1, whatever startNumber its ID counts
        // from.
        plan.pieces.emplace_back((fs::path(settings.folder) / item.audioPath).string(),
                                 item.startFrame, item.endFrame, item.text,
                                 static_cast<std::int32_t>(index + 1));
    }
    return plan;
}

std::string WrittenManifestText(const DatasetSettings &settings, const DatasetPlan &plan,
                                const std::vector<Result<void>> &results, std::int32_t sourceRate)
{
    std::vector<DatasetItem> written;
    for (std::size_t index = 0; index < plan.items.size() && index < results.size(); ++index)
        if (results[index].Ok())
            written.push_back(plan.items[index]);
    return DatasetManifestText(settings.format, written, sourceRate, plan.pieceOptions.sampleRate);
}
