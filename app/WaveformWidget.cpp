#include "app/WaveformWidget.h"

#include "app/HandlerGuard.h"
#include "app/SessionController.h"

#include "view/SelectionOutline.h"
#include "wave/read/WaveFile.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSlider>
#include <QWheelEvent>

#include <algorithm>
#include <cstdlib>

namespace {

// How near, in view columns, a press must come to a segment's edge to take hold of it.
constexpr int EdgeGrabColumns = 3;

QWidget *MakeLine(QWidget *parent, const char *name, const QColor &colour)
{
    auto *line = new QWidget(parent);
    line->setObjectName(QString::fromLatin1(name));
    line->setAttribute(Qt::WA_TransparentForMouseEvents);
    line->setAutoFillBackground(true);
    QPalette linePalette = line->palette();
    linePalette.setColor(QPalette::Window, colour);
    line->setPalette(linePalette);
    line->hide();
    return line;
}

} // namespace

WaveformWidget::WaveformWidget(SessionController *sessionController, QWidget *parent)
    : QWidget(parent)
    , controller(sessionController)
    , insertionLine(MakeLine(this, "insertionCursor", QColor(0xFF, 0xD0, 0x00)))
    , playheadLine(MakeLine(this, "playheadLine", Qt::white))
{
    // The bitmap covers the widget; what it leaves uncovered is filled in paintEvent.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Clicks select; Left and Right then step through the segments.
    setFocusPolicy(Qt::ClickFocus);
    // Moves without a button held count too: the status bar shows the time under the pointer.
    setMouseTracking(true);
}

void WaveformWidget::AttachPlacementControls(QSlider *scaleSlider, QScrollBar *scrollBar)
{
    scale = scaleSlider;
    scroll = scrollBar;
    connect(scale, &QSlider::valueChanged, this,
            [this](int value) { Guarded([this, value] { ScaleSliderMoved(value); })(); });
    // A scroll shows at once, not at the next tick of the window's redraw timer.
    connect(scroll, &QScrollBar::valueChanged, this, Guarded([this] { Redraw(); }));
}

ViewZoom WaveformWidget::CurrentZoom() const
{
    return zoom.ZoomedOut() ? zoom : ViewZoom{scale->value(), 0};
}

ViewPlacement WaveformWidget::Placement() const
{
    const WaveFile &file = controller->File();
    return PlaceZoomedView(file.GetFrameCount(), file.GetSampleRate(), bitmap.Width(),
                           CurrentZoom(), scroll->value());
}

std::int64_t WaveformWidget::FrameAtColumn(int x) const
{
    if (x < 0 || x >= bitmap.Width())
        return -1;
    const std::int64_t frame = FirstFrameOfColumn(Placement(), x);
    return frame < controller->File().GetFrameCount() ? frame : -1;
}

std::int64_t WaveformWidget::FrameAtX(int x) const
{
    const std::int64_t frame = FirstFrameOfColumn(Placement(), x);
    return std::clamp<std::int64_t>(frame, 0, controller->File().GetFrameCount());
}

int WaveformWidget::PointerColumn() const
{
    if (pointerFrame < 0)
        return -1;
    const ViewPlacement placement = Placement();
    const std::int64_t column = ColumnOfFrame(placement, pointerFrame);
    return column >= 0 && column < placement.widthPixels ? static_cast<int>(column) : -1;
}

void WaveformWidget::FitBitmap()
{
    bitmap.SetSize(width(), height());
    SyncScrollRange(Placement().firstFrame);
    Redraw();
}

void WaveformWidget::Redraw()
{
    ++drawCount;
    // Checked before every draw, so that a file loaded anew (even mapped at the same address
    // with the same length) is never drawn from the summary of the one before.
    summary.Update(controller->File(), controller->Levels());
    const ViewPlacement placement = Placement();
    DrawViewWithSelection(bitmap, controller->File(), controller->Segments(), placement,
                          controller->Selected(), ViewDrawOptions{&summary, levelsInDb});
    update();
    PlaceLine(insertionLine, insertionFrame);
    PlaceLine(playheadLine, playheadFrame);
    // The scale or the scroll position may have moved the file under a pointer that stayed put.
    const std::int64_t frameUnderPointer = FrameAtColumn(pointerColumn);
    if (frameUnderPointer != pointerFrame) {
        pointerFrame = frameUnderPointer;
        emit pointerFrameChanged(pointerFrame);
    }
    emit drawn();
}

