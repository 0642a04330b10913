#pragma once

#include <functional>
#include <string>

// The one path by which the core tells the user that it refused an input.
// The program installs a reporter at start: the window shows a modal "Error" box,
// tondrel-cli prints to standard error, tests capture the text. The reporter must return
// once the user has seen the message (a modal box returns when it is closed).

using ErrorReporter = std::function<void(const std::string &message)>;

// Installs reporter as the one that ReportErrorMessage calls; an empty function restores the
// default, which writes "Error: <message>" and a newline to standard error. Returns the
// reporter that was installed before, so that a caller can put it back.
ErrorReporter SetErrorReporter(ErrorReporter reporter);

// Hands message to the installed reporter and returns once it has returned.
void ReportErrorMessage(const std::string &message);

// Installs reporter for the calling thread only, for as long as the object lives: while one is
// installed, ReportErrorMessage on this thread calls it instead of the program's reporter.
// Threads that load files side by side (a batch of files) each hear only their own refusals,
// and nothing is changed under the others. Objects nest; the innermost one wins.
class ThreadErrorReporter
{
public:
    explicit ThreadErrorReporter(ErrorReporter reporter);
    ~ThreadErrorReporter();
    ThreadErrorReporter(const ThreadErrorReporter &) = delete;
    ThreadErrorReporter &operator=(const ThreadErrorReporter &) = delete;

private:
    friend void ReportErrorMessage(const std::string &message);

    ErrorReporter reporter;
    ThreadErrorReporter *outer;
};
