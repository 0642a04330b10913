#pragma once

// Readers of the speech datasets' manifests written the way each format's own loader reads them,
// so that tests check what a trainer would see rather than our own idea of the format:
// - LJSpeech: each line split at every '|' into exactly three fields (ID, text, normalized
//   text), no header, no quoting; the audio is wavs/ID.wav;
// - Piper: each line read as Python's csv module reads it with '|' as the delimiter (a field
//   that opens with '"' is quoted, "" inside it one quote), two fields (ID, text); wav/ID.wav;
// - NeMo: each line one JSON object with "audio_filepath", "duration" (a number) and "text";
// - Hugging Face audiofolder: CSV as Python's csv module reads it, the header
//   "file_name,transcription" first.
// Header-only: the edit and the cli tests both read manifests with it.

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace datasetreader {

// One item as a loader sees it: its audio path relative to the manifest's folder, its text, and
// the duration the manifest states (NeMo only).
struct Item
{
    std::string audioPath;
    std::string text;
    std::optional<double> durationSeconds;
};

// The items of a manifest, or the first fault a loader would stop at.
struct Manifest
{
    std::vector<Item> items;
    std::string fault; // "" when every line was read
};

// The lines of text without their '\n'; a last line needs one (a loader's file ends in it).
inline std::vector<std::string> LinesOf(const std::string &text, std::string &fault)
{
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        if (end == std::string::npos) {
            fault = "the last line has no line end";
            break;
        }
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

// The records of text as Python's csv.reader reads them with delimiter (quotechar '"',
// doublequote); a quoted field may hold line breaks.
inline std::vector<std::vector<std::string>> CsvRecords(const std::string &text, char delimiter,
                                                        std::string &fault)
{
    std::vector<std::vector<std::string>> records;
    std::vector<std::string> record;
    std::string field;
    bool quoted = false;
    bool fieldStart = true;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char character = text[at];
        if (quoted) {
            if (character == '"' && at + 1 < text.size() && text[at + 1] == '"') {
                field += '"';
                ++at;
            } else if (character == '"') {
                quoted = false;
            } else {
                field += character;
            }
        } else if (character == '"' && fieldStart) {
            quoted = true;
            fieldStart = false;
        } else if (character == delimiter) {
            record.push_back(field);
            field.clear();
            fieldStart = true;
        } else if (character == '\n' || character == '\r') {
            if (character == '\r' && at + 1 < text.size() && text[at + 1] == '\n')
                ++at;
            record.push_back(field);
            records.push_back(record);
            record.clear();
            field.clear();
            fieldStart = true;
        } else {
            field += character;
            fieldStart = false;
        }
    }
    if (quoted)
        fault = "a quoted field is not closed";
    else if (!fieldStart || !record.empty())
        fault = "the last line has no line end";
    return records;
}

inline Manifest ReadLjSpeech(const std::string &text)
{
    Manifest manifest;
    for (const std::string &line : LinesOf(text, manifest.fault)) {
        std::vector<std::string> fields{""};
        for (const char character : line)
            if (character == '|')
                fields.emplace_back();
            else
                fields.back() += character;
        if (fields.size() != 3) {
            manifest.fault = "a line of " + std::to_string(fields.size()) + " fields: " + line;
            return manifest;
        }
        if (fields[1] != fields[2])
            manifest.fault = "the normalized text differs: " + line;
        manifest.items.push_back({"wavs/" + fields[0] + ".wav", fields[2], std::nullopt});
    }
    return manifest;
}

inline Manifest ReadPiper(const std::string &text)
{
    Manifest manifest;
    for (const std::vector<std::string> &record : CsvRecords(text, '|', manifest.fault)) {
        if (record.size() != 2) {
            manifest.fault = "a row of " + std::to_string(record.size()) + " fields";
            return manifest;
        }
        manifest.items.push_back({"wav/" + record[0] + ".wav", record[1], std::nullopt});
    }
    return manifest;
}

inline Manifest ReadNemo(const std::string &text)
{
    Manifest manifest;
    for (const std::string &line : LinesOf(text, manifest.fault)) {
        const nlohmann::json entry = nlohmann::json::parse(line, nullptr, false);
        if (entry.is_discarded() || !entry.is_object() || !entry.contains("audio_filepath") ||
            !entry["audio_filepath"].is_string() || !entry.contains("duration") ||
            !entry["duration"].is_number() || !entry.contains("text") ||
            !entry["text"].is_string()) {
            manifest.fault = "not a manifest entry: " + line;
            return manifest;
        }
        manifest.items.push_back({entry["audio_filepath"].get<std::string>(),
                                  entry["text"].get<std::string>(),
                                  entry["duration"].get<double>()});
    }
    return manifest;
}

inline Manifest ReadAudioFolder(const std::string &text)
{
    Manifest manifest;
    const std::vector<std::vector<std::string>> records = CsvRecords(text, ',', manifest.fault);
    if (records.empty() || records[0] != std::vector<std::string>{"file_name", "transcription"}) {
        manifest.fault = "no header file_name,transcription";
        return manifest;
    }
    for (std::size_t index = 1; index < records.size(); ++index) {
        if (records[index].size() != 2) {
            manifest.fault = "a row of " + std::to_string(records[index].size()) + " fields";
            return manifest;
        }
        manifest.items.push_back({records[index][0], records[index][1], std::nullopt});
    }
    return manifest;
}

} // namespace datasetreader
