/*
 * Builds a segment's WAV name from a chosen path, replacing any extension: "take.mp3" with index 7
 * gives "take_07.wav".
 */
#include "wave/write/OutputName.h"

#include <cstdio>

std::string OutputName(const std::string &chosenPath, std::uint32_t segmentIndex)
{
    // The last '.', '\\', '/' or ':' decides: only a '.' there starts an extension.
    const std::string::size_type mark = chosenPath.find_last_of(".\\/:");
    const bool hasExtension = mark != std::string::npos && chosenPath[mark] == '.';
    std::string name = hasExtension ? chosenPath.substr(0, mark) : chosenPath;

    // Exactly fits the longest 32-bit result, "_4294967295.wav": 15 characters and the terminating
    // null.
    char digits[16];
    std::snprintf(digits, sizeof digits, "_%2.2u.wav", static_cast<unsigned>(segmentIndex));
    name += digits;
    return name;
}
