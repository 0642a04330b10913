#include "wave/WaveFile.h"

#include "wave/ErrorReporter.h"
#include "wave/LoadWarning.h"
#include "wave/SampleDecoders.h"
#include "wave/WaveHeader.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>
#include <map>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

void WriteU16(std::uint8_t *bytes, std::uint32_t value)
{
    bytes[0] = static_cast<std::uint8_t>(value);
    bytes[1] = static_cast<std::uint8_t>(value >> 8);
}

void WriteU32(std::uint8_t *bytes, std::uint32_t value)
{
    for (int byteIndex = 0; byteIndex < 4; ++byteIndex)
        bytes[byteIndex] = static_cast<std::uint8_t>(value >> (8 * byteIndex));
}

// errno after a failed call; EIO where the call left it unset, so that a failure never reads
// as success.
int LastError()
{
    return errno != 0 ? errno : EIO;
}

std::string ErrnoText(int errorNumber)
{
    return std::error_code(errorNumber, std::generic_category()).message();
}

std::int64_t ModifiedNanoseconds(const struct stat &status)
{
    return std::int64_t{status.st_mtim.tv_sec} * 1000000000 + status.st_mtim.tv_nsec;
}

// The folder part of path, "." for a bare name.
std::string FolderOf(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Creates a new, empty file beside targetPath that no other file of the folder can be: O_EXCL
// makes the create fail rather than reuse an existing name. Returns the descriptor, or -1 with
// errno set.
int CreateTemporaryBeside(const std::string &targetPath, std::string &temporaryPath)
{
    static std::atomic<unsigned> counter{0};
    const std::size_t slash = targetPath.rfind('/');
    const std::string prefix =
        (slash == std::string::npos ? std::string() : targetPath.substr(0, slash + 1)) +
        ".tondrel-" + std::to_string(static_cast<long>(getpid())) + "-";
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporaryPath = prefix + std::to_string(counter++) + ".tmp";
        const int descriptor =
            open(temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor >= 0 || errno != EEXIST)
            return descriptor;
    }
    errno = EEXIST;
    return -1;
}

// Writes every byte of the two parts, however the system splits the write. Returns 0, or the
// errno of the failure.
int WriteWhole(int descriptor, const std::uint8_t *header, std::size_t headerByteCount,
               const std::uint8_t *samples, std::size_t sampleByteCount)
{
    iovec parts[2] = {{const_cast<std::uint8_t *>(header), headerByteCount},
                      {const_cast<std::uint8_t *>(samples), sampleByteCount}};
    int partIndex = 0;
    while (partIndex < 2) {
        const ssize_t written = writev(descriptor, parts + partIndex, 2 - partIndex);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return LastError();
        }
        if (written == 0)
            return EIO;
        auto remaining = static_cast<std::size_t>(written);
        while (partIndex < 2 && remaining >= parts[partIndex].iov_len) {
            remaining -= parts[partIndex].iov_len;
            ++partIndex;
        }
        if (partIndex < 2) {
            parts[partIndex].iov_base = static_cast<std::uint8_t *>(parts[partIndex].iov_base) +
                                        remaining;
            parts[partIndex].iov_len -= remaining;
        }
    }
    return 0;
}

} // namespace

WaveFile::~WaveFile()
{
    ReleaseBytes();
}

void WaveFile::ReleaseBytes()
{
    // frameCount and dataOffset go with the bytes, so that SampleAt never reaches for bytes
    // that are not held, also while a refusal's message box is open.
    fileBytes.reset();
    frameCount = 0;
    dataOffset = 0;
    loadWarning.clear();
    loadedPath.clear();
    loadedDevice = 0;
    loadedInode = 0;
    loadedModifiedNanoseconds = 0;
    if (heldDescriptor >= 0)
        close(heldDescriptor);
    heldDescriptor = -1;
}

bool WaveFile::ReportError(const std::string &message)
{
    // The bytes of a refused file are no longer described by the header fields.
    frameCount = 0;
    ReportErrorMessage(message);
    ReleaseBytes();
    return false;
}

