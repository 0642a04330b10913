#pragma once

#include "ui/Control.h"

#include <string>

// A horizontal slider without tick marks or selection range. The arrow keys move a focused
// slider by 1, the page keys and a click in the track by 2.
class TTrackBar : public TControl
{
public:
    explicit TTrackBar(TComponent *owner);

    // Range and position; setting them from the program raises no OnChange.
    void SetMin(int value);
    void SetMax(int value);
    void SetPosition(int value);
    int Min() const;
    int Max() const;
    int Position() const;

    // The tooltip text, shown while the pointer rests on the slider when ShowHint is on and the
    // text is not empty.
    void SetHint(const std::string &text);
    std::string Hint() const { return hint; }
    void SetShowHint(bool value);
    bool ShowHint() const { return showHint; }

    // Raised when the user moves the slider (dragging, clicking, keys), possibly more than once
    // for one move.
    TNotifyEvent OnChange;

private:
    void ApplyHint();

    std::string hint;
    bool showHint = false;
    bool settingFromProgram = false;
};
