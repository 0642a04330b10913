#include "wave/WaveFile.h"

#include "wave/ErrorReporter.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <new>
#include <string_view>
#include <system_error>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

// Little-endian field readers; the caller has checked that the bytes lie inside the buffer.
std::uint32_t ReadU16(const std::uint8_t *bytes)
{
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8;
}

std::int32_t ReadI32(const std::uint8_t *bytes)
{
    const std::uint32_t value =
        static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
        static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
    return static_cast<std::int32_t>(value); // two's complement: a set top bit is negative
}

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

// Opens a new, empty file beside targetPath that no other file of the folder can be: "x" makes
// the open fail rather than reuse an existing name. Returns nullptr when none can be created.
std::FILE *CreateTemporaryBeside(const std::string &targetPath, std::string &temporaryPath)
{
    static std::atomic<unsigned> counter{0};
    std::filesystem::path folder = std::filesystem::path(targetPath).parent_path();
    const std::string prefix = (folder.empty() ? std::string() : folder.string() + "/") +
                               ".tondrel-" + std::to_string(static_cast<long>(getpid())) + "-";
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporaryPath = prefix + std::to_string(counter++) + ".tmp";
        if (std::FILE *file = std::fopen(temporaryPath.c_str(), "wbx"))
            return file;
        if (errno != EEXIST)
            return nullptr;
    }
    return nullptr;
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

} // namespace

const char *WaveLayoutName(WaveLayout layout)
{
    switch (layout) {
    case WaveLayout::Chunks:
        return "chunks";
    case WaveLayout::Extensible:
        return "extensible";
    case WaveLayout::Canonical:
        break;
    }
    return "canonical";
}

void WaveFile::ReleaseBytes()
{
    // frameCount and dataOffset go with the bytes, so that SampleAt never reaches for bytes
    // that are not held, also while a refusal's message box is open.
    fileBytes.reset();
    frameCount = 0;
    dataOffset = 0;
    loadedPath.clear();
    loadedDevice = 0;
    loadedInode = 0;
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
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return false; // quietly: the file held before stays loaded
    // A folder opens for reading here but holds no file's bytes: it is a path that cannot be
    // opened as a file, and must not cost the file held before.
    struct stat status;
    if (fstat(fileno(file), &status) != 0)
        status = {};
    if (S_ISDIR(status.st_mode)) {
        std::fclose(file);
        return false;
    }
    ++loadGeneration;
    const auto openedDevice = static_cast<std::uint64_t>(status.st_dev);
    const auto openedInode = static_cast<std::uint64_t>(status.st_ino);

    off_t endOffset = -1;
    if (fseeko(file, 0, SEEK_END) == 0)
        endOffset = ftello(file);
    const bool rewound = fseeko(file, 0, SEEK_SET) == 0;

    // From here on the earlier file is gone, whatever follows.
    ReleaseBytes();
    fileSize = 0;

    if (endOffset < 0 || !rewound) {
        std::fclose(file);
        return ReportError("The file could not be read");
    }
    if (endOffset > std::numeric_limits<std::int32_t>::max()) {
        std::fclose(file);
        return ReportError("The file is too large: files of 2 GiB or more are not supported");
    }
    const auto byteCount = static_cast<std::size_t>(endOffset);
    // Not value-initialised: the read fills every byte, and zeroing them first would cost as
    // much again as the read.
    fileBytes.reset(new (std::nothrow) std::uint8_t[std::max<std::size_t>(byteCount, 1)]);
    if (!fileBytes) {
        std::fclose(file);
        return ReportError("Not enough memory to load the file");
    }
    fileSize = static_cast<std::int32_t>(endOffset);
    const std::size_t bytesRead = std::fread(fileBytes.get(), 1, byteCount, file);
    std::fclose(file);
    if (bytesRead != byteCount)
        return ReportError("The file could not be read whole");

    const std::uint8_t *bytes = fileBytes.get();
    if (fileSize < 4 || std::memcmp(bytes, "RIFF", 4) != 0)
        return ReportError("RIFF chunk not found");
    // The fixed header fields end at byte 35; a shorter file lacks some of them.
    if (fileSize < 36 || std::memcmp(bytes + 8, "WAVEfmt ", 8) != 0)
        return ReportError("WAVEfmt chunk not found");
    if (ReadU16(bytes + 20) > 1) // 0 and 1 are plain PCM; 3 is float, 0xFFFE extensible
        return ReportError("Compressed files are not supported");

    channels = static_cast<std::int32_t>(ReadU16(bytes + 22));
    sampleRate = ReadI32(bytes + 24);
    bitsPerSample = static_cast<std::int32_t>(ReadU16(bytes + 34));
    if (bitsPerSample != 8 && bitsPerSample != 16 && bitsPerSample != 24)
        return ReportError("Only 8-, 16-, and 24-bit files supported");
    if (channels == 0) // every frame's average divides by it
        return ReportError("Files with 0 channels are not supported");

    // The data chunk is the first "data" from byte 36 on, wherever it lies: chunk boundaries
    // are not followed.
    const std::string_view searchArea(reinterpret_cast<const char *>(bytes) + 36,
                                      static_cast<std::size_t>(fileSize - 36));
    const std::size_t found = searchArea.find("data");
    if (found == std::string_view::npos)
        return ReportError("DATA chunk not found");
    const auto tagOffset = static_cast<std::int32_t>(found) + 36;
    if (fileSize - tagOffset < 8) // its size field would lie outside the file
        return ReportError("DATA chunk not found");

    const std::int32_t declaredByteCount = ReadI32(bytes + tagOffset + 4);
    dataOffset = tagOffset + 8;
    const std::int32_t declaredFrameCount = declaredByteCount / BytesPerSample() / channels;
    // A declared size beyond the end of the file must not let anyone read past the bytes held.
    const std::int32_t presentFrameCount = (fileSize - dataOffset) / BytesPerFrame();
    frameCount = std::min(declaredFrameCount, presentFrameCount);
    layout = WaveLayout::Canonical;
    loadedPath = path;
    loadedDevice = openedDevice;
    loadedInode = openedInode;
    return true;
}

