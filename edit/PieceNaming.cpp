/*
 * Builds the file names and titles of the pieces a recording is split into, and recognises such
 * names again. PlannedPieces takes its names from PieceFileNames, and both use PieceNumberDigits,
 * so numbers in names and titles have the same width. A name is the chosen path without its
 * extension, '_', the padded number, optionally '_' and a cleaned label, then the format's
 * extension. IsPieceName takes that pattern apart from both ends, so a change to the pattern has
 * to be made there too.
 */
#include "edit/PieceNaming.h"

#include "align/ScriptUnits.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::size_t MaxLabelBytes = 80;

std::string Padded(std::uint64_t number, std::int32_t digits)
{
    std::string text = std::to_string(number);
    if (text.size() < static_cast<std::size_t>(std::max(digits, 0)))
        text.insert(0, static_cast<std::size_t>(digits) - text.size(), '0');
    return text;
}

bool EndsWith(std::string_view text, std::string_view ending)
{
    return text.size() >= ending.size() &&
           text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}

} // namespace

std::int32_t PieceNumberDigits(std::size_t pieceCount, const PieceNaming &naming)
{
    // The last piece carries the largest number: 100 pieces from 1 end at 100, so with minDigits 2
    // all get three digits, 001 to 100. A negative startNumber counts as 0, and no pieces must not
    // become 0 - 1.
    const std::uint64_t largest = static_cast<std::uint64_t>(std::max(naming.startNumber, 0)) +
                                  (pieceCount > 0 ? static_cast<std::uint64_t>(pieceCount) - 1 : 0);
    const auto largestDigits = static_cast<std::int32_t>(std::to_string(largest).size());
    return std::max(naming.minDigits, largestDigits);
}

// Drops control characters, turns spaces and refused characters into '_' and keeps a single '_' of
// a run: "Intro / part 1" gives "Intro_part_1". The ends are trimmed after the cut, which may
// itself leave a '.' or '_' last. A text of nothing but such characters gives an empty result.
std::string SafeNamePart(std::string_view labelText)
{
    std::string safe;
    for (const char character : labelText) {
        const auto byte = static_cast<unsigned char>(character);
        if (byte < 0x20 || byte == 0x7F)
            continue;
        // strchr also finds the terminating zero; a zero byte never gets here because control
        // characters are skipped above.
        const bool replaced = std::strchr("/\\:*?\"<>| ", character) != nullptr;
        const char kept = replaced ? '_' : character;
        if (kept == '_' && !safe.empty() && safe.back() == '_')
            continue;
        safe.push_back(kept);
    }
    if (safe.size() > MaxLabelBytes) {
        std::size_t cut = MaxLabelBytes;
        // A UTF-8 continuation byte (10xxxxxx) never starts a character.
        while (cut > 0 && (static_cast<unsigned char>(safe[cut]) & 0xC0) == 0x80)
            --cut;
        safe.resize(cut);
    }
    const std::size_t first = safe.find_first_not_of("._");
    if (first == std::string::npos)
        return {};
    const std::size_t last = safe.find_last_not_of("._");
    return safe.substr(first, last - first + 1);
}

std::string PieceBase(const std::string &chosenPath)
{
    // Whichever mark comes last decides: in "/rec/take.wav" it is the dot, in "/rec.d/take" the
    // slash, so a dot in a folder's name is not taken for an extension.
    const std::string::size_type mark = chosenPath.find_last_of(".\\/:");
    const bool hasExtension = mark != std::string::npos && chosenPath[mark] == '.';
    return hasExtension ? chosenPath.substr(0, mark) : chosenPath;
}

std::vector<std::string> PieceFileNames(const std::string &chosenPath, std::size_t pieceCount,
                                        const std::vector<std::string> &labelTexts,
                                        const PieceNaming &naming)
{
    const std::string base = PieceBase(chosenPath);
    const std::int32_t digits = PieceNumberDigits(pieceCount, naming);
    std::vector<std::string> names;
    names.reserve(pieceCount);
    for (std::size_t index = 0; index < pieceCount; ++index) {
        std::string name =
            base + "_" +
            Padded(static_cast<std::uint64_t>(std::max(naming.startNumber, 0)) + index, digits);
        // labelTexts may be shorter than pieceCount; pieces past its end get a number only.
        if (naming.withLabelText && index < labelTexts.size()) {
            const std::string label = SafeNamePart(
                naming.firstWordsOnly ? FirstWords(labelTexts[index]) : labelTexts[index]);
            if (!label.empty())
                name += "_" + label;
        }
        names.push_back(name + PieceExtension(naming.format));
    }
    return names;
}

std::vector<PieceRange> PlannedPieces(const std::string &chosenPath, const SegmentList &segments,
                                      const std::vector<std::string> &labelTexts,
                                      const PieceNaming &naming)
{
    const std::vector<std::string> names =
        PieceFileNames(chosenPath, segments.size(), labelTexts, naming);
    const std::int32_t digits = PieceNumberDigits(segments.size(), naming);
    std::vector<PieceRange> pieces;
    pieces.reserve(segments.size());
    for (std::size_t index = 0; index < segments.size(); ++index) {
        const std::string label = index < labelTexts.size() ? labelTexts[index] : std::string();
        // The title is the label as given, neither cleaned nor shortened, whatever withLabelText
        // says; only an empty label falls back to the number.
        const std::string title =
            label.empty()
                ? Padded(static_cast<std::uint64_t>(std::max(naming.startNumber, 0)) + index,
                         digits)
                : label;
        // The last value counts from 1 whatever startNumber is.
        pieces.push_back({names[index], segments[index].start, segments[index].end, title,
                          static_cast<std::int32_t>(index + 1)});
    }
    return pieces;
}

// With base "take", "take_03_Intro.wav" matches, while "take_3b.wav" does not, since the digits
// must end the name or be followed by '_'. Case counts, so "take_01.WAV" does not match either.
bool IsPieceName(std::string_view fileName, std::string_view baseName)
{
    std::string_view rest = fileName;
    const auto extensions = {".wav", ".flac", ".mp3", ".ogg", ".opus"};
    const auto extension = std::find_if(extensions.begin(), extensions.end(),
                                        [&](const char *ending) { return EndsWith(rest, ending); });
    if (extension == extensions.end())
        return false;
    rest.remove_suffix(std::string_view(*extension).size());
    // The length test comes before rest[baseName.size()] is read and leaves at least one character
    // after the '_'.
    if (baseName.empty() || rest.size() <= baseName.size() + 1 ||
        rest.compare(0, baseName.size(), baseName) != 0 || rest[baseName.size()] != '_')
        return false;
    rest.remove_prefix(baseName.size() + 1);
    // find_first_not_of gives npos when all are digits; min turns that into the full length.
    const std::size_t digitCount = std::min(rest.find_first_not_of("0123456789"), rest.size());
    return digitCount > 0 && (digitCount == rest.size() || rest[digitCount] == '_');
}
