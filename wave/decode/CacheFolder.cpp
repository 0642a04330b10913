#include "wave/decode/CacheFolder.h"

#include "wave/write/AtomicFile.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

// Checks that path is a folder of ours that no other user can write into, creating it (mode
// 0700) where missing. Gives an empty string or the reason it cannot be used.
std::string EnsurePrivateFolder(const std::string &path, bool mustBePrivate, bool create)
{
    if (create && mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return SystemErrorText(LastSystemError());
    struct stat status;
    if (lstat(path.c_str(), &status) != 0)
        return SystemErrorText(LastSystemError());
    if (S_ISLNK(status.st_mode))
        return "it is a link";
    if (!S_ISDIR(status.st_mode))
        return "it is not a folder";
    if (status.st_uid != geteuid())
        return "it belongs to another user";
    if (mustBePrivate && (status.st_mode & 077) != 0)
        return "other users can open it";
    if (access(path.c_str(), W_OK | X_OK) != 0)
        return SystemErrorText(LastSystemError());
    return {};
}

// The process id in a cache file's name "decode-<pid>-<n>.wav", or 0 when the name is not one.
pid_t OwnerOfCacheName(const char *name)
{
    const std::size_t prefixLength = std::strlen(CachePrefix);
    const std::size_t nameLength = std::strlen(name);
    const std::size_t suffixLength = std::strlen(CacheSuffix);
    if (nameLength <= prefixLength + suffixLength ||
        std::strncmp(name, CachePrefix, prefixLength) != 0 ||
        std::strcmp(name + nameLength - suffixLength, CacheSuffix) != 0)
        return 0;
    long pid = 0;
    const char *digit = name + prefixLength;
    for (; *digit >= '0' && *digit <= '9' && pid < 1L << 30; ++digit)
        pid = pid * 10 + (*digit - '0');
    if (*digit != '-' || pid <= 0 || pid >= 1L << 30)
        return 0;
    return static_cast<pid_t>(pid);
}

} // namespace

std::string OwnCachePrefix()
{
    return CachePrefix + std::to_string(static_cast<long>(getpid())) + "-";
}

std::string CacheFolder(std::string &message, bool create)
{
    message.clear();
    const char *cacheHome = std::getenv("XDG_CACHE_HOME");
    std::string folder;
    std::string reason;
    if (cacheHome != nullptr && cacheHome[0] == '/') {
        // The cache home itself is created too where it is missing, as the base directory
        // rules ask (mode 0700); our own folder inside it must be ours.
        if (create && mkdir(cacheHome, 0700) != 0 && errno != EEXIST) {
            message = std::string("The cache folder ") + cacheHome +
                      " cannot be used: " + SystemErrorText(LastSystemError());
            return {};
        }
        folder = std::string(cacheHome) + "/tondrel";
        reason = EnsurePrivateFolder(folder, false, create);
    } else {
        const char *temporary = std::getenv("TMPDIR");
        const std::string base = temporary != nullptr && temporary[0] == '/' ? temporary : "/tmp";
        // A shared folder: ours only if we made it, nobody else can enter it, and it is no link.
        folder = base + "/tondrel-" + std::to_string(static_cast<unsigned long>(geteuid()));
        reason = EnsurePrivateFolder(folder, true, create);
    }
    if (!reason.empty()) {
        message = "The cache folder " + folder + " cannot be used: " + reason;
        return {};
    }
    return folder;
}

int RemoveStaleCacheFiles()
{
    std::string message;
    const std::string folder = CacheFolder(message, false);
    if (folder.empty())
        return 0;
    const int folderDescriptor =
        open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folderDescriptor < 0)
        return 0;
    DIR *listing = fdopendir(folderDescriptor);
    if (listing == nullptr) {
        close(folderDescriptor);
        return 0;
    }
    int removed = 0;
    while (const dirent *entry = readdir(listing)) {
        const pid_t owner = OwnerOfCacheName(entry->d_name);
        if (owner == 0 || owner == getpid())
            continue;
        // A process that no longer exists left it; one that runs (or that we may not signal)
        // keeps it.
        if (kill(owner, 0) == 0 || errno != ESRCH)
            continue;
        if (unlinkat(folderDescriptor, entry->d_name, 0) == 0)
            ++removed;
    }
    closedir(listing);
    return removed;
}
