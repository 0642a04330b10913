#include "edit/PieceSheets.h"

#include "wave/TimeText.h"

#include <cstdio>

namespace {

std::string CsvField(const std::string &text)
{
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (const char character : text) {
        if (character == '"')
            quoted += '"';
        quoted += character;
    }
    return quoted + '"';
}

std::string JsonString(const std::string &text)
{
    std::string quoted = "\"";
    for (const char character : text) {
        const auto byte = static_cast<unsigned char>(character);
        if (character == '"' || character == '\\') {
            quoted += '\\';
            quoted += character;
        } else if (byte < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(byte));
            quoted += escape;
        } else {
            quoted += character;
        }
    }
    return quoted + '"';
}

} // namespace

std::string ManifestText(const std::vector<PieceRow> &rows, std::int32_t sampleRate, bool jsonLines)
{
    std::string text;
    if (!jsonLines)
        text = "file,start_frame,end_frame,start_seconds,end_seconds,duration_seconds,label\n";
    for (const PieceRow &row : rows) {
        const std::string startSeconds = SecondsText(row.startFrame, sampleRate);
        const std::string endSeconds = SecondsText(row.endFrame, sampleRate);
        const std::string durationSeconds = SecondsText(row.endFrame - row.startFrame, sampleRate);
        if (jsonLines)
            text += "{\"file\":" + JsonString(row.file) +
                    ",\"start_frame\":" + std::to_string(row.startFrame) +
                    ",\"end_frame\":" + std::to_string(row.endFrame) +
                    ",\"start_seconds\":" + startSeconds + ",\"end_seconds\":" + endSeconds +
                    ",\"duration_seconds\":" + durationSeconds +
                    ",\"label\":" + JsonString(row.label) + "}\n";
        else
            text += CsvField(row.file) + ',' + std::to_string(row.startFrame) + ',' +
                    std::to_string(row.endFrame) + ',' + startSeconds + ',' + endSeconds + ',' +
                    durationSeconds + ',' + CsvField(row.label) + '\n';
    }
    return text;
}

CueSheetResult CueSheetText(const std::string &sourceFileName, const std::vector<PieceRow> &rows,
                            std::int32_t sampleRate)
{
    if (sampleRate < 1)
        return {false,
                {},
                "cannot write a CUE sheet: the sample rate is " + std::to_string(sampleRate)};
    if (rows.size() > 99)
        return {false,
                {},
                "a CUE sheet holds at most 99 tracks; this split has " +
                    std::to_string(rows.size()) + " pieces"};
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
    return {true, text, {}};
}
