#pragma once

#include "app/ViewBitmap.h"

#include <QWidget>

// The waveform view's image control: shows its 24-bit bitmap unscaled from its top-left corner,
// and the window's background past the bitmap's edges. The window paints the bitmap (DrawView)
// and then asks for a repaint with update().
class ViewWidget : public QWidget
{
    Q_OBJECT

public:
    explicit ViewWidget(QWidget *parent = nullptr);

    // The bitmap shown; its size is set by the window (PanelViewResize), not by this widget.
    ViewBitmap &Bitmap() { return bitmap; }
    const ViewBitmap &Bitmap() const { return bitmap; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ViewBitmap bitmap;
};
