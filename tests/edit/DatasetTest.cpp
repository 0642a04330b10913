// Speech datasets: the length bounds fitted to a table (short pieces joined with a neighbour,
// what stays outside set apart), the IDs and texts, and each format's manifest read back as that
// format's loader reads it.

#include "edit/DatasetBounds.h"
#include "edit/DatasetLayout.h"
#include "edit/DatasetPlan.h"

#include "tests/support/DatasetReaders.h"
#include "tests/support/NamedCases.h"
#include "tests/support/SegmentPrinting.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testwav::PrintTo;

// Frames of a made-up rate of 100 frames a second: bounds of 1 to 4 s, joins across 1 s.
const DatasetBounds Bounds{100, 400, 100};

// One table put through FitToBounds. names may be empty: the row JoiningWouldBeTooLong passes none
// and still expects one empty name for the segment it keeps.
struct BoundsCase
{
    const char *name;
    SegmentList segments;
    SegmentNames names;
    SegmentList expected;
    SegmentNames expectedNames;
    // Pieces under 100 frames for which no join was possible, and pieces over 400. Their names go
    // with neither list.
    SegmentList tooShort;
    SegmentList tooLong;
};

class FitToBoundsTable : public testing::TestWithParam<BoundsCase>
{
};

// The four lists are compared one by one, so a piece that is lost, or set apart on the wrong side,
// fails at the list it should be in.
TEST_P(FitToBoundsTable, JoinsShortPiecesAndSetsApartTheRest)
{
    const BoundsCase &row = GetParam();
    const BoundedTable table = FitToBounds(row.segments, row.names, Bounds);
    EXPECT_EQ(table.segments, row.expected);
    EXPECT_EQ(table.names, row.expectedNames);
    EXPECT_EQ(table.tooShort, row.tooShort);
    EXPECT_EQ(table.tooLong, row.tooLong);
}

// Both bounds are inclusive: {0, 100} has exactly 100 frames and {300, 700} exactly 400, and both
// stay. A join counts the pause too: in ShortRunJoinedUntilLongEnough, 0..90 is still short, so
// the third piece joins and gives 0..140, while the empty name between "a" and "c" adds no second
// space. In JoiningWouldBeTooLong, 0..420 would be 420 frames and 390..850 would be 460, so the
// short piece stays alone; {430, 850} is 420 frames by itself and is set apart as too long.
INSTANTIATE_TEST_SUITE_P(
    Table, FitToBoundsTable,
    testing::Values(
        BoundsCase{"WithinBoundsUnchanged",
                   {{0, 100}, {300, 700}},
                   {"a", "b"},
                   {{0, 100}, {300, 700}},
                   {"a", "b"},
                   {},
                   {}},
        // The pause before is 40 frames, the one after 20: joined with the later neighbour.
        BoundsCase{"JoinedAcrossTheShorterPause",
                   {{0, 150}, {190, 230}, {250, 400}},
                   {"one", "two", "three"},
                   {{0, 150}, {190, 400}},
                   {"one", "two three"},
                   {},
                   {}},
        BoundsCase{"EarlierNeighbourOnATie",
                   {{0, 150}, {170, 200}, {220, 400}},
                   {"one", "two", "three"},
                   {{0, 200}, {220, 400}},
                   {"one two", "three"},
                   {},
                   {}},
        // Three short ones joined one after the other until long enough.
        BoundsCase{"ShortRunJoinedUntilLongEnough",
                   {{0, 40}, {50, 90}, {100, 140}},
                   {"a", "", "c"},
                   {{0, 140}},
                   {"a c"},
                   {},
                   {}},
        // Pauses of 101 frames: past the longest one joined across.
        BoundsCase{"NoNeighbourNearEnough",
                   {{0, 200}, {301, 350}, {451, 700}},
                   {"a", "b", "c"},
                   {{0, 200}, {451, 700}},
                   {"a", "c"},
                   {{301, 350}},
                   {}},
        // Joined with either neighbour it would pass 400 frames.
        BoundsCase{"JoiningWouldBeTooLong",
                   {{0, 380}, {390, 420}, {430, 850}},
                   {},
                   {{0, 380}},
                   {""},
                   {{390, 420}},
                   {{430, 850}}},
        BoundsCase{"TooLongSetApart",
                   {{0, 500}, {600, 700}},
                   {"long", "fits"},
                   {{600, 700}},
                   {"fits"},
                   {},
                   {{0, 500}}},
        BoundsCase{"LoneShortPiece", {{10, 20}}, {"x"}, {}, {}, {{10, 20}}, {}}),
    testwav::CaseName);

