/*
 * Drives OnTimer from a QTimer; the constructor and both setters end in Apply, which alone decides
 * whether it runs.
 */
#include "ui/Timer.h"

#include "ui/Event.h"

#include <QTimer>

TTimer::TTimer(TComponent *owner)
    : TComponent(owner)
    , timer(std::make_unique<QTimer>())
{
    timer->setInterval(1000);
    QObject::connect(timer.get(), &QTimer::timeout, timer.get(),
                     [this] { RaiseEvent(OnTimer, this); });
    Apply();
}

// The unique_ptr needs the complete QTimer type here to delete it.
TTimer::~TTimer() = default;

void TTimer::SetInterval(int milliseconds)
{
    timer->setInterval(milliseconds);
    Apply();
}

int TTimer::Interval() const
{
    return timer->interval();
}

void TTimer::SetEnabled(bool value)
{
    enabled = value;
    Apply();
}

void TTimer::Apply()
{
    // A QTimer with interval 0 would fire on every pass of the event loop, so 0 stops it instead.
    // Starting a running timer begins its wait anew.
    if (enabled && timer->interval() > 0)
        timer->start();
    else
        timer->stop();
}
