// The window's corrections of the table by hand: selecting segments in the view, dragging their
// edges, deleting, merging, splitting and adding segments, the cut options, the suggested
// detector settings, label files, and the undo stack that holds every change of the table.
#include "app/CutOptionsDialog.h"
#include "app/DetectorSettingsDialog.h"
#include "app/HandlerGuard.h"
#include "app/TableCommand.h"
#include "app/UnitMain.h"
#include "app/ViewNavigator.h"
#include "app/WaitCursor.h"

#include "detect/AutoSettings.h"
#include "edit/CutOptions.h"
#include "edit/LabelFile.h"
#include "edit/SegmentNames.h"
#include "edit/TableEdits.h"
#include "view/SelectionOutline.h"
#include "wave/read/WaveFile.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QProgressDialog>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSlider>
#include <QStatusBar>
#include <QToolButton>
#include <QUndoStack>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace {

// How near, in view columns, a press must come to a segment's edge to take hold of it.
constexpr int EdgeGrabColumns = 3;

// Steps the undo stack keeps; each holds two copies of the table.
constexpr int UndoLimit = 500;

// How long the status bar says that a pass replaced hand edits.
constexpr int HandEditsNoteMilliseconds = 10000;

// How long the status bar says what Export labels wrote.
constexpr int ExportMessageMilliseconds = 15000;

// Both label dialogs offer label files first and any file second (descriptions shown as given).
QStringList LabelFileFilters()
{
    return {TFormMain::tr("Label file (*.txt) (*.txt)"), TFormMain::tr("Any file (*.*) (*)")};
}

QFileDialog *MakeLabelDialog(QWidget *parent, const QString &title, bool saving)
{
    auto *dialog = new QFileDialog(parent, title);
    // Qt's own dialog, as for the WAV files. A name typed for import need not be listed in the
    // dialog: a file that cannot be read is reported with the system's reason.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setOption(QFileDialog::HideNameFilterDetails);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setAcceptMode(saving ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog->setNameFilters(LabelFileFilters());
    dialog->selectNameFilter(LabelFileFilters().front());
    dialog->setDefaultSuffix(QStringLiteral("txt"));
    return dialog;
}

// A modal box captioned "Error" with text and an OK button over parent.
void ShowEditError(QWidget *parent, const QString &text)
{
    QMessageBox box(QMessageBox::NoIcon, TFormMain::tr("Error"), text, QMessageBox::Ok, parent);
    box.exec();
}

// path in the file system's own encoding, as the core opens files.
std::string LocalFilePath(const QString &path)
{
    return QFile::encodeName(path).toStdString();
}

} // namespace

void TFormMain::SetUpTableEditing()
{
    undoStack = new QUndoStack(this);
    undoStack->setUndoLimit(UndoLimit);
    importLabelsDialog = MakeLabelDialog(this, tr("Import labels"), false);
    exportLabelsDialog = MakeLabelDialog(this, tr("Export labels"), true);
    shownState = session.State();

    // Clicks select; Left and Right then step through the segments.
    ImageSampleView->setFocusPolicy(Qt::ClickFocus);
    ImageSampleView->installEventFilter(this);

    connect(undoStack, &QUndoStack::canUndoChanged, actionUndo, &QAction::setEnabled);
    connect(undoStack, &QUndoStack::canRedoChanged, actionRedo, &QAction::setEnabled);
    connect(actionUndo, &QAction::triggered, this, Guarded([this] { undoStack->undo(); }));
    connect(actionRedo, &QAction::triggered, this, Guarded([this] { undoStack->redo(); }));
    connect(actionDeleteSegment, &QAction::triggered, this,
            Guarded([this] { actionDeleteSegmentExecute(); }));
    connect(actionMergeWithNext, &QAction::triggered, this,
            Guarded([this] { actionMergeWithNextExecute(); }));
    connect(actionSplitAtPointer, &QAction::triggered, this,
            Guarded([this] { actionSplitAtPointerExecute(); }));
    connect(actionSuggestSettings, &QAction::triggered, this,
            Guarded([this] { actionSuggestSettingsExecute(); }));
    connect(actionDetectorSettings, &QAction::triggered, this,
            Guarded([this] { actionDetectorSettingsExecute(); }));
    connect(actionCutOptions, &QAction::triggered, this,
            Guarded([this] { actionCutOptionsExecute(); }));
    connect(actionImportLabels, &QAction::triggered, this,
            Guarded([this] { actionImportLabelsExecute(); }));
    connect(actionExportLabels, &QAction::triggered, this,
            Guarded([this] { actionExportLabelsExecute(); }));
    // The sliders' own change handlers push their steps (UnitMain.cpp).

    UpdateEditActions();
}

