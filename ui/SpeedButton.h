#pragma once

#include "ui/Control.h"

#include <string>

// A push button that never takes the keyboard focus.
class TSpeedButton : public TControl
{
public:
    explicit TSpeedButton(TComponent *owner);

    void SetCaption(const std::string &text);
    std::string Caption() const;

    // Raised when the user clicks the button.
    TNotifyEvent OnClick;
};
