/*
 * Forks a child, captures what it writes to standard output and standard error through two pipes,
 * and reports how it ended. RunProgram and RunInChild both go through Spawn, which sets up the
 * child, drains the pipes to their ends and only then reaps the process. HowPermissionChecksApply
 * uses the same path to try out whether a root process can really become nobody.
 */
#include "tests/hardening/ChildProcess.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace hardening {
namespace {

bool BecomeNobody()
{
    // Order matters: changing the groups needs the privilege that setuid gives up, so the user id
    // goes last.
    return setgroups(0, nullptr) == 0 && setgid(NobodyId) == 0 && setuid(NobodyId) == 0;
}

// Reads both pipes to their ends without letting either fill up and stall the child.
void DrainPipes(int outFd, int errFd, std::string &out, std::string &err)
{
    pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    std::string *targets[2] = {&out, &err};
    int openCount = 2;
    char buffer[4096];
    while (openCount > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int index = 0; index < 2; ++index) {
            // A closed pipe is reported through POLLHUP even though only POLLIN was asked for, so
            // any event leads to a read, which then returns 0 at the end.
            if (fds[index].fd < 0 || fds[index].revents == 0)
                continue;
            const ssize_t byteCount = read(fds[index].fd, buffer, sizeof buffer);
            if (byteCount > 0) {
                targets[index]->append(buffer, static_cast<std::size_t>(byteCount));
            } else if (byteCount == 0 || errno != EINTR) {
                close(fds[index].fd);
                // poll skips negative descriptors, so a finished pipe stays in its slot while the
                // other is still read. An interrupted read does not come here and is tried again
                // in the next round.
                fds[index].fd = -1;
                --openCount;
            }
        }
    }
}

ChildOutcome Spawn(const std::function<int()> &inChild, const ChildOptions &options)
{
    ChildOutcome outcome;
    int outPipe[2];
    int errPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0) {
        outcome.err = "pipe failed";
        return outcome;
    }
    // Buffered output of the test must not be written twice, once by the child.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) {
        outcome.err = "fork failed";
        return outcome;
    }
    if (pid == 0) {
        const int nullFd = open("/dev/null", O_RDONLY);
        dup2(nullFd, STDIN_FILENO);
        dup2(outPipe[1], STDOUT_FILENO);
        dup2(errPipe[1], STDERR_FILENO);
        close(outPipe[0]);
        close(errPipe[0]);
        for (const auto &[name, value] : options.environment)
            setenv(name.c_str(), value.c_str(), 1);
        if (options.asNobody && !BecomeNobody())
            _exit(DropFailedExitCode);
        const int exitCode = inChild();
        // _exit does not flush stdio, so text the body left in its buffers would be lost without
        // this.
        std::fflush(nullptr);
        _exit(exitCode);
    }
    // The parent must give up its copies of the write ends, or the reads in DrainPipes would never
    // see the end of the data.
    close(outPipe[1]);
    close(errPipe[1]);
    DrainPipes(outPipe[0], errPipe[0], outcome.out, outcome.err);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) {
        outcome.exited = true;
        // Only the low 8 bits of the child's result survive: 256 arrives as 0, -1 as 255.
        outcome.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        outcome.signalNumber = WTERMSIG(status);
    }
    return outcome;
}

} // namespace

std::string ChildOutcome::Describe() const
{
    std::string text =
        exited ? "exit " + std::to_string(exitCode)
               : "signal " + std::to_string(signalNumber) + " (" + strsignal(signalNumber) + ")";
    if (!err.empty())
        text += ", standard error:\n" + err;
    return text;
}

ChildOutcome RunProgram(const std::string &program, const std::vector<std::string> &args,
                        const ChildOptions &options)
{
    std::vector<std::string> argvStrings;
    argvStrings.push_back(program);
    argvStrings.insert(argvStrings.end(), args.begin(), args.end());
    return Spawn(
        [&]() -> int {
            std::vector<char *> argv;
            for (std::string &arg : argvStrings)
                argv.push_back(arg.data());
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            // Reached only when execv fails; the message goes to the child's standard error and so
            // ends up in the outcome's err.
            std::perror(program.c_str());
            return 127;
        },
        options);
}

ChildOutcome RunInChild(const std::function<int()> &body, const ChildOptions &options)
{
    return Spawn(body, options);
}

PermissionChecks HowPermissionChecksApply()
{
    if (geteuid() != 0)
        return PermissionChecks::AppliedAlready;
    ChildOptions options;
    options.asNobody = true;
    // Leaving root drops every capability, so a child that is nobody meets the checks.
    const ChildOutcome outcome =
        RunInChild([] { return geteuid() == NobodyId && getegid() == NobodyId ? 0 : 1; }, options);
    return outcome.exited && outcome.exitCode == 0 ? PermissionChecks::ByBecomingNobody
                                                   : PermissionChecks::Bypassed;
}

} // namespace hardening
