#pragma once

#include "view/LevelSummary.h"
#include "view/ViewBitmap.h"
#include "view/ViewPlacement.h"
#include "view/WaveformView.h"

#include <QWidget>

#include <cstdint>

class QScrollBar;
class QSlider;
class SessionController;

// The waveform view: paints the controller's file and segments, with the selected segment's
// outline, into its 24-bit bitmap and shows it unscaled from its top-left corner. It owns where
// its columns stand in the file: the display scale (the scale slider's 1..16, and the zoomed-out
// levels below 1), the scroll position (the scroll bar's 1/1024 range at the seed's scales, one
// position per column beyond), the level summary that zoomed-out columns are drawn from, the
// insertion cursor and the playhead. Its mouse and keys select segments, drag their edges and
// mark new ones (through the controller, which makes each change), scroll and zoom.
class WaveformWidget : public QWidget
{
    Q_OBJECT

public:
    WaveformWidget(SessionController *controller, QWidget *parent = nullptr);

    // The display scale slider and the scroll bar that place the view: the widget sets their
    // ranges and follows their moves (a move shows at once).
    void AttachPlacementControls(QSlider *scaleSlider, QScrollBar *scrollBar);

    // The bitmap drawn; its size is the widget's once FitBitmap has run.
    ViewBitmap &Bitmap() { return bitmap; }
    const ViewBitmap &Bitmap() const { return bitmap; }

    // Where the view's columns stand in the file now.
    ViewPlacement Placement() const;
    const ViewZoom &Zoom() const { return zoom; }
    // The level summary the zoomed-out columns and the overview are drawn from.
    const LevelSummary &Summary() const { return summary; }

    // The frame under the mouse pointer, -1 while the pointer is elsewhere.
    std::int64_t PointerFrame() const { return pointerFrame; }
    // Where the view was last pressed, -1 before any press on this file.
    std::int64_t LastClickFrame() const { return lastClickFrame; }
    // The frame at the start of column x, or -1 when x lies outside the view or past the file.
    std::int64_t FrameAtColumn(int x) const;
    // The draws since the widget was made.
    std::int64_t DrawCount() const { return drawCount; }

    // Gives the bitmap the widget's size, keeps the view's first frame and draws.
    void FitBitmap();
    // Paints the whole bitmap from the controller's file and segments and repaints.
    void Redraw();
    // A file was loaded: its level summary is built, and a file longer than the view at scale 1
    // is fitted to the view; the insertion cursor goes.
    void FileLoaded();

    // The View menu's commands.
    void ShowScale(int scale); // display scale 1..16, keeping the first frame
    void ZoomToFit();
    void ZoomToSelection();
    void ZoomIn();  // around the pointer, or the middle
    void ZoomOut(); // the same
    void GoToStart();
    void GoToEnd();
    void SetLevelsInDb(bool inDb);

    // Shows the view centred on frame (as near as the scroll positions allow).
    void CentreOn(std::int64_t frame);
    // Scrolls segment index into view when it is not there, with a tenth of the view before it.
    void ScrollIntoView(int index);
    // Left (-1) and Right (+1): selects the segment before or after the selected one; with none
    // selected, the first reaching into the view or the last beginning in it. Scrolls to it.
    void SelectNeighbour(int direction);
    // Puts the playhead line at frame, or hides it (frame -1, or outside the view).
    void ShowPlayhead(std::int64_t frame);

signals:
    // The frame under the pointer changed (-1: the pointer left, or lies past the file).
    void pointerFrameChanged(std::int64_t frame);
    // The bitmap was drawn anew.
    void drawn();
    // A short note for the status bar.
    void statusMessage(const QString &text);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    friend class WindowProbe;

    // The zoom now: the slider's scale unless zoomed out.
    ViewZoom CurrentZoom() const;
    // The view column under the pointer when it lies in the view, or -1.
    int PointerColumn() const;
    // The frame at the start of column x, clamped into 0..frame count (x may lie outside).
    std::int64_t FrameAtX(int x) const;
    // The pointer is over column x (-1: gone): the frame under it follows.
    void PointAt(int x);
    // Takes zoom, puts the slider and the scroll bar's range to it and the view at (or just
    // before) firstFrame, and draws.
    void ApplyZoom(const ViewZoom &newZoom, std::int64_t firstFrame);
    // Zoom to newZoom keeping the frame under column x in that column.
    void ZoomAround(const ViewZoom &newZoom, int x);
    // Ctrl+wheel: notches toward the user zoom out, away zoom in, around column x.
    void WheelZoom(int notches, int x);
    // The display scale slider moved (by the user, the keys or Ctrl+wheel).
    void ScaleSliderMoved(int scale);
    // Sets the scroll bar's range for the current zoom and width; with keepFirstFrame >= 0 the
    // view then begins at or just before that frame.
    void SyncScrollRange(std::int64_t keepFirstFrame);
    // The scroll positions that move the view by about frames (at least 1).
    int ScrollStepsFor(std::int64_t frames) const;
    void ScrollToFirstFrame(std::int64_t firstFrame);
    // Puts line at frame's column, or hides it when frame lies outside the view.
    void PlaceLine(QWidget *line, std::int64_t frame) const;

    SessionController *controller;
    QSlider *scale = nullptr;
    QScrollBar *scroll = nullptr;
    ViewBitmap bitmap;
    ViewZoom zoom;
    LevelSummary summary;
    bool levelsInDb = false;
    std::int64_t drawCount = 0;

    QWidget *insertionLine;
    QWidget *playheadLine;
    std::int64_t insertionFrame = -1;
    std::int64_t playheadFrame = -1;

    // The column under the pointer (-1: elsewhere) and the frame there.
    int pointerColumn = -1;
    std::int64_t pointerFrame = -1;
    std::int64_t lastClickFrame = -1;

    // While the left button is held after a press that took hold of an edge or a pause.
    bool dragging = false;
    int pressX = 0;
    bool moved = false;
};
