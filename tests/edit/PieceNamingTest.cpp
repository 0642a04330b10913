// Piece names: label text made safe for a file name, numbers padded so that names sort, and
// the recognition of a piece's name beside its source.

#include "edit/PieceNaming.h"

#include "tests/support/NamedCases.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

using testwav::PrintTo;

// A label text and the part of a file name it must turn into. An empty result is valid and means
// that nothing usable was left.
struct SafeNameCase
{
    std::string name;
    std::string labelText;
    std::string safe;
};

class SafeName : public ::testing::TestWithParam<SafeNameCase>
{
};

// After the exact comparison come rules that hold whatever the table expects: no slash, no leading
// dot and no control byte. A wrong expectation in a new row is caught by them too.
TEST_P(SafeName, KeepsTheTextInsideTheFolder)
{
    const std::string safe = SafeNamePart(GetParam().labelText);
    EXPECT_EQ(safe, GetParam().safe);
    EXPECT_EQ(safe.find('/'), std::string::npos);
    EXPECT_TRUE(safe.empty() || safe.front() != '.');
    // The cast matters where char is signed: the UTF-8 byte C3 would be -61 there and count as a
    // control character. Byte 7F lies outside this check and is covered by the ControlCharacters
    // row.
    EXPECT_TRUE(std::none_of(safe.begin(), safe.end(), [](char character) {
        return static_cast<unsigned char>(character) < 0x20;
    }));
}

// Control characters vanish, tab and line feed included, while a run of spaces, slashes or
// reserved characters becomes one underscore. Underscores and dots at either end are dropped: in
// the ReservedCharacters row the run after "what" gives one underscore and the run after "now"
// gives none. Letters outside ASCII stay.
INSTANTIATE_TEST_SUITE_P(
    Labels, SafeName,
    ::testing::Values(SafeNameCase{"Plain", "intro", "intro"},
                      SafeNameCase{"ParentFolder", "../x", "x"}, SafeNameCase{"OnlyDots", "..", ""},
                      SafeNameCase{"SubFolder", "a/b", "a_b"},
                      SafeNameCase{"AbsolutePath", "/etc/passwd", "etc_passwd"},
                      SafeNameCase{"BackslashPath", "..\\..\\win", "win"},
                      SafeNameCase{"LeadingDot", ".hidden", "hidden"},
                      SafeNameCase{"ControlCharacters", "a\x01\tb\nc\x7f", "abc"},
                      SafeNameCase{"SpacesBecomeOneUnderscore", "side  A", "side_A"},
                      SafeNameCase{"ReservedCharacters", "what?<now>:*|\"", "what_now"},
                      SafeNameCase{"Utf8Kept", "Ünter Straße", "Ünter_Straße"},
                      SafeNameCase{"Empty", "", ""}, SafeNameCase{"OnlyUnsafe", "///", ""},
                      SafeNameCase{"TrailingDots", "end...", "end"}),
    testwav::CaseName);

TEST(SafeNamePart, LongTextIsCutAtACharacterStart)
{
    // 79 ASCII bytes, then a two-byte character whose second byte would be the 81st.
    const std::string text = std::string(79, 'a') + "\xC3\xA9" + "tail";
    // The limit is 80 bytes, not characters. Keeping the two-byte character would make 81 and
    // keeping its first byte would leave broken UTF-8, so the cut falls back to 79. The text after
    // it is not used to fill the free byte.
    const std::string safe = SafeNamePart(text);
    EXPECT_EQ(safe, std::string(79, 'a'));
}

// The width follows from the largest number, startNumber + pieceCount - 1, and is never below
// minDigits.
struct DigitsCase
{
    std::string name;
    std::size_t pieceCount;
    std::int32_t minDigits;
    std::int32_t startNumber;
    std::string firstNumber;
    std::string lastNumber;
};

class NumberDigits : public ::testing::TestWithParam<DigitsCase>
{
};