void TFormMain::ApplyTableState(const SessionState &state)
{
    // Put back without a pass: the table is the one that was shown with these settings.
    session.Restore(state);
    HoldDetectorSettings(state.settings);
    shownState = state;
    if (selectedSegment >= SegmentCount())
        selectedSegment = -1;
    UpdateEditActions();
    UpdateStatusBar();
    RefreshSegmentList();
    DrawView();
}

void TFormMain::PushTableChange(const QString &text, MovedSlider movedSlider,
                                const std::function<void()> &change)
{
    // The command's first redo (inside push) makes the change and records the state it left.
    undoStack->push(new TableCommand(
        text, shownState,
        [this, change] {
            if (change)
                change();
            return ChangeMade();
        },
        [this]() -> const SessionState & { return shownState; },
        [this](const SessionState &state) { ApplyTableState(state); }, movedSlider));
}

SessionState TFormMain::ChangeMade()
{
    SessionState after = session.State();
    // A pass (slider, cut options, suggested settings) that replaced a table edited by hand.
    if (shownState.editedByHand && !after.editedByHand) {
        const QString shown = statusBar()->currentMessage();
        const QString note = tr("Hand edits replaced by the detection: Ctrl+Z brings them back");
        statusBar()->showMessage(shown.isEmpty() ? note : shown + QStringLiteral("   ") + note,
                                 HandEditsNoteMilliseconds);
    }
    shownState = after;
    UpdateEditActions();
    UpdateStatusBar();
    return after;
}

void TFormMain::RecordTableChange(const QString &text, MovedSlider movedSlider)
{
    PushTableChange(text, movedSlider, {});
}

void TFormMain::RecordLoadPass()
{
    // Steps made on the file held before mean nothing for this one.
    undoStack->clear();
    // The state before is the new file with no table, before its pass.
    shownState = session.State();
    shownState.segments.clear();
    shownState.names.clear();
    shownState.editedByHand = false;
    RecordTableChange(tr("Detect segments"), MovedSlider::None);
}

void TFormMain::EditTable(const QString &text, int selection, const std::function<void()> &edit)
{
    PushTableChange(text, MovedSlider::None, [this, edit, selection] {
        edit();
        selectedSegment = IsSegment(selection) ? selection : -1;
        RefreshSegmentList();
        DrawView();
    });
}

void TFormMain::UpdateEditActions()
{
    const bool loaded = session.File().GetFrameCount() > 0;
    const bool selected = IsSegment(selectedSegment);
    actionDeleteSegment->setEnabled(selected);
    actionMergeWithNext->setEnabled(selected && IsSegment(selectedSegment + 1));
    actionSplitAtPointer->setEnabled(SegmentCount() > 0);
    actionSuggestSettings->setEnabled(loaded);
    // Save needs a file held (one of no frames saves no pieces, but it is a file).
    actionSave->setEnabled(!loadedFilePath.isEmpty());
    SpeedButtonSave->setEnabled(!loadedFilePath.isEmpty());
    actionCutOptions->setEnabled(true);
    actionDetectorSettings->setEnabled(true);
    actionImportLabels->setEnabled(loaded);
    actionExportLabels->setEnabled(loaded);
    actionUndo->setEnabled(undoStack->canUndo());
    actionRedo->setEnabled(undoStack->canRedo());
}

