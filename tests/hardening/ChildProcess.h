#pragma once

// Child processes for the hardening tests: a program run with its output captured, or a piece
// of the test run in a forked child, so that a lowered limit, a dropped privilege or a crash
// stays in the child. Either can run as the unprivileged user nobody.

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace hardening {

// The user and group a root test process becomes to meet permission checks.
inline constexpr unsigned NobodyId = 65534;

struct ChildOutcome
{
    bool exited = false;  // ended through exit (not through a signal)
    int exitCode = -1;    // the exit status, when exited
    int signalNumber = 0; // the signal that ended it, when not exited
    std::string out;      // all of standard output
    std::string err;      // all of standard error

    // "exit 1" or "signal 11 (Segmentation fault)", and standard error when there is any.
    std::string Describe() const;
};

struct ChildOptions
{
    // Become user and group NobodyId, with no supplementary groups, before running. When that
    // fails the child ends at once with exit code DropFailedExitCode.
    bool asNobody = false;
    // Variables set in the child's environment, on top of the test's own.
    std::vector<std::pair<std::string, std::string>> environment;
};

inline constexpr int DropFailedExitCode = 125;

// Runs program (a path) with args (without the program name), standard input /dev/null, and
// waits for it. A program that cannot be started ends with exit code 127.
ChildOutcome RunProgram(const std::string &program, const std::vector<std::string> &args,
                        const ChildOptions &options = {});

// Runs body in a forked child and waits for it; body's result is the child's exit code, and
// what it writes to standard output and error is captured. The child ends with _exit, so no
// exit handler of the test runs twice.
ChildOutcome RunInChild(const std::function<int()> &body, const ChildOptions &options = {});

// How a test can meet a permission check. Root passes every check, so it has to become nobody;
// a user that is not root meets them as it is.
enum class PermissionChecks
{
    AppliedAlready,   // not root: run as is
    ByBecomingNobody, // root, and able to become nobody
    Bypassed,         // root, and unable to become nobody: the checks cannot be met
};
PermissionChecks HowPermissionChecksApply();

} // namespace hardening
