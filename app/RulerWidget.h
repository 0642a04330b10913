#pragma once

#include "view/ViewPlacement.h"

#include <QWidget>

#include <cstdint>

// The time ruler above the waveform view: round, labelled ticks (h:mm:ss, with tenths when
// zoomed in) that never overlap, following the view's scroll and zoom. A click plays from the
// time clicked.
class RulerWidget : public QWidget
{
    Q_OBJECT

public:
    explicit RulerWidget(QWidget *parent = nullptr);

    // The view the ruler labels: its placement, the file's rate and frame count, and where the
    // view's column 0 lies in the ruler's own x (the view sits further right than the ruler's
    // left edge). Repaints when anything changed.
    void SetView(const ViewPlacement &placement, std::int32_t sampleRate, std::int64_t frameCount,
                 int columnOffsetPixels);

    // The frame under the ruler's x, or -1 outside the file.
    std::int64_t FrameAtX(int x) const;

signals:
    // The left button went down over the file at frame.
    void clickedAtFrame(std::int64_t frame);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    ViewPlacement placement;
    std::int32_t sampleRate = 0;
    std::int64_t frameCount = 0;
    int columnOffset = 0;
};
