#include "wave/Interruption.h"

#include "wave/decode/ChildProcess.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_set>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace {

// A folder the handlers clean. Its descriptor is set last, so that a handler that sees it sees
// the names too.
struct WatchedFolder
{
    std::atomic<int> descriptor{-1};
    char prefix[64] = {};
    char suffix[16] = {};
};

constexpr int MaxWatchedFolders = 256;
WatchedFolder watchedFolders[MaxWatchedFolders];
std::atomic<int> watchedCount{0};

// Guards the registration (not read by the handlers): which folders are watched, by identity.
std::mutex watchMutex;
struct FolderIdentity
{
    dev_t device;
    ino_t inode;
};
std::vector<FolderIdentity> watchedIdentities;
// The paths ClaimOutputFolder was called with, so that a folder already claimed costs no call.
std::unordered_set<std::string> claimedPaths;

std::atomic<bool> interrupting{false};
std::atomic<int> creationsUnderWay{0};
thread_local int creationsOnThisThread = 0;
const char *interruptedProgram = "tondrel";

constexpr int HandledSignals[] = {SIGINT, SIGTERM, SIGHUP};

bool StartsWith(const char *name, const char *prefix)
{
    return std::strncmp(name, prefix, std::strlen(prefix)) == 0;
}

bool EndsWith(const char *name, const char *suffix)
{
    const std::size_t nameLength = std::strlen(name);
    const std::size_t suffixLength = std::strlen(suffix);
    return nameLength >= suffixLength &&
           std::memcmp(name + nameLength - suffixLength, suffix, suffixLength) == 0;
}

// Removes the entries of the folder open at folderDescriptor whose names start with prefix and
// end with suffix. Safe in a signal handler: it reads the folder through getdents64 on a
// descriptor of its own, without allocating. Entries removed during a listing may shift the
// others, so the folder is listed again until a listing removes nothing (at most four times).
void RemoveMatchingEntries(int folderDescriptor, const char *prefix, const char *suffix)
{
    alignas(8) char buffer[8192];
    for (int listing = 0; listing < 4; ++listing) {
        const int folder = openat(folderDescriptor, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder < 0)
            return;
        bool removedAny = false;
        for (;;) {
            const ssize_t byteCount = getdents64(folder, buffer, sizeof buffer);
            if (byteCount <= 0)
                break;
            for (ssize_t offset = 0; offset < byteCount;) {
                const auto *entry = reinterpret_cast<const dirent64 *>(buffer + offset);
                offset += entry->d_reclen;
                if (StartsWith(entry->d_name, prefix) && EndsWith(entry->d_name, suffix) &&
                    unlinkat(folder, entry->d_name, 0) == 0)
                    removedAny = true;
            }
        }
        close(folder);
        if (!removedAny)
            return;
    }
}

void WriteToStandardError(const char *text)
{
    std::size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t written = write(STDERR_FILENO, text, left);
        if (written <= 0)
            return;
        text += written;
        left -= static_cast<std::size_t>(written);
    }
}

void OnInterruption(int signalNumber)
{
    // A signal that comes while this runs ends the process by its own action.
    for (const int handled : HandledSignals)
        signal(handled, SIG_DFL);
    // Two signals at once on two threads: the first cleans up and ends the process.
    if (interrupting.exchange(true)) {
        for (;;)
            pause();
    }
    // An ffmpeg decoding for this process stops with it.
    KillDecodeChildren();
    // Creations under way on other threads finish first, so that the listing sees their files;
    // one this thread was in the middle of cannot finish, and a thread stuck in one is waited
    // for a second at most.
    const timespec pauseTime{0, 1000000};
    for (int wait = 0; wait < 1000 && creationsUnderWay.load() > creationsOnThisThread; ++wait)
        nanosleep(&pauseTime, nullptr);
    const int count = watchedCount.load(std::memory_order_acquire);
    for (int index = 0; index < count; ++index) {
        const WatchedFolder &folder = watchedFolders[index];
        const int descriptor = folder.descriptor.load(std::memory_order_acquire);
        if (descriptor >= 0)
            RemoveMatchingEntries(descriptor, folder.prefix, folder.suffix);
    }
    WriteToStandardError("\n");
    WriteToStandardError(interruptedProgram);
    WriteToStandardError(": interrupted\n");
    _exit(128 + signalNumber);
}

// Whether the folder of status is watched already (watchMutex held).
bool IsWatchedLocked(const struct stat &status)
{
    return std::any_of(watchedIdentities.begin(), watchedIdentities.end(),
                       [&status](const FolderIdentity &identity) {
                           return identity.device == status.st_dev &&
                                  identity.inode == status.st_ino;
                       });
}

