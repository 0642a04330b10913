/*
 * Builds a WAV header in memory for one of three containers and makes a sparse file from it.
 * Header is the base of the rest: CreateSparseFile writes its bytes and then stretches the file
 * over the data, and WriteFramesAt builds it again to learn where the first sample lies. The calls
 * share no state but the file itself, so a file must be written with the same shape it was created
 * with. ReadBytesAt knows nothing of shapes and counts from the start of the file.
 */
#include "tests/support/SparseWave.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace sparsewave {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The low 32 bits go first: 0x100000002 is appended as the words 2 and 1.
void AppendU64(Bytes &bytes, std::uint64_t value)
{
    testwav::AppendU32(bytes, static_cast<std::uint32_t>(value));
    testwav::AppendU32(bytes, static_cast<std::uint32_t>(value >> 32));
}

void AppendBytes(Bytes &bytes, const std::uint8_t *from, std::size_t count)
{
    for (std::size_t index = 0; index < count; ++index)
        bytes.push_back(from[index]);
}

// The 16 plain fields of a format chunk.
void AppendFormatFields(Bytes &bytes, const testwav::Format &format)
{
    const Bytes fields = testwav::FormatChunkFields(format);
    AppendBytes(bytes, fields.data(), fields.size());
}

// Wave64 GUIDs as stored: "riff" 66666972-912E-11CF-A5D6-28DB04C10000; "wave", "fmt " and
// "data" are their four letters followed by -ACF3-11D3-8CD1-00C04F8EDB8A.
constexpr std::uint8_t Wave64Riff[16] = {'r',  'i',  'f',  'f',  0x2e, 0x91, 0xcf, 0x11,
                                         0xa5, 0xd6, 0x28, 0xdb, 0x04, 0xc1, 0x00, 0x00};
constexpr std::uint8_t Wave64Suffix[12] = {0xf3, 0xac, 0xd3, 0x11, 0x8c, 0xd1,
                                           0x00, 0xc0, 0x4f, 0x8e, 0xdb, 0x8a};

// Exactly four characters are taken and no terminator is looked for, so "fmt " needs its trailing
// space.
void AppendWave64Id(Bytes &bytes, const char *letters)
{
    testwav::AppendText(bytes, std::string(letters, 4));
    AppendBytes(bytes, Wave64Suffix, sizeof Wave64Suffix);
}

// Reads errno, so it must run before another system call, such as close, can change it.
std::string SystemFailure(const std::string &what)
{
    return what + ": " + std::strerror(errno);
}

} // namespace

std::uint64_t BytesPerFrame(const FileShape &shape)
{
    // The 64-bit factor keeps later products with frame numbers in 64 bits. 16-bit stereo gives 2
    // * 2 = 4.
    return std::uint64_t{shape.format.channels} * (shape.format.bitsPerSample / 8u);
}

Bytes Header(const FileShape &shape)
{
    Bytes header;
    switch (shape.layout) {
    case Layout::Riff:
        testwav::AppendText(header, "RIFF");
        // The 44 header bytes less the 8 of the id and this size leave 36.
        testwav::AppendU32(header, static_cast<std::uint32_t>(36 + shape.dataByteCount));
        testwav::AppendText(header, "WAVEfmt ");
        testwav::AppendU32(header, 16);
        AppendFormatFields(header, shape.format);
        testwav::AppendText(header, "data");
        testwav::AppendU32(header, static_cast<std::uint32_t>(shape.dataByteCount));
        break;
    case Layout::Rf64:
        testwav::AppendText(header, "RF64");
        testwav::AppendU32(header, 0xFFFFFFFFu);
        testwav::AppendText(header, "WAVEds64");
        // Three 64-bit values and the 32-bit table length: 8 + 8 + 8 + 4 = 28.
        testwav::AppendU32(header, 28);
        AppendU64(header, 72 + shape.dataByteCount); // the file's length less 8
        AppendU64(header, shape.dataByteCount);
        // The format needs at least one channel and 8 bits per sample, or this divides by zero.
        AppendU64(header, shape.dataByteCount / BytesPerFrame(shape));
        testwav::AppendU32(header, 0); // no table
        testwav::AppendText(header, "fmt ");
        testwav::AppendU32(header, 16);
        AppendFormatFields(header, shape.format);
        testwav::AppendText(header, "data");
        testwav::AppendU32(header, 0xFFFFFFFFu);
        break;
    case Layout::Wave64:
        AppendBytes(header, Wave64Riff, sizeof Wave64Riff);
        AppendU64(header, 104 + shape.dataByteCount); // the whole file
        AppendWave64Id(header, "wave");
        AppendWave64Id(header, "fmt ");
        // 24 is the 16-byte GUID and the 8-byte size itself, which Wave64 counts along with the 16
        // bytes of fields.
        AppendU64(header, 24 + 16);
        AppendFormatFields(header, shape.format);
        AppendWave64Id(header, "data");
        AppendU64(header, 24 + shape.dataByteCount);
        break;
    }
    return header;
}

std::filesystem::path BuildScratchFolder()
{
    const std::filesystem::path folder(TONDREL_TEST_SCRATCH_DIR);
    std::filesystem::create_directories(folder);
    return folder;
}

std::string CreateSparseFile(const std::string &path, const FileShape &shape)
{
    // Truncation drops the bytes of an older file, so what lies past the header is a fresh hole.
    const int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (descriptor < 0)
        return SystemFailure("cannot create " + path);
    const Bytes header = Header(shape);
    std::string failure;
    // A short write counts as a failure too. The file is extended only once the header is in
    // place.
    if (write(descriptor, header.data(), header.size()) != static_cast<ssize_t>(header.size()))
        failure = SystemFailure("cannot write the header of " + path);
    else if (ftruncate(descriptor, static_cast<off_t>(header.size() + shape.dataByteCount)) != 0)
        failure = SystemFailure("cannot extend " + path);
    // Closed only after the failure text is made, so that close cannot replace the errno it
    // reports.
    close(descriptor);
    return failure;
}

std::string WriteFramesAt(const std::string &path, const FileShape &shape, std::uint64_t firstFrame,
                          const Bytes &sampleBytes)
{
    // Neither created nor truncated: the file must exist already, and the bytes around the written
    // frames stay as they are.
    const int descriptor = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (descriptor < 0)
        return SystemFailure("cannot open " + path);
    // For 16-bit stereo in RF64, frame 1000 starts at 80 + 1000 * 4 = 4080.
    const std::uint64_t offset = Header(shape).size() + firstFrame * BytesPerFrame(shape);
    std::string failure;
    if (pwrite(descriptor, sampleBytes.data(), sampleBytes.size(), static_cast<off_t>(offset)) !=
        static_cast<ssize_t>(sampleBytes.size()))
        failure = SystemFailure("cannot write into " + path);
    close(descriptor);
    return failure;
}

Bytes ReadBytesAt(const std::string &path, std::uint64_t byteOffset, std::size_t byteCount)
{
    Bytes bytes(byteCount);
    const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return {};
    const ssize_t got = pread(descriptor, bytes.data(), byteCount, static_cast<off_t>(byteOffset));
    close(descriptor);
    // A failed read (-1) and a read at or past the end (0) both give an empty result.
    bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return bytes;
}

} // namespace sparsewave