// All numbers of one split share a width, unlike those in a label file, where 99 is followed by
// 100. Without padding take_100 would sort before take_99.
TEST_P(NumberDigits, PadToTheLargestNumber)
{
    const DigitsCase &row = GetParam();
    PieceNaming naming;
    naming.minDigits = row.minDigits;
    naming.startNumber = row.startNumber;
    const std::vector<std::string> names =
        PieceFileNames("/rec/take.wav", row.pieceCount, {}, naming);
    // Must stop the test on a mismatch, since front() and back() on an empty list are undefined.
    ASSERT_EQ(names.size(), row.pieceCount);
    EXPECT_EQ(names.front(), "/rec/take_" + row.firstNumber + ".wav");
    EXPECT_EQ(names.back(), "/rec/take_" + row.lastNumber + ".wav");
    // Sorted as text, the names keep the order of the pieces.
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
}

// The start number can tip the width: 100 pieces from 0 end at 99 and need two digits, but from 1
// they end at 100 and need three. Asking for four digits with 12 pieces gives 0000 to 0011.
INSTANTIATE_TEST_SUITE_P(
    Counts, NumberDigits,
    ::testing::Values(DigitsCase{"OnePiece", 1, 2, 0, "00", "00"},
                      DigitsCase{"HundredPiecesKeepTwoDigits", 100, 2, 0, "00", "99"},
                      DigitsCase{"HundredAndOnePieces", 101, 2, 0, "000", "100"},
                      DigitsCase{"ThreeHundredFiftySix", 356, 2, 0, "000", "355"},
                      DigitsCase{"FromOneHundredPieces", 100, 2, 1, "001", "100"},
                      DigitsCase{"FromOneNinetyNinePieces", 99, 2, 1, "01", "99"},
                      DigitsCase{"MoreDigitsAsked", 12, 4, 0, "0000", "0011"},
                      DigitsCase{"OneDigitAsked", 10, 1, 0, "0", "9"},
                      DigitsCase{"OneDigitAskedElevenPieces", 11, 1, 0, "00", "10"}),
    testwav::CaseName);

// The folder and base name come from the source, the extension from the format. An empty label
// adds no trailing underscore, and "../x" is reduced to x, so it cannot lead out of the folder.
// The two intro pieces differ by their numbers alone.
TEST(PieceFileNames, LabelTextsFollowTheNumbersAndDuplicatesStayApart)
{
    PieceNaming naming;
    naming.withLabelText = true;
    naming.format = PieceFormat::Flac;
    const std::vector<std::string> names =
        PieceFileNames("out/take.wav", 5, {"intro", "", "../x", "intro", "a/b"}, naming);
    EXPECT_EQ(names, (std::vector<std::string>{"out/take_00_intro.flac", "out/take_01.flac",
                                               "out/take_02_x.flac", "out/take_03_intro.flac",
                                               "out/take_04_a_b.flac"}));
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
}

TEST(PieceFileNames, LabelTextsAreLeftOutUnlessAsked)
{
    // The source has no extension here and still gets .wav. Default naming also means two digits,
    // numbers from 0, and labels ignored even when they are passed in.
    const std::vector<std::string> names = PieceFileNames("take", 2, {"intro", "outro"}, {});
    EXPECT_EQ(names, (std::vector<std::string>{"take_00.wav", "take_01.wav"}));
}

// A file name, the base name of a source, and whether the file counts as one of its pieces.
struct PieceNameCase
{
    std::string name;
    std::string fileName;
    std::string baseName;
    bool isPiece;
};

class RecognisedPiece : public ::testing::TestWithParam<PieceNameCase>
{
};

TEST_P(RecognisedPiece, ByItsName)
{
    EXPECT_EQ(IsPieceName(GetParam().fileName, GetParam().baseName), GetParam().isPiece);
}

