#pragma once

#include <QApplication>

// The wait cursor over the whole program while an object of this class lives: for blocking
// work such as a save or the level measure of Suggest settings.
class WaitCursor
{
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;
};
