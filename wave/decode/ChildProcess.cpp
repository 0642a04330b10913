#include "wave/decode/ChildProcess.h"

#include "wave/write/AtomicFile.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

// The children running now, for KillDecodeChildren: each slot holds a child's pid, 0 when
// free, or ClaimedSlot while SpawnChild starts its child. Lock-free atomics only, so that a
// signal handler may read them.
constexpr std::size_t MaxDecodeChildren = 32;
constexpr pid_t ClaimedSlot = -1;
static_assert(std::atomic<pid_t>::is_always_lock_free, "KillDecodeChildren runs in handlers");
std::atomic<pid_t> decodeChildren[MaxDecodeChildren];

// A free slot of decodeChildren, marked ClaimedSlot; nullptr when all are taken.
std::atomic<pid_t> *ClaimChildSlot()
{
    for (std::atomic<pid_t> &slot : decodeChildren) {
        pid_t expected = 0;
        if (slot.compare_exchange_strong(expected, ClaimedSlot))
            return &slot;
    }
    return nullptr;
}

} // namespace

ChildProcess::~ChildProcess()
{
    if (output >= 0)
        close(output);
    if (errors >= 0)
        close(errors);
    if (pid > 0) {
        kill(pid, SIGKILL);
        Wait(std::chrono::milliseconds(0));
    }
    if (slot != nullptr)
        slot->store(0);
}

int ChildProcess::Wait(std::chrono::milliseconds timeout)
{
    if (pid <= 0)
        return -1;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    bool killed = false;
    // WNOWAIT leaves the ended child unreaped: its pid cannot be taken by another process
    // until its slot is free, so KillDecodeChildren never hits a stranger.
    while (true) {
        siginfo_t info = {};
        const int waited = waitid(P_PID, static_cast<id_t>(pid), &info,
                                  WEXITED | WNOWAIT | (killed ? 0 : WNOHANG));
        if (waited == 0 && info.si_pid == pid)
            break;
        if (waited != 0 && errno != EINTR)
            break;
        if (waited == 0 && std::chrono::steady_clock::now() >= deadline) {
            kill(pid, SIGKILL);
            killed = true;
        } else if (waited == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    if (slot != nullptr) {
        slot->store(0);
        slot = nullptr;
    }
    int status = 0;
    pid_t reaped;
    do {
        reaped = waitpid(pid, &status, 0);
    } while (reaped < 0 && errno == EINTR);
    pid = -1;
    return reaped > 0 ? status : -1;
}

int SpawnChild(const std::string &programPath, const std::vector<std::string> &arguments,
               ChildProcess &child)
{
    std::atomic<pid_t> *slot = ClaimChildSlot();
    if (slot == nullptr)
        return EAGAIN;
    int outputPipe[2];
    int errorPipe[2];
    if (pipe2(outputPipe, O_CLOEXEC) != 0) {
        const int failure = LastSystemError();
        slot->store(0);
        return failure;
    }
    if (pipe2(errorPipe, O_CLOEXEC) != 0) {
        const int failure = LastSystemError();
        close(outputPipe[0]);
        close(outputPipe[1]);
        slot->store(0);
        return failure;
    }
    std::vector<char *> argv;
    for (const std::string &argument : arguments)
        argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outputPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errorPipe[1], 2);
    // From the start of the child until its pid is in the slot, the signals that end the
    // program are held off on this thread, so that a handler running here cannot miss the
    // child; the child starts with them as the caller had them.
    sigset_t ending;
    sigemptyset(&ending);
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&ending, signalNumber);
    sigset_t callerMask;
    pthread_sigmask(SIG_BLOCK, &ending, &callerMask);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setsigmask(&attributes, &callerMask);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    const int failure =
        posix_spawn(&pid, programPath.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    close(outputPipe[1]);
    close(errorPipe[1]);
    if (failure != 0) {
        slot->store(0);
        pthread_sigmask(SIG_SETMASK, &callerMask, nullptr);
        close(outputPipe[0]);
        close(errorPipe[0]);
        return failure;
    }
    slot->store(pid);
    pthread_sigmask(SIG_SETMASK, &callerMask, nullptr);
    child.pid = pid;
    child.slot = slot;
    child.output = outputPipe[0];
    child.errors = errorPipe[0];
    return 0;
}

int DrainChild(ChildProcess &child, std::chrono::milliseconds stallTimeout, std::string &errorText,
               const std::function<bool(const std::uint8_t *, std::size_t)> &consume,
               const std::function<bool()> &stillWanted)
{
    using Clock = std::chrono::steady_clock;
    std::vector<std::uint8_t> buffer(1 << 16);
    // Only output counts as progress: a decoder that only complains may complain forever.
    Clock::time_point lastOutput = Clock::now();
    while (child.output >= 0 || child.errors >= 0) {
        const Clock::duration waited = Clock::now() - lastOutput;
        if (waited >= stallTimeout)
            return ETIMEDOUT;
        const auto waitMilliseconds = std::min<std::int64_t>(
            std::chrono::ceil<std::chrono::milliseconds>(stallTimeout - waited).count(),
            StillWantedInterval.count());
        pollfd watched[2] = {{child.output, POLLIN, 0}, {child.errors, POLLIN, 0}};
        const int ready = poll(watched, 2, static_cast<int>(waitMilliseconds));
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return LastSystemError();
        }
        if (ready == 0 && !stillWanted())
            return ECANCELED;
        for (int index = 0; index < 2 && ready > 0; ++index) {
            if (watched[index].fd < 0 || watched[index].revents == 0)
                continue;
            const ssize_t got = read(watched[index].fd, buffer.data(), buffer.size());
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                close(watched[index].fd);
                (index == 0 ? child.output : child.errors) = -1;
                continue;
            }
            const auto byteCount = static_cast<std::size_t>(got);
            if (index == 1) {
                errorText.append(reinterpret_cast<const char *>(buffer.data()), byteCount);
                if (errorText.size() > 4096)
                    errorText.erase(0, errorText.size() - 4096);
                continue;
            }
            lastOutput = Clock::now();
            if (!consume(buffer.data(), byteCount))
                return ECANCELED;
        }
    }
    return 0;
}

