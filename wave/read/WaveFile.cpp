#include "wave/read/WaveFile.h"

#include "wave/decode/DecodeCache.h"
#include "wave/read/LoadWarning.h"
#include "wave/read/SampleDecoders.h"
#include "wave/read/WaveHeader.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

// Load's refusal of a path that is no file.
std::string SpecialFileMessage(mode_t mode)
{
    if (S_ISFIFO(mode))
        return "Not a file but a named pipe (FIFO)";
    if (S_ISSOCK(mode))
        return "Not a file but a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "Not a file but a device";
    return "Not a regular file";
}

std::int64_t ModifiedNanoseconds(const struct stat &status)
{
    return std::int64_t{status.st_mtim.tv_sec} * 1000000000 + status.st_mtim.tv_nsec;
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
    mappingWarm = false;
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
    if (!cachePath.empty())
        unlink(cachePath.c_str());
    cachePath.clear();
}

LoadResult WaveFile::ReportError(const std::string &message)
{
    ReleaseBytes();
    return Failure{message};
}

LoadResult WaveFile::Load(const std::string &path, const DecodeProgress &progress)
{
    // A named pipe, socket or device is refused before it is opened: opening a pipe waits for a
    // writer that may never come, and a device's bytes are no recording.
    struct stat status;
    if (stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode))
        return ReportError(SpecialFileMessage(status.st_mode));
    // Without blocking, should the name have become a pipe since.
    int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0) // the file held before stays loaded
        return Failure{{}, errno, FailureKind::CouldNotOpen};
    if (fstat(descriptor, &status) != 0)
        status = {};
    // A folder opens for reading here but holds no file's bytes: it is a path that cannot be
    // opened as a file, and must not cost the file held before.
    if (S_ISDIR(status.st_mode)) {
        close(descriptor);
        return Failure{{}, EISDIR, FailureKind::CouldNotOpen};
    }
    if (!S_ISREG(status.st_mode)) {
        close(descriptor);
        return ReportError(SpecialFileMessage(status.st_mode));
    }
    // Shared by every object, so that a cache keyed by (object, generation) never mistakes a
    // new WaveFile at a reused address for the one it was filled from.
    static std::atomic<std::uint64_t> lastGeneration{0};

    // A compressed or foreign container is decoded into a cache file first, which is then
    // mapped in its place; the source's name and identity stay those of the loaded file.
    const struct stat sourceStatus = status;
    std::string decodedPath;
    std::string decodeMessage;
    std::uint8_t magic[12] = {};
    const ssize_t magicBytes = pread(descriptor, magic, sizeof magic, 0);
    if (S_ISREG(status.st_mode) &&
        RecogniseContainer(magic, magicBytes > 0 ? static_cast<std::size_t>(magicBytes) : 0) !=
            ContainerKind::Wave) {
        close(descriptor);
        DecodeResult decoded = DecodeToCache(path, progress);
        if (decoded.status == DecodeStatus::Cancelled)
            return Failure{{}, 0, FailureKind::Cancelled}; // the file held before stays loaded
        if (decoded.status == DecodeStatus::Failed) {
            loadGeneration = ++lastGeneration;
            fileSize = 0;
            ReleaseBytes();
            return Failure{decoded.message, 0,
                           decoded.cacheFailed ? FailureKind::System : FailureKind::Refused};
        }
        decodedPath = decoded.cachePath;
        decodeMessage = decoded.message;
        descriptor = open(decodedPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (descriptor < 0 || fstat(descriptor, &status) != 0) {
            if (descriptor >= 0)
                close(descriptor);
            unlink(decodedPath.c_str());
            loadGeneration = ++lastGeneration;
            fileSize = 0;
            return ReportError("The decoded copy could not be opened");
        }
    }
    loadGeneration = ++lastGeneration;

    const off_t endOffset = lseek(descriptor, 0, SEEK_END);
    const bool rewound = lseek(descriptor, 0, SEEK_SET) == 0;

    // From here on the earlier file is gone, whatever follows.
    ReleaseBytes();
    fileSize = 0;
    cachePath = decodedPath; // removed with the bytes, by a refusal below too

    if (endOffset < 0 || !rewound) {
        close(descriptor);
        return ReportError("The file could not be read");
    }
    // Positions are 64-bit, so any size the system reports can be counted; what cannot be held
    // is a file larger than the addresses one mapping can span (a 32-bit build's 2 GiB).
    if (static_cast<std::uintmax_t>(endOffset) >
        static_cast<std::uintmax_t>(std::numeric_limits<std::ptrdiff_t>::max())) {
        close(descriptor);
        return ReportError("The file is too large for this computer's address space");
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
            fileSize = static_cast<std::int64_t>(byteCount);
            return ReportError("The file could not be read whole");
        }
    } else {
        // Kept open to tell later whether the file changed under the mapping.
        heldDescriptor = descriptor;
    }
    fileSize = static_cast<std::int64_t>(byteCount);

    const WaveHeader header = ParseWaveHeader(fileBytes.get(), byteCount);
    if (header.formatRead) {
        // Taken before the tests that follow them, as a refusal there leaves them.
        channels = header.channels;
        headerSampleRate = header.sampleRate;
        sampleRate = UsableSampleRate(header.sampleRate);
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
    loadedDevice = static_cast<std::uint64_t>(sourceStatus.st_dev);
    loadedInode = static_cast<std::uint64_t>(sourceStatus.st_ino);
    loadedModifiedNanoseconds = ModifiedNanoseconds(status);
    return LoadedFile{decodeMessage};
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
        if (fileBytes.IsMapped() && heldDescriptor >= 0) {
            view.fileDescriptor = heldDescriptor;
            view.fileOffset = dataOffset;
        }
        view.mappingWarm = mappingWarm.load(std::memory_order_acquire);
    }
    return view;
}

void WaveFile::WarmMapping(const std::atomic<bool> &stop) const
{
    if (!fileBytes.IsMapped() || frameCount <= 0)
        return;
    const std::uint8_t *first = fileBytes.get() + dataOffset;
    const auto byteCount =
        static_cast<std::size_t>(frameCount) * static_cast<std::size_t>(BytesPerFrame());
    const long systemPage = sysconf(_SC_PAGESIZE);
    const std::size_t pageBytes = systemPage > 0 ? static_cast<std::size_t>(systemPage) : 4096;
    // How often the walk looks at stop: every 8 MiB.
    constexpr std::size_t StopCheckBytes = std::size_t{8} << 20;
    std::uint8_t seen = 0;
    for (std::size_t offset = 0; offset < byteCount; offset += pageBytes) {
        if (offset % StopCheckBytes < pageBytes && stop.load(std::memory_order_relaxed))
            return;
        seen = static_cast<std::uint8_t>(
            seen ^ *static_cast<const volatile std::uint8_t *>(first + offset));
    }
    static_cast<void>(seen);
    mappingWarm.store(true, std::memory_order_release);
}

std::int32_t WaveFile::SampleAt(std::int64_t frame) const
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