// A text and its two cleaned forms; the bool given to DatasetText picks between them.
struct TextCase
{
    const char *name;
    std::string text;
    std::string piped;  // for LJSpeech and Piper rows
    std::string quoted; // for CSV and JSON fields
};

class DatasetTextTable : public testing::TestWithParam<TextCase>
{
};

// The two forms differ only in what becomes of '|': Pipe is the one row whose expected texts are
// not the same.
TEST_P(DatasetTextTable, StaysOnOneRow)
{
    EXPECT_EQ(DatasetText(GetParam().text, true), GetParam().piped);
    EXPECT_EQ(DatasetText(GetParam().text, false), GetParam().quoted);
}

// Whitespace of every kind tried here becomes a single space and is trimmed at the ends, so "\r\n"
// gives one space, not two. The lone byte E9 is not valid UTF-8 and is replaced by EF BF BD, which
// is U+FFFD. Quotes and commas pass unchanged, because escaping them is left to the manifest
// writer of the format.
INSTANTIATE_TEST_SUITE_P(
    Table, DatasetTextTable,
    testing::Values(
        TextCase{"Plain", "Hello there.", "Hello there.", "Hello there."},
        TextCase{"Pipe", "left|right", "left right", "left|right"},
        TextCase{"LineBreaks", "one\r\ntwo\nthree", "one two three", "one two three"},
        TextCase{"TabsAndRuns", " \ta   b\t", "a b", "a b"},
        TextCase{"NonAscii", "na\xC3\xAFve \xE6\x97\xA5\xE6\x9C\xAC",
                 "na\xC3\xAFve \xE6\x97\xA5\xE6\x9C\xAC", "na\xC3\xAFve \xE6\x97\xA5\xE6\x9C\xAC"},
        TextCase{"Latin1Byte", "caf\xE9", "caf\xEF\xBF\xBD", "caf\xEF\xBF\xBD"},
        TextCase{"QuotesAndCommas", "say \"hi\", go", "say \"hi\", go", "say \"hi\", go"}),
    testwav::CaseName);

// A file name and the start of the IDs made from it. IDs become both audio file names and manifest
// fields, so the base has to suit both.
struct IdBaseCase
{
    const char *name;
    std::string fileName;
    std::string base;
};

class DatasetIdBaseTable : public testing::TestWithParam<IdBaseCase>
{
};

TEST_P(DatasetIdBaseTable, SafeCharactersOnly)
{
    EXPECT_EQ(DatasetIdBase(GetParam().fileName), GetParam().base);
}

// The folder and the extension go first, then a run of other characters becomes one underscore:
// the two bytes of the accented letter and the space after it give "caf_talk". None is left at the
// end, as "(v1.2)" shows. Dashes stay inside a name but not at its start, ".hidden" counts as a
// name and not as an extension, a name with nothing usable becomes "clip", and 100 letters are cut
// to 64.
INSTANTIATE_TEST_SUITE_P(
    Table, DatasetIdBaseTable,
    testing::Values(IdBaseCase{"Plain", "take.wav", "take"},
                    IdBaseCase{"FolderLeftOut", "../rec/day-2.wav", "day-2"},
                    IdBaseCase{"SpacesAndDots", "My take (v1.2).wav", "My_take_v1_2"},
                    IdBaseCase{"NonAscii", "caf\xC3\xA9 talk.wav", "caf_talk"},
                    IdBaseCase{"NothingLeft", "\xC3\xA9\xC3\xA9.wav", "clip"},
                    IdBaseCase{"LeadingDash", "--rf.wav", "rf"},
                    IdBaseCase{"DotFile", ".hidden", "hidden"},
                    IdBaseCase{"Long", std::string(100, 'a') + ".wav", std::string(64, 'a')}),
    testwav::CaseName);

