#pragma once

#include <cstdint>
#include <string>

// The name of segment file number segmentIndex (0 and up) for the save path chosenPath:
// chosenPath without its extension, then "_", then the index with at least two digits, then
// ".wav" ("%s_%2.2u.wav"). Only the last '.' of the last path component counts as the start of
// the extension: the search for it stops at a '\\', '/' or ':'.
// "C:\\rec\\take.wav", 7 -> "C:\\rec\\take_07.wav"; "/rec.d/take", 100 -> "/rec.d/take_100.wav".
std::string OutputName(const std::string &chosenPath, std::uint32_t segmentIndex);