void WaveformWidget::PlaceLine(QWidget *line, std::int64_t frame) const
{
    const ViewPlacement placement = Placement();
    const std::int64_t column = frame >= 0 ? ColumnOfFrame(placement, frame) : -1;
    if (column < 0 || column >= placement.widthPixels) {
        line->hide();
        return;
    }
    line->setGeometry(static_cast<int>(column), 0, 1, bitmap.Height());
    line->show();
}

void WaveformWidget::FileLoaded()
{
    const WaveFile &file = controller->File();
    summary.Update(file, controller->Levels());
    insertionFrame = -1;
    lastClickFrame = -1;
    const ViewZoom fit = FitZoom(file.GetFrameCount(), file.GetSampleRate(), bitmap.Width());
    if (fit.ZoomedOut())
        ApplyZoom(fit, 0);
    else if (zoom.ZoomedOut())
        ApplyZoom(ViewZoom{MinViewScale, 0}, 0); // the file before was longer
    else
        SyncScrollRange(-1);
}

void WaveformWidget::ApplyZoom(const ViewZoom &newZoom, std::int64_t firstFrame)
{
    zoom = newZoom;
    {
        // Zoomed out, the slider rests at 1: a step up from there returns to the display scales.
        const QSignalBlocker blocker(scale);
        scale->setValue(zoom.ZoomedOut() ? MinViewScale : zoom.scale);
    }
    SyncScrollRange(firstFrame);
    Redraw();
}

void WaveformWidget::ZoomAround(const ViewZoom &newZoom, int x)
{
    const ViewPlacement now = Placement();
    if (x < 0 || x >= now.widthPixels)
        x = now.widthPixels / 2;
    const std::int64_t frame = FirstFrameOfColumn(now, x);
    const std::int64_t newPerColumn =
        FramesPerColumnOf(newZoom, controller->File().GetSampleRate());
    ApplyZoom(newZoom, frame - std::int64_t{x} * newPerColumn);
}

void WaveformWidget::ScaleSliderMoved(int newScale)
{
    const WaveFile &file = controller->File();
    const ViewPlacement before = PlaceZoomedView(file.GetFrameCount(), file.GetSampleRate(),
                                                 bitmap.Width(), zoom, scroll->value());
    const bool wasSeedRange = scroll->maximum() == MaxViewScroll && !zoom.ZoomedOut();
    zoom = ViewZoom{newScale, 0};
    const ViewScrollRange range = ScrollRangeOf(
        file.GetFrameCount(), bitmap.Width(), FramesPerColumnOf(zoom, file.GetSampleRate()), false);
    // Between scales that both keep the 1/1024 range the scroll position stays, as it always
    // did; otherwise the view keeps its first frame.
    if (!wasSeedRange || range.stepFrames != 0)
        SyncScrollRange(before.firstFrame);
    // The new scale shows at once, not at the next tick of the redraw timer.
    Redraw();
}

void WaveformWidget::SyncScrollRange(std::int64_t keepFirstFrame)
{
    const WaveFile &file = controller->File();
    const ViewZoom now = CurrentZoom();
    const int widthPixels = bitmap.Width();
    const std::int64_t perColumn = FramesPerColumnOf(now, file.GetSampleRate());
    const ViewScrollRange range =
        ScrollRangeOf(file.GetFrameCount(), widthPixels, perColumn, now.ZoomedOut());
    const int position =
        keepFirstFrame >= 0
            ? ScrollPositionFor(
                  file.GetFrameCount(),
                  PlaceZoomedView(file.GetFrameCount(), file.GetSampleRate(), widthPixels, now, 0),
                  keepFirstFrame)
            : std::min(scroll->value(), range.maximum);
    // Whoever changes the range draws the view afterwards: no draw for each step here.
    const QSignalBlocker blocker(scroll);
    scroll->setRange(0, range.maximum);
    // At the 1/1024 range a step and a page are one position, as always; finer ranges (one
    // position per column) step by a tenth of the view and page by a whole view.
    scroll->setSingleStep(range.stepFrames == 0 ? 1 : std::max(widthPixels / 10, 1));
    scroll->setPageStep(range.stepFrames == 0 ? 1 : std::max(widthPixels, 1));
    scroll->setValue(position);
}

