#pragma once

#include "ui/Component.h"

#include <QPointer>
#include <QRect>
#include <QWidget>

#include <vector>

// Where a control sits in its parent: at its own bounds, or stuck to the top, to the bottom or
// over what the top and bottom ones leave, taking the parent's inner width.
enum TAlign
{
    alNone,
    alTop,
    alBottom,
    alClient
};

// A visible control: one Qt widget, placed in pixels inside its parent control.
// Controls whose Align is not alNone are placed by their parent whenever it changes size or
// an aligned child changes; the others keep their bounds.
class TControl : public TComponent
{
public:
    ~TControl() override;

    // Makes the control a child of parent (nullptr: a window of its own) and shows it there.
    void SetParent(TControl *parent);
    TControl *Parent() const { return parentControl; }

    // Position relative to the parent's top-left corner and size, in pixels. An aligned
    // control takes the height (alTop, alBottom) or nothing (alClient) of these from SetBounds.
    void SetBounds(int left, int top, int width, int height);
    int Left() const;
    int Top() const;
    int Width() const;
    int Height() const;

    void SetAlign(TAlign value);
    TAlign Align() const { return align; }

    // Rank among the parent's children when the tab key moves the focus; controls that take no
    // focus are skipped. Children of equal rank follow their creation order.
    void SetTabOrder(int value) { tabOrder = value; }
    int TabOrder() const { return tabOrder; }

    // Double-buffered painting. Qt paints every widget through a back buffer anyway, so the
    // switch changes nothing on screen; it records what the window asks for.
    void SetDoubleBuffered(bool value) { doubleBuffered = value; }
    bool DoubleBuffered() const { return doubleBuffered; }

    // The Qt widget behind the control, for the toolkit itself and for tests that drive it.
    QWidget *Handle() const { return widgetHandle; }

    // The child controls by TabOrder, equal ranks in creation order.
    std::vector<TControl *> ChildrenInTabOrder() const;

protected:
    // widget becomes the control's; the control deletes it when it goes.
    TControl(TComponent *owner, QWidget *widget);

    // Places the aligned children inside AlignRect: alTop ones from the top down, alBottom ones
    // from the bottom up, each in creation order, then alClient ones over the rest.
    void AlignControls();

    // The part of the control in which aligned children are placed; all of it by default.
    virtual QRect AlignRect() const;

    // Runs after the widget has taken a new size: lays out the aligned children.
    virtual void Resized();

private:
    friend class ControlResizeFilter;

    QPointer<QWidget> widgetHandle;
    TControl *parentControl = nullptr;
    std::vector<TControl *> children;
    TAlign align = alNone;
    int tabOrder = 0;
    bool doubleBuffered = false;
};
