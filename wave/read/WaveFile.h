#pragma once

#include "wave/decode/DecodeCache.h"
#include "wave/read/FileBytes.h"
#include "wave/read/LoadResult.h"
#include "wave/read/SampleView.h"
#include "wave/read/WaveLayout.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// What callers tell the user once ChangedOnDisk() is true.
inline constexpr const char *FileChangedMessage = "The file changed on disk while it was open";

// One WAV file held whole and unchanged, mapped read-only into memory, with the format
// values taken from its header. Frame positions, byte sizes and offsets are 64-bit signed, so
// that RF64 and Wave64 files past 2 and 4 GiB load whole; the format values (channels, bits,
// rate) stay 32-bit, as the format chunk stores them. The rate field is unsigned: every value
// loads (HeaderSampleRate), and the rate the program counts times with is that value where it
// lies in 1..2147483647 Hz, else 0 (GetSampleRate; see UsableSampleRate). The layouts read are
// those of ParseWaveHeader (wave/read/WaveHeader.h).
//
// The detector's level cache decodes straight from the bytes through Samples(); only Load changes
// the values. Invariant while bytes are held: bitsPerSample is 8, 16, 24 or 32
// for integer samples, 32 or 64 when isFloat; channels is at least 1, dataOffset is at least 44,
// and the frameCount frames from dataOffset on lie wholly inside the fileSize bytes held.
class WaveFile
{
public:
    WaveFile() = default;
    WaveFile(const WaveFile &) = delete;
    WaveFile &operator=(const WaveFile &) = delete;
    ~WaveFile();

    // Maps the file at path read-only (or, where it cannot be mapped, reads it whole) and
    // parses its header from the bytes held. Shows nothing: the caller tells the user.
    // Gives the LoadedFile when the file was loaded (see wave/read/LoadResult.h). Fails with
    // CouldNotOpen, without changing anything, when the file cannot be opened (a folder counts
    // as such). Otherwise the earlier file is released first; a file that fails a test fails
    // with Refused and the first failed test's message, and leaves no bytes held. The tests, in
    // order:
    //   "The file could not be read" (its size cannot be taken),
    //   "The file is too large for this computer's address space" (its size does not fit the
    //   addresses a mapping can take),
    //   "Not enough memory to load the file",
    //   "The file could not be read whole",
    //   then the header's refusals in ParseWaveHeader's order, from "RIFF chunk not found" to
    //   "DATA chunk not found".
    // A file whose first bytes name another container (FLAC, MP3, Ogg, AIFF, CAF, M4A...: see
    // RecogniseContainer) is first decoded into a cache file (DecodeToCache), with progress
    // called after each block; that file is then mapped and tested as above, while the path and
    // identity of the loaded file stay the source's. The cache file is removed when the bytes
    // are released (the next Load, a refusal, the destructor). Such a load also gives:
    //   Cancelled, with the file held before still loaded and nothing left on disk, when
    //   progress asked to stop;
    //   Refused with DecodeToCache's message when the decode failed, or System with it when the
    //   cache folder or the cache file failed (the source may be sound);
    //   the LoadedFile with a decodeWarning saying where the decode stopped when the source was
    //   cut short or damaged part way ("decoded 41:07 of 58:30: ..."): the frames before are
    //   loaded.
    LoadResult Load(const std::string &path, const DecodeProgress &progress = {});

    // The path given to the Load that loaded the file held (for a decoded source, the source's
    // path); empty when nothing is loaded.
    const std::string &LoadedPath() const { return loadedPath; }

    // The cache file that holds the decoded samples of the loaded source; empty when the file
    // loaded is a WAV mapped as it is, or nothing is loaded.
    const std::string &CachePath() const { return cachePath; }

    // Frames in the data chunk: the declared size in whole frames, limited to the whole frames
    // present in the file. 0 when nothing is loaded; 0 or below for a negative declared size.
    std::int64_t GetFrameCount() const { return frameCount; }

    // Frames per second that times are counted with: the header's rate where it lies in
    // 1..2147483647 Hz, else 0 (no duration: times are given in frames); never negative. 44100
    // before any load.
    std::int32_t GetSampleRate() const { return sampleRate; }

    // The header's rate field as stored, 0 to 4294967295 Hz, for showing the file's format and
    // for the pieces' headers, which carry it unchanged; 44100 before any load.
    std::uint32_t HeaderSampleRate() const { return headerSampleRate; }

