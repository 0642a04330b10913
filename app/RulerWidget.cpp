/*
 * Draws a time scale for the placement last given to SetView and turns a left click into a frame.
 * SetView only stores its values and schedules a repaint, and paintEvent chooses the tick spacing
 * afresh from the zoom and the rate. A tick goes from milliseconds to a frame, then to a column,
 * then to the ruler's x by adding columnOffset, and FrameAtX takes the same offset off again.
 * Without a rate, frames or a zoom above 0, only the background and the base line are drawn.
 */
#include "app/RulerWidget.h"

#include "view/RulerTicks.h"
#include "wave/TimeText.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>

namespace {

constexpr int RulerHeightPixels = 20;
constexpr int MajorTickPixels = 7;
constexpr int MinorTickPixels = 3;

} // namespace

RulerWidget::RulerWidget(QWidget *parent)
    : QWidget(parent)
{
    setFixedHeight(RulerHeightPixels);
    // Qt no longer clears the background before a repaint, so paintEvent has to go on filling the
    // whole widget first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::PointingHandCursor);
    setToolTip(tr("Click to play from here"));
    QFont rulerFont = font();
    // Sized in pixels because the room for labels that decides the tick spacing is in pixels too.
    rulerFont.setPixelSize(10);
    setFont(rulerFont);
}

void RulerWidget::SetView(const ViewPlacement &newPlacement, std::int32_t newSampleRate,
                          std::int64_t newFrameCount, int columnOffsetPixels)
{
    // An unchanged view costs no repaint. If paintEvent comes to depend on another member of the
    // placement, it has to be compared here as well, or the ruler would go stale.
    if (newPlacement.firstFrame == placement.firstFrame &&
        newPlacement.samplesPerColumn == placement.samplesPerColumn &&
        newPlacement.widthPixels == placement.widthPixels && newSampleRate == sampleRate &&
        newFrameCount == frameCount && columnOffsetPixels == columnOffset)
        return;
    placement = newPlacement;
    sampleRate = newSampleRate;
    frameCount = newFrameCount;
    columnOffset = columnOffsetPixels;
    update();
}

std::int64_t RulerWidget::FrameAtX(int x) const
{
    const std::int64_t frame = FirstFrameOfColumn(placement, x - columnOffset);
    // Outside the file the answer is -1, which mousePressEvent takes as nothing to play.
    if (frame < 0 || frame >= frameCount)
        return -1;
    return frame;
}

void RulerWidget::paintEvent(QPaintEvent * /*event*/)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    painter.setPen(palette().windowText().color());
    painter.drawLine(0, height() - 1, width(), height() - 1);
    if (sampleRate <= 0 || frameCount <= 0 || placement.samplesPerColumn <= 0)
        return;

    // Seconds per column, divided as a double: 480 samples at 48,000 Hz give 0.01, where whole
    // numbers would give 0.
    const RulerTicks ticks =
        ChooseRulerTicks(static_cast<double>(placement.samplesPerColumn) / sampleRate,
                         RulerClockLabelPixels, RulerTenthsLabelPixels);
    // The loop below divides by this step and advances by it, so it must be above 0.
    if (ticks.minorMilliseconds <= 0)
        return;
    // The ticks from the first one at or before the view's left edge to its right edge, in
    // milliseconds, each placed in the column that holds its frame.
    const std::int64_t viewEndFrame =
        std::min<std::int64_t>(FirstFrameOfColumn(placement, placement.widthPixels), frameCount);
    // Widened before multiplying; in 32 bits the product would overflow from frame 2,147,484 on,
    // under a minute into a 48 kHz file.
    const std::int64_t firstMilliseconds = std::int64_t{placement.firstFrame} * 1000 / sampleRate;
    const QFontMetrics metrics(font());
    for (std::int64_t milliseconds =
             firstMilliseconds / ticks.minorMilliseconds * ticks.minorMilliseconds;
         ; milliseconds += ticks.minorMilliseconds) {
        // Frame of the tick, rounded up so that it is the first frame at or after its time.
        const std::int64_t frame = (milliseconds * sampleRate + 999) / 1000;
        // The loop's only way out: frames grow with each tick, so the first one past the view or
        // the file ends it.
        if (frame > viewEndFrame)
            break;
        const std::int64_t column = ColumnOfFrame(placement, frame);
        // The starting time is rounded down to a multiple of the minor step (1,730 ms with steps
        // of 500 starts at 1,500), so the first tick can lie left of the view.
        if (column < 0)
            continue;
        const int x = static_cast<int>(column) + columnOffset;
        const bool major = milliseconds % ticks.majorMilliseconds == 0;
        const int tickPixels = major ? MajorTickPixels : MinorTickPixels;
        painter.drawLine(x, height() - 1 - tickPixels, x, height() - 1);
        if (major) {
            // A label wider than the room the ticks were chosen for (a large system font) is
            // left out rather than drawn over the next one.
            const QString label = QString::fromStdString(TickText(milliseconds, ticks.tenths));
            // This has to be the same width that ChooseRulerTicks was given for this kind of
            // label. The test below also drops a label that would run past the widget's right
            // edge.
            const int room = ticks.tenths ? RulerTenthsLabelPixels : RulerClockLabelPixels;
            const int labelPixels = metrics.horizontalAdvance(label);
            if (labelPixels + 2 <= room + RulerLabelGapPixels && x + 2 + labelPixels <= width())
                painter.drawText(x + 2, metrics.ascent(), label);
        }
    }
}

void RulerWidget::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const std::int64_t frame = FrameAtX(event->position().toPoint().x());
    if (frame >= 0)
        emit clickedAtFrame(frame);
}
