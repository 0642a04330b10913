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

    // A key combination that clicks the button while its window is active, in Qt's portable
    // text form ("Ctrl+O"); empty removes it. The click comes just after the key, with the
    // button shown pressed meanwhile, and raises OnClick as a mouse click does. The button
    // still takes no focus.
    void SetShortCut(const std::string &keys);

    // Raised when the user clicks the button.
    TNotifyEvent OnClick;
};