// Adds the folder open at descriptor to the watched ones (watchMutex held). Takes the
// descriptor: it is kept, or closed when the folder is already watched or there is no room.
bool AddWatchLocked(int descriptor, const std::string &ownPrefix, const std::string &suffix)
{
    struct stat status;
    if (fstat(descriptor, &status) != 0) {
        close(descriptor);
        return false;
    }
    if (IsWatchedLocked(status)) {
        close(descriptor);
        return true;
    }
    const int index = watchedCount.load();
    if (index >= MaxWatchedFolders || ownPrefix.size() >= sizeof(WatchedFolder::prefix) ||
        suffix.size() >= sizeof(WatchedFolder::suffix)) {
        close(descriptor);
        return false;
    }
    WatchedFolder &folder = watchedFolders[index];
    std::memcpy(folder.prefix, ownPrefix.c_str(), ownPrefix.size() + 1);
    std::memcpy(folder.suffix, suffix.c_str(), suffix.size() + 1);
    folder.descriptor.store(descriptor, std::memory_order_release);
    watchedCount.store(index + 1, std::memory_order_release);
    watchedIdentities.push_back({status.st_dev, status.st_ino});
    return true;
}

bool AllDigits(const char *begin, const char *end)
{
    if (begin == end)
        return false;
    for (const char *character = begin; character != end; ++character)
        if (*character < '0' || *character > '9')
            return false;
    return true;
}

// Whether name is one CreateTemporaryBeside gives, of any process: ".tondrel-<pid>-<n>.tmp".
// Sets its process number.
bool IsTemporaryName(const char *name, long &processId)
{
    constexpr const char *Start = ".tondrel-";
    if (!StartsWith(name, Start) || !EndsWith(name, TemporaryNameSuffix))
        return false;
    const char *pidBegin = name + std::strlen(Start);
    const char *end = name + std::strlen(name) - std::strlen(TemporaryNameSuffix);
    const char *dash = static_cast<const char *>(
        std::memchr(pidBegin, '-', static_cast<std::size_t>(end - pidBegin)));
    if (dash == nullptr || !AllDigits(pidBegin, dash) || !AllDigits(dash + 1, end) ||
        dash - pidBegin > 9)
        return false;
    processId = std::strtol(pidBegin, nullptr, 10);
    return true;
}

// Removes the temporary files that other runs left in the folder open at descriptor (its lock
// held exclusively, so that no run is writing there).
void RemoveLeftTemporaries(int descriptor)
{
    const int listingDescriptor = openat(descriptor, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listingDescriptor < 0)
        return;
    DIR *listing = fdopendir(listingDescriptor);
    if (listing == nullptr) {
        close(listingDescriptor);
        return;
    }
    std::vector<std::string> left;
    while (const dirent *entry = readdir(listing)) {
        long processId = 0;
        if (!IsTemporaryName(entry->d_name, processId) || processId == getpid())
            continue;
        struct stat status;
        if (fstatat(descriptor, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(status.st_mode))
            left.emplace_back(entry->d_name);
    }
    closedir(listing);
    for (const std::string &name : left)
        unlinkat(descriptor, name.c_str(), 0);
}

} // namespace

void InstallInterruptionHandlers(const char *programName)
{
    interruptedProgram = programName;
    struct sigaction action = {};
    action.sa_handler = OnInterruption;
    // The same signal again, while the handler runs, is not held back: it ends the process.
    action.sa_flags = SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (const int handled : HandledSignals)
        sigaction(handled, &action, nullptr);
}

bool WatchTemporaryFolder(const std::string &folder, const std::string &ownPrefix,
                          const std::string &suffix)
{
    const int descriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    const std::lock_guard<std::mutex> lock(watchMutex);
    return AddWatchLocked(descriptor, ownPrefix, suffix);
}

std::string TemporaryNamePrefix(long processId)
{
    return ".tondrel-" + std::to_string(processId) + "-";
}

void ClaimOutputFolder(const std::string &folder)
{
    const std::lock_guard<std::mutex> lock(watchMutex);
    if (!claimedPaths.insert(folder).second)
        return;
    const int descriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return;
    struct stat status;
    if (fstat(descriptor, &status) != 0 || IsWatchedLocked(status)) {
        close(descriptor);
        return;
    }
    // Only while no other run writes here: one that does holds the lock shared.
    if (flock(descriptor, LOCK_EX | LOCK_NB) == 0)
        RemoveLeftTemporaries(descriptor);
    // Shared from here on; a run that is clearing the folder right now is waited for, briefly.
    const timespec pauseTime{0, 10000000};
    for (int attempt = 0; attempt < 200 && flock(descriptor, LOCK_SH | LOCK_NB) != 0; ++attempt)
        nanosleep(&pauseTime, nullptr);
    AddWatchLocked(descriptor, TemporaryNamePrefix(static_cast<long>(getpid())),
                   TemporaryNameSuffix);
}

TemporaryCreation::TemporaryCreation()
{
    ++creationsOnThisThread;
    creationsUnderWay.fetch_add(1);
    allowed = !interrupting.load();
}

TemporaryCreation::~TemporaryCreation()
{
    creationsUnderWay.fetch_sub(1);
    --creationsOnThisThread;
}