ViewPlacement TFormMain::CurrentPlacement() const
{
    return navigator->Placement();
}

std::int64_t TFormMain::FrameAtViewX(int x) const
{
    const std::int64_t frame = FirstFrameOfColumn(CurrentPlacement(), x);
    return std::clamp<std::int64_t>(frame, 0, session.File().GetFrameCount());
}

void TFormMain::SelectSegment(int index, bool scrollIntoView)
{
    selectedSegment = IsSegment(index) ? index : -1;
    if (scrollIntoView && selectedSegment >= 0)
        ScrollSegmentIntoView(session.Segments()[static_cast<std::size_t>(selectedSegment)]);
    UpdateEditActions();
    UpdateStatusBar();
    RefreshSegmentList();
    DrawView();
}

void TFormMain::ScrollSegmentIntoView(const Segment &segment)
{
    const ViewPlacement now = CurrentPlacement();
    const SegmentColumns columns = ColumnsOfSegment(now, segment);
    if (columns.visible && !columns.beginsLeftOfView && columns.lastColumn >= columns.firstColumn)
        return;
    // The scroll position whose view begins nearest before the segment, with a tenth of the
    // view to its left when the file allows.
    const std::int64_t margin = std::int64_t{now.widthPixels} * now.samplesPerColumn / 10;
    const std::int64_t target = std::max<std::int64_t>(std::int64_t{segment.start} - margin, 0);
    navigator->ScrollToFirstFrame(target);
}

void TFormMain::SelectNeighbour(int direction)
{
    const int count = SegmentCount();
    if (count == 0)
        return;
    int index = selectedSegment;
    if (!IsSegment(index)) {
        // Nothing selected: the first segment that reaches into the view going right, the last
        // that begins before its end going left.
        const ViewPlacement placement = CurrentPlacement();
        const std::int64_t viewEnd = FirstFrameOfColumn(placement, placement.widthPixels);
        const SegmentList &list = session.Segments();
        if (direction > 0) {
            index = 0;
            while (index < count - 1 &&
                   list[static_cast<std::size_t>(index)].end <= placement.firstFrame)
                ++index;
        } else {
            index = count - 1;
            while (index > 0 && list[static_cast<std::size_t>(index)].start >= viewEnd)
                --index;
        }
    } else {
        index = std::clamp(index + direction, 0, count - 1);
    }
    SelectSegment(index, true);
}

bool TFormMain::ViewInputEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        ViewPress(mouse->position().toPoint().x());
        return true;
    }
    case QEvent::MouseMove: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (viewDrag == ViewDrag::None)
            return false;
        ViewDragTo(mouse->position().toPoint().x());
        return false; // the pointer's own handling (time under it) goes on
    }
    case QEvent::MouseButtonRelease: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        ViewRelease(mouse->position().toPoint().x());
        return true;
    }
    case QEvent::KeyPress: {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->modifiers() != Qt::NoModifier && key->modifiers() != Qt::KeypadModifier)
            return false;
        if (key->key() == Qt::Key_Left) {
            SelectNeighbour(-1);
            return true;
        }
        if (key->key() == Qt::Key_Right) {
            SelectNeighbour(1);
            return true;
        }
        return false;
    }
    default:
        return false;
    }
}

void TFormMain::ViewPress(int x)
{
    ImageSampleView->setFocus(Qt::MouseFocusReason);
    const std::int64_t frame = FrameAtViewX(x);
    lastClickFrame = frame;
    navigator->SetInsertionFrame(frame);
    dragPressX = x;
    dragMoved = false;
    dragStartState = session.State();

    std::int32_t index = -1;
    SegmentEdge edge = SegmentEdge::Start;
    const std::int64_t grabFrames = EdgeGrabColumns * CurrentPlacement().samplesPerColumn;
    if (FindEdgeNear(dragStartState.segments, frame, grabFrames, index, edge)) {
        viewDrag = ViewDrag::Edge;
        dragIndex = index;
        dragEdge = edge;
        SelectSegment(index, false);
        return;
    }
    index = SegmentIndexAt(dragStartState.segments, frame);
    if (index >= 0) {
        viewDrag = ViewDrag::None;
        SelectSegment(index, false);
        return;
    }
    viewDrag = ViewDrag::Add;
    dragAnchorFrame = frame;
}

