/*
 * Decides which frames of the loaded file the waveform view shows, and keeps the slider, scroll
 * bar, ruler, overview and insertion line in step with that. No placement is stored: Placement()
 * works it out on each call from the file, the bitmap's width, the zoom and the scroll bar. Zoom
 * commands end in ApplyZoom, which sets the zoom, then the scroll range, then draws; a moved
 * slider takes its own way through ScaleSliderMoved. ViewDrawn belongs after each draw, as it
 * passes the new placement on to the strip above the view.
 */
#include "app/ViewNavigator.h"

#include "app/HandlerGuard.h"
#include "app/OverviewWidget.h"
#include "app/RulerWidget.h"
#include "app/SegmentPlayer.h"
#include "app/UnitMain.h"

#include "wave/read/WaveFile.h"

#include <QAction>
#include <QDockWidget>
#include <QMenu>
#include <QMenuBar>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSlider>
#include <QStatusBar>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int PlaybackMessageMilliseconds = 5000;

} // namespace

// Builds the strip, the insertion line and the View menu, then connects them. The form's view,
// slider, scroll bar, menu bar and segment actions must exist by now, as they are used here
// directly.
ViewNavigator::ViewNavigator(TFormMain *mainForm)
    : QObject(mainForm)
    , form(mainForm)
{
    // The overview over the ruler, above the client area, in a fixed strip without a title.
    auto *dock = new QDockWidget(form);
    // saveState and restoreState know a dock by this name, so renaming it loses its stored place.
    dock->setObjectName(QStringLiteral("navigationStrip"));
    dock->setFeatures(QDockWidget::NoDockWidgetFeatures);
    // An empty widget in place of the title bar is what removes the title; without it Qt draws its
    // own.
    dock->setTitleBarWidget(new QWidget(dock));
    auto *strip = new QWidget(dock);
    auto *stripLayout = new QVBoxLayout(strip);
    stripLayout->setContentsMargins(0, 0, 0, 0);
    stripLayout->setSpacing(0);
    overview = new OverviewWidget(strip);
    ruler = new RulerWidget(strip);
    stripLayout->addWidget(overview);
    stripLayout->addWidget(ruler);
    // Both children must have their final heights by now, because the strip does not grow with
    // them later.
    strip->setFixedHeight(overview->height() + ruler->height());
    dock->setWidget(strip);
    form->addDockWidget(Qt::TopDockWidgetArea, dock);

    // A child widget lies over the waveform, so the line can move or vanish without the bitmap
    // being drawn again.
    insertionLine = new QWidget(form->ImageSampleView);
    insertionLine->setObjectName(QStringLiteral("insertionCursor"));
    // Clicks and moves on the line's column go through to the view beneath it.
    insertionLine->setAttribute(Qt::WA_TransparentForMouseEvents);
    insertionLine->setAutoFillBackground(true);
    QPalette linePalette = insertionLine->palette();
    linePalette.setColor(QPalette::Window, QColor(0xFF, 0xD0, 0x00));
    insertionLine->setPalette(linePalette);
    insertionLine->hide();

    // The View menu, before Help.
    auto *viewMenu = new QMenu(tr("&View"), form);
    const QList<QAction *> menus = form->menuBar()->actions();
    // Inserting before the last entry puts the menu ahead of Help. With an empty menu bar the null
    // action makes insertMenu append.
    form->menuBar()->insertMenu(menus.isEmpty() ? nullptr : menus.last(), viewMenu);
    const auto makeAction = [this, viewMenu](const QString &text, const QKeySequence &keys) {
        auto *action = new QAction(text, form);
        action->setShortcut(keys);
        action->setShortcutContext(Qt::WindowShortcut);
        viewMenu->addAction(action);
        return action;
    };
    actionZoomToFit = makeAction(tr("Zoom to &fit"), QKeySequence(tr("Ctrl+F")));
    actionZoomToSelection = makeAction(tr("Zoom to &selection"), QKeySequence(tr("Ctrl+Shift+F")));
    actionZoomIn = makeAction(tr("Zoom &in"), QKeySequence(tr("Ctrl+=")));
    // Ctrl++ too, where the plus needs no Shift (a numeric keypad, some layouts).
    actionZoomIn->setShortcuts({QKeySequence(tr("Ctrl+=")), QKeySequence::ZoomIn});
    actionZoomOut = makeAction(tr("Zoom &out"), QKeySequence(tr("Ctrl+-")));
    // And the platform's standard Zoom out keys where they differ.
    QList<QKeySequence> zoomOutKeys = {QKeySequence(tr("Ctrl+-"))};
    // The platform's list may hold Ctrl+- as well, so only keys not yet present are added.
    // setShortcuts then replaces the single key that makeAction set.
    for (const QKeySequence &keys : QKeySequence::keyBindings(QKeySequence::ZoomOut))
        if (!zoomOutKeys.contains(keys))
            zoomOutKeys.append(keys);
    actionZoomOut->setShortcuts(zoomOutKeys);
    viewMenu->addSeparator();
    actionGoToStart = makeAction(tr("Go to &start"), QKeySequence(Qt::Key_Home));
    actionGoToEnd = makeAction(tr("Go to &end"), QKeySequence(Qt::Key_End));
    // Home and End belong to the focused slider or scroll bar elsewhere; with the view focused
    // they move the view.
    for (QAction *action : {actionGoToStart, actionGoToEnd}) {
        // With this context a key works only while a widget that holds the action has the focus,
        // so the action must also be added to the view itself.
        action->setShortcutContext(Qt::WidgetShortcut);
        form->ImageSampleView->addAction(action);
    }
    viewMenu->addSeparator();
    actionLevelsInDb = makeAction(tr("&Levels in dB"), {});
    actionLevelsInDb->setCheckable(true);
    actionLevelsInDb->setChecked(false);

    form->actionMergeWithNext->setShortcut(QKeySequence(tr("Ctrl+M")));
    form->actionSplitAtPointer->setShortcut(QKeySequence(tr("Ctrl+K")));

    connect(actionZoomToFit, &QAction::triggered, this, Guarded([this] { ZoomToFit(); }));
    connect(actionZoomToSelection, &QAction::triggered, this,
            Guarded([this] { ZoomToSelection(); }));
    connect(actionZoomIn, &QAction::triggered, this, Guarded([this] { ZoomIn(); }));
    connect(actionZoomOut, &QAction::triggered, this, Guarded([this] { ZoomOut(); }));
    connect(actionGoToStart, &QAction::triggered, this,
            Guarded([this] { form->ScrollBarView->setValue(form->ScrollBarView->minimum()); }));
    connect(actionGoToEnd, &QAction::triggered, this,
            Guarded([this] { form->ScrollBarView->setValue(form->ScrollBarView->maximum()); }));
    connect(actionLevelsInDb, &QAction::toggled, this, Guarded([this] { form->DrawView(); }));
    // Guarded wraps a call without arguments, so a slot that receives a value captures it, then
    // builds and runs the guarded call at once.
    connect(form->TrackBarScale, &QSlider::valueChanged, this,
            [this](int scale) { Guarded([this, scale] { ScaleSliderMoved(scale); })(); });
    // A scroll shows at once, not at the next tick of the redraw timer.
    connect(form->ScrollBarView, &QScrollBar::valueChanged, this,
            Guarded([this] { form->DrawView(); }));
    connect(ruler, &RulerWidget::clickedAtFrame, this,
            [this](std::int64_t frame) { Guarded([this, frame] { PlayFrom(frame); })(); });
    connect(overview, &OverviewWidget::centreRequested, this,
            [this](std::int64_t frame) { Guarded([this, frame] { CentreOn(frame); })(); });
}

