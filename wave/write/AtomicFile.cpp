/*
 * Writes bytes to uniquely named temporary files, gets them onto the disk and renames them over
 * their targets. CreateTemporaryBeside hands out a descriptor, WriteAll or WriteAllAt fills it,
 * and once the caller has closed it, StagedFiles holds the pair of paths until Commit flushes,
 * renames and flushes the folders, in that order. WriteFileAtomically takes one file along this
 * whole path. Errors travel as errno values until SystemErrorText turns them into a Result, so
 * each must be read before another system call can overwrite it.
 */
#include "wave/write/AtomicFile.h"

#include "wave/Interruption.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <map>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

std::string SystemErrorText(int errorNumber)
{
    return std::error_code(errorNumber != 0 ? errorNumber : EIO, std::generic_category()).message();
}

int LastSystemError()
{
    return errno != 0 ? errno : EIO;
}

std::string FolderOf(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    // For "/a.wav" the slash is at 0 and substr would give an empty name, which cannot be opened
    // as a folder.
    return slash == 0 ? "/" : path.substr(0, slash);
}

int CreateTemporaryBeside(const std::string &targetPath, std::string &temporaryPath)
{
    // Shared by all threads, so two calls in one process draw different numbers; the process id in
    // the prefix keeps processes apart.
    static std::atomic<unsigned> counter{0};
    const std::size_t slash = targetPath.rfind('/');
    ClaimOutputFolder(FolderOf(targetPath));
    const TemporaryCreation creation;
    if (!creation.Allowed()) { // the process is ending on a signal
        errno = EINTR;
        return -1;
    }
    // The temporary shares the target's folder because rename cannot cross file systems:
    // "out/a.wav" gives a prefix starting with "out/", a bare name gives one without a folder.
    const std::string prefix =
        (slash == std::string::npos ? std::string() : targetPath.substr(0, slash + 1)) +
        TemporaryNamePrefix(static_cast<long>(getpid()));
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporaryPath = prefix + std::to_string(counter++) + TemporaryNameSuffix;
        const int descriptor =
            open(temporaryPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        // Only a name already taken is worth another number; other errors go back at once with the
        // errno of open.
        if (descriptor >= 0 || errno != EEXIST)
            return descriptor;
    }
    errno = EEXIST;
    return -1;
}

int WriteAll(int descriptor, const std::vector<ByteRun> &runs)
{
    std::vector<iovec> parts;
    parts.reserve(runs.size());
    // Empty runs are left out: a writev of nothing but empty parts returns 0, which the loop below
    // would report as EIO.
    for (const ByteRun &run : runs)
        if (run.byteCount > 0)
            parts.push_back({const_cast<std::uint8_t *>(run.bytes), run.byteCount});
    std::size_t partIndex = 0;
    while (partIndex < parts.size()) {
        const std::size_t left = parts.size() - partIndex;
        // writev refuses more than IOV_MAX parts in one call, so longer lists go out in several
        // rounds.
        const ssize_t written = writev(descriptor, parts.data() + partIndex,
                                       static_cast<int>(std::min<std::size_t>(left, IOV_MAX)));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return LastSystemError();
        }
        // No progress on a non-empty request counts as an error, since retrying could loop
        // forever.
        if (written == 0)
            return EIO;
        auto remaining = static_cast<std::size_t>(written);
        // Steps over the parts written whole, then trims the one cut short. With parts of 10, 20
        // and 5 bytes and 15 written, the first is passed, 5 remain, and the second continues 5
        // bytes in with 15 left.
        while (partIndex < parts.size() && remaining >= parts[partIndex].iov_len) {
            remaining -= parts[partIndex].iov_len;
            ++partIndex;
        }
        if (partIndex < parts.size()) {
            parts[partIndex].iov_base =
                static_cast<std::uint8_t *>(parts[partIndex].iov_base) + remaining;
            parts[partIndex].iov_len -= remaining;
        }
    }
    return 0;
}

int WriteAllAt(int descriptor, const void *data, std::size_t byteCount, off_t offset)
{
    const auto *bytes = static_cast<const std::uint8_t *>(data);
    while (byteCount > 0) {
        const ssize_t written = offset < 0 ? write(descriptor, bytes, byteCount)
                                           : pwrite(descriptor, bytes, byteCount, offset);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return written < 0 ? LastSystemError() : EIO;
        bytes += written;
        byteCount -= static_cast<std::size_t>(written);
        // pwrite leaves the descriptor's own position alone, so the offset is advanced here; a
        // negative offset stays negative and keeps choosing write.
        if (offset >= 0)
            offset += written;
    }
    return 0;
}

void StagedFiles::Add(std::size_t id, std::string temporaryPath, std::string targetPath)
{
    staged.push_back({id, std::move(temporaryPath), std::move(targetPath)});
}

void StagedFiles::Discard()
{
    for (const Entry &entry : staged)
        unlink(entry.temporaryPath.c_str());
    staged.clear();
}