INSTANTIATE_TEST_SUITE_P(
    Names, RecognisedPiece,
    ::testing::Values(PieceNameCase{"Numbered", "take_00.wav", "take", true},
                      PieceNameCase{"ThreeDigits", "take_355.wav", "take", true},
                      PieceNameCase{"Labelled", "take_03_intro.wav", "take", true},
                      PieceNameCase{"Flac", "take_03.flac", "take", true},
                      PieceNameCase{"Mp3", "take_03.mp3", "take", true},
                      PieceNameCase{"Ogg", "take_03_intro.ogg", "take", true},
                      PieceNameCase{"Opus", "take_10.opus", "take", true},
                      PieceNameCase{"OpusWithoutNumber", "take.opus", "take", false},
                      PieceNameCase{"TheSourceItself", "take.wav", "take", false},
                      PieceNameCase{"NoNumber", "take_intro.wav", "take", false},
                      PieceNameCase{"OtherBase", "takes_00.wav", "take", false},
                      PieceNameCase{"NumberThenLetters", "take_00x.wav", "take", false},
                      PieceNameCase{"OtherExtension", "take_00.txt", "take", false},
                      PieceNameCase{"EmptyNumber", "take_.wav", "take", false}),
    testwav::CaseName);

} // namespace

namespace {

// One plan, checked in full at its first and last piece. The test body compares the paths, frames
// and tracks of all pieces by rule.
struct PlannedCase
{
    std::string name;
    std::int32_t startNumber;
    std::size_t segmentCount;
    // May be shorter than the segment count or empty; pieces without a text take their number as
    // title.
    std::vector<std::string> labelTexts;
    // Piece 0's and the last piece's file name and title.
    std::string firstPath, firstTitle, lastPath, lastTitle;
};

class Planned : public ::testing::TestWithParam<PlannedCase>
{
};

TEST_P(Planned, EachSegmentHasItsNameFramesTitleAndTrack)
{
    const PlannedCase &row = GetParam();
    SegmentList segments;
    // Gives {10, 60}, {110, 160} and so on. No frame equals an index or a neighbour's frame, so a
    // mix-up between pieces shows. The casts are needed because braces do not allow narrowing from
    // size_t.
    for (std::size_t index = 0; index < row.segmentCount; ++index)
        segments.push_back({static_cast<std::int32_t>(index * 100 + 10),
                            static_cast<std::int32_t>(index * 100 + 60)});
    PieceNaming naming;
    naming.startNumber = row.startNumber;
    naming.withLabelText = true;
    naming.format = PieceFormat::Flac;
    const std::vector<PieceRange> pieces =
        PlannedPieces("out/take.wav", segments, row.labelTexts, naming);

    ASSERT_EQ(pieces.size(), row.segmentCount);
    EXPECT_EQ(pieces.front().path, row.firstPath);
    EXPECT_EQ(pieces.front().title, row.firstTitle);
    EXPECT_EQ(pieces.back().path, row.lastPath);
    EXPECT_EQ(pieces.back().title, row.lastTitle);
    // Planned paths must agree with PieceFileNames for the same arguments, so both have to change
    // together.
    const std::vector<std::string> names =
        PieceFileNames("out/take.wav", row.segmentCount, row.labelTexts, naming);
    for (std::size_t index = 0; index < pieces.size(); ++index) {
        EXPECT_EQ(pieces[index].path, names[index]);
        EXPECT_EQ(pieces[index].startFrame, segments[index].start);
        EXPECT_EQ(pieces[index].endFrame, segments[index].end);
        // The track counts from 1 whatever number the names start at.
        EXPECT_EQ(pieces[index].trackNumber, static_cast<std::int32_t>(index + 1));
    }
}

// The title keeps the label as typed, "a/b", while the path holds a_b. Without a label the title
// is the number as padded in the path: 101 pieces from 5 end at 105, so the first is titled 005.
INSTANTIATE_TEST_SUITE_P(
    PlannedPieces, Planned,
    ::testing::Values(
        PlannedCase{
            "NumbersAsTitles", 0, 3, {}, "out/take_00.flac", "00", "out/take_02.flac", "02"},
        PlannedCase{"FromOne", 1, 3, {}, "out/take_01.flac", "01", "out/take_03.flac", "03"},
        PlannedCase{"LabelTextAsTitleUnsafeInTheName",
                    0,
                    2,
                    {"a/b", ""},
                    "out/take_00_a_b.flac",
                    "a/b",
                    "out/take_01.flac",
                    "01"},
        PlannedCase{"PaddedPastOneHundred",
                    5,
                    101,
                    {},
                    "out/take_005.flac",
                    "005",
                    "out/take_105.flac",
                    "105"}),
    testwav::CaseName);

} // namespace
