/*
 * Pairs each control with one Qt widget and lays out its aligned children. A widget's resize event
 * passes through a filter to Resized and on to AlignControls; placing children there can resize
 * them, so layout runs down the tree. SetParent keeps the controls' tree and Qt's in step.
 */
#include "ui/Control.h"

#include <QEvent>
#include <QObject>

#include <algorithm>

// Tells a control that its widget has a new size. A filter rather than a widget subclass, so
// that every kind of Qt widget can stand behind a control.
class ControlResizeFilter : public QObject
{
public:
    ControlResizeFilter(TControl *owner, QObject *parent)
        : QObject(parent)
        , control(owner)
    {}

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The widget's geometry is already the new one when its resize event is sent.
        if (event->type() == QEvent::Resize && watched == control->Handle())
            control->Resized();
        return false;
    }

private:
    TControl *control;
};

TControl::TControl(TComponent *owner, QWidget *widget)
    : TComponent(owner)
    , widgetHandle(widget)
{
    // As the filter's QObject parent, the widget deletes it.
    widgetHandle->installEventFilter(new ControlResizeFilter(this, widgetHandle));
}

TControl::~TControl()
{
    // Children still owned here are deleted later, by the base destructor; a cleared parentControl
    // keeps them from reaching into this list once it is gone.
    for (TControl *child : children)
        child->parentControl = nullptr;
    if (parentControl != nullptr) {
        auto &siblings = parentControl->children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
    // Qt deletes the child widgets too, which nulls their controls' QPointers, so a later delete
    // there does nothing.
    delete widgetHandle;
}

void TControl::SetParent(TControl *parent)
{
    if (parentControl != nullptr) {
        auto &siblings = parentControl->children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
    parentControl = parent;
    // Qt's setParent moves the widget to (0, 0) of the new parent and hides it, so the bounds are
    // put back and show follows.
    const QRect bounds = widgetHandle->geometry();
    widgetHandle->setParent(parent != nullptr ? parent->Handle() : nullptr);
    widgetHandle->setGeometry(bounds);
    if (parent != nullptr) {
        parent->children.push_back(this);
        widgetHandle->show();
        if (align != alNone)
            parent->AlignControls();
    }
}

void TControl::SetBounds(int left, int top, int width, int height)
{
    widgetHandle->setGeometry(left, top, width, height);
    if (align != alNone && parentControl != nullptr)
        parentControl->AlignControls();
}

int TControl::Left() const
{
    return widgetHandle->x();
}

int TControl::Top() const
{
    return widgetHandle->y();
}

int TControl::Width() const
{
    return widgetHandle->width();
}

int TControl::Height() const
{
    return widgetHandle->height();
}

void TControl::SetAlign(TAlign value)
{
    align = value;
    if (align != alNone && parentControl != nullptr)
        parentControl->AlignControls();
}

QRect TControl::AlignRect() const
{
    return widgetHandle->rect();
}

void TControl::Resized()
{
    AlignControls();
}

void TControl::AlignControls()
{
    // With an inner size of 200 x 100, an alTop child 20 high leaves rows 20 to 99; an alBottom
    // child 30 high goes at 99 + 1 - 30 = 70, and alClient gets rows 20 to 69, 50 high.
    QRect free = AlignRect();
    for (TControl *child : children) {
        if (child->align != alTop)
            continue;
        const int height = child->Height();
        child->widgetHandle->setGeometry(free.left(), free.top(), std::max(free.width(), 0),
                                         height);
        free.setTop(free.top() + height);
    }
    for (TControl *child : children) {
        if (child->align != alBottom)
            continue;
        const int height = child->Height();
        child->widgetHandle->setGeometry(free.left(), free.bottom() + 1 - height,
                                         std::max(free.width(), 0), height);
        free.setBottom(free.bottom() - height);
    }
    for (TControl *child : children) {
        if (child->align == alClient)
            child->widgetHandle->setGeometry(free.left(), free.top(), std::max(free.width(), 0),
                                             std::max(free.height(), 0));
    }
}

std::vector<TControl *> TControl::ChildrenInTabOrder() const
{
    // Sorting a copy leaves children in SetParent order, which AlignControls follows; ranks 2, 0,
    // 2 give the second, first, third child.
    std::vector<TControl *> ordered = children;
    std::stable_sort(ordered.begin(), ordered.end(), [](const TControl *a, const TControl *b) {
        return a->tabOrder < b->tabOrder;
    });
    return ordered;
}
