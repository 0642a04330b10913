/*
 * Makes a label text fit for a file name and places it between the number and the extension of the
 * name OutputName gives. Characters are replaced first, then the ends are trimmed, and only then
 * is the length cut.
 */
#include "edit/NamedPieceName.h"

#include "wave/OutputName.h"

#include <string_view>

namespace {

bool IsReplaced(unsigned char byte)
{
    if (byte < 0x20 || byte == 0x7F)
        return true;
    constexpr std::string_view refused = "/\\<>:\"|?*";
    return refused.find(static_cast<char>(byte)) != std::string_view::npos;
}

bool IsContinuationByte(unsigned char byte)
{
    // Continuation bytes have the form 10xxxxxx: in 0xC3 0xA9 only the second is one.
    return (byte & 0xC0) == 0x80;
}

} // namespace

std::string SafeNamePart(std::string_view labelText)
{
    std::string part;
    part.reserve(labelText.size());
    for (const char character : labelText)
        part += IsReplaced(static_cast<unsigned char>(character)) ? '_' : character;

    const auto trimEnds = [&part] {
        const std::string::size_type first = part.find_first_not_of(" .");
        if (first == std::string::npos) {
            part.clear();
            return;
        }
        part = part.substr(first, part.find_last_not_of(" .") - first + 1);
    };
    trimEnds();
    if (part.size() > MaxNamePartBytes) {
        // part[cut] is the first byte dropped. If it continues a character, the cut moves back to
        // that character's start, so the whole character goes.
        std::size_t cut = MaxNamePartBytes;
        // Back to the first byte of the character that would be split.
        while (cut > 0 && IsContinuationByte(static_cast<unsigned char>(part[cut])))
            --cut;
        part.resize(cut);
        trimEnds(); // the cut may leave a space or a dot at the end
    }
    return part;
}

std::string NamedOutputName(const std::string &chosenPath, std::uint32_t segmentIndex,
                            std::string_view labelText)
{
    std::string name = OutputName(chosenPath, segmentIndex);
    const std::string part = SafeNamePart(labelText);
    if (part.empty())
        return name;
    constexpr std::string_view extension = ".wav";
    // Removes the ending by length alone, so this relies on OutputName ending its result in
    // ".wav".
    name.resize(name.size() - extension.size());
    name += '_';
    name += part;
    name += extension;
    return name;
}