bool WaveFile::Load(const std::string &path)
{
    const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return false; // quietly: the file held before stays loaded
    // A folder opens for reading here but holds no file's bytes: it is a path that cannot be
    // opened as a file, and must not cost the file held before.
    struct stat status;
    if (fstat(descriptor, &status) != 0)
        status = {};
    if (S_ISDIR(status.st_mode)) {
        close(descriptor);
        return false;
    }
    ++loadGeneration;

    const off_t endOffset = lseek(descriptor, 0, SEEK_END);
    const bool rewound = lseek(descriptor, 0, SEEK_SET) == 0;

    // From here on the earlier file is gone, whatever follows.
    ReleaseBytes();
    fileSize = 0;

    if (endOffset < 0 || !rewound) {
        close(descriptor);
        return ReportError("The file could not be read");
    }
    if (endOffset > std::numeric_limits<std::int32_t>::max()) {
        close(descriptor);
        return ReportError("The file is too large: files of 2 GiB or more are not supported");
    }
    const auto byteCount = static_cast<std::size_t>(endOffset);

    // A regular file is mapped: nothing copies it, and pages are read as they are used.
    int mapError = S_ISREG(status.st_mode) ? fileBytes.Map(descriptor, byteCount) : ENODEV;
    if (mapError == ENOMEM) {
        close(descriptor);
        return ReportError("Not enough memory to load the file");
    }
    if (mapError != 0) {
        // Files that cannot be mapped (those of pseudo file systems) are read whole instead.
        if (!fileBytes.Allocate(byteCount)) {
            close(descriptor);
            return ReportError("Not enough memory to load the file");
        }
        std::size_t bytesRead = 0;
        while (bytesRead < byteCount) {
            const ssize_t got =
                read(descriptor, fileBytes.WritableBuffer() + bytesRead, byteCount - bytesRead);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            bytesRead += static_cast<std::size_t>(got);
        }
        close(descriptor);
        if (bytesRead != byteCount) {
            fileSize = static_cast<std::int32_t>(byteCount);
            return ReportError("The file could not be read whole");
        }
    } else {
        // Kept open to tell later whether the file changed under the mapping.
        heldDescriptor = descriptor;
    }
    fileSize = static_cast<std::int32_t>(byteCount);

    const WaveHeader header = ParseWaveHeader(fileBytes.get(), byteCount);
    if (header.formatRead) {
        // Taken before the tests that follow them, as a refusal there leaves them.
        channels = header.channels;
        sampleRate = header.sampleRate;
        bitsPerSample = header.bitsPerSample;
        isFloat = header.isFloat;
    }
    if (!header.Accepted())
        return ReportError(header.refusal);

    dataOffset = header.dataOffset;
    frameCount = header.frameCount;
    layout = header.layout;
    loadWarning = ShortDataWarning(header.declaredFrameCount, frameCount, sampleRate);
    loadedPath = path;
    loadedDevice = static_cast<std::uint64_t>(status.st_dev);
    loadedInode = static_cast<std::uint64_t>(status.st_ino);
    loadedModifiedNanoseconds = ModifiedNanoseconds(status);
    return true;
}

SampleView WaveFile::Samples() const
{
    SampleView view;
    view.channels = channels;
    view.bitsPerSample = bitsPerSample;
    view.sampleRate = sampleRate;
    view.isFloat = isFloat;
    if (fileBytes && frameCount > 0) {
        view.sampleBytes = fileBytes.get() + dataOffset;
        view.frameCount = frameCount;
    }
    return view;
}

std::int32_t WaveFile::SampleAt(std::int32_t frame) const
{
    if (frame < 0 || frame >= frameCount || !fileBytes)
        return 0;
    const SampleView samples = Samples();
    const std::uint8_t *frameBytes =
        samples.sampleBytes +
        static_cast<std::size_t>(frame) * static_cast<std::size_t>(samples.BytesPerFrame());
    std::int32_t value = 0;
    sampledecode::VisitDecoder(samples,
                               [&](const auto &decoder) { value = decoder.Sample(frameBytes); });
    return value;
}

