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

struct SafeNameCase
{
    std::string name;
    std::string labelText;
    std::string safe;
};

class SafeName : public ::testing::TestWithParam<SafeNameCase>
{
};

TEST_P(SafeName, KeepsTheTextInsideTheFolder)
{
    const std::string safe = SafeNamePart(GetParam().labelText);
    EXPECT_EQ(safe, GetParam().safe);
    EXPECT_EQ(safe.find('/'), std::string::npos);
    EXPECT_TRUE(safe.empty() || safe.front() != '.');
    EXPECT_TRUE(std::none_of(safe.begin(), safe.end(), [](char character) {
        return static_cast<unsigned char>(character) < 0x20;
    }));
}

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
    const std::string safe = SafeNamePart(text);
    EXPECT_EQ(safe, std::string(79, 'a'));
}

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

TEST_P(NumberDigits, PadToTheLargestNumber)
{
    const DigitsCase &row = GetParam();
    PieceNaming naming;
    naming.minDigits = row.minDigits;
    naming.startNumber = row.startNumber;
    const std::vector<std::string> names =
        PieceFileNames("/rec/take.wav", row.pieceCount, {}, naming);
    ASSERT_EQ(names.size(), row.pieceCount);
    EXPECT_EQ(names.front(), "/rec/take_" + row.firstNumber + ".wav");
    EXPECT_EQ(names.back(), "/rec/take_" + row.lastNumber + ".wav");
    // Sorted as text, the names keep the order of the pieces.
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
}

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
    const std::vector<std::string> names = PieceFileNames("take", 2, {"intro", "outro"}, {});
    EXPECT_EQ(names, (std::vector<std::string>{"take_00.wav", "take_01.wav"}));
}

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
                      PieceNameCase{"TheSourceItself", "take.wav", "take", false},
                      PieceNameCase{"NoNumber", "take_intro.wav", "take", false},
                      PieceNameCase{"OtherBase", "takes_00.wav", "take", false},
                      PieceNameCase{"NumberThenLetters", "take_00x.wav", "take", false},
                      PieceNameCase{"OtherExtension", "take_00.txt", "take", false},
                      PieceNameCase{"EmptyNumber", "take_.wav", "take", false}),
    testwav::CaseName);

} // namespace