void TFormMain::ViewDragTo(int x)
{
    if (x != dragPressX)
        dragMoved = true;
    if (!dragMoved)
        return;
    // The drag shows its edit made on the table it began with; the release makes it one step.
    session.Restore(dragStartState);
    DragEdit(viewDrag, FrameAtViewX(x));
    UpdateStatusBar();
    RefreshSegmentList();
    DrawView();
}

void TFormMain::ViewRelease(int x)
{
    const ViewDrag drag = viewDrag;
    viewDrag = ViewDrag::None;
    if (drag == ViewDrag::None)
        return;
    if (drag == ViewDrag::Add && !dragMoved && x == dragPressX) {
        // A click in a pause: nothing selected.
        SelectSegment(-1, false);
        return;
    }
    if (x != dragPressX)
        dragMoved = true;
    // The table goes back to the one the drag began with; a drag that changes it makes its edit
    // there again, as one step.
    const std::int64_t frame = FrameAtViewX(x);
    session.Restore(dragStartState);
    const bool changed = dragMoved && DragEdit(drag, frame);
    session.Restore(dragStartState);
    if (!changed) {
        UpdateEditActions();
        RefreshSegmentList();
        DrawView();
        return;
    }
    EditTable(drag == ViewDrag::Edge ? tr("Move segment edge") : tr("Add segment"), selectedSegment,
              [this, drag, frame] { DragEdit(drag, frame); });
}

bool TFormMain::DragEdit(ViewDrag drag, std::int64_t frame)
{
    if (drag == ViewDrag::Edge)
        return session.MoveEdge(dragIndex, dragEdge, frame);
    if (drag != ViewDrag::Add)
        return false;
    std::int32_t added = -1;
    const bool changed = session.AddInPause(dragAnchorFrame, frame, &added);
    selectedSegment = changed ? added : -1;
    return changed;
}

void TFormMain::actionDeleteSegmentExecute()
{
    const int index = selectedSegment;
    if (IsSegment(index))
        EditTable(tr("Delete segment"), -1, [this, index] { session.DeleteSegment(index); });
}

void TFormMain::actionMergeWithNextExecute()
{
    const int index = selectedSegment;
    if (IsSegment(index) && IsSegment(index + 1))
        EditTable(tr("Merge with next"), index, [this, index] { session.MergeWithNext(index); });
}

void TFormMain::actionSplitAtPointerExecute()
{
    // From the menu the pointer is over the menu: the place clicked last in the view counts.
    const std::int64_t frame = pointerFrame >= 0 ? pointerFrame : lastClickFrame;
    if (!CanSplitSegmentAt(session.Segments(), frame))
        return;
    EditTable(tr("Split segment"), SegmentIndexAt(session.Segments(), frame),
              [this, frame] { session.SplitAt(frame); });
}

void TFormMain::actionSuggestSettingsExecute()
{
    // Measuring a long file's levels takes a while: a progress dialog (after half a second)
    // whose Cancel leaves everything as it was.
    QProgressDialog progress(tr("Measuring the levels of %1…").arg(loadedFileName), tr("Cancel"), 0,
                             1000, this);
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(500);
    progress.setAutoReset(false);
    progress.setAutoClose(false);
    std::optional<AutoSettings> suggested;
    {
        const WaitCursor waiting;
        suggested = session.MeasureSuggestion(
            [&progress](std::int64_t blocksDone, std::int64_t blockCount) {
                progress.setValue(
                    static_cast<int>(blocksDone * 1000 / std::max<std::int64_t>(blockCount, 1)));
                QApplication::processEvents();
                return !progress.wasCanceled();
            });
    }
    progress.reset();
    if (!suggested)
        return;
    // The values found are held as they are, also past the sliders' ranges: one pass for the
    // four moves, and one step.
    PushTableChange(tr("Suggest settings"), MovedSlider::None, [this, found = *suggested] {
        const DetectOutcome pass = session.Suggest(found);
        HoldDetectorSettings(session.Settings());
        ShowPass(pass);
    });
}