const WaveFile &ViewNavigator::File() const
{
    return form->session.File();
}

// At display scales the slider has the last word, not the zoom member. While the slider reports a
// move it already holds the new scale and zoom still the old one.
ViewZoom ViewNavigator::CurrentZoom() const
{
    return zoom.ZoomedOut() ? zoom : ViewZoom{form->TrackBarScale->value(), 0};
}

// Gives -1 when no frame is under the pointer or that frame has left the view; ZoomAround then
// takes the middle column.
int ViewNavigator::PointerColumn() const
{
    if (form->pointerFrame < 0)
        return -1;
    const ViewPlacement placement = Placement();
    const std::int64_t column = ColumnOfFrame(placement, form->pointerFrame);
    return column >= 0 && column < placement.widthPixels ? static_cast<int>(column) : -1;
}

ViewPlacement ViewNavigator::Placement() const
{
    const ViewZoom now = CurrentZoom();
    return PlaceZoomedView(File().GetFrameCount(), File().GetSampleRate(),
                           form->ImageSampleView->Bitmap().Width(), now,
                           form->ScrollBarView->value());
}

// The result points at this object's own summary, so it must not outlive the navigator, and a
// later Update changes what it shows.
ViewDrawOptions ViewNavigator::DrawOptions()
{
    // Built once per load; checked before every draw, so that a file loaded anew (even mapped
    // at the same address with the same length) is never drawn from the summary of the one
    // before.
    summary.Update(File(), form->session.Levels());
    return ViewDrawOptions{&summary, actionLevelsInDb->isChecked()};
}

