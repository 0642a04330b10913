/*
 * Gives tests one place to reach the main window's inner parts. Probe wraps a window in a small
 * object whose methods hand out its widgets and actions, pass through to its controller and
 * waveform view, or call its handlers directly. The probe keeps no state besides the reference to
 * the window, so each call sees the window as it is at that moment, and changes made through it
 * act on the real window.
 */
#pragma once

// What the window's tests see of it beyond its public surface: its controls and commands, its
// controller's work, and its handlers, each under the name the window gives it.

#include "app/SegmentListDock.h"
#include "app/SegmentListModel.h"
#include "app/SessionController.h"
#include "app/UnitMain.h"
#include "app/WaveformWidget.h"

#include <QAction>
#include <QFileDialog>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QSlider>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QUndoStack>

#include <cstdint>

// Any private member used here is reachable only if its class names WindowProbe a friend, so
// access is gathered in this class instead of being granted to each test. The methods are const
// yet hand out pointers that can change things, because const covers the probe's reference and not
// the window behind it.
class WindowProbe
{
public:
    // Keeps a reference only: the window has to outlive the probe.
    explicit WindowProbe(TFormMain &window)
        : form(window)
    {}

    // The controls and commands.
    QFrame *PanelView() const { return form.PanelView; }
    // The waveform view, whose Bitmap holds the picture that ViewPixel reads and PaintViewWith
    // fills.
    WaveformWidget *ImageSampleView() const { return form.ImageSampleView; }
    QScrollBar *ScrollBarView() const { return form.ScrollBarView; }
    QFrame *PanelTools() const { return form.PanelTools; }
    QFileDialog *OpenDialogWAV() const { return form.OpenDialogWAV; }
    QFileDialog *SaveDialogWAV() const { return form.SaveDialogWAV; }
    QTimer *Timer1() const { return form.Timer1; }
    QSlider *TrackBarScale() const { return form.TrackBarScale; }
    // Tests click the buttons with QTest::mouseClick, which takes the path of a real click, while
    // the actions below are run with trigger.
    QToolButton *SpeedButtonLoad() const { return form.SpeedButtonLoad; }
    QToolButton *SpeedButtonSave() const { return form.SpeedButtonSave; }
    QLabel *Label1() const { return form.Label1; }
    QSlider *TrackBarAttack() const { return form.TrackBarAttack; }
    QSlider *TrackBarRelease() const { return form.TrackBarRelease; }
    QLabel *Label2() const { return form.Label2; }
    QLabel *Label3() const { return form.Label3; }
    QSlider *TrackBarGate() const { return form.TrackBarGate; }
    QLabel *Label4() const { return form.Label4; }
    QSlider *TrackBarRelSpeed() const { return form.TrackBarRelSpeed; }
    QLabel *Label5() const { return form.Label5; }
    // Calling trigger on an action runs what is connected to it without opening a menu. If that
    // opens a modal dialog, trigger returns only once the dialog is closed, so replies have to be
    // arranged beforehand.
    QAction *actionLoad() const { return form.actionLoad; }
    QAction *actionSave() const { return form.actionSave; }
    QAction *actionImportLabels() const { return form.actionImportLabels; }
    QAction *actionExportLabels() const { return form.actionExportLabels; }
    QAction *actionQuit() const { return form.actionQuit; }
    QAction *actionUndo() const { return form.actionUndo; }
    QAction *actionRedo() const { return form.actionRedo; }
    QAction *actionDeleteSegment() const { return form.actionDeleteSegment; }
    QAction *actionMergeWithNext() const { return form.actionMergeWithNext; }
    QAction *actionSplitAtPointer() const { return form.actionSplitAtPointer; }
    QAction *actionCutOptions() const { return form.actionCutOptions; }
    QAction *actionCutAutomatically() const { return form.actionCutAutomatically; }
    QAction *actionSuggestSettings() const { return form.actionSuggestSettings; }
    QAction *actionDetectorSettings() const { return form.actionDetectorSettings; }
    QAction *actionZoomToFit() const { return form.actionZoomToFit; }
    QAction *actionZoomToSelection() const { return form.actionZoomToSelection; }
    QAction *actionZoomIn() const { return form.actionZoomIn; }
    QAction *actionZoomOut() const { return form.actionZoomOut; }
    QAction *actionGoToStart() const { return form.actionGoToStart; }
    QAction *actionGoToEnd() const { return form.actionGoToEnd; }
    QAction *actionLevelsInDb() const { return form.actionLevelsInDb; }
    QAction *actionShowSegmentList() const { return form.actionShowSegmentList; }
    QAction *actionPlayStop() const { return form.actionPlayStop; }
    QAction *actionStop() const { return form.actionStop; }
    QAction *actionLoopSelection() const { return form.actionLoopSelection; }
    QAction *actionPlayNext() const { return form.actionPlayNext; }
    QAction *actionPlayPrevious() const { return form.actionPlayPrevious; }
    QAction *actionCheckCut() const { return form.actionCheckCut; }
    QAction *actionKeyboardShortcuts() const { return form.actionKeyboardShortcuts; }
    QAction *actionAbout() const { return form.actionAbout; }
    QMenu *viewMenu() const { return form.viewMenu; }
    QMenu *playMenu() const { return form.playMenu; }
    // Holds the session, the selection and the undo stack that the methods further down reach.
    SessionController *controller() const { return form.controller; }
    SegmentPlayer *player() const { return form.player; }
    SegmentListDock *segmentListDock() const { return form.segmentListDock; }
    OverviewWidget *overview() const { return form.overview; }
    RulerWidget *ruler() const { return form.ruler; }
    QFileDialog *importLabelsDialog() const { return form.importLabelsDialog; }
    QFileDialog *exportLabelsDialog() const { return form.exportLabelsDialog; }
    QLabel *statusFile() const { return form.statusFile; }
    QLabel *statusPointer() const { return form.statusPointer; }
    QLabel *statusSelection() const { return form.statusSelection; }
    // Goes through the dock, as the window keeps no pointer of its own to the table here.
    QTableView *segmentListView() const { return form.segmentListDock->View(); }
    SegmentListModel *segmentListModel() const
    {
        // Gives nullptr when the view's model is of another class, for example if a proxy model
        // were put between them.
        return qobject_cast<SegmentListModel *>(segmentListView()->model());
    }
    // The controller's own stack, so a test sees the same steps that actionUndo and actionRedo
    // work on.
    QUndoStack *undoStack() const { return form.controller->UndoStack(); }
    QWidget *playheadLine() const
    {
        // Looked up by object name on each call, so renaming the widget still compiles but makes
        // this return nullptr.
        return form.ImageSampleView->findChild<QWidget *>(QStringLiteral("playheadLine"));
    }
    // Uses the window's own mapping from setting to slider, so tests need not repeat it.
    QSlider *SliderOf(DetectorSetting setting) const { return form.SliderOf(setting); }

