#pragma once

#include <string>

// How a call of WaveFile::Load ended.
enum class LoadStatus {
    Loaded,       // the file is loaded
    CouldNotOpen, // the path could not be opened as a file; nothing changed
    Refused,      // the file was opened and refused; message says why
};

// The outcome of WaveFile::Load. The core shows nothing; the caller tells the user, after the
// call has returned, what message says.
struct LoadResult
{
    LoadStatus status = LoadStatus::CouldNotOpen;
    std::string message; // the first failed test's text when Refused, empty otherwise

    bool Loaded() const { return status == LoadStatus::Loaded; }
    explicit operator bool() const { return Loaded(); }
};