    // The average of the channels of frame, on the signed 16-bit scale (-32768..32767), the
    // division truncating toward zero; 0 for a frame outside 0..GetFrameCount() - 1. 8-bit
    // samples are unsigned (b * 256 - 32768); of 24- and 32-bit samples the top two bytes
    // count; a float sample x counts as x * 32768 rounded down, clamped, NaN as 0 (see
    // wave/read/SampleDecoders.h).
    std::int32_t SampleAt(std::int64_t frame) const;

    // Load's way of refusing a file: releases the bytes held and fails with Refused and message.
    LoadResult ReportError(const std::string &message);

    // Whether path names the loaded file: the same path, or the same device and inode.
    bool IsInput(const std::string &path) const;

    // The sample bytes of the loaded file as a read-only view; empty (sampleBytes nullptr,
    // frameCount 0) when nothing is loaded or the file holds no frames.
    SampleView Samples() const;

    // Walks the mapped sample bytes once, reading a byte of every page, so that the system sets
    // up the whole mapping; afterwards Samples() says the mapping is warm, and long reads take
    // the mapped bytes directly instead of copying them through the file. A first walk through
    // a fresh mapping costs several times a copy through the file, a read of a warm one far
    // less: a program that passes over the file many times (the window) warms it once, on a
    // thread of its own, while the file stays loaded. stop ends the walk early, leaving the
    // mapping counted as cold. A page the file lost meets the bus-error guard (zeros, and
    // ChangedOnDisk()). Does nothing for bytes that are not mapped.
    void WarmMapping(const std::atomic<bool> &stop) const;

    // The warning of the last successful Load, empty when there is none: the data chunk
    // declares more than the file holds ("data chunk says 41:07, the file holds 40:55"; see
    // wave/read/LoadWarning.h). The frames present are loaded all the same.
    std::string LoadWarning() const { return loadWarning; }

    // The header layout of the loaded file (Canonical before any load).
    WaveLayout Layout() const { return layout; }

    // True once a read met bytes that the file no longer holds (it was truncated or rewritten
    // while loaded); such reads gave zeros. Reset by the next Load.
    bool ChangedOnDisk() const;

    // Bytes of one sample (1, 2, 3, 4 or 8) and of one frame, from the current header values.
    std::int32_t BytesPerSample() const { return bitsPerSample / 8; }
    std::int32_t BytesPerFrame() const { return BytesPerSample() * channels; }

    // Samples per frame (at least 1 once loaded), bits of one sample (8, 16, 24 or 32 for
    // integer samples, 32 or 64 for float ones) and whether they are IEEE float, as the header
    // says; their values before any load are 1, 16 and false.
    std::int32_t Channels() const { return channels; }
    std::int32_t BitsPerSample() const { return bitsPerSample; }
    bool IsFloat() const { return isFloat; }

    // The byte offset of frame 0 in the file (behind the data tag and size, at least 44 once
    // loaded), and the bytes held, mapped or read; 0 and none when nothing is loaded.
    std::int64_t DataOffset() const { return dataOffset; }
    std::int64_t FileSize() const { return fileSize; }
    const FileBytes &Bytes() const { return fileBytes; }

    // Changes at every call of Load that opened its file, to a number no other WaveFile object
    // of the process has had; caches keyed by the file compare it.
    std::uint64_t LoadGeneration() const { return loadGeneration; }

private:
    void ReleaseBytes();

    FileBytes fileBytes;             // the whole file, mapped or read, or none
    std::int64_t fileSize = 0;       // bytes in fileBytes
    std::int64_t dataOffset = 0;     // first sample byte: behind the data tag and size
    std::int32_t channels = 1;       // samples per frame
    std::int32_t bitsPerSample = 16; // 8, 16, 24, 32 or 64 once loaded
    bool isFloat = false;            // IEEE float samples (32 or 64 bits)
    std::int32_t sampleRate = 44100; // frames per second counted with (see GetSampleRate)
    std::int64_t frameCount = 0;     // whole frames held in the data chunk

    std::uint64_t loadGeneration = 0; // see LoadGeneration()

    // Set by WarmMapping once it walked the whole mapping; cleared with the bytes.
    mutable std::atomic<bool> mappingWarm{false};
    WaveLayout layout = WaveLayout::Canonical;
    std::uint32_t headerSampleRate = 44100; // see HeaderSampleRate()
    std::string loadWarning;                // see LoadWarning()
    std::string loadedPath;                 // the path Load was given, while bytes are held
    std::uint64_t loadedDevice = 0;         // device and inode of that file
    std::uint64_t loadedInode = 0;
    std::int64_t loadedModifiedNanoseconds = 0; // its modification time when loaded
    int heldDescriptor = -1;                    // the mapped file, open while it is held
    std::string cachePath; // the decoded copy mapped in place of the source, removed with it
};
