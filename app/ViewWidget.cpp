#include "app/ViewWidget.h"

#include <QPaintEvent>
#include <QPainter>

ViewWidget::ViewWidget(QWidget *parent)
    : QWidget(parent)
{
    // The bitmap covers the widget; what it leaves uncovered is filled in paintEvent.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
}

void ViewWidget::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.fillRect(event->rect(), palette().window());
    if (!bitmap.Image().isNull())
        painter.drawImage(QPoint(0, 0), bitmap.Image());
}
