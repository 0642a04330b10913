#include "wave/ErrorReporter.h"

#include <cstdio>
#include <utility>

namespace {

void WriteToStandardError(const std::string &message)
{
    std::fprintf(stderr, "Error: %s\n", message.c_str());
}

ErrorReporter &InstalledReporter()
{
    static ErrorReporter reporter = WriteToStandardError;
    return reporter;
}

// The innermost ThreadErrorReporter of this thread, if any.
thread_local ThreadErrorReporter *threadReporter = nullptr;

} // namespace

ErrorReporter SetErrorReporter(ErrorReporter reporter)
{
    ErrorReporter previous = std::move(InstalledReporter());
    InstalledReporter() = reporter ? std::move(reporter) : ErrorReporter(WriteToStandardError);
    return previous;
}

ThreadErrorReporter::ThreadErrorReporter(ErrorReporter reporterForThread)
    : reporter(std::move(reporterForThread))
    , outer(threadReporter)
{
    threadReporter = this;
}

ThreadErrorReporter::~ThreadErrorReporter()
{
    threadReporter = outer;
}

void ReportErrorMessage(const std::string &message)
{
    if (threadReporter != nullptr && threadReporter->reporter) {
        threadReporter->reporter(message);
        return;
    }
    // Called through a copy: a reporter that installs another while it runs would otherwise
    // destroy itself, captures and all, in the middle of its own call.
    const ErrorReporter reporter = InstalledReporter();
    reporter(message);
}
