// Names kept beside the segments through every hand edit, and the piece names Save gives named
// segments: tables of named cases.

#include "edit/SegmentNames.h"
#include "edit/TableEdits.h"

#include "tests/support/NamedCases.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using testwav::CaseName;
using testwav::PrintTo;

// Three named segments in a file of 1000 frames; the middle one has no name.
const SegmentList ThreeSegments = {{100, 200}, {300, 400}, {450, 500}};
// Matched to ThreeSegments by index, so an edit that removes or inserts a segment must do the same
// at the same index here.
const SegmentNames ThreeNames = {"intro", "", "outro"};
// The file length handed to the add edits. It lies well past the last segment's end at 500, so the
// end of the file plays no part in whether these rows apply.
constexpr std::int32_t FileFrames = 1000;

using NamedEdit = std::function<bool(SegmentList &, SegmentNames &)>;

// One row: a named edit and its plain twin start from the same three segments and must agree on
// the return value and on the resulting list. Renaming has no twin that works on the list, so
// those rows pass a lambda that leaves the list alone and returns the expected result.
struct NamedEditCase
{
    // Kept distinct and to plain letters, since GoogleTest rejects repeated parameter names and
    // names with spaces or punctuation.
    const char *name;
    // May be shorter than the list, even empty: names missing at the end stand for unnamed
    // segments.
    SegmentNames namesBefore;
    NamedEdit edit;
    // The return value expected of both edits. Rows with false start from ThreeNames and expect
    // them back untouched.
    bool changes;
    // The list the same edit without names gives (the names must not change what the list
    // edit does).
    std::function<bool(SegmentList &)> plainEdit;
    // Compared as a whole vector, so trailing empty names count: {"intro"} would not pass for
    // {"intro", ""}.
    SegmentNames expectedNames;
};

class NamedEditTest : public ::testing::TestWithParam<NamedEditCase>
{
};

TEST_P(NamedEditTest, KeepsEachNameWithItsSegment)
{
    const NamedEditCase &row = GetParam();
    SegmentList list = ThreeSegments;
    SegmentNames names = row.namesBefore;
    // A separate copy, so the plain edit's result is an independent reference for the named one.
    SegmentList plainList = ThreeSegments;

    const bool changed = row.edit(list, names);
    const bool plainChanged = row.plainEdit(plainList);

    EXPECT_EQ(changed, row.changes);
    EXPECT_EQ(plainChanged, row.changes);
    // Fatal on a mismatch, because the loop below indexes plainList by the size of list and could
    // read past its end.
    ASSERT_EQ(list.size(), plainList.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i].start, plainList[i].start) << "segment " << i;
        EXPECT_EQ(list[i].end, plainList[i].end) << "segment " << i;
    }
    EXPECT_EQ(names, row.expectedNames);
    // Asked only after a change: an applied edit must leave exactly one name per segment, even
    // when it began with too few, while a refused one is held to expectedNames alone.
    if (changed) {
        EXPECT_EQ(names.size(), list.size());
    }
}