void TFormMain::actionDetectorSettingsExecute()
{
    DetectorSettingsDialog dialog(session.File().GetSampleRate(), this);
    dialog.SetSettings(session.Settings());
    if (dialog.exec() != QDialog::Accepted)
        return;
    const DetectionParams chosen = dialog.Settings();
    if (SameSettings(chosen, session.Settings()))
        return;
    PushTableChange(tr("Detector settings"), MovedSlider::None, [this, chosen] {
        HoldDetectorSettings(chosen);
        DetectSegments();
    });
}

void TFormMain::actionCutOptionsExecute()
{
    CutOptionsDialog dialog(this);
    dialog.SetOptions(session.Options());
    dialog.SetAutomatic(session.Automatic());
    if (dialog.exec() != QDialog::Accepted)
        return;
    const CutOptions chosen = dialog.Options();
    if (chosen == session.Options() && dialog.Automatic() == session.Automatic())
        return;
    // The options shape every pass's table; a pass now shows them at once (and replaces hand
    // edits, as a slider move does).
    const bool automatic = dialog.Automatic();
    PushTableChange(tr("Cut options"), MovedSlider::None,
                    [this, chosen, automatic] { ShowPass(session.DetectWith(chosen, automatic)); });
}

void TFormMain::actionImportLabelsExecute()
{
    // The dialog opens in the folder chosen last; the name is not kept, as a label file is
    // rarely imported twice.
    const int result = importLabelsDialog->exec();
    // As for the WAV dialogs: the name completer's list may stay on screen after Enter.
    if (QWidget *popup = QApplication::activePopupWidget())
        popup->close();
    if (result != QDialog::Accepted)
        return;
    const QStringList chosen = importLabelsDialog->selectedFiles();
    if (chosen.isEmpty())
        return;
    const QString path = chosen.first();
    importLabelsDialog->setDirectory(QFileInfo(path).absolutePath());
    const Result<LabelRegions> read = session.ReadLabels(LocalFilePath(path));
    if (!read.Ok()) {
        // Nothing changes: the reason names the first bad line.
        ShowEditError(this,
                      tr("Could not import labels from %1:\n%2")
                          .arg(QFileInfo(path).fileName(), QString::fromStdString(read.Reason())));
        return;
    }
    EditTable(tr("Import labels"), -1, [this, read] { session.ImportLabels(read); });
}

void TFormMain::actionExportLabelsExecute()
{
    const QString path = AskForPath(*exportLabelsDialog);
    if (path.isEmpty())
        return;
    const Result<void> written = session.ExportLabels(LocalFilePath(path));
    if (!written.Ok()) {
        ShowEditError(this, tr("Could not export labels to %1:\n%2")
                                .arg(QDir::toNativeSeparators(path),
                                     QString::fromStdString(written.Reason())));
        return;
    }
    statusBar()->showMessage(
        tr("Exported %1 labels: %2").arg(SegmentCount()).arg(QFileInfo(path).fileName()),
        ExportMessageMilliseconds);
}

void TFormMain::RenameSegmentExecute(int index, const QString &name)
{
    // Blanks around a name are a slip of the keyboard; an empty name takes the name away.
    const std::string newName = name.trimmed().toStdString();
    if (IsSegment(index) && NameOf(session.Names(), index) != newName)
        EditTable(tr("Rename segment"), index,
                  [this, index, newName] { session.Rename(index, newName); });
}