// A file too long for scale 1 is fitted whole. A shorter one leaves an earlier zoomed-out state
// for scale 1, or else keeps the slider's scale, with the scroll position cut to the new range.
void ViewNavigator::FileLoaded()
{
    summary.Update(File(), form->session.Levels());
    SetInsertionFrame(-1);
    const ViewZoom fit = FitZoom(File().GetFrameCount(), File().GetSampleRate(),
                                 form->ImageSampleView->Bitmap().Width());
    if (fit.ZoomedOut())
        ApplyZoom(fit, 0);
    else if (zoom.ZoomedOut())
        ApplyZoom(ViewZoom{MinViewScale, 0}, 0); // the file before was longer
    else
        SyncScrollRange(-1);
}

// Call this once the bitmap has its new width, since both the placement and the range are computed
// from it. The scroll bar's signals are blocked on the way, so the caller has to draw.
void ViewNavigator::ViewResized()
{
    SyncScrollRange(Placement().firstFrame);
}

void ViewNavigator::ViewDrawn()
{
    const ViewPlacement placement = Placement();
    // The ruler and the view have different parents, so their left edges are compared in window
    // coordinates. With the view at x 12 and the ruler at 0, the ruler shifts its marks by 12
    // pixels to stand over the right columns.
    const int columnOffset =
        form->ImageSampleView->mapTo(form, QPoint(0, 0)).x() - ruler->mapTo(form, QPoint(0, 0)).x();
    ruler->SetView(placement, File().GetSampleRate(), File().GetFrameCount(), columnOffset);
    // SetInsertionFrame comes here without a draw, so the summary is checked again and not taken
    // as current.
    summary.Update(File(), form->session.Levels());
    overview->SetView(File(), summary, form->session.Segments(), placement.firstFrame,
                      FirstFrameOfColumn(placement, placement.widthPixels));

    const std::int64_t column = insertionFrame >= 0 ? ColumnOfFrame(placement, insertionFrame) : -1;
    if (column < 0 || column >= placement.widthPixels) {
        insertionLine->hide();
    } else {
        insertionLine->setGeometry(static_cast<int>(column), 0, 1,
                                   form->ImageSampleView->Bitmap().Height());
        insertionLine->show();
    }
}

void ViewNavigator::SetInsertionFrame(std::int64_t frame)
{
    insertionFrame = frame;
    ViewDrawn();
}

void ViewNavigator::ApplyZoom(const ViewZoom &newZoom, std::int64_t firstFrame)
{
    // Must be set before SyncScrollRange, which reads it through CurrentZoom. The blocked slider
    // signal keeps ScaleSliderMoved from replacing the zoom again, which would lose a zoomed-out
    // state.
    zoom = newZoom;
    {
        // Zoomed out, the slider rests at 1: a step up from there returns to the display scales.
        const QSignalBlocker blocker(form->TrackBarScale);
        form->TrackBarScale->setValue(zoom.ZoomedOut() ? MinViewScale : zoom.scale);
    }
    SyncScrollRange(firstFrame);
    form->DrawView();
}

