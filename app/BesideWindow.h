#pragma once

// Long work (a save, the level measure of Suggest settings) on a thread of its own, while the
// window goes on painting behind a modal progress dialog that takes every click and key meant
// for it.

#include <functional>

class QObject;
class QProgressDialog;

// Whether the work should stop: the dialog's Cancel was pressed.
using StopAsked = std::function<bool()>;

// Shows dialog at once, modal, runs work(stopAsked) on another thread and returns once work has
// returned, the dialog closed again. The window's own thread goes on handling events (painting,
// the timer, what work posts to it) the whole time. An exception that leaves work is thrown
// again here.
void RunBesideWindow(QProgressDialog &dialog, const std::function<void(const StopAsked &)> &work);

// Runs update on the window's thread, where context lives, and waits until it has run: how work
// on another thread shows its progress. The work goes on only once the window has shown it, so
// that a Cancel pressed on what it shows stops the work right there. Call it from the work's
// thread only, never from the window's.
void ShowOnWindowThread(QObject *context, const std::function<void()> &update);
