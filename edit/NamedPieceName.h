#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Names of the pieces Save writes for named segments.

// The longest name part kept, in bytes, so that "<base>_NN_<name>.wav" stays well inside the
// 255 bytes a file name may have on common file systems.
inline constexpr std::size_t MaxNamePartBytes = 100;

// A label text made safe to stand inside a file name: path separators ('/' and '\\'), control
// characters (below 0x20, and 0x7F) and the characters other systems refuse in names
// (< > : " | ? *) become '_'; spaces and dots are taken off both ends, so the part never begins
// with a dot and ".." alone becomes nothing; the rest is cut to MaxNamePartBytes without
// splitting a UTF-8 character. An empty result means the text gives no usable name.
std::string SafeNamePart(std::string_view labelText);

// The piece name for segment segmentIndex of the save path chosenPath: OutputName's
// "<base>_NN.wav" with "_<SafeNamePart(labelText)>" before ".wav", or OutputName itself when the
// safe part is empty. The number keeps names apart: two segments with the same text still give
// two files. The result always lies in chosenPath's folder.
// "/rec/take.wav", 3, "Intro / part 1" -> "/rec/take_03_Intro _ part 1.wav".
std::string NamedOutputName(const std::string &chosenPath, std::uint32_t segmentIndex,
                            std::string_view labelText);
