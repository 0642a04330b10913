#pragma once

#include <string>

// How a call of WaveFile::Load ended.
enum class LoadStatus
{
    Loaded,       // the file is loaded
    CouldNotOpen, // the path could not be opened as a file; nothing changed
    Refused,      // the file was opened and refused; message says why
    Cancelled,    // the decode of a compressed file was cancelled; nothing changed
};

// The outcome of WaveFile::Load. The core shows nothing; the caller tells the user, after the
// call has returned, what message says.
struct LoadResult
{
    LoadStatus status = LoadStatus::CouldNotOpen;
    // The first failed test's text when Refused; when Loaded, empty, or where the decode of a
    // damaged compressed file stopped (the caller shows it as a warning); empty otherwise.
    std::string message;
    // Refused for a reason of the file's own; false when the place it is decoded into failed
    // (the cache folder cannot be used, the disk is full), which says nothing of the file.
    bool fileAtFault = true;

    bool Loaded() const { return status == LoadStatus::Loaded; }
    explicit operator bool() const { return Loaded(); }
};
