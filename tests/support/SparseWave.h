#pragma once

// Recordings past 2 and 4 GiB for the tests, made without writing gigabytes: a header, then a
// data chunk that is a hole in the file (it reads as zeros and takes no disk space), with a few
// frames written where a test wants sound. The header is built here, by hand, apart from the
// program's own writer.

#include "tests/support/TestWav.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace sparsewave {

// The container of the file.
enum class Layout
{
    Riff,   // plain RIFF/WAVE: 32-bit sizes, so data of at most 4 GiB less the header
    Rf64,   // RF64: a ds64 chunk holds the 64-bit sizes; the 32-bit ones say 0xFFFFFFFF
    Wave64, // Sony Wave64: GUID chunk ids, 64-bit sizes that count the chunk header
};

struct FileShape
{
    Layout layout = Layout::Rf64;
    testwav::Format format;          // integer PCM (formatTag 1)
    std::uint64_t dataByteCount = 0; // a whole number of frames
};

// The header of shape's file: everything before the first sample byte. Its size is the data
// offset: 44 (Riff), 80 (Rf64) or 104 (Wave64).
std::vector<std::uint8_t> Header(const FileShape &shape);

// Bytes of one frame of shape's format.
std::uint64_t BytesPerFrame(const FileShape &shape);

// The build tree's temporary folder (Testing/Temporary, made when missing), where these files
// go: its disk is the build's, not a memory file system. Give it to testwav::TempDir.
std::filesystem::path BuildScratchFolder();

// Creates path as shape's header followed by a hole of dataByteCount bytes. Empty on success,
// else what failed with the system's reason.
std::string CreateSparseFile(const std::string &path, const FileShape &shape);

// Writes sampleBytes (whole frames) into the data of shape's file at path from firstFrame on.
// Empty on success, else what failed with the system's reason.
std::string WriteFramesAt(const std::string &path, const FileShape &shape, std::uint64_t firstFrame,
                          const std::vector<std::uint8_t> &sampleBytes);

// Reads byteCount bytes of the file at path from byteOffset; shorter when the file ends first.
std::vector<std::uint8_t> ReadBytesAt(const std::string &path, std::uint64_t byteOffset,
                                      std::size_t byteCount);

} // namespace sparsewave
