// The manifest and the CUE sheet of a split, for a known table of pieces.

#include "edit/PieceSheets.h"

#include "tests/support/NamedCases.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace {

using testwav::PrintTo;

// Each row gives the path, start and end frame, label and text. At 44100 Hz the starts fall at 0,
// 1 and 60 seconds. The second row has neither label nor text, and the third holds commas and
// quotes to force quoting.
const std::vector<PieceRow> KnownPieces{
    {"out/take_00.wav", 0, 22050, "intro", "It rained."},
    {"out/take_01.wav", 44100, 88200, "", ""},
    {"out/take_02.wav", 2646000, 2690100, "say \"hi\", then go", "Then, \"it\" stopped."},
};

TEST(ManifestText, CsvRowsForAKnownTable)
{
    // The third argument picks CSV or JSON lines. An empty label still keeps its comma, so the
    // column count stays the same; a field with commas or quotes is enclosed and its inner quotes
    // doubled.
    EXPECT_EQ(ManifestText(KnownPieces, 44100, false),
              "file,start_frame,end_frame,start_seconds,end_seconds,duration_seconds,label\n"
              "out/take_00.wav,0,22050,0.000000,0.500000,0.500000,intro\n"
              "out/take_01.wav,44100,88200,1.000000,2.000000,1.000000,\n"
              "out/take_02.wav,2646000,2690100,60.000000,61.000000,1.000000,"
              "\"say \"\"hi\"\", then go\"\n");
}

TEST(ManifestText, JsonLinesForAKnownTable)
{
    // The same frames give other times at 8000 Hz: 22050 / 8000 is 2.756250. The one-frame piece
    // lasts 1 / 8000 = 0.000125 s, which six decimals hold exactly.
    EXPECT_EQ(ManifestText({KnownPieces[0], {"a\\b.wav", 8000, 8001, "tab\there", ""}}, 8000, true),
              "{\"file\":\"out/take_00.wav\",\"start_frame\":0,\"end_frame\":22050,"
              "\"start_seconds\":0.000000,\"end_seconds\":2.756250,"
              "\"duration_seconds\":2.756250,\"label\":\"intro\"}\n"
              "{\"file\":\"a\\\\b.wav\",\"start_frame\":8000,\"end_frame\":8001,"
              "\"start_seconds\":1.000000,\"end_seconds\":1.000125,"
              "\"duration_seconds\":0.000125,\"label\":\"tab\\u0009here\"}\n");
}

// Pieces cut from a script: the text column follows the label, quoted as any field is; without
// it, the rows above stand as they are whatever their texts.
TEST(ManifestText, TextColumnForPiecesOfAScript)
{
    // The fourth argument adds the text column. In the second row label and text are both empty,
    // so the line ends in two commas.
    EXPECT_EQ(ManifestText(KnownPieces, 44100, false, true),
              "file,start_frame,end_frame,start_seconds,end_seconds,duration_seconds,label,text\n"
              "out/take_00.wav,0,22050,0.000000,0.500000,0.500000,intro,It rained.\n"
              "out/take_01.wav,44100,88200,1.000000,2.000000,1.000000,,\n"
              "out/take_02.wav,2646000,2690100,60.000000,61.000000,1.000000,"
              "\"say \"\"hi\"\", then go\",\"Then, \"\"it\"\" stopped.\"\n");
    EXPECT_EQ(ManifestText({KnownPieces[2]}, 44100, true, true),
              "{\"file\":\"out/take_02.wav\",\"start_frame\":2646000,\"end_frame\":2690100,"
              "\"start_seconds\":60.000000,\"end_seconds\":61.000000,"
              "\"duration_seconds\":1.000000,\"label\":\"say \\\"hi\\\", then go\","
              "\"text\":\"Then, \\\"it\\\" stopped.\"}\n");
}

