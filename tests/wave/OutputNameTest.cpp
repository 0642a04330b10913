// Output names: the chosen path without its extension, "_", the index in at least two digits,
// ".wav".

#include "wave/write/OutputName.h"

#include "tests/support/NamedCases.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

// Runs a table of chosen paths and segment indexes through OutputName and compares each complete
// result, with Windows and POSIX separators side by side whatever the platform. Each row becomes a
// test of its own, and its name labels that test as well as any failure message. The rows pin
// where the extension starts, how far the index is padded and what remains of an empty path.
struct NameCase
{
    std::string name;
    std::string chosenPath;
    std::uint32_t segmentIndex;
    std::string expected;
};

// GoogleTest finds this overload through the argument's type and uses it to print a parameter;
// without it a failing row would be shown as raw bytes.
void PrintTo(const NameCase &value, std::ostream *out)
{
    *out << value.name;
}

class OutputNameRule : public ::testing::TestWithParam<NameCase>
{
};

TEST_P(OutputNameRule, BuildsTheSegmentName)
{
    const NameCase &nameCase = GetParam();
    EXPECT_EQ(OutputName(nameCase.chosenPath, nameCase.segmentIndex), nameCase.expected);
}

// A dot counts only behind the last separator: "take.alt.wav" loses just ".wav", while
// "C:\rec.d\take" has its only dot in the folder and is kept whole. Two digits are a minimum, not
// a width: 7 gives "_07", 100 gives "_100". The case names become test names, so they must be
// unique and free of blanks and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Paths, OutputNameRule,
    ::testing::Values(
        NameCase{"WindowsIndex0", "C:\\rec\\take.wav", 0, "C:\\rec\\take_00.wav"},
        NameCase{"WindowsIndex7", "C:\\rec\\take.wav", 7, "C:\\rec\\take_07.wav"},
        NameCase{"WindowsIndex10", "C:\\rec\\take.wav", 10, "C:\\rec\\take_10.wav"},
        NameCase{"WindowsIndex99", "C:\\rec\\take.wav", 99, "C:\\rec\\take_99.wav"},
        NameCase{"WindowsIndex100", "C:\\rec\\take.wav", 100, "C:\\rec\\take_100.wav"},
        NameCase{"WindowsIndex65535", "C:\\rec\\take.wav", 65535, "C:\\rec\\take_65535.wav"},
        NameCase{"LargestIndex", "take.wav", 4294967295u, "take_4294967295.wav"},
        NameCase{"OnlyLastDotCounts", "C:\\rec\\take.alt.wav", 0, "C:\\rec\\take.alt_00.wav"},
        NameCase{"OtherExtensionBecomesWav", "C:\\rec\\take.mp3", 3, "C:\\rec\\take_03.wav"},
        NameCase{"UpperCaseExtension", "C:\\rec\\TAKE.WAV", 1, "C:\\rec\\TAKE_01.wav"},
        NameCase{"DotInWindowsFolderOnly", "C:\\rec.d\\take", 0, "C:\\rec.d\\take_00.wav"},
        NameCase{"DotInPosixFolderOnly", "/home/a.b/take", 0, "/home/a.b/take_00.wav"},
        NameCase{"DotInPosixFolderAndName", "/home/a.b/take.wav", 12, "/home/a.b/take_12.wav"},
        NameCase{"NoDotAtAll", "C:\\rec\\take", 5, "C:\\rec\\take_05.wav"},
        NameCase{"TrailingDot", "C:\\rec\\take.", 0, "C:\\rec\\take_00.wav"},
        NameCase{"DriveColonOnly", "C:take", 0, "C:take_00.wav"},
        NameCase{"DriveColonWithExtension", "C:take.wav", 2, "C:take_02.wav"},
        NameCase{"DriveRootFile", "C:\\take.wav", 0, "C:\\take_00.wav"},
        NameCase{"RelativeName", "take.wav", 0, "take_00.wav"},
        NameCase{"RelativeNameNoExtension", "take", 41, "take_41.wav"},
        NameCase{"RelativeWindowsFolder", "rec\\take.wav", 0, "rec\\take_00.wav"},
        NameCase{"RelativePosixFolder", "rec/take.wav", 0, "rec/take_00.wav"},
        NameCase{"CurrentFolderPrefix", "./take.wav", 0, "./take_00.wav"},
        NameCase{"ParentFolderNoExtension", "../take", 0, "../take_00.wav"},
        NameCase{"ParentWindowsFolderNoExtension", "..\\take", 0, "..\\take_00.wav"},
        NameCase{"NameIsOnlyAnExtension", "/rec/.wav", 0, "/rec/_00.wav"},
        NameCase{"BlanksKept", "C:\\my rec\\a take.wav", 0, "C:\\my rec\\a take_00.wav"},
        NameCase{"EmptyPath", "", 0, "_00.wav"}),
    testwav::CaseName);

} // namespace
