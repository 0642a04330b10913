#include "edit/Session.h"

#include "detect/BlockLevelSums.h"
#include "detect/DetectionRules.h"
#include "detect/DetectorSettings.h"
#include "detect/HoldChoice.h"
#include "detect/LevelUnits.h"
#include "edit/ShapedDetection.h"

#include <algorithm>
#include <system_error>
#include <utility>
#include <vector>

bool SessionState::operator==(const SessionState &other) const
{
    const auto sameSegment = [](const Segment &a, const Segment &b) {
        return a.start == b.start && a.end == b.end;
    };
    return std::equal(segments.begin(), segments.end(), other.segments.begin(),
                      other.segments.end(), sameSegment) &&
           FittedNames(names, segments.size()) == FittedNames(other.names, other.segments.size()) &&
           SameSettings(settings, other.settings) && editedByHand == other.editedByHand &&
           cutOptions == other.cutOptions && automatic == other.automatic;
}

Session::Session()
    : file(std::make_unique<WaveFile>())
    , detected(std::make_unique<SegmentTable>())
    , settings(DefaultDetectorSettings())
{}

Session::~Session()
{
    StopWarming();
}

void Session::StartWarming()
{
    stopWarming = false;
    try {
        warmer = std::thread([this, held = file.get()] { held->WarmMapping(stopWarming); });
    } catch (const std::system_error &) {
        // No thread: the mapping stays cold and passes read through the file.
    }
}

void Session::StopWarming()
{
    if (!warmer.joinable())
        return;
    stopWarming = true;
    warmer.join();
}

LoadResult Session::Load(const std::string &path, const DecodeProgress &progress,
                         const std::function<void()> &beforeReplacing)
{
    return Take(Open(path, progress), beforeReplacing);
}

Session::OpenedFile Session::Open(const std::string &path, const DecodeProgress &progress)
{
    auto loading = std::make_unique<WaveFile>();
    LoadResult result = loading->Load(path, progress);
    return {std::move(loading), std::move(result)};
}

LoadResult Session::Take(OpenedFile opened, const std::function<void()> &beforeReplacing)
{
    // Loaded beside the file held and taken only once it has loaded: a failed load leaves the
    // file, its table, names and hand edits as they were.
    const LoadResult result = std::move(opened.result);
    if (!result.Ok())
        return result;
    if (beforeReplacing)
        beforeReplacing();
    StopWarming();
    file = std::move(opened.file);
    // A new file may take the address of the old one: its sums must not be taken for these.
    levelCache.Invalidate();
    Detect();
    StartWarming();
    return result;
}

DetectOutcome Session::Detect()
{
    // The automatic mode chooses the hold from the file's pauses while the release speed is 0
    // (no hold at all would cut words); any other release speed is the user's hold.
    ShapedDetection pass =
        DetectShaped(*file, settings, AutomaticRules(automatic, settings.releaseSpeed == 0),
                     cutOptions, levelCache, *detected);
    ++passCount;
    segments = std::move(pass.segments);
    // A pass names nothing.
    names.assign(segments.size(), std::string());
    editedByHand = false;
    heldWithoutPass = false;
    lastPass.stoppedAtFrame = pass.stoppedAtFrame;
    lastPass.shapeFailure = std::move(pass.shapeFailure);
    lastPass.overLimitPieces = std::move(pass.overLimitPieces);
    lastPass.settingsUsed = pass.pass.params;
    lastPass.holdChosen = pass.pass.holdChosen;
    return lastPass;
}

DetectOutcome Session::DetectWith(const DetectionParams &newSettings)
{
    settings = newSettings;
    return Detect();
}

DetectOutcome Session::DetectWith(const CutOptions &newOptions, bool newAutomatic)
{
    cutOptions = newOptions;
    automatic = newAutomatic;
    return Detect();
}

void Session::HoldSettings(const DetectionParams &newSettings)
{
    settings = newSettings;
    heldWithoutPass = true;
}

std::optional<AutoSettings> Session::MeasureSuggestion(const KeepGoing &keepGoing) const
{
    // The sums of every block of the full band, as a pass of tondrel-cli suggest reads them
    // (BandBlockLevelSums gives the same entries), made stretch by stretch so that the measure
    // of a long file can be stopped.
    constexpr std::int64_t StretchBlocks = std::int64_t{1} << 16;
    const std::int32_t sampleRate = file->GetSampleRate();
    const std::int64_t blockCount = BlockCountOf(*file);
    std::vector<std::int64_t> sums(static_cast<std::size_t>(blockCount) + 1, 0);
    for (std::int64_t firstBlock = 0; firstBlock < blockCount; firstBlock += StretchBlocks) {
        if (keepGoing && !keepGoing(firstBlock, blockCount))
            return std::nullopt;
        SumBlockLevels(*file, 0, firstBlock, std::min(StretchBlocks, blockCount - firstBlock),
                       sums.data() + firstBlock);
    }
    AutoSettings suggestion = SuggestSettingsFromSums(sums, sampleRate, settings.releaseSpeed);
    // The pauses are those the chosen thresholds show, so the thresholds come first.
    const HoldChoice hold = ChooseHold(sums, sampleRate, suggestion.params);
    suggestion.params.releaseSpeed = ReleaseSpeedFromMs(hold.holdMs, sampleRate);
    return suggestion;
}

