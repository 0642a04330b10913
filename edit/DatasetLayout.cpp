/*
 * Turns a shaped segment table into the item ids, audio paths and manifest text of a training
 * dataset in one of four formats; nothing is written to disk here. DatasetIdBase derives an id
 * prefix from a file name, PlannedDatasetItems numbers the segments under such a prefix, and
 * DatasetManifestText writes one line per item. The audio path is settled during planning from
 * LayoutOf, so planning and manifest need the same format.
 */
#include "edit/DatasetLayout.h"

#include "edit/PieceSheets.h"
#include "wave/TimeText.h"
#include "wave/write/PieceConversion.h"

#include <algorithm>

namespace {

// Applied before the ends are trimmed, so a cut base can come out shorter; the number in an id is
// added on top.
constexpr std::size_t MaxIdBaseBytes = 64;

bool IsIdCharacter(char character)
{
    return (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z') ||
           (character >= '0' && character <= '9') || character == '_' || character == '-';
}

// Pads but never cuts: 7 at 4 digits gives "0007", 12345 stays "12345". A negative digits counts
// as 0, which keeps the cast to an unsigned size from wrapping.
std::string Padded(std::uint64_t number, std::int32_t digits)
{
    std::string text = std::to_string(number);
    if (text.size() < static_cast<std::size_t>(std::max(digits, 0)))
        text.insert(0, static_cast<std::size_t>(digits) - text.size(), '0');
    return text;
}

} // namespace

// Compares exactly, case included, with what DatasetFormatName returns, so a new format must join
// this list as well as the switches.
std::optional<DatasetFormat> DatasetFormatNamed(std::string_view name)
{
    for (const DatasetFormat format : {DatasetFormat::LjSpeech, DatasetFormat::Nemo,
                                       DatasetFormat::AudioFolder, DatasetFormat::Piper})
        if (name == DatasetFormatName(format))
            return format;
    return std::nullopt;
}

const char *DatasetFormatName(DatasetFormat format)
{
    switch (format) {
    case DatasetFormat::LjSpeech:
        return "ljspeech";
    case DatasetFormat::Nemo:
        return "nemo";
    case DatasetFormat::AudioFolder:
        return "audiofolder";
    case DatasetFormat::Piper:
        return "piper";
    }
    return "";
}

DatasetLayout LayoutOf(DatasetFormat format)
{
    DatasetLayout layout;
    switch (format) {
    case DatasetFormat::LjSpeech:
        layout.manifestName = "metadata.csv";
        layout.audioFolder = "wavs";
        layout.sampleRate = 22050;
        break;
    case DatasetFormat::Nemo:
        layout.manifestName = "manifest.json";
        layout.audioFolder = "audio";
        layout.sampleRate = 16000;
        break;
    case DatasetFormat::AudioFolder:
        layout.manifestName = "metadata.csv";
        layout.audioFolder = "data";
        layout.sampleRate = 16000;
        break;
    case DatasetFormat::Piper:
        layout.manifestName = "metadata.csv";
        layout.audioFolder = "wav";
        layout.sampleRate = 22050;
        break;
    }
    return layout;
}

// "takes/Day 1 (b).wav" becomes "Day 1 (b)", then "Day_1_b_", and finally "Day_1_b".
std::string DatasetIdBase(std::string_view fileName)
{
    // Only the last path component, without its extension.
    const std::size_t slash = fileName.find_last_of('/');
    if (slash != std::string_view::npos)
        fileName.remove_prefix(slash + 1);
    const std::size_t dot = fileName.find_last_of('.');
    // A dot in first place does not start an extension, so ".wav" is not emptied and ends as
    // "wav".
    if (dot != std::string_view::npos && dot > 0)
        fileName = fileName.substr(0, dot);
    std::string base;
    for (const char character : fileName) {
        const char kept = IsIdCharacter(character) ? character : '_';
        // Runs collapse to one underscore, including the several bytes of a non-ASCII character
        // and underscores already in the name; hyphens are kept as they are.
        if (kept == '_' && !base.empty() && base.back() == '_')
            continue;
        base.push_back(kept);
    }
    // Only ASCII is left, so any cut lies between characters.
    if (base.size() > MaxIdBaseBytes)
        base.resize(MaxIdBaseBytes);
    const std::size_t first = base.find_first_not_of("_-");
    if (first == std::string::npos)
        return "clip";
    const std::size_t last = base.find_last_not_of("_-");
    return base.substr(first, last - first + 1);
}

std::vector<DatasetItem> PlannedDatasetItems(DatasetFormat format, const std::string &idBase,
                                             const SegmentList &segments, const SegmentNames &names,
                                             std::int32_t startNumber, std::int32_t minDigits)
{
    const auto first = static_cast<std::uint64_t>(std::max(startNumber, 0));
    // The last number sets the width, so all ids of one call have equally long numbers and sort in
    // order: five segments from 9998 reach 10002, and the first is numbered 09998 unless a wider
    // minimum applies. The empty case is split off because size() - 1 would wrap.
    const std::uint64_t largest = first + (segments.empty() ? 0 : segments.size() - 1);
    const std::int32_t digits = std::max(
        {minDigits, DatasetMinDigits, static_cast<std::int32_t>(std::to_string(largest).size())});
    const std::string folder = LayoutOf(format).audioFolder;
    std::vector<DatasetItem> items;
    items.reserve(segments.size());
    for (std::size_t index = 0; index < segments.size(); ++index) {
        DatasetItem item;
        item.id = idBase + "_" + Padded(first + index, digits);
        item.audioPath = folder + "/" + item.id + ".wav";
        item.startFrame = segments[index].start;
        item.endFrame = segments[index].end;
        // The text is kept as named; DatasetManifestText cleans it, since the cleaning depends on
        // the format.
        item.text = std::string(NameOf(names, static_cast<std::int32_t>(index)));
        items.push_back(std::move(item));
    }
    return items;
}

// Control characters, spaces and, when pipeSeparated, '|' act as blanks. A run of them becomes one
// space and leading ones vanish: " a|\tb " gives "a b".
std::string DatasetText(std::string_view text, bool pipeSeparated)
{
    const std::string source(text);
    std::string cleaned;
    for (std::size_t at = 0; at < source.size();) {
        const auto byte = static_cast<unsigned char>(source[at]);
        const bool blank =
            byte < 0x20 || byte == 0x7F || byte == ' ' || (pipeSeparated && byte == '|');
        if (blank) {
            if (!cleaned.empty() && cleaned.back() != ' ')
                cleaned.push_back(' ');
            ++at;
        } else if (const std::size_t length = Utf8SequenceLength(source, at); length > 0) {
            cleaned.append(source, at, length);
            at += length;
        } else {
            // A byte that starts no valid sequence is replaced by U+FFFD and skipped alone, so the
            // loop always advances and reading resumes at the next byte.
            cleaned += "\xEF\xBF\xBD";
            ++at;
        }
    }
    // Runs are already collapsed, so at most one space can be left at the end.
    if (!cleaned.empty() && cleaned.back() == ' ')
        cleaned.pop_back();
    return cleaned;
}

std::string DatasetManifestText(DatasetFormat format, const std::vector<DatasetItem> &items,
                                std::int32_t sourceRate, std::int32_t outputRate)
{
    std::string text;
    // Only this format has a header row, so without items it still yields that line while the
    // others yield an empty text.
    if (format == DatasetFormat::AudioFolder)
        text = "file_name,transcription\n";
    for (const DatasetItem &item : items) {
        const bool pipeSeparated =
            format == DatasetFormat::LjSpeech || format == DatasetFormat::Piper;
        const std::string itemText = DatasetText(item.text, pipeSeparated);
        switch (format) {
        case DatasetFormat::LjSpeech:
            // The same text fills both text columns. It needs no quoting, because DatasetText has
            // already removed '|' and line breaks.
            text += item.id + '|' + itemText + '|' + itemText + '\n';
            break;
        case DatasetFormat::Piper:
            // Piper's trainer reads the file with Python's csv module ('|' its delimiter), which
            // takes a field opening with '"' as quoted: a text with a quote is quoted as that
            // module writes it ('|' and line breaks are gone already).
            text += item.id + '|' + CsvField(itemText, "\"") + '\n';
            break;
        case DatasetFormat::AudioFolder:
            text += CsvField(item.audioPath) + ',' + CsvField(itemText) + '\n';
            break;
        case DatasetFormat::Nemo: {
            // The duration is taken from the length in frames at outputRate, so it describes the
            // converted piece and not the source range.
            const std::int64_t frames =
                FramesAtRate(item.endFrame - item.startFrame, sourceRate, outputRate);
            // One JSON object per line, with no enclosing array and no commas between items.
            text += "{\"audio_filepath\":" + JsonString(item.audioPath) +
                    ",\"duration\":" + SecondsText(frames, outputRate) +
                    ",\"text\":" + JsonString(itemText) + "}\n";
            break;
        }
        }
    }
    return text;
}
