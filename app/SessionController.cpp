#include "app/SessionController.h"

#include "edit/SegmentNames.h"

#include <QUndoStack>

namespace {

// Steps the undo stack keeps; each holds the stretch of the table that it changed.
constexpr int UndoLimit = 500;

// The slider whose moves in a row merge into one step.
MovedSlider SliderOf(DetectorSetting setting)
{
    switch (setting) {
    case DetectorSetting::Gate:
        return MovedSlider::Gate;
    case DetectorSetting::Attack:
        return MovedSlider::Attack;
    case DetectorSetting::Release:
        return MovedSlider::Release;
    case DetectorSetting::ReleaseSpeed:
        return MovedSlider::ReleaseSpeed;
    }
    return MovedSlider::None;
}

} // namespace

SessionController::SessionController(QObject *parent)
    : QObject(parent)
    , undoStack(new QUndoStack(this))
{
    undoStack->setUndoLimit(UndoLimit);
    shownState = session.State();
}

int SessionController::SegmentCount() const
{
    // INT_MAX segments would take 32 GiB: any table that fits in memory has fewer.
    return static_cast<int>(session.Segments().size());
}

bool SessionController::IsSegment(int index) const
{
    return index >= 0 && index < SegmentCount();
}

bool SessionController::HasUnsavedHandEdits() const
{
    // The undo stack is marked clean by a Save that wrote every piece.
    return session.EditedByHand() && !undoStack->isClean();
}

void SessionController::MarkSaved()
{
    undoStack->setClean();
}

void SessionController::Select(int index)
{
    selected = IsSegment(index) ? index : -1;
    if (changing == 0)
        emit tableChanged();
}

LoadResult SessionController::Take(Session::OpenedFile opened,
                                   const std::function<void()> &beforeReplacing)
{
    const LoadResult result = session.Take(std::move(opened), beforeReplacing);
    if (!result.Ok())
        return result;
    selected = -1;
    // Steps made on the file held before mean nothing for this one; the state before the first
    // step is the new file with no table, before its pass.
    undoStack->clear();
    shownState = session.State();
    shownState.segments.clear();
    shownState.names.clear();
    shownState.editedByHand = false;
    emit fileLoaded();
    // The session's load ran the pass on the new file: the first step shows it.
    PushChange(tr("Detect segments"), MovedSlider::None, [this] { PassMade(session.LastPass()); });
    return result;
}

void SessionController::Detect()
{
    PassMade(session.Detect());
}

void SessionController::HoldSettings(const DetectionParams &settings)
{
    session.HoldSettings(settings);
    emit settingsChanged();
}

void SessionController::MoveSetting(DetectorSetting setting, std::int32_t value,
                                    const QString &text)
{
    PushChange(text, SliderOf(setting), [this, setting, value] {
        DetectionParams settings = session.Settings();
        SetSettingValue(settings, setting, value);
        HoldSettings(settings);
        Detect();
    });
}

void SessionController::ChangeSettings(const DetectionParams &chosen)
{
    if (SameSettings(chosen, session.Settings()))
        return;
    PushChange(tr("Detector settings"), MovedSlider::None, [this, chosen] {
        HoldSettings(chosen);
        Detect();
    });
}

void SessionController::ApplySuggestion(const AutoSettings &found)
{
    // The values found are held as they are, also past the sliders' ranges: one pass for the
    // four moves, and one step.
    PushChange(tr("Suggest settings"), MovedSlider::None, [this, found] {
        const DetectOutcome pass = session.Suggest(found);
        emit settingsChanged();
        PassMade(pass);
    });
}

void SessionController::ChangeCutOptions(const CutOptions &options, bool automatic)
{
    if (options == session.Options() && automatic == session.Automatic())
        return;
    // The options shape every pass's table; a pass now shows them at once (and replaces hand
    // edits, as a slider move does).
    PushChange(tr("Cut options"), MovedSlider::None,
               [this, options, automatic] { PassMade(session.DetectWith(options, automatic)); });
}

void SessionController::RestoreCutOptions(const CutOptions &options, bool automatic)
{
    SessionState state = session.State();
    state.cutOptions = options;
    state.automatic = automatic;
    session.Restore(state);
    shownState = state;
}

void SessionController::DeleteSegment(int index)
{
    if (IsSegment(index))
        EditTable(tr("Delete segment"), -1, [this, index] { session.DeleteSegment(index); });
}

void SessionController::MergeWithNext(int index)
{
    if (IsSegment(index) && IsSegment(index + 1))
        EditTable(tr("Merge with next"), index, [this, index] { session.MergeWithNext(index); });
}