// The last argument is the least number of digits. Two are asked for, but the numbers run from
// 9995 to 9995 + 11 = 10006, so all get five; with fewer, "take_10006" would sort before
// "take_9995".
TEST(PlannedDatasetItems, IdsNumberedAndPaddedToSort)
{
    SegmentList segments(12, Segment{0, 1});
    // One name for twelve segments: the items past the end of the names get an empty text.
    const std::vector<DatasetItem> items =
        PlannedDatasetItems(DatasetFormat::Piper, "take", segments, {"first"}, 9995, 2);
    // Stops here on a wrong count, since items[11] is read below.
    ASSERT_EQ(items.size(), 12u);
    EXPECT_EQ(items[0].id, "take_09995");
    EXPECT_EQ(items[0].audioPath, "wav/take_09995.wav");
    EXPECT_EQ(items[0].text, "first");
    EXPECT_EQ(items[11].id, "take_10006");
    EXPECT_EQ(items[11].text, "");
}

// Items every format's manifest is written for: a '|', a comma and quotes, non-ASCII, a line
// break, a text opening with a quote, and none.
const SegmentList ManifestSegments{{0, 44100},       {44100, 110250},  {110250, 132300},
                                   {132300, 154350}, {154350, 176400}, {176400, 198450}};
// Matched to ManifestSegments by index, and the test below names indexes 0, 1, 2 and 4 directly,
// so a new text belongs at the end.
const SegmentNames ManifestNames{"one | two",   "a, \"quoted\" text", "na\xC3\xAFve \xE6\x97\xA5",
                                 "line\nbreak", "\"Quote\" first",    ""};

// One format with the reader that stands for its loader. The reader gets only the manifest text,
// so where a row holds just the ID, as in LJSpeech and Piper, the reader itself has to supply the
// folder and the extension.
struct ManifestCase
{
    const char *name;
    DatasetFormat format;
    datasetreader::Manifest (*read)(const std::string &);
    std::string audioFolder;
    // Passed on to DatasetText, so it must be true for just those formats whose rows are split at
    // '|'.
    bool pipeSeparated;
};

class DatasetManifestTable : public testing::TestWithParam<ManifestCase>
{
};

TEST_P(DatasetManifestTable, LoaderReadsEveryItemAndText)
{
    const ManifestCase &row = GetParam();
    // Numbered from 1 with four digits: index 0 is take_0001. The path expected below puts a
    // single digit after "take_000", which holds for up to nine items.
    const std::vector<DatasetItem> items =
        PlannedDatasetItems(row.format, "take", ManifestSegments, ManifestNames, 1, 4);
    // The items count frames at the recording's 44100 Hz, while the pieces are written at 16000
    // Hz; the durations must follow the written pieces.
    const std::string text = DatasetManifestText(row.format, items, 44100, 16000);

    const datasetreader::Manifest manifest = row.read(text);

    ASSERT_EQ(manifest.fault, "") << text;
    ASSERT_EQ(manifest.items.size(), ManifestSegments.size()) << text;
    for (std::size_t index = 0; index < ManifestSegments.size(); ++index) {
        const datasetreader::Item &item = manifest.items[index];
        EXPECT_EQ(item.audioPath,
                  row.audioFolder + "/take_000" + std::to_string(index + 1) + ".wav");
        EXPECT_EQ(item.text, DatasetText(ManifestNames[index], row.pipeSeparated)) << text;
        if (row.format == DatasetFormat::Nemo) {
            // The frames at 16 kHz: round(frames * 16000 / 44100).
            const Segment &segment = ManifestSegments[index];
            // Adding half the divisor makes the integer division round to nearest: 66150 frames
            // give (66150 * 32000 + 44100) / 88200 = 24000 frames, or 1.5 s. The tolerance below
            // fits the six decimals the manifest holds.
            const double seconds =
                static_cast<double>(((segment.end - segment.start) * 32000 + 44100) / 88200) /
                16000.0;
            ASSERT_TRUE(item.durationSeconds.has_value());
            EXPECT_NEAR(*item.durationSeconds, seconds, 1e-6);
        }
    }
    // The texts that lose nothing in every format arrive as they are.
    EXPECT_EQ(manifest.items[1].text, "a, \"quoted\" text");
    EXPECT_EQ(manifest.items[2].text, "na\xC3\xAFve \xE6\x97\xA5");
    EXPECT_EQ(manifest.items[4].text, "\"Quote\" first");
    // With '|' turned into a space, the three spaces in a row shrink to one.
    EXPECT_EQ(manifest.items[0].text, row.pipeSeparated ? "one two" : "one | two");
}

