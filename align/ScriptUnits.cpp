#include "align/ScriptUnits.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

// The length of the UTF-8 sequence at text[offset], or 0 when none starts there (a stray
// continuation byte, an overlong form, a surrogate, a code point past U+10FFFF, a cut sequence).
std::size_t Utf8Length(std::string_view text, std::size_t offset)
{
    const auto lead = static_cast<unsigned char>(text[offset]);
    if (lead < 0x80)
        return 1;
    std::size_t length = 0;
    std::uint32_t codePoint = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        codePoint = lead & 0x1Fu;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        codePoint = lead & 0x0Fu;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        codePoint = lead & 0x07u;
    } else {
        return 0;
    }
    if (offset + length > text.size())
        return 0;
    for (std::size_t index = 1; index < length; ++index) {
        const auto next = static_cast<unsigned char>(text[offset + index]);
        if ((next & 0xC0) != 0x80)
            return 0;
        codePoint = (codePoint << 6) | (next & 0x3Fu);
    }
    static constexpr std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (codePoint < smallest[length] || codePoint > 0x10FFFF ||
        (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return 0;
    return length;
}

bool IsSpace(char character)
{
    return character == ' ' || character == '\t' || character == '\n' || character == '\r' ||
           character == '\f' || character == '\v';
}

// Whether the unit has something to say: an ASCII letter or digit, or any character beyond
// ASCII (the letters of other scripts; punctuation beyond ASCII is rare enough alone).
bool HasWords(std::string_view unit)
{
    for (const char character : unit) {
        const auto byte = static_cast<unsigned char>(character);
        if (byte >= 0x80 || (byte >= '0' && byte <= '9') ||
            ((byte | 0x20) >= 'a' && (byte | 0x20) <= 'z'))
            return true;
    }
    return false;
}

// Collects units: text is added piece by piece, white space runs become one space, and Close()
// ends the unit being built.
class UnitCollector
{
public:
    void Add(std::string_view piece)
    {
        for (const char character : piece) {
            if (IsSpace(character)) {
                spaceWaiting = !current.empty();
                continue;
            }
            if (spaceWaiting)
                current.push_back(' ');
            spaceWaiting = false;
            current.push_back(character);
        }
    }
    void Close()
    {
        if (HasWords(current))
            units.push_back(current);
        current.clear();
        spaceWaiting = false;
    }
    std::vector<std::string> units;

private:
    std::string current;
    bool spaceWaiting = false;
};

// Whether the line (without its end) holds only white space.
bool IsBlank(std::string_view line)
{
    for (const char character : line)
        if (!IsSpace(character))
            return false;
    return true;
}

// The closing marks that may follow a sentence's end and still belong to it: quotes and
// brackets, ASCII and the typographic ones.
std::size_t ClosingMarkLength(std::string_view text, std::size_t offset)
{
    const char character = text[offset];
    if (character == '"' || character == '\'' || character == ')' || character == ']')
        return 1;
    for (const std::string_view mark : {"\u201D", "\u2019", "\u00BB", "\u300D"})
        if (text.substr(offset).starts_with(mark))
            return mark.size();
    return 0;
}

// Adds one paragraph's text (no blank line in it) as sentences.
void AddSentences(std::string_view text, UnitCollector &collector)
{
    std::size_t start = 0;
    std::size_t offset = 0;
    while (offset < text.size()) {
        const char character = text[offset];
        if (character != '.' && character != '!' && character != '?') {
            ++offset;
            continue;
        }
        std::size_t end = offset + 1;
        // "?!", "..." and closing quotes stay with the sentence they end.
        while (end < text.size()) {
            if (text[end] == '.' || text[end] == '!' || text[end] == '?') {
                ++end;
                continue;
            }
            const std::size_t markLength = ClosingMarkLength(text, end);
            if (markLength == 0)
                break;
            end += markLength;
        }
        // A mark followed by more text ("3.5", "example.com") ends nothing.
        if (end < text.size() && !IsSpace(text[end])) {
            offset = end;
            continue;
        }
        collector.Add(text.substr(start, end - start));
        collector.Close();
        start = end;
        offset = end;
    }
    collector.Add(text.substr(start));
    collector.Close();
}

} // namespace