void ViewNavigator::ZoomAround(const ViewZoom &newZoom, int x)
{
    const ViewPlacement now = Placement();
    if (x < 0 || x >= now.widthPixels)
        x = now.widthPixels / 2;
    const std::int64_t frame = FirstFrameOfColumn(now, x);
    const std::int64_t newPerColumn = FramesPerColumnOf(newZoom, File().GetSampleRate());
    // Example: column 300 begins at frame 35000 and the new zoom has 50 frames per column. The
    // view then starts at 35000 - 300 * 50 = 20000, which puts frame 35000 back in column 300. The
    // start can come out negative near the file's beginning; the scroll bar holds it at 0.
    ApplyZoom(newZoom, frame - std::int64_t{x} * newPerColumn);
}

void ViewNavigator::ScaleSliderMoved(int scale)
{
    // Built from the zoom member and not by Placement(), because the slider already has the new
    // scale and the old first frame would be lost. This must stay ahead of the assignment to zoom.
    const ViewPlacement before = PlaceZoomedView(File().GetFrameCount(), File().GetSampleRate(),
                                                 form->ImageSampleView->Bitmap().Width(), zoom,
                                                 form->ScrollBarView->value());
    const bool wasSeedRange = form->ScrollBarView->maximum() == MaxViewScroll && !zoom.ZoomedOut();
    zoom = ViewZoom{scale, 0};
    const ViewScrollRange range =
        ScrollRangeOf(File().GetFrameCount(), form->ImageSampleView->Bitmap().Width(),
                      FramesPerColumnOf(zoom, File().GetSampleRate()), false);
    // Between scales that both keep the 1/1024 range the scroll position stays, as it always
    // did; otherwise the view keeps its first frame.
    if (!wasSeedRange || range.stepFrames != 0)
        SyncScrollRange(before.firstFrame);
    // The new scale shows at once, not at the next tick of the redraw timer.
    form->DrawView();
}

void ViewNavigator::SyncScrollRange(std::int64_t keepFirstFrame)
{
    const ViewZoom now = CurrentZoom();
    const int widthPixels = form->ImageSampleView->Bitmap().Width();
    const std::int64_t perColumn = FramesPerColumnOf(now, File().GetSampleRate());
    const ViewScrollRange range =
        ScrollRangeOf(File().GetFrameCount(), widthPixels, perColumn, now.ZoomedOut());
    QScrollBar *bar = form->ScrollBarView;
    // Worked out before the range changes, while the bar still holds its old value. A negative
    // keepFirstFrame keeps the bar's position, lowered to the new maximum if need be.
    const int position =
        keepFirstFrame >= 0
            ? ScrollPositionFor(File().GetFrameCount(),
                                PlaceZoomedView(File().GetFrameCount(), File().GetSampleRate(),
                                                widthPixels, now, 0),
                                keepFirstFrame)
            : std::min(bar->value(), range.maximum);
    // Whoever changes the range draws the view afterwards: no draw for each step here.
    const QSignalBlocker blocker(bar);
    // The range goes in before the value, since the bar would cut a new position down to its old
    // maximum.
    bar->setRange(0, range.maximum);
    // At the 1/1024 range a step and a page are one position, as always; finer ranges (one
    // position per column) step by a tenth of the view and page by a whole view.
    bar->setSingleStep(range.stepFrames == 0 ? 1 : std::max(widthPixels / 10, 1));
    bar->setPageStep(range.stepFrames == 0 ? 1 : std::max(widthPixels, 1));
    bar->setValue(position);
}

// The zoom is read anew for each notch, so one turn can cross the border at scale 1: three notches
// out from scale 3 go to 2, to 1, and then one zoom-out step around x. Steps on the slider ignore
// x and follow the rules of ScaleSliderMoved.
void ViewNavigator::WheelZoom(int notches, int x)
{
    // notches > 0: toward the user, out.
    for (int notch = 0; notch < std::abs(notches); ++notch) {
        const ViewZoom now = CurrentZoom();
        if (notches > 0) {
            if (!now.ZoomedOut() && now.scale > MinViewScale) {
                form->TrackBarScale->setValue(now.scale - 1);
                continue;
            }
            ZoomAround(ZoomOutStep(now, File().GetFrameCount(), File().GetSampleRate(),
                                   form->ImageSampleView->Bitmap().Width()),
                       x);
        } else {
            if (!now.ZoomedOut()) {
                form->TrackBarScale->setValue(now.scale + 1);
                continue;
            }
            ZoomAround(ZoomInStep(now, File().GetSampleRate()), x);
        }
    }
}

