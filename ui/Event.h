#pragma once

#include <exception>
#include <utility>

// Shows an exception that left an event handler in the application's error box, the way the
// message loop does; the program goes on. Writes it to standard error when there is no
// application object.
void HandleEventException(std::exception_ptr exception);

// Calls handler with args when one is set. An exception that leaves the handler ends it and
// goes to HandleEventException, so that no exception ever crosses Qt's event dispatch.
template<class Handler, class... Args> void RaiseEvent(const Handler &handler, Args &&...args)
{
    if (!handler)
        return;
    try {
        handler(std::forward<Args>(args)...);
    } catch (...) {
        HandleEventException(std::current_exception());
    }
}