INSTANTIATE_TEST_SUITE_P(Table, DatasetManifestTable,
                         testing::Values(ManifestCase{"LjSpeech", DatasetFormat::LjSpeech,
                                                      datasetreader::ReadLjSpeech, "wavs", true},
                                         ManifestCase{"Nemo", DatasetFormat::Nemo,
                                                      datasetreader::ReadNemo, "audio", false},
                                         ManifestCase{"AudioFolder", DatasetFormat::AudioFolder,
                                                      datasetreader::ReadAudioFolder, "data",
                                                      false},
                                         ManifestCase{"Piper", DatasetFormat::Piper,
                                                      datasetreader::ReadPiper, "wav", true}),
                         testwav::CaseName);

// Pins the exact bytes of a row, quoting and line ends included, which the test that reads
// manifests back does not compare.
TEST(DatasetManifestText, KnownRowsOfEachFormat)
{
    const std::vector<DatasetItem> items{{"a_0000", "wavs/a_0000.wav", 0, 22050, "Hi, \"you\""}};
    // LJSpeech rows carry the text twice and leave quotes as they are.
    EXPECT_EQ(DatasetManifestText(DatasetFormat::LjSpeech, items, 22050, 22050),
              "a_0000|Hi, \"you\"|Hi, \"you\"\n");
    // Piper rows hold the text once, here as a quoted field with its inner quotes doubled.
    EXPECT_EQ(DatasetManifestText(DatasetFormat::Piper, items, 22050, 22050),
              "a_0000|\"Hi, \"\"you\"\"\"\n");
    EXPECT_EQ(DatasetManifestText(DatasetFormat::AudioFolder, items, 22050, 22050),
              "file_name,transcription\nwavs/a_0000.wav,\"Hi, \"\"you\"\"\"\n");
    // 22050 frames at 22050 Hz become 16000 at 16000 Hz, so the duration is still one second.
    EXPECT_EQ(DatasetManifestText(DatasetFormat::Nemo, items, 22050, 16000),
              "{\"audio_filepath\":\"wavs/a_0000.wav\",\"duration\":1.000000,"
              "\"text\":\"Hi, \\\"you\\\"\"}\n");
}

// Settings and the plan they should give. The rate and bits here are the resolved ones, while 0 in
// the settings asks for the format's default.
struct PlanCase
{
    const char *name;
    DatasetSettings settings;
    std::int32_t sampleRate; // of the pieces
    std::int32_t wavBits;
    bool wavFloat;
    std::string manifestPath;
    std::string firstPiecePath;
};

class PlanDatasetTable : public testing::TestWithParam<PlanCase>
{
};

// A recording at 1000 Hz: pieces of 2 s, 0.5 s (0.2 s before a 3 s one) and 20 s.
TEST_P(PlanDatasetTable, FormatsDefaultsAndConversions)
{
    const PlanCase &row = GetParam();
    // The second piece is 200 frames from the next and 500 from the one before, so it joins the
    // later one as 2500..6200. The 20 s piece is over the default maximum.
    const DatasetPlan plan =
        PlanDataset(row.settings, {{0, 2000}, {2500, 3000}, {3200, 6200}, {8000, 28000}},
                    {"a", "b", "c", ""}, 1000);

    EXPECT_EQ(plan.manifestPath, row.manifestPath);
    EXPECT_EQ(plan.pieceOptions.format, PieceFormat::Wav);
    EXPECT_EQ(plan.pieceOptions.sampleRate, row.sampleRate);
    EXPECT_TRUE(plan.pieceOptions.mono);
    EXPECT_EQ(plan.pieceOptions.wavBits, row.wavBits);
    EXPECT_EQ(plan.pieceOptions.wavFloat, row.wavFloat);
    // Pieces and items run in parallel, so items[1] below holds the joined text of pieces[1].
    ASSERT_EQ(plan.pieces.size(), 2u);
    EXPECT_EQ(plan.pieces[0].path, row.firstPiecePath);
    EXPECT_EQ(plan.pieces[1].startFrame, 2500);
    EXPECT_EQ(plan.pieces[1].endFrame, 6200);
    EXPECT_EQ(plan.items[1].text, "b c");
    // The extra parentheses keep the preprocessor from splitting the macro's arguments at the
    // comma inside the braces.
    EXPECT_EQ(plan.tooLong, (SegmentList{{8000, 28000}}));
    EXPECT_TRUE(plan.anyText);
}

