#pragma once

#include "ui/Control.h"

// A horizontal scroll bar whose position runs from Min to Max (less PageSize - 1 when a page
// size is set). SmallChange is the step of the arrows and the arrow keys, LargeChange that of a
// click in the track and the page keys; Right and Page Down move toward Max.
class TScrollBar : public TControl
{
public:
    explicit TScrollBar(TComponent *owner);

    void SetMin(int value);
    void SetMax(int value);
    void SetPageSize(int value);
    void SetSmallChange(int value);
    void SetLargeChange(int value);
    void SetPosition(int value);

    int Min() const { return minimum; }
    int Max() const { return maximum; }
    int PageSize() const { return pageSize; }
    int SmallChange() const;
    int LargeChange() const;
    int Position() const;

private:
    void ApplyRange();

    int minimum = 0;
    int maximum = 100;
    int pageSize = 0;
};
