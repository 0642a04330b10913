#include "app/ViewWidget.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWheelEvent>

ViewWidget::ViewWidget(QWidget *parent)
    : QWidget(parent)
{
    // The bitmap covers the widget; what it leaves uncovered is filled in paintEvent.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
    // Moves without a button held count too: the status bar shows the time under the pointer.
    setMouseTracking(true);
}

void ViewWidget::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.fillRect(event->rect(), palette().window());
    if (!bitmap.Image().isNull())
        painter.drawImage(QPoint(0, 0), bitmap.Image());
}

void ViewWidget::mouseMoveEvent(QMouseEvent *event)
{
    emit pointerMoved(event->position().toPoint().x());
    QWidget::mouseMoveEvent(event);
}

void ViewWidget::leaveEvent(QEvent *event)
{
    emit pointerLeft();
    QWidget::leaveEvent(event);
}

void ViewWidget::wheelEvent(QWheelEvent *event)
{
    emit wheelTurned(event->angleDelta(), event->modifiers());
    event->accept();
}