SampleView WaveFile::Samples() const
{
    SampleView view;
    view.channels = channels;
    view.bitsPerSample = bitsPerSample;
    view.sampleRate = sampleRate;
    if (fileBytes && frameCount > 0) {
        view.sampleBytes = fileBytes.get() + dataOffset;
        view.frameCount = frameCount;
    }
    return view;
}

bool WaveFile::ChangedOnDisk() const
{
    return false;
}

bool WaveFile::IsInput(const std::string &path) const
{
    if (loadedPath.empty())
        return false;
    if (path == loadedPath)
        return true;
    struct stat status;
    if (stat(path.c_str(), &status) == 0 && static_cast<std::uint64_t>(status.st_dev) == loadedDevice &&
        static_cast<std::uint64_t>(status.st_ino) == loadedInode)
        return true;
    // The loaded file may be gone from its name; the same place spelt another way is still it.
    std::error_code pathError;
    std::error_code loadedError;
    const auto canonicalPath = std::filesystem::weakly_canonical(path, pathError);
    const auto canonicalLoaded = std::filesystem::weakly_canonical(loadedPath, loadedError);
    return !pathError && !loadedError && canonicalPath == canonicalLoaded;
}

std::int32_t WaveFile::SampleAt(std::int32_t frame) const
{
    if (frame < 0 || frame >= frameCount)
        return 0;
    const std::uint8_t *sample =
        fileBytes.get() + dataOffset +
        static_cast<std::size_t>(frame) * static_cast<std::size_t>(BytesPerFrame());
    // 65535 channels at -32768 still fit the 32-bit sum.
    std::int32_t sum = 0;
    switch (bitsPerSample) {
    case 8:
        for (std::int32_t channel = 0; channel < channels; ++channel)
            sum += static_cast<std::int32_t>(sample[channel]) * 256 - 32768;
        break;
    case 16:
        for (std::int32_t channel = 0; channel < channels; ++channel, sample += 2)
            sum += static_cast<std::int16_t>(ReadU16(sample));
        break;
    case 24:
        // The lowest byte is dropped: the top two bytes are the sample on the 16-bit scale.
        for (std::int32_t channel = 0; channel < channels; ++channel, sample += 3)
            sum += static_cast<std::int16_t>(ReadU16(sample + 1));
        break;
    default:
        break;
    }
    return sum / channels;
}

