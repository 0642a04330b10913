#pragma once

#include "wave/Result.h"

#include <string>

// What a successful WaveFile::Load gives beside the file it now holds.
struct LoadedFile
{
    // Empty, or where the decode of a damaged compressed file stopped ("decoded 41:07 of 58:30:
    // ..."): the frames before are loaded, and the caller shows this as a warning.
    std::string decodeWarning;
};

// The outcome of WaveFile::Load: the LoadedFile, or a Failure whose kind says how it ended:
//   CouldNotOpen: the path could not be opened as a file (errorNumber: open's errno, where it
//   failed); nothing changed;
//   Refused: the file was opened and refused for a reason of its own; reason says why;
//   System: the file was refused because the place it is decoded into failed (the cache folder
//   cannot be used, the disk is full), which says nothing of the file; reason says why;
//   Cancelled: the decode of a compressed file was cancelled; nothing changed.
// The core shows nothing; the caller tells the user, after the call has returned.
using LoadResult = Result<LoadedFile>;