void WaveformWidget::WheelZoom(int notches, int x)
{
    const WaveFile &file = controller->File();
    // notches > 0: toward the user, out.
    for (int notch = 0; notch < std::abs(notches); ++notch) {
        const ViewZoom now = CurrentZoom();
        if (notches > 0) {
            if (!now.ZoomedOut() && now.scale > MinViewScale) {
                scale->setValue(now.scale - 1);
                continue;
            }
            ZoomAround(ZoomOutStep(now, file.GetFrameCount(), file.GetSampleRate(), bitmap.Width()),
                       x);
        } else {
            if (!now.ZoomedOut()) {
                scale->setValue(now.scale + 1);
                continue;
            }
            ZoomAround(ZoomInStep(now, file.GetSampleRate()), x);
        }
    }
}

int WaveformWidget::ScrollStepsFor(std::int64_t frames) const
{
    const ViewPlacement placement = Placement();
    const std::int64_t frameCount = controller->File().GetFrameCount();
    const ViewScrollRange range = ScrollRangeOf(frameCount, placement.widthPixels,
                                                placement.samplesPerColumn, placement.scale == 0);
    const std::int64_t spanFrames =
        frameCount - std::int64_t{placement.widthPixels} * placement.samplesPerColumn;
    const std::int64_t framesPerStep =
        std::max<std::int64_t>(range.stepFrames > 0 ? range.stepFrames : spanFrames / 1024, 1);
    return static_cast<int>(
        std::clamp<std::int64_t>(frames / framesPerStep, 1, std::max(range.maximum, 1)));
}

void WaveformWidget::ScrollToFirstFrame(std::int64_t firstFrame)
{
    scroll->setValue(
        ScrollPositionFor(controller->File().GetFrameCount(), Placement(), firstFrame));
}

void WaveformWidget::CentreOn(std::int64_t frame)
{
    const ViewPlacement placement = Placement();
    ScrollToFirstFrame(frame -
                       std::int64_t{placement.widthPixels} * placement.samplesPerColumn / 2);
    Redraw();
}

void WaveformWidget::ShowScale(int newScale)
{
    ApplyZoom(ViewZoom{std::clamp(newScale, MinViewScale, MaxViewScale), 0},
              Placement().firstFrame);
}

void WaveformWidget::ZoomToFit()
{
    const WaveFile &file = controller->File();
    ApplyZoom(FitZoom(file.GetFrameCount(), file.GetSampleRate(), bitmap.Width()), 0);
}

void WaveformWidget::ZoomToSelection()
{
    const int index = controller->Selected();
    if (!controller->IsSegment(index)) {
        emit statusMessage(tr("Select a segment to zoom to"));
        return;
    }
    const WaveFile &file = controller->File();
    const Segment &segment = controller->Segments()[static_cast<std::size_t>(index)];
    const ZoomedRange zoomed = ZoomToRange(segment.start, segment.end, file.GetFrameCount(),
                                           file.GetSampleRate(), bitmap.Width());
    ApplyZoom(zoomed.zoom, zoomed.firstFrame);
}

void WaveformWidget::ZoomIn()
{
    ZoomAround(ZoomInStep(CurrentZoom(), controller->File().GetSampleRate()), PointerColumn());
}

void WaveformWidget::ZoomOut()
{
    const WaveFile &file = controller->File();
    ZoomAround(
        ZoomOutStep(CurrentZoom(), file.GetFrameCount(), file.GetSampleRate(), bitmap.Width()),
        PointerColumn());
}

void WaveformWidget::GoToStart()
{
    scroll->setValue(scroll->minimum());
}

void WaveformWidget::GoToEnd()
{
    scroll->setValue(scroll->maximum());
}

void WaveformWidget::SetLevelsInDb(bool inDb)
{
    levelsInDb = inDb;
    Redraw();
}

