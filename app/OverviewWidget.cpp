/*
 * Draws the levels and segment colours into an image when SetView is called, so that a repaint
 * only copies the image and lays the view's box over it. The mouse handlers don't move the box
 * themselves: they emit centreRequested, and the box changes when SetView next brings other
 * visible frames. Positions convert between frames and pixels by the file's frame count and the
 * widget's width, and with no frames the strip stays black and presses are passed on.
 */
#include "app/OverviewWidget.h"

#include "view/LevelSummary.h"
#include "view/WaveformView.h"
#include "wave/read/WaveFile.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>

namespace {

constexpr int OverviewHeightPixels = 36;
constexpr int BoxPenPixels = 2;

// The packed colour has red in its lowest byte, then green, then blue, so 0x0000FF is pure red.
QColor FromViewColor(std::uint32_t color)
{
    return QColor(static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF),
                  static_cast<int>((color >> 16) & 0xFF));
}

} // namespace

OverviewWidget::OverviewWidget(QWidget *parent)
    : QWidget(parent)
{
    setFixedHeight(OverviewHeightPixels);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setToolTip(tr("The whole file: click to show a place, drag the box to move the view"));
}

void OverviewWidget::SetView(const WaveFile &file, const LevelSummary &summary,
                             std::span<const Segment> segments, std::int64_t firstVisibleFrame,
                             std::int64_t endVisibleFrame)
{
    frameCount = file.GetFrameCount();
    firstVisible = firstVisibleFrame;
    endVisible = endVisibleFrame;

    const int widthPixels = std::max(width(), 1);
    const int heightPixels = height();
    if (strip.width() != widthPixels || strip.height() != heightPixels)
        strip = QImage(widthPixels, heightPixels, QImage::Format_RGB32);
    strip.fill(Qt::black);
    if (frameCount > 0) {
        const SampleView samples = file.Samples();
        QPainter painter(&strip);
        std::int32_t segmentIndex = 0;
        const int centreRow = heightPixels / 2;
        for (int x = 0; x < widthPixels; ++x) {
            // Multiplying before dividing makes each column end where the next begins, with no
            // frame lost or counted twice: 1,000 frames on 300 pixels give 0..3, 3..6 and 6..10
            // for the first three.
            const std::int64_t first = frameCount * x / widthPixels;
            const std::int64_t end = frameCount * (x + 1) / widthPixels;
            // With fewer frames than pixels a column's range can be empty (100 frames on 300
            // pixels: column 1 has first and end both 0), so the colour is looked up over at least
            // one frame.
            const std::uint32_t background = MostCoveringSegmentColor(
                segments, segmentIndex, first, std::max(end, first + 1), frameCount);
            painter.fillRect(x, 0, 1, heightPixels, FromViewColor(background));
            const std::int64_t frames = std::max<std::int64_t>(end - first, 1);
            const std::int64_t sum = summary.SumLevels(samples, first, end);
            // On the decibel scale: a strip this low would show speech as a thin line.
            const int halfHeight = BarHalfHeight(heightPixels, sum, frames, true);
            painter.fillRect(x, centreRow - halfHeight, 1, 2 * halfHeight, FromViewColor(BarColor));
        }
    }
    update();
}

std::int64_t OverviewWidget::FrameAtX(int x) const
{
    const int widthPixels = std::max(width(), 1);
    // A drag goes on outside the widget, where x is negative or past the width; the clamp keeps
    // the frame in the file, or at 0 when there is none.
    return std::clamp<std::int64_t>(frameCount * x / widthPixels, 0,
                                    std::max<std::int64_t>(frameCount - 1, 0));
}

int OverviewWidget::BoxLeft() const
{
    if (frameCount <= 0)
        return 0;
    return static_cast<int>(firstVisible * width() / frameCount);
}

int OverviewWidget::BoxRight() const
{
    if (frameCount <= 0)
        return 0;
    // The right edge is rounded up and the left one down, so a partly covered pixel belongs to the
    // box. Of 1,000 frames on 300 pixels, a view of 500..501 spans pixels 150 to 151, which the
    // minimum of 5 pixels widens to 155.
    const std::int64_t end = std::min(endVisible, frameCount);
    // At least a few pixels, so that a short view still shows.
    return std::max(static_cast<int>((end * width() + frameCount - 1) / frameCount),
                    BoxLeft() + 2 * BoxPenPixels + 1);
}

void OverviewWidget::paintEvent(QPaintEvent * /*event*/)
{
    QPainter painter(this);
    if (strip.isNull())
        painter.fillRect(rect(), Qt::black);
    else
        painter.drawImage(QPoint(0, 0), strip);
    if (frameCount <= 0)
        return;
    QPen pen(Qt::white);
    pen.setWidth(BoxPenPixels);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const int left = BoxLeft();
    const int right = std::min(BoxRight(), width());
    // The pen is centred on the rectangle's edge, so the rectangle is inset by half the pen's
    // width to keep the whole stroke between left and right.
    painter.drawRect(QRect(left + 1, 1, right - left - BoxPenPixels, height() - BoxPenPixels));
}

void OverviewWidget::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || frameCount <= 0) {
        QWidget::mousePressEvent(event);
        return;
    }
    const int x = event->position().toPoint().x();
    const std::int64_t frame = FrameAtX(x);
    dragging = true;
    if (x >= BoxLeft() && x < BoxRight()) {
        // Taking hold of the box: it moves with the pointer, not to centre on it.
        dragOffsetFrames = frame - (firstVisible + endVisible) / 2;
        return;
    }
    // The view centres on the click, and since dragging is already set, further movement keeps the
    // centre under the pointer.
    dragOffsetFrames = 0;
    emit centreRequested(frame);
}

void OverviewWidget::mouseMoveEvent(QMouseEvent *event)
{
    if (!dragging)
        return;
    emit centreRequested(FrameAtX(event->position().toPoint().x()) - dragOffsetFrames);
}

void OverviewWidget::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        dragging = false;
}