DetectOutcome Session::Suggest(const AutoSettings &suggestion)
{
    return DetectWith(suggestion.params);
}

std::optional<AutoSettings> Session::Suggest(const KeepGoing &keepGoing)
{
    std::optional<AutoSettings> suggested = MeasureSuggestion(keepGoing);
    if (suggested)
        Suggest(*suggested);
    return suggested;
}

bool Session::DeleteSegment(std::int32_t index)
{
    const bool changed = DeleteNamedSegment(segments, names, index);
    editedByHand = editedByHand || changed;
    return changed;
}

bool Session::MergeWithNext(std::int32_t index)
{
    const bool changed = MergeNamedWithNext(segments, names, index);
    editedByHand = editedByHand || changed;
    return changed;
}

bool Session::SplitAt(FramePosition frame)
{
    const bool changed = SplitNamedSegmentAt(segments, names, frame);
    editedByHand = editedByHand || changed;
    return changed;
}

bool Session::AddInPause(FramePosition anchorFrame, FramePosition otherFrame,
                         std::int32_t *addedIndex)
{
    const bool changed = AddNamedSegmentInPause(segments, names, anchorFrame, otherFrame,
                                                file->GetFrameCount(), addedIndex);
    editedByHand = editedByHand || changed;
    return changed;
}

bool Session::MoveEdge(std::int32_t index, SegmentEdge edge, FramePosition frame)
{
    const bool changed = MoveSegmentEdge(segments, index, edge, frame, file->GetFrameCount());
    editedByHand = editedByHand || changed;
    return changed;
}

bool Session::Rename(std::int32_t index, std::string_view name)
{
    const bool changed = RenameSegment(names, segments.size(), index, name);
    editedByHand = editedByHand || changed;
    return changed;
}

Result<LabelRegions> Session::ReadLabels(const std::string &path) const
{
    return ReadLabelFile(path, file->GetSampleRate(), file->GetFrameCount());
}

bool Session::ImportLabels(const Result<LabelRegions> &labels)
{
    if (!labels)
        return false;
    segments = labels->segments;
    names = FittedNames(labels->names, segments.size());
    editedByHand = true;
    return true;
}

Result<ScriptCut> Session::MeasureScriptCut(const std::vector<std::string> &units,
                                            const std::string &programPath,
                                            const std::string &voice) const
{
    // The automatic mode's pauses are the reader's pauses between phrases, whatever mode the
    // window shows; its hold is chosen from them.
    LevelCache cache(LevelCache::OnePassBytes);
    auto table = std::make_unique<SegmentTable>();
    const ShapedDetection pass =
        DetectShaped(*file, settings, AutomaticRules(true, true), cutOptions, cache, *table);
    if (pass.shapeFailure)
        return *pass.shapeFailure;
    return CutToScript(*file, pass.segments, units, programPath, voice);
}

bool Session::ApplyScriptCut(const Result<ScriptCut> &cut)
{
    if (!cut)
        return false;
    segments = cut->segments;
    // An earlier take of a unit is named "retake: <text>", as labels name it.
    names = FittedNames(RetakeMarkedNames(cut.Value()), segments.size());
    editedByHand = true;
    return true;
}

Result<LabelRegions> Session::ImportLabels(const std::string &path)
{
    Result<LabelRegions> read = ReadLabels(path);
    ImportLabels(read);
    return read;
}

Result<void> Session::ExportLabels(const std::string &path) const
{
    // The recording itself (its path, a link to it) is never replaced by its labels.
    if (file->IsInput(path))
        return Failure{"would overwrite the input"};
    return WriteLabelFile(path, segments, names, file->GetSampleRate());
}

SessionState Session::State() const
{
    return {segments, FittedNames(names, segments.size()), settings, editedByHand, cutOptions,
            automatic};
}

void Session::Restore(const SessionState &state)
{
    segments = state.segments;
    names = FittedNames(state.names, state.segments.size());
    settings = state.settings;
    editedByHand = state.editedByHand;
    heldWithoutPass = false;
    cutOptions = state.cutOptions;
    automatic = state.automatic;
}