void WaveformWidget::ScrollIntoView(int index)
{
    if (!controller->IsSegment(index))
        return;
    const Segment &segment = controller->Segments()[static_cast<std::size_t>(index)];
    const ViewPlacement now = Placement();
    const SegmentColumns columns = ColumnsOfSegment(now, segment);
    if (columns.visible && !columns.beginsLeftOfView && columns.lastColumn >= columns.firstColumn)
        return;
    // The scroll position whose view begins nearest before the segment, with a tenth of the
    // view to its left when the file allows.
    const std::int64_t margin = std::int64_t{now.widthPixels} * now.samplesPerColumn / 10;
    ScrollToFirstFrame(std::max<std::int64_t>(std::int64_t{segment.start} - margin, 0));
}

void WaveformWidget::SelectNeighbour(int direction)
{
    const int count = controller->SegmentCount();
    if (count == 0)
        return;
    int index = controller->Selected();
    if (!controller->IsSegment(index)) {
        // Nothing selected: the first segment that reaches into the view going right, the last
        // that begins before its end going left.
        const ViewPlacement placement = Placement();
        const std::int64_t viewEnd = FirstFrameOfColumn(placement, placement.widthPixels);
        const SegmentList &list = controller->Segments();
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
    ScrollIntoView(index);
    controller->Select(index);
}

void WaveformWidget::ShowPlayhead(std::int64_t frame)
{
    playheadFrame = frame;
    PlaceLine(playheadLine, playheadFrame);
}

void WaveformWidget::PointAt(int x)
{
    pointerColumn = x;
    const std::int64_t frame = FrameAtColumn(x);
    pointerFrame = frame;
    emit pointerFrameChanged(pointerFrame);
}

void WaveformWidget::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.fillRect(event->rect(), palette().window());
    if (!bitmap.Image().isNull())
        painter.drawImage(QPoint(0, 0), bitmap.Image());
}

void WaveformWidget::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    Guarded([this, x = event->position().toPoint().x()] {
        setFocus(Qt::MouseFocusReason);
        const std::int64_t frame = FrameAtX(x);
        lastClickFrame = frame;
        // The thin line that shows where Split at pointer cuts.
        insertionFrame = frame;
        PlaceLine(insertionLine, insertionFrame);
        pressX = x;
        moved = false;
        const std::int64_t grabFrames = EdgeGrabColumns * Placement().samplesPerColumn;
        dragging = controller->Press(frame, grabFrames) != SessionController::Hold::Segment;
    })();
}

void WaveformWidget::mouseMoveEvent(QMouseEvent *event)
{
    const int x = event->position().toPoint().x();
    Guarded([this, x] {
        if (dragging) {
            if (x != pressX)
                moved = true;
            if (moved)
                controller->DragTo(FrameAtX(x));
        }
        PointAt(x);
    })();
}

void WaveformWidget::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    Guarded([this, x = event->position().toPoint().x()] {
        if (!dragging)
            return;
        dragging = false;
        if (x != pressX)
            moved = true;
        controller->Release(FrameAtX(x), moved);
    })();
}

void WaveformWidget::leaveEvent(QEvent *event)
{
    Guarded([this] { PointAt(-1); })();
    QWidget::leaveEvent(event);
}

void WaveformWidget::wheelEvent(QWheelEvent *event)
{
    event->accept();
    // A turn toward the user (negative y), or to the right, counts forward: toward the file's
    // end, or for Ctrl a smaller scale.
    const QPoint angleDelta = event->angleDelta();
    const int eighths = angleDelta.y() != 0 ? -angleDelta.y() : angleDelta.x();
    const int notches = eighths / 120 != 0 ? eighths / 120
                                           : (eighths > 0   ? 1
                                              : eighths < 0 ? -1
                                                            : 0);
    if (notches == 0)
        return;
    Guarded([this, notches, control = event->modifiers().testFlag(Qt::ControlModifier)] {
        if (control) {
            WheelZoom(notches, pointerColumn);
            return;
        }
        // An eighth of the view's width per notch, in the scroll bar's steps.
        const ViewPlacement placement = Placement();
        const int stepsPerNotch =
            ScrollStepsFor(std::int64_t{placement.widthPixels} * placement.samplesPerColumn / 8);
        scroll->setValue(scroll->value() + notches * stepsPerNotch);
    })();
}

void WaveformWidget::keyPressEvent(QKeyEvent *event)
{
    const bool plain =
        event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier;
    if (plain && (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right)) {
        const int direction = event->key() == Qt::Key_Left ? -1 : 1;
        Guarded([this, direction] { SelectNeighbour(direction); })();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}
