#pragma once

#include "detect/SegmentTable.h"

#include <QImage>
#include <QWidget>

#include <cstdint>
#include <span>

class LevelSummary;
class WaveFile;

// The overview strip of the whole file above the ruler: each column's mean level as a bar (on the
// view's decibel scale) over
// the colour of the segment covering most of it (the view's palette), and the part the view
// shows as a box. Dragging the box moves the view; a click elsewhere centres the view there.
class OverviewWidget : public QWidget
{
    Q_OBJECT

public:
    explicit OverviewWidget(QWidget *parent = nullptr);

    // What the strip shows: the file, its level summary (used when it covers the file), the
    // segments, and the frames firstVisibleFrame .. endVisibleFrame - 1 that the view shows.
    // Repaints.
    void SetView(const WaveFile &file, const LevelSummary &summary,
                 std::span<const Segment> segments, std::int64_t firstVisibleFrame,
                 std::int64_t endVisibleFrame);

    // The frame at the strip's x (clamped into the file), for a file of frameCount frames.
    std::int64_t FrameAtX(int x) const;

signals:
    // Centre the view on frame.
    void centreRequested(std::int64_t frame);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    // The box's left and right x (right exclusive).
    int BoxLeft() const;
    int BoxRight() const;

    QImage strip; // the levels and segments, without the box
    std::int64_t frameCount = 0;
    std::int64_t firstVisible = 0;
    std::int64_t endVisible = 0;
    bool dragging = false;
    // While dragging: the frame under the pointer minus the view's centre at the press.
    std::int64_t dragOffsetFrames = 0;
};
