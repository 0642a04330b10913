#include "ui/ScrollBar.h"

#include <QKeyEvent>
#include <QScrollBar>

#include <algorithm>

namespace {

// Qt's scroll bars invert their keys (so that Up scrolls up on a vertical bar), which on a
// horizontal bar makes Right move the view left. Keys here move toward the end of the range
// with Right, Down and Page Down, and toward its start with Left, Up and Page Up.
class HorizontalScrollBar : public QScrollBar
{
public:
    HorizontalScrollBar()
        : QScrollBar(Qt::Horizontal)
    {}

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        switch (event->key()) {
        case Qt::Key_Right:
        case Qt::Key_Down:
            triggerAction(SliderSingleStepAdd);
            break;
        case Qt::Key_Left:
        case Qt::Key_Up:
            triggerAction(SliderSingleStepSub);
            break;
        case Qt::Key_PageDown:
            triggerAction(SliderPageStepAdd);
            break;
        case Qt::Key_PageUp:
            triggerAction(SliderPageStepSub);
            break;
        default:
            QScrollBar::keyPressEvent(event);
        }
    }
};

QScrollBar &Bar(QWidget *widget)
{
    return static_cast<QScrollBar &>(*widget);
}

} // namespace

TScrollBar::TScrollBar(TComponent *owner)
    : TControl(owner, new HorizontalScrollBar)
{
    Handle()->setFocusPolicy(Qt::StrongFocus);
    Bar(Handle()).setSingleStep(1);
    Bar(Handle()).setPageStep(1);
    ApplyRange();
}

void TScrollBar::ApplyRange()
{
    // A page of PageSize positions ends at Max, so the last position its start can take is
    // Max - PageSize + 1.
    const int lastPosition = maximum - std::max(pageSize - 1, 0);
    Bar(Handle()).setRange(minimum, std::max(lastPosition, minimum));
}

void TScrollBar::SetMin(int value)
{
    minimum = value;
    ApplyRange();
}

void TScrollBar::SetMax(int value)
{
    maximum = value;
    ApplyRange();
}

void TScrollBar::SetPageSize(int value)
{
    pageSize = value;
    ApplyRange();
}

void TScrollBar::SetSmallChange(int value)
{
    Bar(Handle()).setSingleStep(value);
}

void TScrollBar::SetLargeChange(int value)
{
    Bar(Handle()).setPageStep(value);
}

void TScrollBar::SetPosition(int value)
{
    Bar(Handle()).setValue(value);
}

int TScrollBar::SmallChange() const
{
    return Bar(Handle()).singleStep();
}

int TScrollBar::LargeChange() const
{
    return Bar(Handle()).pageStep();
}

int TScrollBar::Position() const
{
    return Bar(Handle()).value();
}