// The zeros leave rate and bits to the format; what is not set here keeps the defaults of
// DatasetSettings.
DatasetSettings SettingsOf(DatasetFormat format, std::int32_t sampleRate = 0,
                           std::int32_t wavBits = 0, bool wavFloat = false)
{
    DatasetSettings settings;
    settings.format = format;
    settings.folder = "set";
    settings.idBase = "take";
    settings.sampleRate = sampleRate;
    settings.wavBits = wavBits;
    settings.wavFloat = wavFloat;
    return settings;
}

// By default LjSpeech and Piper get 22050 Hz, Nemo and AudioFolder 16000 Hz, with 16 bits. When
// float is asked for, the bits stay 0 instead of becoming 16.
INSTANTIATE_TEST_SUITE_P(
    Table, PlanDatasetTable,
    testing::Values(PlanCase{"LjSpeech", SettingsOf(DatasetFormat::LjSpeech), 22050, 16, false,
                             "set/metadata.csv", "set/wavs/take_0000.wav"},
                    PlanCase{"Nemo", SettingsOf(DatasetFormat::Nemo), 16000, 16, false,
                             "set/manifest.json", "set/audio/take_0000.wav"},
                    PlanCase{"AudioFolder", SettingsOf(DatasetFormat::AudioFolder), 16000, 16,
                             false, "set/metadata.csv", "set/data/take_0000.wav"},
                    PlanCase{"Piper", SettingsOf(DatasetFormat::Piper), 22050, 16, false,
                             "set/metadata.csv", "set/wav/take_0000.wav"},
                    PlanCase{"RateAndBitsAsked", SettingsOf(DatasetFormat::Piper, 44100, 24), 44100,
                             24, false, "set/metadata.csv", "set/wav/take_0000.wav"},
                    PlanCase{"FloatAsked", SettingsOf(DatasetFormat::Nemo, 0, 0, true), 16000, 0,
                             true, "set/manifest.json", "set/audio/take_0000.wav"}),
    testwav::CaseName);

// The minimum length is cleared because dropping short pieces while shaping would remove them
// before they could be joined with a neighbour. Padding passes through unchanged.
TEST(DatasetShapingOptions, NoDropAndTheBoundAsMaximumUnlessTextUnits)
{
    CutOptions cut;
    cut.minLengthMs = 500;
    cut.padBeforeMs = 20;
    DatasetSettings settings = SettingsOf(DatasetFormat::LjSpeech);
    EXPECT_EQ(DatasetShapingOptions(cut, settings).minLengthMs, 0);
    EXPECT_EQ(DatasetShapingOptions(cut, settings).padBeforeMs, 20);
    EXPECT_EQ(DatasetShapingOptions(cut, settings).maxLengthMs, 15000);
    settings.maxLengthMs = 8000;
    EXPECT_EQ(DatasetShapingOptions(cut, settings).maxLengthMs, 8000);
    // Text units win over the maximum: the 8000 set above is still there, yet the result is 0.
    settings.textUnits = true;
    EXPECT_EQ(DatasetShapingOptions(cut, settings).maxLengthMs, 0);
}

// Pieces of 2 s with pauses of 1 s stay three separate items, so the results match them by index.
// The failed second one loses its row and the third keeps the ID take_0002, the name its audio
// file was written under.
TEST(WrittenManifestText, ListsOnlyThePiecesWritten)
{
    const DatasetSettings settings = SettingsOf(DatasetFormat::Piper);
    const DatasetPlan plan =
        PlanDataset(settings, {{0, 2000}, {3000, 5000}, {6000, 8000}}, {"a", "b", "c"}, 1000);
    EXPECT_EQ(WrittenManifestText(settings, plan,
                                  {Result<void>::Done(), Failure{"full"}, Result<void>::Done()},
                                  1000),
              "take_0000|a\ntake_0002|c\n");
}

// The list of formats is written by hand, so a new format has to be added here to be covered. A
// name that matches none gives nullopt, not a default format.
TEST(DatasetFormatNamed, EveryNameRoundTrips)
{
    for (const DatasetFormat format : {DatasetFormat::LjSpeech, DatasetFormat::Nemo,
                                       DatasetFormat::AudioFolder, DatasetFormat::Piper})
        EXPECT_EQ(DatasetFormatNamed(DatasetFormatName(format)), format);
    EXPECT_EQ(DatasetFormatNamed("LJSpeech"), std::nullopt);
    EXPECT_EQ(DatasetFormatNamed(""), std::nullopt);
}

} // namespace
