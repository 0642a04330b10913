/*
 * Draws the bevel with a QFrame and keeps the aligned children inside it; both setters store their
 * value before realigning, because AlignRect computes the inset from the stored fields.
 */
#include "ui/Panel.h"

#include "ui/Event.h"

#include <QFrame>

namespace {

constexpr int BevelWidthPixels = 1;

void ApplyBevel(QFrame &frame, TBevelCut bevel)
{
    if (bevel == bvRaised) {
        frame.setFrameStyle(QFrame::Panel | QFrame::Raised);
        frame.setLineWidth(BevelWidthPixels);
    } else {
        frame.setFrameStyle(QFrame::NoFrame);
    }
}

} // namespace

TPanel::TPanel(TComponent *owner)
    : TControl(owner, new QFrame)
{
    ApplyBevel(static_cast<QFrame &>(*Handle()), bevelOuter);
}

void TPanel::SetBevelOuter(TBevelCut value)
{
    bevelOuter = value;
    ApplyBevel(static_cast<QFrame &>(*Handle()), bevelOuter);
    AlignControls();
}

void TPanel::SetBorderWidth(int widthPixels)
{
    borderWidth = widthPixels;
    AlignControls();
}

QRect TPanel::AlignRect() const
{
    // With a raised bevel and a border of 4 the inset is 1 + 4 = 5, so a 100 by 50 panel leaves 90
    // by 40.
    const int inset = (bevelOuter == bvRaised ? BevelWidthPixels : 0) + borderWidth;
    return Handle()->rect().adjusted(inset, inset, -inset, -inset);
}

void TPanel::Resized()
{
    AlignControls();
    RaiseEvent(OnResize, this);
}