int ViewNavigator::ScrollStepsFor(std::int64_t frames) const
{
    const ViewPlacement placement = Placement();
    const ViewScrollRange range = ScrollRangeOf(File().GetFrameCount(), placement.widthPixels,
                                                placement.samplesPerColumn, placement.scale == 0);
    const std::int64_t spanFrames =
        std::int64_t{File().GetFrameCount()} -
        std::int64_t{placement.widthPixels} * placement.samplesPerColumn;
    // A stepFrames of 0 marks the 1/1024 range, where a step is a 1024th of the frames outside the
    // view. With 1024000 such frames a step is 1000, so a wish for 12500 frames gives 12 steps.
    // The lower limit of 1 prevents a division by zero when the file barely exceeds the view or
    // fits into it.
    const std::int64_t framesPerStep =
        std::max<std::int64_t>(range.stepFrames > 0 ? range.stepFrames : spanFrames / 1024, 1);
    return static_cast<int>(
        std::clamp<std::int64_t>(frames / framesPerStep, 1, std::max(range.maximum, 1)));
}

void ViewNavigator::ScrollToFirstFrame(std::int64_t firstFrame)
{
    form->ScrollBarView->setValue(
        ScrollPositionFor(File().GetFrameCount(), Placement(), firstFrame));
}

void ViewNavigator::CentreOn(std::int64_t frame)
{
    const ViewPlacement placement = Placement();
    // Steps back half a view: at 1000 columns of 200 frames the view starts 100000 frames before
    // the wanted one.
    ScrollToFirstFrame(frame -
                       std::int64_t{placement.widthPixels} * placement.samplesPerColumn / 2);
    // The scroll bar signals only a changed value, so this draw covers the case where the position
    // stays the same.
    form->DrawView();
}

void ViewNavigator::ShowScale(int scale)
{
    // The first frame is read as an argument, before ApplyZoom changes the zoom it depends on.
    ApplyZoom(ViewZoom{std::clamp(scale, MinViewScale, MaxViewScale), 0}, Placement().firstFrame);
}

void ViewNavigator::ZoomToFit()
{
    ApplyZoom(FitZoom(File().GetFrameCount(), File().GetSampleRate(),
                      form->ImageSampleView->Bitmap().Width()),
              0);
}

void ViewNavigator::ZoomToSelection()
{
    const int index = form->selectedSegment;
    const SegmentList &segments = form->session.Segments();
    // The selection is only an index and may be -1 or lie past the end of the list, so it is
    // checked before use.
    if (index < 0 || static_cast<std::size_t>(index) >= segments.size()) {
        form->statusBar()->showMessage(tr("Select a segment to zoom to"),
                                       PlaybackMessageMilliseconds);
        return;
    }
    const Segment &segment = segments[static_cast<std::size_t>(index)];
    const ZoomedRange zoomed =
        ZoomToRange(segment.start, segment.end, File().GetFrameCount(), File().GetSampleRate(),
                    form->ImageSampleView->Bitmap().Width());
    ApplyZoom(zoomed.zoom, zoomed.firstFrame);
}

void ViewNavigator::ZoomIn()
{
    ZoomAround(ZoomInStep(CurrentZoom(), File().GetSampleRate()), PointerColumn());
}

void ViewNavigator::ZoomOut()
{
    ZoomAround(ZoomOutStep(CurrentZoom(), File().GetFrameCount(), File().GetSampleRate(),
                           form->ImageSampleView->Bitmap().Width()),
               PointerColumn());
}

void ViewNavigator::PlayFrom(std::int64_t frame)
{
    // A click on the ruler during playback starts again from the new frame, and playback runs on
    // to the file's end whatever is selected.
    if (form->player->IsPlaying())
        form->player->Stop();
    const PlayResult result = form->player->Play(File(), frame, File().GetFrameCount());
    if (!result.started)
        form->statusBar()->showMessage(result.message, PlaybackMessageMilliseconds);
}