void SessionController::SplitAt(std::int64_t frame)
{
    if (!CanSplitSegmentAt(session.Segments(), frame))
        return;
    EditTable(tr("Split segment"), SegmentIndexAt(session.Segments(), frame),
              [this, frame] { session.SplitAt(frame); });
}

void SessionController::Rename(int index, const std::string &name)
{
    if (IsSegment(index) && NameOf(session.Names(), index) != name)
        EditTable(tr("Rename segment"), index,
                  [this, index, name] { session.Rename(index, name); });
}

void SessionController::ImportLabels(const Result<LabelRegions> &labels)
{
    EditTable(tr("Import labels"), -1, [this, labels] { session.ImportLabels(labels); });
}

void SessionController::ApplyScriptCut(const Result<ScriptCut> &cut)
{
    if (!cut)
        return;
    EditTable(tr("Cut from script"), -1, [this, cut] { session.ApplyScriptCut(cut); });
}

SessionController::Hold SessionController::Press(std::int64_t frame, std::int64_t grabFrames)
{
    pressState = session.State();
    std::int32_t index = -1;
    SegmentEdge edge = SegmentEdge::Start;
    if (FindEdgeNear(pressState.segments, frame, grabFrames, index, edge)) {
        hold = Hold::Edge;
        holdIndex = index;
        holdEdge = edge;
        Select(index);
        return hold;
    }
    index = SegmentIndexAt(pressState.segments, frame);
    if (index >= 0) {
        hold = Hold::Segment;
        Select(index);
        return hold;
    }
    hold = Hold::Pause;
    anchorFrame = frame;
    return hold;
}

void SessionController::DragTo(std::int64_t frame)
{
    if (hold == Hold::Segment)
        return;
    // The drag shows its edit made on the table it began with; the release makes it one step.
    session.Restore(pressState);
    HoldEdit(hold, frame);
    emit tableChanged();
}

void SessionController::Release(std::int64_t frame, bool moved)
{
    const Hold released = hold;
    hold = Hold::Segment;
    if (released == Hold::Segment)
        return;
    if (released == Hold::Pause && !moved) {
        // A click in a pause: nothing selected.
        Select(-1);
        return;
    }
    // The table goes back to the one the drag began with; a drag that changes it makes its edit
    // there again, as one step.
    session.Restore(pressState);
    const bool changed = moved && HoldEdit(released, frame);
    session.Restore(pressState);
    if (!changed) {
        emit tableChanged();
        return;
    }
    EditTable(released == Hold::Edge ? tr("Move segment edge") : tr("Add segment"), selected,
              [this, released, frame] { HoldEdit(released, frame); });
}

bool SessionController::HoldEdit(Hold held, std::int64_t frame)
{
    if (held == Hold::Edge)
        return session.MoveEdge(holdIndex, holdEdge, frame);
    if (held != Hold::Pause)
        return false;
    std::int32_t added = -1;
    const bool changed = session.AddInPause(anchorFrame, frame, &added);
    selected = changed ? added : -1;
    return changed;
}

void SessionController::PushChange(const QString &text, MovedSlider movedSlider,
                                   const std::function<void()> &change)
{
    // The command's first redo (inside push) makes the change and records the state it left.
    undoStack->push(new TableCommand(
        text, shownState,
        [this, change] {
            // The change's parts say nothing on their own: the step says once what changed.
            ++changing;
            change();
            --changing;
            return ChangeMade();
        },
        [this]() -> const SessionState & { return shownState; },
        [this](const SessionState &state) { ApplyState(state); }, movedSlider));
}

void SessionController::ApplyState(const SessionState &state)
{
    // Put back without a pass: the table is the one that was shown with these settings.
    session.Restore(state);
    shownState = state;
    if (!IsSegment(selected))
        selected = -1;
    emit settingsChanged();
    emit tableChanged();
}

SessionState SessionController::ChangeMade()
{
    SessionState after = session.State();
    // A pass (slider, cut options, suggested settings) that replaced a table edited by hand.
    const bool replaced = shownState.editedByHand && !after.editedByHand;
    shownState = after;
    if (replaced)
        emit handEditsReplaced();
    emit tableChanged();
    return after;
}

void SessionController::PassMade(const DetectOutcome &pass)
{
    if (!IsSegment(selected))
        selected = -1;
    emit passFinished(pass);
    if (changing == 0)
        emit tableChanged();
}

void SessionController::EditTable(const QString &text, int selection,
                                  const std::function<void()> &edit)
{
    PushChange(text, MovedSlider::None, [this, edit, selection] {
        edit();
        selected = IsSegment(selection) ? selection : -1;
    });
}
