#include "ui/ScrollBar.h"

#include <QScrollBar>

#include <algorithm>

namespace {

QScrollBar &Bar(QWidget *widget)
{
    return static_cast<QScrollBar &>(*widget);
}

} // namespace

TScrollBar::TScrollBar(TComponent *owner)
    : TControl(owner, new QScrollBar(Qt::Horizontal))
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