bool WaveFile::ChangedOnDisk() const
{
    if (!fileBytes.IsMapped())
        return false; // a file read whole is a copy of its own
    if (fileBytes.LostBytes())
        return true;
    struct stat status;
    if (heldDescriptor < 0 || fstat(heldDescriptor, &status) != 0)
        return false;
    return status.st_size != static_cast<off_t>(fileSize) ||
           ModifiedNanoseconds(status) != loadedModifiedNanoseconds;
}

bool WaveFile::IsInput(const std::string &path) const
{
    if (loadedPath.empty())
        return false;
    if (path == loadedPath)
        return true;
    // Any other name of the same file (a link, another spelling of the path) is found by its
    // device and inode. A name that does not exist yet cannot be the loaded file.
    struct stat status;
    return stat(path.c_str(), &status) == 0 &&
           static_cast<std::uint64_t>(status.st_dev) == loadedDevice &&
           static_cast<std::uint64_t>(status.st_ino) == loadedInode;
}

WriteResult WaveFile::WriteRange(const std::string &path, std::int32_t startFrame,
                                 std::int32_t endFrame) const
{
    return WriteRanges({PieceRange{path, startFrame, endFrame}}).front();
}

std::vector<WriteResult>
WaveFile::WriteRanges(const std::vector<PieceRange> &pieces,
                      const std::function<void(std::size_t)> &beforePiece) const
{
    std::vector<WriteResult> results(pieces.size());
    // Pieces written to their temporary files, waiting for the flush and the rename.
    struct Pending
    {
        std::size_t pieceIndex;
        std::string temporaryPath;
        std::string folder;
    };
    std::vector<Pending> pending;
    pending.reserve(pieces.size());
    // One piece alone is flushed by itself; a batch with one flush of each file system.
    const bool flushEach = pieces.size() == 1;

    for (std::size_t pieceIndex = 0; pieceIndex < pieces.size(); ++pieceIndex) {
        if (beforePiece)
            beforePiece(pieceIndex);
        const PieceRange &piece = pieces[pieceIndex];
        WriteResult &result = results[pieceIndex];
        if (!fileBytes) {
            result = WriteResult::Failed("nothing is loaded");
            continue;
        }
        if (IsInput(piece.path)) {
            result = WriteResult::Failed("would overwrite the input");
            continue;
        }
        // Bytes that the file lost would be written as zeros, or not at all.
        if (ChangedOnDisk()) {
            result = WriteResult::Failed(FileChangedMessage);
            continue;
        }
        if (piece.startFrame < 0 || piece.endFrame < piece.startFrame ||
            piece.endFrame > frameCount) {
            result = WriteResult::Failed("the frame range lies outside the file");
            continue;
        }

        const auto bytesPerFrame = static_cast<std::size_t>(BytesPerFrame());
        const std::size_t byteCount =
            static_cast<std::size_t>(piece.endFrame - piece.startFrame) * bytesPerFrame;
        const std::uint8_t *sourceBytes = fileBytes.get() + dataOffset +
                                          static_cast<std::size_t>(piece.startFrame) * bytesPerFrame;
        // Header fields are 32-bit values; unsigned arithmetic keeps the two's-complement bits
        // of a product that a huge stored rate would carry past 32 bits.
        const auto rate = static_cast<std::uint32_t>(sampleRate);
        const auto blockAlign = static_cast<std::uint32_t>(bytesPerFrame);
        std::uint8_t header[44];
        std::memcpy(header, "RIFF", 4);
        WriteU32(header + 4, static_cast<std::uint32_t>(byteCount + 36));
        std::memcpy(header + 8, "WAVEfmt ", 8);
        WriteU32(header + 16, 16);
        WriteU16(header + 20, isFloat ? 3 : 1); // IEEE float or integer PCM
        WriteU16(header + 22, static_cast<std::uint32_t>(channels));
        WriteU32(header + 24, rate);
        WriteU32(header + 28, rate * blockAlign);
        WriteU16(header + 32, blockAlign);
        WriteU16(header + 34, static_cast<std::uint32_t>(bitsPerSample));
        std::memcpy(header + 36, "data", 4);
        WriteU32(header + 40, static_cast<std::uint32_t>(byteCount));

        std::string temporaryPath;
        const int descriptor = CreateTemporaryBeside(piece.path, temporaryPath);
        if (descriptor < 0) {
            result = WriteResult::Failed(ErrnoText(LastError()));
            continue;
        }
        int failure = WriteWhole(descriptor, header, sizeof header, sourceBytes, byteCount);
        if (failure == 0) {
            // Start the data on its way to the disk now, so that the one flush of the batch
            // finds little left to do.
            if (flushEach ? fsync(descriptor) != 0
                          : sync_file_range(descriptor, 0, 0, SYNC_FILE_RANGE_WRITE) != 0 &&
                                errno != ESPIPE && errno != EINVAL)
                failure = LastError();
        }
        if (close(descriptor) != 0 && failure == 0)
            failure = LastError();
        if (failure != 0) {
            unlink(temporaryPath.c_str());
            // The system refuses to copy from mapped pages that the file no longer holds.
            result = WriteResult::Failed(failure == EFAULT || ChangedOnDisk()
                                             ? std::string(FileChangedMessage)
                                             : ErrnoText(failure));
            continue;
        }
        pending.push_back({pieceIndex, std::move(temporaryPath), FolderOf(piece.path)});
    }

    // The folders of the pieces, each opened once: its file system is flushed through it, and
    // it is flushed itself once the names are in place.
    std::map<std::string, int> folderDescriptors;
    for (const Pending &piece : pending)
        if (folderDescriptors.find(piece.folder) == folderDescriptors.end())
            folderDescriptors[piece.folder] =
                open(piece.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

    // No final name may point at data that is not on the disk: one flush of every file system
    // written to, before any rename.
    std::map<std::string, int> folderFailure;
    if (!flushEach) {
        std::map<dev_t, int> deviceFailure;
        for (const auto &[folder, descriptor] : folderDescriptors) {
            struct stat status;
            if (descriptor < 0 || fstat(descriptor, &status) != 0) {
                folderFailure[folder] = descriptor < 0 ? EIO : LastError();
                continue;
            }
            auto known = deviceFailure.find(status.st_dev);
            if (known == deviceFailure.end())
                known = deviceFailure.emplace(status.st_dev, syncfs(descriptor) == 0 ? 0 : LastError())
                            .first;
            if (known->second != 0)
                folderFailure[folder] = known->second;
        }
    }

    std::map<std::string, bool> folderRenamed;
    for (const Pending &piece : pending) {
        WriteResult &result = results[piece.pieceIndex];
        const auto failed = folderFailure.find(piece.folder);
        if (failed != folderFailure.end()) {
            unlink(piece.temporaryPath.c_str());
            result = WriteResult::Failed(ErrnoText(failed->second));
            continue;
        }
        if (rename(piece.temporaryPath.c_str(), pieces[piece.pieceIndex].path.c_str()) != 0) {
            result = WriteResult::Failed(ErrnoText(LastError()));
            unlink(piece.temporaryPath.c_str());
            continue;
        }
        result = WriteResult::Done();
        folderRenamed[piece.folder] = true;
    }

    // The new names on the disk too.
    for (const auto &[folder, descriptor] : folderDescriptors) {
        if (descriptor < 0)
            continue;
        if (folderRenamed[folder] && fsync(descriptor) != 0) {
            const std::string reason = ErrnoText(LastError());
            for (const Pending &piece : pending)
                if (piece.folder == folder && results[piece.pieceIndex].ok)
                    results[piece.pieceIndex] = WriteResult::Failed(reason);
        }
        close(descriptor);
    }
    return results;
}
