#pragma once

// Programs run as children of this process (the ffmpeg decoder): started with posix_spawn, their
// output and error read through pipes, and killed and reaped whatever ends their use. Every
// running child is entered in a table that a signal handler can read (KillDecodeChildren), so
// that no child outlives the program. No Qt; nothing thrown; failures come back as errno values.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <sys/types.h>

// A program running as a child of this process, with the read ends of its standard output and
// error and its slot in the table KillDecodeChildren reads. Whatever ends its use, the child
// goes with the object: killed and reaped.
struct ChildProcess
{
    pid_t pid = -1;
    int output = -1;
    int errors = -1;
    std::atomic<pid_t> *slot = nullptr;

    ChildProcess() = default;
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;
    ~ChildProcess();

    // Waits for the child to end, killing it when it has not ended within timeout, and reaps it.
    // Gives the wait status, or -1 when there is none to give.
    int Wait(std::chrono::milliseconds timeout);
};

// Starts the program at programPath with arguments, its standard input from /dev/null and its
// output and error to pipes, and enters it in the table of children. Gives 0 or the errno (EAGAIN
// when MaxDecodeChildren children run already).
int SpawnChild(const std::string &programPath, const std::vector<std::string> &arguments,
               ChildProcess &child);

// How often a wait on a child's output asks whether it is still wanted (a Cancel).
inline constexpr std::chrono::milliseconds StillWantedInterval{100};

// Reads the child's output and error until both end, keeping the error text (its last 4 KiB)
// and giving the output to consume, which returns false to stop; while no output comes,
// stillWanted is asked every StillWantedInterval and stops it too when false. Gives 0,
// ECANCELED when consume or stillWanted stopped, ETIMEDOUT when no output came for
// stallTimeout, or the errno of a failed read.
int DrainChild(ChildProcess &child, std::chrono::milliseconds stallTimeout, std::string &errorText,
               const std::function<bool(const std::uint8_t *, std::size_t)> &consume,
               const std::function<bool()> &stillWanted);

// Sends SIGKILL to every child that a decode is running now; the decodes then fail or end early.
// Async-signal-safe (lock-free loads and kill() only, errno kept): for a signal handler that
// ends the program, so that no child outlives it. A child started in the instant this runs may
// be missed.
void KillDecodeChildren() noexcept;

// The full path of the program name found through $PATH, or empty when it is not there.
std::string FindProgram(const std::string &name);