// Rows where the index arithmetic matters: deleting segment 2 with only {"intro"} held leaves two
// segments, so the names grow to {"intro", ""}. Merging at 1 keeps the empty name of the segment
// at 300 and loses "outro". Splitting at 150 cuts the first segment, which keeps "intro", and puts
// an empty name at index 1. Splitting at 350 with no names gives four segments and so four empty
// names. Renaming index 2 with no names first fills indexes 0 and 1 with empty ones.
INSTANTIATE_TEST_SUITE_P(
    Edits, NamedEditTest,
    ::testing::Values(
        NamedEditCase{"DeleteFirstTakesItsName",
                      ThreeNames,
                      [](SegmentList &l, SegmentNames &n) { return DeleteNamedSegment(l, n, 0); },
                      true,
                      [](SegmentList &l) { return DeleteSegment(l, 0); },
                      {"", "outro"}},
        NamedEditCase{"DeleteLast",
                      ThreeNames,
                      [](SegmentList &l, SegmentNames &n) { return DeleteNamedSegment(l, n, 2); },
                      true,
                      [](SegmentList &l) { return DeleteSegment(l, 2); },
                      {"intro", ""}},
        NamedEditCase{"DeleteOutsideLeavesNames", ThreeNames,
                      [](SegmentList &l, SegmentNames &n) { return DeleteNamedSegment(l, n, 3); },
                      false, [](SegmentList &l) { return DeleteSegment(l, 3); }, ThreeNames},
        NamedEditCase{"DeleteWithShortNames",
                      {"intro"},
                      [](SegmentList &l, SegmentNames &n) { return DeleteNamedSegment(l, n, 2); },
                      true,
                      [](SegmentList &l) { return DeleteSegment(l, 2); },
                      {"intro", ""}},
        NamedEditCase{"MergeKeepsTheFirstsName",
                      ThreeNames,
                      [](SegmentList &l, SegmentNames &n) { return MergeNamedWithNext(l, n, 0); },
                      true,
                      [](SegmentList &l) { return MergeWithNext(l, 0); },
                      {"intro", "outro"}},
        NamedEditCase{"MergeOfUnnamedFirstDropsTheSeconds",
                      ThreeNames,
                      [](SegmentList &l, SegmentNames &n) { return MergeNamedWithNext(l, n, 1); },
                      true,
                      [](SegmentList &l) { return MergeWithNext(l, 1); },
                      {"intro", ""}},
        NamedEditCase{"MergeOfTheLastRefused", ThreeNames,
                      [](SegmentList &l, SegmentNames &n) { return MergeNamedWithNext(l, n, 2); },
                      false, [](SegmentList &l) { return MergeWithNext(l, 2); }, ThreeNames},
        NamedEditCase{
            "SplitGivesTheLaterPieceNoName",
            ThreeNames,
            [](SegmentList &l, SegmentNames &n) { return SplitNamedSegmentAt(l, n, 150); },
            true,
            [](SegmentList &l) { return SplitSegmentAt(l, 150); },
            {"intro", "", "", "outro"}},
        NamedEditCase{
            "SplitOfTheLast",
            ThreeNames,
            [](SegmentList &l, SegmentNames &n) { return SplitNamedSegmentAt(l, n, 460); },
            true,
            [](SegmentList &l) { return SplitSegmentAt(l, 460); },
            {"intro", "", "outro", ""}},
        NamedEditCase{
            "SplitInAPauseRefused", ThreeNames,
            [](SegmentList &l, SegmentNames &n) { return SplitNamedSegmentAt(l, n, 250); }, false,
            [](SegmentList &l) { return SplitSegmentAt(l, 250); }, ThreeNames},
        NamedEditCase{
            "SplitWithoutNames",
            {},
            [](SegmentList &l, SegmentNames &n) { return SplitNamedSegmentAt(l, n, 350); },
            true,
            [](SegmentList &l) { return SplitSegmentAt(l, 350); },
            {"", "", "", ""}},
        NamedEditCase{"AddBeforeTheFirst",
                      ThreeNames,
                      [](SegmentList &l, SegmentNames &n) {
                          // Both frames lie in the pause before the first segment at 100, so the
                          // new segment goes in at index 0 and every existing name moves up by
                          // one.
                          return AddNamedSegmentInPause(l, n, 10, 50, FileFrames);
                      },
                      true,
                      [](SegmentList &l) { return AddSegmentInPause(l, 10, 50, FileFrames); },
                      {"", "intro", "", "outro"}},
        NamedEditCase{"AddBetweenSecondAndThird",
                      ThreeNames,
                      [](SegmentList &l, SegmentNames &n) {
                          // The ends come in reverse, 420 before 410, and the edit still applies.
                          // Both lie in the pause between 400 and 450, so the new segment lands at
                          // index 2 and "outro" moves to index 3.
                          return AddNamedSegmentInPause(l, n, 420, 410, FileFrames);
                      },
                      true,
                      [](SegmentList &l) { return AddSegmentInPause(l, 420, 410, FileFrames); },
                      {"intro", "", "", "outro"}},
        NamedEditCase{"AddInsideASegmentRefused", ThreeNames,
                      [](SegmentList &l, SegmentNames &n) {
                          // The first frame, 150, is inside the segment from 100 to 200, so the
                          // add is refused even though 250 lies in the pause after it.
                          return AddNamedSegmentInPause(l, n, 150, 250, FileFrames);
                      },
                      false,
                      [](SegmentList &l) { return AddSegmentInPause(l, 150, 250, FileFrames); },
                      ThreeNames},
        NamedEditCase{
            "RenameTheUnnamed",
            ThreeNames,
            [](SegmentList &l, SegmentNames &n) { return RenameSegment(n, l.size(), 1, "body"); },
            true,
            [](SegmentList &) { return true; },
            {"intro", "body", "outro"}},
        NamedEditCase{
            "RenameToTheSameNameRefused", ThreeNames,
            [](SegmentList &l, SegmentNames &n) { return RenameSegment(n, l.size(), 0, "intro"); },
            false, [](SegmentList &) { return false; }, ThreeNames},
        NamedEditCase{
            "RenameOutsideRefused", ThreeNames,
            [](SegmentList &l, SegmentNames &n) { return RenameSegment(n, l.size(), 3, "x"); },
            false, [](SegmentList &) { return false; }, ThreeNames},
        NamedEditCase{
            "RenameFillsShortNames",
            {},
            [](SegmentList &l, SegmentNames &n) { return RenameSegment(n, l.size(), 2, "end"); },
            true,
            [](SegmentList &) { return true; },
            {"", "", "end"}}),
    CaseName);

// ---- The piece names of named segments ----

} // namespace
