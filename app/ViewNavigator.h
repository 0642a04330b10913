#pragma once

#include "view/LevelSummary.h"
#include "view/ViewPlacement.h"
#include "view/WaveformView.h"

#include <QObject>

#include <cstdint>

class OverviewWidget;
class QAction;
class QWidget;
class RulerWidget;
class TFormMain;
class WaveFile;

// The window's zoom and navigation: the View menu (zoom to fit, to selection, in and out, Home
// and End, levels in dB), the zoom levels below display scale 1, the scroll bar's range at
// every zoom, the overview strip and the time ruler above the view, the insertion cursor, and
// the loaded file's level summary. The window keeps its display scale slider and scroll bar:
// at scales 1..16 with the scroll bar's 1/1024 range the view is placed exactly as ever.
// A child of the window, created in its constructor before its height is fixed.
class ViewNavigator : public QObject
{
    Q_OBJECT

public:
    explicit ViewNavigator(TFormMain *form);

    // Where the view's columns stand in the file now.
    ViewPlacement Placement() const;
    // How the view draws now: the level summary for zoomed-out columns (built first when the
    // loaded file has none yet), levels in dB or not.
    ViewDrawOptions DrawOptions();
    const ViewZoom &Zoom() const { return zoom; }

    // A file was loaded (or refused): builds its level summary, and fits it to the window when
    // it is longer than the view at scale 1; the insertion cursor goes.
    void FileLoaded();
    // The view's bitmap changed width: the scroll range follows, the view keeps its first frame.
    void ViewResized();
    // The view was drawn: the ruler, the overview and the insertion cursor follow it.
    void ViewDrawn();

    // Ctrl+wheel: notches toward the user zoom out, away zoom in, around view column x (the
    // view's middle when x lies outside it). At scales 2..16 one notch is one scale, as the
    // slider steps; beyond scale 1 each notch is one zoom-out step.
    void WheelZoom(int notches, int x);
    // The scroll positions that move the view by about frames (at least 1).
    int ScrollStepsFor(std::int64_t frames) const;
    // Shows the view from firstFrame on (as near as the scroll positions allow).
    void ScrollToFirstFrame(std::int64_t firstFrame);

    // Where the view was last clicked (-1: nowhere): the thin line that shows where Split at
    // pointer cuts.
    void SetInsertionFrame(std::int64_t frame);

    QAction *actionZoomToFit;       // View > Zoom to fit, Ctrl+F
    QAction *actionZoomToSelection; // View > Zoom to selection, Ctrl+Shift+F
    QAction *actionZoomIn;          // View > Zoom in, Ctrl+=
    QAction *actionZoomOut;         // View > Zoom out, Ctrl+-
    QAction *actionGoToStart;       // View > Go to start, Home (with the view focused)
    QAction *actionGoToEnd;         // View > Go to end, End (with the view focused)
    QAction *actionLevelsInDb;      // View > Levels in dB, checkable, off

    OverviewWidget *overview;
    RulerWidget *ruler;

    // Display scale scale (1..16), keeping the view's first frame.
    void ShowScale(int scale);
    void ZoomToFit();
    void ZoomToSelection();
    void ZoomIn();
    void ZoomOut();

private:
    // The session's file, the one the view shows.
    const WaveFile &File() const;
    // The zoom now: the slider's scale unless zoomed out.
    ViewZoom CurrentZoom() const;
    // The view column under the pointer, or -1.
    int PointerColumn() const;
    // Takes zoom, puts the slider and the scroll bar's range to it and the view at (or just
    // before) firstFrame, and redraws.
    void ApplyZoom(const ViewZoom &newZoom, std::int64_t firstFrame);
    // Zoom to newZoom keeping the frame under view column x in that column.
    void ZoomAround(const ViewZoom &newZoom, int x);
    // The display scale slider moved (by the user, the keys or Ctrl+wheel).
    void ScaleSliderMoved(int scale);
    // Sets the scroll bar's range for the current zoom and width; with keepFirstFrame >= 0 the
    // view then begins at or just before that frame.
    void SyncScrollRange(std::int64_t keepFirstFrame);
    void PlayFrom(std::int64_t frame);
    void CentreOn(std::int64_t frame);

    TFormMain *form;
    ViewZoom zoom;
    LevelSummary summary;
    QWidget *insertionLine;
    std::int64_t insertionFrame = -1;
    // Set while this class moves the slider itself.
    bool movingSlider = false;
};
