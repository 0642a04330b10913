#pragma once

#include "ui/Component.h"

#include <memory>

class QTimer;

// Raises OnTimer every Interval milliseconds on the user-interface thread while enabled, also
// while a modal dialog or message box is open.
class TTimer : public TComponent
{
public:
    explicit TTimer(TComponent *owner);
    ~TTimer() override;

    void SetInterval(int milliseconds);
    int Interval() const;
    void SetEnabled(bool value);
    bool Enabled() const { return enabled; }

    TNotifyEvent OnTimer;

private:
    void Apply();

    std::unique_ptr<QTimer> timer;
    bool enabled = true;
};