// A label's bytes that are not well-formed UTF-8 (typed in Latin-1, cut in the middle of a
// character) become U+FFFD, one for each such byte; well-formed text of any length passes as it
// is. Every line then parses as JSON.
TEST(ManifestText, JsonLinesAreValidUtf8WhateverTheLabelHolds)
{
    const std::string replacement = "\xEF\xBF\xBD";
    struct Row
    {
        const char *name;
        std::string label;
        std::string expected; // the label as the line gives it, between its quotes
    };
    // Overlong forms, surrogates and values past U+10FFFF are malformed although their bytes look
    // like a sequence, so each byte is replaced by itself. F4 8F BF BF is U+10FFFF and passes,
    // while F4 90 80 80 is one beyond and gives four replacements. The string after \x80 is split
    // because a hex escape would otherwise take the b as a further digit.
    const std::vector<Row> rows{
        {"Ascii", "take 1", "take 1"},
        {"TwoThreeAndFourBytes", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xA4",
         "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xA4"},
        {"Latin1", "caf\xE9", "caf" + replacement},
        {"StrayContinuation",
         "a\x80"
         "b",
         "a" + replacement + "b"},
        {"CutAtTheEnd", "a\xE2\x82", "a" + replacement + replacement},
        {"Overlong", "\xC0\xAF", replacement + replacement},
        {"OverlongThreeBytes", "\xE0\x80\xAF", replacement + replacement + replacement},
        {"Surrogate", "\xED\xA0\x80", replacement + replacement + replacement},
        {"PastTheLastCodePoint", "\xF4\x90\x80\x80",
         replacement + replacement + replacement + replacement},
        {"LargestCodePoint", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const std::string line = ManifestText({{"take_00.wav", 0, 1, row.label, ""}}, 8000, true);
        // The closing quote, brace and line end belong to the search, so extra bytes after the
        // label would fail too.
        EXPECT_NE(line.find("\"label\":\"" + row.expected + "\"}\n"), std::string::npos) << line;
        // An independent check: this parser throws on malformed UTF-8 as well as on broken JSON.
        EXPECT_NO_THROW(EXPECT_TRUE(nlohmann::json::parse(line).is_object())) << line;
    }
}

// Only the start of a piece enters the sheet, as minutes, seconds and frames: 2646000 / 44100 is
// 60 s, written 01:00:00. A piece without a label takes its path as title, and double quotes
// inside a title become single ones because the title itself stands between double quotes.
TEST(CueSheetText, OneTrackAPieceWithItsIndex)
{
    const Result<std::string> sheet = CueSheetText("take.wav", KnownPieces, 44100);
    ASSERT_TRUE(sheet.Ok()) << sheet.Reason();
    EXPECT_EQ(sheet.Value(), "FILE \"take.wav\" WAVE\n"
                             "  TRACK 01 AUDIO\n"
                             "    TITLE \"intro\"\n"
                             "    INDEX 01 00:00:00\n"
                             "  TRACK 02 AUDIO\n"
                             "    TITLE \"out/take_01.wav\"\n"
                             "    INDEX 01 00:01:00\n"
                             "  TRACK 03 AUDIO\n"
                             "    TITLE \"say 'hi', then go\"\n"
                             "    INDEX 01 01:00:00\n");
}

// Tests both sides of the limit: 100 pieces are refused and 99 accepted. The last check refuses a
// rate of 0, from which no time can be worked out.
TEST(CueSheetText, RefusesWhatACueSheetCannotHold)
{
    const std::vector<PieceRow> hundred(100, PieceRow{"x.wav", 0, 1, "", ""});
    const Result<std::string> tooMany = CueSheetText("take.wav", hundred, 44100);
    EXPECT_FALSE(tooMany.Ok());
    EXPECT_NE(tooMany.Reason().find("99 tracks"), std::string::npos) << tooMany.Reason();
    const std::vector<PieceRow> ninetyNine(99, PieceRow{"x.wav", 0, 1, "", ""});
    EXPECT_TRUE(CueSheetText("take.wav", ninetyNine, 44100).Ok());
    EXPECT_FALSE(CueSheetText("take.wav", KnownPieces, 0).Ok());
}

} // namespace
