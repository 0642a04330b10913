#pragma once

// What happens to an exception that leaves one of the window's handlers: it ends that handler,
// shows in the application's error box, and the program goes on. Qt's event dispatch must never
// see it, so every handler is connected through Guarded.

#include <exception>
#include <string>

// Shows message in a modal box with an error icon and an OK button, titled with the application's
// name (the executable's file name), over the active window, and returns once it is closed.
// Without a QApplication, writes "<name>: <message>" to standard error instead.
void ShowExceptionBox(const std::string &message);

// Shows the exception in the error box: a std::exception with its what(), any other kind with an
// empty message.
void ShowException(std::exception_ptr exception);

// A slot that calls handler() and shows any exception that leaves it with ShowException.
template<class Handler> auto Guarded(Handler handler)
{
    return [handler]() {
        try {
            handler();
        } catch (...) {
            ShowException(std::current_exception());
        }
    };
}