void KillDecodeChildren() noexcept
{
    // A handler may interrupt code that reads errno next.
    const int savedErrno = errno;
    // A slot claimed by a decode that is starting its child gets the child's pid within moments
    // (the thread that starts it holds these signals off meanwhile, so it is not the one
    // running here): it is waited for, 200 ms at most.
    const timespec pauseTime{0, 1000000};
    for (std::atomic<pid_t> &slot : decodeChildren) {
        pid_t pid = slot.load();
        for (int wait = 0; pid == ClaimedSlot && wait < 200; ++wait) {
            nanosleep(&pauseTime, nullptr);
            pid = slot.load();
        }
        // Free and claimed slots hold 0 and -1, which kill() reads as whole process groups.
        if (pid > 0)
            kill(pid, SIGKILL);
    }
    errno = savedErrno;
}

std::string FindProgram(const std::string &name)
{
    const char *searchPath = std::getenv("PATH");
    if (searchPath == nullptr || name.empty() || name.find('/') != std::string::npos)
        return {};
    const std::string folders = searchPath;
    std::size_t start = 0;
    while (start <= folders.size()) {
        std::size_t end = folders.find(':', start);
        if (end == std::string::npos)
            end = folders.size();
        const std::string folder = folders.substr(start, end - start);
        // An empty entry stands for the working folder; it is not searched, as a program found
        // there would come from wherever the user happens to be.
        if (!folder.empty() && folder[0] == '/') {
            const std::string candidate = folder + "/" + name;
            struct stat status;
            if (stat(candidate.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
                access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        start = end + 1;
    }
    return {};
}