void StagedFiles::Commit(std::vector<Result<void>> &results, bool flushedEach)
{
    // The folders of the targets, each opened once: its file system is flushed through it, and
    // it is flushed itself once the names are in place.
    std::map<std::string, int> folderDescriptors;
    for (const Entry &entry : staged) {
        const std::string folder = FolderOf(entry.targetPath);
        if (folderDescriptors.find(folder) == folderDescriptors.end())
            folderDescriptors[folder] = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }

    // No final name may point at data that is not on the disk: one flush of every file system
    // written to, before any rename.
    std::map<std::string, int> folderFailure;
    if (!flushedEach) {
        // Keyed by device, so two folders on one file system share a single syncfs and its
        // outcome.
        std::map<dev_t, int> deviceFailure;
        for (const auto &[folder, descriptor] : folderDescriptors) {
            struct stat status;
            if (descriptor < 0 || fstat(descriptor, &status) != 0) {
                // The errno of the failed open is long overwritten by now, hence the general EIO.
                folderFailure[folder] = descriptor < 0 ? EIO : LastSystemError();
                continue;
            }
            auto known = deviceFailure.find(status.st_dev);
            if (known == deviceFailure.end())
                known = deviceFailure
                            .emplace(status.st_dev, syncfs(descriptor) == 0 ? 0 : LastSystemError())
                            .first;
            if (known->second != 0)
                folderFailure[folder] = known->second;
        }
    }

    std::map<std::string, bool> folderRenamed;
    for (const Entry &entry : staged) {
        Result<void> &result = results[entry.id];
        const std::string folder = FolderOf(entry.targetPath);
        const auto failed = folderFailure.find(folder);
        if (failed != folderFailure.end()) {
            unlink(entry.temporaryPath.c_str());
            result = Failure::FromSystem(SystemErrorText(failed->second), failed->second);
            continue;
        }
        // A pipe, socket or device under the target's name is never replaced by a file.
        struct stat target;
        // lstat looks at the name itself, so a symbolic link is replaced rather than followed. A
        // directory is let through for rename to refuse with the system's own reason, and a
        // missing target simply goes on to the rename.
        if (lstat(entry.targetPath.c_str(), &target) == 0 && !S_ISREG(target.st_mode) &&
            !S_ISLNK(target.st_mode) && !S_ISDIR(target.st_mode)) {
            unlink(entry.temporaryPath.c_str());
            result = Failure{NotAFileReason};
            continue;
        }
        if (rename(entry.temporaryPath.c_str(), entry.targetPath.c_str()) != 0) {
            // Read before the unlink below, which may change errno.
            const int failure = LastSystemError();
            result = Failure::FromSystem(SystemErrorText(failure), failure);
            unlink(entry.temporaryPath.c_str());
            continue;
        }
        result = Result<void>::Done();
        folderRenamed[folder] = true;
    }

    // The new names on the disk too.
    for (const auto &[folder, descriptor] : folderDescriptors) {
        if (descriptor < 0)
            continue;
        // Folders in which no rename succeeded have no new name to flush. If the flush fails, only
        // entries still marked as done are changed, so earlier failures keep their own reason.
        if (folderRenamed[folder] && fsync(descriptor) != 0) {
            const int failure = LastSystemError();
            for (const Entry &entry : staged)
                if (FolderOf(entry.targetPath) == folder && results[entry.id].Ok())
                    results[entry.id] = Failure::FromSystem(SystemErrorText(failure), failure);
        }
        close(descriptor);
    }
    staged.clear();
}

Result<void> WriteFileAtomically(const std::string &path, std::string_view bytes)
{
    std::string temporaryPath;
    const int descriptor = CreateTemporaryBeside(path, temporaryPath);
    if (descriptor < 0) {
        const int failure = LastSystemError();
        return Failure::FromSystem(SystemErrorText(failure), failure);
    }
    int failure = WriteAll(descriptor,
                           {{reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size()}});
    // This flush of the single file is what allows Commit to be called with flushedEach true
    // below.
    if (failure == 0 && fsync(descriptor) != 0)
        failure = LastSystemError();
    // A failed close can be the first sign of a full disk.
    if (close(descriptor) != 0 && failure == 0)
        failure = LastSystemError();
    if (failure != 0) {
        unlink(temporaryPath.c_str());
        return Failure::FromSystem(SystemErrorText(failure), failure);
    }
    // Commit indexes this by the id given to Add, so one entry serves id 0; its initial failure is
    // overwritten there.
    std::vector<Result<void>> results(1, Failure{"not written"});
    StagedFiles staged;
    staged.Add(0, std::move(temporaryPath), path);
    staged.Commit(results, true);
    return results.front();
}

bool FailureRepeats(int errorNumber)
{
    switch (errorNumber) {
    case ENOSPC:
    case EDQUOT:
    case ENOENT:
    case ENOTDIR:
    case EACCES:
    case EPERM:
    case EROFS:
    case EIO:
        return true;
    // Other errors may concern one file alone, such as ENAMETOOLONG for its name or EISDIR for a
    // folder standing at its target.
    default:
        return false;
    }
}
