#pragma once

#include "view/ViewBitmap.h"

#include <QWidget>

// The waveform view's image control: shows its 24-bit bitmap unscaled from its top-left corner,
// and the window's background past the bitmap's edges. The window paints the bitmap (DrawView)
// and then asks for a repaint with update(). Tells where the mouse pointer is over it and when
// the wheel turns over it.
class ViewWidget : public QWidget
{
    Q_OBJECT

public:
    explicit ViewWidget(QWidget *parent = nullptr);

    // The bitmap shown; its size is set by the window (PanelViewResize), not by this widget.
    ViewBitmap &Bitmap() { return bitmap; }
    const ViewBitmap &Bitmap() const { return bitmap; }

signals:
    // The pointer moved to column x (0 at the left edge) of the view; x may lie past the bitmap
    // while a button is held and the pointer has left the widget.
    void pointerMoved(int x);
    // The pointer left the view.
    void pointerLeft();
    // The wheel turned over the view: angleDelta in eighths of a degree (120 per notch, the
    // vertical wheel in y, a horizontal wheel or tilt in x), with the keyboard modifiers held.
    void wheelTurned(QPoint angleDelta, Qt::KeyboardModifiers modifiers);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    ViewBitmap bitmap;
};