std::optional<ScriptUnit> ScriptUnitNamed(std::string_view name)
{
    if (name == "sentence")
        return ScriptUnit::Sentence;
    if (name == "paragraph")
        return ScriptUnit::Paragraph;
    if (name == "line")
        return ScriptUnit::Line;
    return std::nullopt;
}

Result<std::vector<std::string>> SplitScript(std::string_view text, ScriptUnit unit)
{
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    for (std::size_t offset = 0; offset < text.size();) {
        const std::size_t length = Utf8Length(text, offset);
        if (length == 0)
            return Failure{"the script is not UTF-8 text (a bad byte at offset " +
                           std::to_string(offset) + ")"};
        offset += length;
    }

    UnitCollector collector;
    // Paragraphs first: every unit ends at a blank line.
    std::string_view rest = text;
    std::size_t paragraphStart = 0;
    std::size_t lineStart = 0;
    const auto closeParagraph = [&](std::size_t paragraphEnd) {
        const std::string_view paragraph =
            rest.substr(paragraphStart, paragraphEnd - paragraphStart);
        if (unit == ScriptUnit::Sentence)
            AddSentences(paragraph, collector);
        else if (unit == ScriptUnit::Paragraph) {
            collector.Add(paragraph);
            collector.Close();
        }
    };
    while (lineStart <= rest.size()) {
        std::size_t lineEnd = rest.find('\n', lineStart);
        if (lineEnd == std::string_view::npos)
            lineEnd = rest.size();
        const std::string_view line = rest.substr(lineStart, lineEnd - lineStart);
        if (unit == ScriptUnit::Line) {
            collector.Add(line);
            collector.Close();
        } else if (IsBlank(line)) {
            closeParagraph(lineStart);
            paragraphStart = lineEnd;
        }
        if (lineEnd == rest.size())
            break;
        lineStart = lineEnd + 1;
    }
    if (unit != ScriptUnit::Line)
        closeParagraph(rest.size());
    if (collector.units.empty())
        return Failure{"the script holds no text"};
    return std::move(collector.units);
}

Result<std::vector<std::string>> ReadScript(const std::string &path, ScriptUnit unit)
{
    errno = 0;
    std::ifstream stream(path, std::ios::binary);
    if (!stream)
        return Failure{std::string("cannot read the script: ") +
                           (errno != 0 ? std::strerror(errno) : "cannot open the file"),
                       errno, FailureKind::CouldNotOpen};
    std::ostringstream bytes;
    bytes << stream.rdbuf();
    if (stream.bad())
        return Failure::FromSystem("cannot read the script", errno);
    return SplitScript(bytes.str(), unit);
}

std::string FirstWords(std::string_view text, std::size_t maxWords, std::size_t maxBytes)
{
    std::string words;
    std::size_t wordCount = 0;
    std::size_t offset = 0;
    while (offset < text.size() && wordCount < maxWords) {
        while (offset < text.size() && text[offset] == ' ')
            ++offset;
        std::size_t end = text.find(' ', offset);
        if (end == std::string_view::npos)
            end = text.size();
        if (end == offset)
            break;
        const std::string_view word = text.substr(offset, end - offset);
        const std::size_t needed = words.empty() ? word.size() : words.size() + 1 + word.size();
        if (needed > maxBytes) {
            if (words.empty()) {
                // One long word: cut it where a character starts.
                std::size_t cut = maxBytes;
                while (cut > 0 && (static_cast<unsigned char>(word[cut]) & 0xC0) == 0x80)
                    --cut;
                words = word.substr(0, cut);
            }
            break;
        }
        if (!words.empty())
            words.push_back(' ');
        words += word;
        ++wordCount;
        offset = end;
    }
    return words;
}
