#pragma once

#include "ui/Control.h"

// The outer bevel of a panel.
enum TBevelCut
{
    bvNone,
    bvRaised
};

// A container: an outer bevel one pixel wide, then a border of BorderWidth pixels, inside which
// the aligned children are placed.
class TPanel : public TControl
{
public:
    explicit TPanel(TComponent *owner);

    void SetBevelOuter(TBevelCut value);
    void SetBorderWidth(int widthPixels);

    // Raised after each change of the panel's size, once its aligned children have been placed
    // for the new size.
    TNotifyEvent OnResize;

protected:
    QRect AlignRect() const override;
    void Resized() override;

private:
    TBevelCut bevelOuter = bvRaised;
    int borderWidth = 0;
};