WriteResult WaveFile::WriteRange(const std::string &path, std::int32_t startFrame,
                                 std::int32_t endFrame) const
{
    if (!fileBytes)
        return WriteResult::Failed("nothing is loaded");
    if (IsInput(path))
        return WriteResult::Failed("would overwrite the input");
    if (startFrame < 0 || endFrame < startFrame || endFrame > frameCount)
        return WriteResult::Failed("the frame range lies outside the file");

    const auto bytesPerFrame = static_cast<std::size_t>(BytesPerFrame());
    const std::size_t byteCount = static_cast<std::size_t>(endFrame - startFrame) * bytesPerFrame;
    const std::size_t sourceOffset =
        static_cast<std::size_t>(dataOffset) + static_cast<std::size_t>(startFrame) * bytesPerFrame;
    const std::size_t outputSize = 44 + byteCount;
    std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[outputSize]);
    if (!buffer)
        return WriteResult::Failed(ErrnoText(ENOMEM));

    // Header fields are 32-bit values; unsigned arithmetic keeps the two's-complement bits of
    // a product that a huge stored rate would carry past 32 bits.
    const auto rate = static_cast<std::uint32_t>(sampleRate);
    const auto blockAlign = static_cast<std::uint32_t>(bytesPerFrame);
    std::uint8_t *header = buffer.get();
    std::memcpy(header, "RIFF", 4);
    WriteU32(header + 4, static_cast<std::uint32_t>(byteCount + 36));
    std::memcpy(header + 8, "WAVEfmt ", 8);
    WriteU32(header + 16, 16);
    WriteU16(header + 20, 1);
    WriteU16(header + 22, static_cast<std::uint32_t>(channels));
    WriteU32(header + 24, rate);
    WriteU32(header + 28, rate * blockAlign);
    WriteU16(header + 32, blockAlign);
    WriteU16(header + 34, static_cast<std::uint32_t>(bitsPerSample));
    std::memcpy(header + 36, "data", 4);
    WriteU32(header + 40, static_cast<std::uint32_t>(byteCount));
    std::memcpy(header + 44, fileBytes.get() + sourceOffset, byteCount);

    std::string temporaryPath;
    std::FILE *file = CreateTemporaryBeside(path, temporaryPath);
    if (file == nullptr)
        return WriteResult::Failed(ErrnoText(LastError()));
    int failure = 0;
    if (std::fwrite(buffer.get(), 1, outputSize, file) != outputSize)
        failure = LastError();
    buffer.reset();
    // The bytes must be on the disk before the name points at them, or a crash could leave a
    // truncated file where a good one stood.
    if (failure == 0 && (std::fflush(file) != 0 || fsync(fileno(file)) != 0))
        failure = LastError();
    if (std::fclose(file) != 0 && failure == 0)
        failure = LastError();
    std::error_code renameError;
    if (failure == 0)
        std::filesystem::rename(temporaryPath, path, renameError);
    if (failure != 0 || renameError) {
        std::remove(temporaryPath.c_str());
        return WriteResult::Failed(failure != 0 ? ErrnoText(failure) : renameError.message());
    }
    return WriteResult::Done();
}

std::vector<WriteResult> WaveFile::WriteRanges(const std::vector<PieceRange> &pieces,
                                               const std::function<void(std::size_t)> &beforePiece) const
{
    std::vector<WriteResult> results;
    results.reserve(pieces.size());
    for (std::size_t pieceIndex = 0; pieceIndex < pieces.size(); ++pieceIndex) {
        if (beforePiece)
            beforePiece(pieceIndex);
        const PieceRange &piece = pieces[pieceIndex];
        results.push_back(WriteRange(piece.path, piece.startFrame, piece.endFrame));
    }
    return results;
}