    // The work held, which a test may also change behind the window's back.
    Session &Work() const { return form.controller->session; }
    // Read from the controller, not from the segment list's view, so the two can be compared.
    int selectedSegment() const { return form.controller->Selected(); }
    // Selects index as a click would, without a scroll.
    void SetSelectedSegment(int index) const { form.controller->Select(index); }
    // Narrower than the session's EditedByHand: once the pieces of a hand-edited table are saved,
    // this must be false.
    bool HasUnsavedHandEdits() const { return form.controller->HasUnsavedHandEdits(); }

    // The view.
    std::int64_t pointerFrame() const { return form.ImageSampleView->PointerFrame(); }
    // The pointer over column x of the view (-1: gone), as the mouse puts it there.
    void PointAt(int x) const { form.ImageSampleView->PointAt(x); }
    // Compare the count before and after a step to tell whether the view was drawn again.
    std::int64_t DrawCount() const { return form.ImageSampleView->DrawCount(); }
    // Returned by value, so a test can keep it and compare it with a later placement.
    ViewPlacement Placement() const { return form.ImageSampleView->Placement(); }
    // A reference into the view: it follows later zooming, so copy it to keep an earlier state.
    const ViewZoom &Zoom() const { return form.ImageSampleView->Zoom(); }
    // Speaks to the view directly and leaves the TrackBarScale slider out.
    void ShowScale(int scale) const { form.ImageSampleView->ShowScale(scale); }

    // The handlers.
    void FormFilesDropped(const QStringList &paths) const { form.FormFilesDropped(paths); }
    // The three parameters are references that the handler may change, so a test passes variables
    // and reads the answer from them afterwards.
    void FormCanResize(int &width, int &height, bool &resize) const
    {
        form.FormCanResize(width, height, resize);
    }
    // The window's own way of selecting, with a choice to scroll; SetSelectedSegment goes straight
    // to the controller instead.
    void SelectSegment(int index, bool scrollIntoView) const
    {
        form.SelectSegment(index, scrollIntoView);
    }
    void UpdateStatusBar() const { form.UpdateStatusBar(); }
    QString KeyboardShortcutsText() const { return form.KeyboardShortcutsText(); }
    // Calls the window's handler at once, with no slider moved and no signal or event needed to
    // start it.
    void DetectSegments() const { form.DetectSegments(); }
    void DrawView() const { form.DrawView(); }

private:
    // A reference cannot be pointed at another window, so a probe stays with the one it was made
    // for.
    TFormMain &form;
};

// Short enough to write in front of each access. The probe is a temporary that ends with the full
// expression, but what it returns, such as the reference from Work, belongs to the window and
// stays good while the window lives. Being inline lets several test sources include this header
// without defining the function twice.
inline WindowProbe Probe(TFormMain &form)
{
    return WindowProbe(form);
}
