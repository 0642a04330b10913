#pragma once

#include "edit/SegmentList.h"
#include "edit/SegmentNames.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The speech datasets a split can write: the pieces and the one manifest that each format's
// readers expect, laid out in one folder. Paths in every manifest are relative to the
// manifest's folder, so the folder can move as a whole. Built as text here; the pieces and the
// manifest are written through the atomic writer by the caller.

enum class DatasetFormat
{
    LjSpeech,    // metadata.csv "ID|text|normalized text", no header; wavs/ID.wav
    Nemo,        // manifest.json, one JSON object a line; audio/ID.wav
    AudioFolder, // Hugging Face audiofolder: metadata.csv "file_name,transcription"; data/ID.wav
    Piper,       // metadata.csv "ID|text", no header; wav/ID.wav
};

// The format of a --dataset name ("ljspeech", "nemo", "audiofolder", "piper"), or nothing.
std::optional<DatasetFormat> DatasetFormatNamed(std::string_view name);

// The --dataset name of format.
const char *DatasetFormatName(DatasetFormat format);

// Where a format puts its files and what audio and lengths its readers usually take. The
// caller's conversions (rate, mono, bits) and length bounds override these.
struct DatasetLayout
{
    const char *manifestName = ""; // the manifest's file name in the dataset's folder
    const char *audioFolder = "";  // the pieces' folder, inside the dataset's folder
    std::int32_t sampleRate = 0;   // frames per second of the pieces
    std::int32_t bits = 16;        // integer bits of the pieces' samples
    bool mono = true;              // one channel
    double minSeconds = 1.0;       // the shortest item the format's trainers usually take
    double maxSeconds = 15.0;      // the longest
};

// LJSpeech and Piper: 22,050 Hz; NeMo and audiofolder: 16,000 Hz (the rate of speech
// recognisers); every format mono, 16 bits, 1 to 15 seconds.
DatasetLayout LayoutOf(DatasetFormat format);

// One item of a dataset: a piece of the recording and its text.
struct DatasetItem
{
    std::string id;        // the item's name: safe characters only ([A-Za-z0-9_-])
    std::string audioPath; // the piece as seen from the manifest's folder: "wavs/take_0001.wav"
    std::int64_t startFrame = 0; // the piece's frames in the recording, startFrame..endFrame - 1
    std::int64_t endFrame = 0;
    std::string text; // the segment's name as it is, "" when it has none
};

// The least digits of an item's number.
inline constexpr std::int32_t DatasetMinDigits = 4;

// fileName (a recording's name, folder and extension left out by the caller or not) made into
// the base of item IDs: its stem with every character outside [A-Za-z0-9_-] (a space, a dot,
// any non-ASCII byte) made '_', runs of '_' made one, '_' and '-' dropped at either end, at most
// 64 bytes; "clip" when nothing is left. Never holds a path separator or starts with '-'.
std::string DatasetIdBase(std::string_view fileName);

// The items for segments and their names (one text a segment; missing names are empty) in
// format's layout: item i is segment i, its ID "<idBase>_<number>", the number from
// startNumber, padded to at least minDigits digits (DatasetMinDigits or more) and to the width
// of the largest so that IDs sort. idBase should come from DatasetIdBase.
std::vector<DatasetItem> PlannedDatasetItems(DatasetFormat format, const std::string &idBase,
                                             const SegmentList &segments, const SegmentNames &names,
                                             std::int32_t startNumber, std::int32_t minDigits);

// text as one field of a manifest row: every line break, tab and other control character made a
// space, runs of spaces made one, spaces at either end dropped, and bytes that are not
// well-formed UTF-8 replaced by U+FFFD. With pipeSeparated (LJSpeech, Piper, whose rows are
// split at '|' with no quoting) a '|' is made a space too; the other formats quote it.
std::string DatasetText(std::string_view text, bool pipeSeparated);

// The manifest of items in format: LJSpeech "ID|text|text" (the third, normalized column
// repeats the text: no numbers or abbreviations are spelled out; LJSpeech's loaders split at '|'
// and quote nothing), Piper "ID|text" (a text holding '"' quoted, its quotes doubled, as Piper's
// trainer reads the file with Python's csv module), audiofolder
// CSV with the header "file_name,transcription" (fields with a comma, quote or line break
// quoted as RFC 4180 and Python's csv module read them), NeMo one JSON object a line with
// "audio_filepath", "duration" (seconds, six decimals, of the piece as written:
// round(frames * outputRate / sourceRate) frames at outputRate) and "text". Texts go through
// DatasetText. Every line ends in '\n'. sourceRate and outputRate: 1 or more.
std::string DatasetManifestText(DatasetFormat format, const std::vector<DatasetItem> &items,
                                std::int32_t sourceRate, std::int32_t outputRate);
