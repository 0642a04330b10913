/*
 * Builds the text of manifests and CUE sheets in memory and touches no file. ManifestText passes
 * the rows' texts through CsvField or JsonString, and JsonString asks Utf8SequenceLength which
 * bytes form whole characters. CueSheetText follows its own quoting rule and is the one builder
 * here that can return a failure. No state is shared, so the functions can be called in any order.
 */
#include "edit/PieceSheets.h"

#include "wave/TimeText.h"

#include <cstdio>

// A text of say "hi" comes back as "say ""hi""", while one holding none of the listed characters
// is returned as it is. A caller's own quoteWhenHolding must still include the quote, or a text
// holding quotes would go out bare.
std::string CsvField(const std::string &text, std::string_view quoteWhenHolding)
{
    if (text.find_first_of(quoteWhenHolding) == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (const char character : text) {
        if (character == '"')
            quoted += '"';
        quoted += character;
    }
    return quoted + '"';
}

std::size_t Utf8SequenceLength(const std::string &text, std::size_t at)
{
    // An index past the end reads as 0, which lies below every range a following byte may have, so
    // a sequence cut off by the end of the text fails the checks below without a length test.
    const auto byteAt = [&](std::size_t index) {
        return index < text.size() ? static_cast<unsigned char>(text[index]) : 0u;
    };
    const unsigned lead = byteAt(at);
    std::size_t length = 0;
    unsigned low = 0x80;  // the least second byte
    unsigned high = 0xBF; // the largest second byte
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;  // no overlong forms
        high = lead == 0xED ? 0x9F : 0xBF; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF; // nothing past U+10FFFF
    } else {
        return 0;
    }
    // The lead byte narrows only the second byte's range. E2 82 AC passes with length 3, but E0 80
    // AF gives 0 because 0x80 is below the 0xA0 that E0 asks for.
    if (byteAt(at + 1) < low || byteAt(at + 1) > high)
        return 0;
    for (std::size_t index = 2; index < length; ++index)
        if (byteAt(at + index) < 0x80 || byteAt(at + index) > 0xBF)
            return 0;
    return length;
}

std::string JsonString(const std::string &text)
{
    std::string quoted = "\"";
    // Every branch moves at forward by at least one byte, so the loop ends on any input.
    for (std::size_t at = 0; at < text.size();) {
        const char character = text[at];
        const auto byte = static_cast<unsigned char>(character);
        if (character == '"' || character == '\\') {
            quoted += '\\';
            quoted += character;
            ++at;
        } else if (byte < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(byte));
            quoted += escape;
            ++at;
        } else if (const std::size_t length = Utf8SequenceLength(text, at); length > 0) {
            quoted.append(text, at, length);
            at += length;
        } else {
            // Only the one bad byte is skipped, so a well-formed character right behind it is
            // still kept whole.
            quoted += "\xEF\xBF\xBD";
            ++at;
        }
    }
    return quoted + '"';
}

std::string ManifestText(const std::vector<PieceRow> &rows, std::int32_t sampleRate, bool jsonLines,
                         bool withText)
{
    std::string text;
    // JSON lines repeat their keys in every row, so only CSV gets a header, and gets it even when
    // there are no rows.
    if (!jsonLines)
        text = std::string("file,start_frame,end_frame,start_seconds,end_seconds,duration_seconds,"
                           "label") +
               (withText ? ",text\n" : "\n");
    for (const PieceRow &row : rows) {
        const std::string startSeconds = SecondsText(row.startFrame, sampleRate);
        const std::string endSeconds = SecondsText(row.endFrame, sampleRate);
        // Taken from the frames rather than from the two texts above, so that it carries none of
        // their rounding.
        const std::string durationSeconds = SecondsText(row.endFrame - row.startFrame, sampleRate);
        if (jsonLines)
            text += "{\"file\":" + JsonString(row.file) +
                    ",\"start_frame\":" + std::to_string(row.startFrame) +
                    ",\"end_frame\":" + std::to_string(row.endFrame) +
                    ",\"start_seconds\":" + startSeconds + ",\"end_seconds\":" + endSeconds +
                    ",\"duration_seconds\":" + durationSeconds +
                    ",\"label\":" + JsonString(row.label) +
                    (withText ? ",\"text\":" + JsonString(row.text) : std::string()) + "}\n";
        else
            text += CsvField(row.file) + ',' + std::to_string(row.startFrame) + ',' +
                    std::to_string(row.endFrame) + ',' + startSeconds + ',' + endSeconds + ',' +
                    durationSeconds + ',' + CsvField(row.label) +
                    (withText ? ',' + CsvField(row.text) : std::string()) + '\n';
    }
    return text;
}

Result<std::string> CueSheetText(const std::string &sourceFileName,
                                 const std::vector<PieceRow> &rows, std::int32_t sampleRate)
{
    if (sampleRate < 1)
        return Failure{"cannot write a CUE sheet: the sample rate is " +
                       std::to_string(sampleRate)};
    // This limit also keeps the track numbers below within two digits.
    if (rows.size() > MaxCueTracks)
        return Failure{"a CUE sheet holds at most " + std::to_string(MaxCueTracks) +
                       " tracks; this split has " + std::to_string(rows.size()) + " pieces"};
    // Control characters become spaces because a line break inside a name would split the sheet's
    // line in two.
    const auto withoutQuotes = [](std::string text) {
        for (char &character : text)
            if (character == '"')
                character = '\'';
            else if (static_cast<unsigned char>(character) < 0x20)
                character = ' ';
        return text;
    };
    std::string text = "FILE \"" + withoutQuotes(sourceFileName) + "\" WAVE\n";
    for (std::size_t index = 0; index < rows.size(); ++index) {
        char track[48];
        std::snprintf(track, sizeof track, "  TRACK %02zu AUDIO\n", index + 1);
        text += track;
        text += "    TITLE \"" +
                withoutQuotes(rows[index].label.empty() ? rows[index].file : rows[index].label) +
                "\"\n";
        text += "    INDEX 01 " + CueTimeText(rows[index].startFrame, sampleRate) + '\n';
    }
    return text;
}
