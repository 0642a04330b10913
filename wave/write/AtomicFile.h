#pragma once

#include "wave/Result.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

// The one way Tondrel puts a file in place: the bytes go to a new temporary file beside the
// target, are flushed to the disk, and only then is the temporary renamed over the target and
// the folder flushed. A file at the target is replaced whole or left as it was, and no
// temporary file stays behind after a failure. Used for pieces, label files, manifests, CUE
// sheets and PNGs.

// Why a write to the name of a pipe, socket or device fails: such a name is never replaced.
inline constexpr const char *NotAFileReason = "not a file but a pipe, socket or device";

// The system's text for errorNumber ("No space left on device"); EIO's text for 0, so that a
// failure never reads as success.
std::string SystemErrorText(int errorNumber);

// errno after a failed call, or EIO where the call left it unset.
int LastSystemError();

// The folder part of path, "." for a bare name, "/" for a name at the root.
std::string FolderOf(const std::string &path);

// Creates a new, empty file beside targetPath under a name that no other file of the folder
// has (".tondrel-<pid>-<n>.tmp"; O_EXCL refuses an existing name), open for reading and
// writing (a FLAC piece's comments are patched in place). Returns the open descriptor
// and sets temporaryPath, or returns -1 with errno set.
int CreateTemporaryBeside(const std::string &targetPath, std::string &temporaryPath);

// Writes every byte of the parts to descriptor, however the system splits the writes.
// Returns 0, or the errno of the failure.
struct ByteRun
{
    const std::uint8_t *bytes = nullptr;
    std::size_t byteCount = 0;
};
int WriteAll(int descriptor, const std::vector<ByteRun> &parts);

// Writes byteCount bytes of data to descriptor at offset, or at its current position when
// offset is -1 (several threads may each write their own stretch of one file at offsets),
// however the system splits the writes. Returns 0, or the errno of the failure.
int WriteAllAt(int descriptor, const void *data, std::size_t byteCount, off_t offset = -1);

// Temporary files written and closed, waiting to be put in place as a group.
class StagedFiles
{
public:
    // Records that the complete contents of targetPath sit in temporaryPath (closed); id is the
    // caller's number for it and indexes the results of Commit.
    void Add(std::size_t id, std::string temporaryPath, std::string targetPath);

    // Puts every staged file in place: unless each was flushed by itself (flushedEach), one
    // flush of each file system written to; then the renames; then one flush of each folder.
    // results[id] is set for every staged id (results must be large enough): Done, or the
    // system's text of the step that failed, the temporary file then removed. No target name
    // ever points at data that is not on the disk.
    void Commit(std::vector<Result<void>> &results, bool flushedEach);

    // Removes every staged temporary file without putting it in place.
    void Discard();

    bool Empty() const { return staged.empty(); }

private:
    struct Entry
    {
        std::size_t id;
        std::string temporaryPath;
        std::string targetPath;
    };
    std::vector<Entry> staged;
};

// Writes bytes to path as described above, flushed before the rename. Fails with the system's
// text of the create, write, flush or rename that failed (the target then untouched).
Result<void> WriteFileAtomically(const std::string &path, std::string_view bytes);

// Whether a failure with errorNumber would repeat for every further file written to the same
// place: no space or quota left, a missing folder, no permission, a read-only file system, an
// input/output error of the disk.
bool FailureRepeats(int errorNumber);
