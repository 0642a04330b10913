// Hand edits of the segment list: each edit on a table of named cases (what it gives, or that
// it refuses and leaves the list alone), and random edit sequences that must keep every list
// well formed.

#include "edit/TableEdits.h"

#include "tests/support/NamedCases.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

// Both are found by argument-dependent lookup (from std::vector's == and from GoogleTest), so
// they live in Segment's namespace.
static bool operator==(const Segment &a, const Segment &b)
{
    // GoogleTest needs this for EXPECT_EQ on whole lists: two lists are equal when they have the
    // same length and each pair of entries agrees in both start and end.
    return a.start == b.start && a.end == b.end;
}

static void PrintTo(const Segment &segment, std::ostream *out)
{
    *out << '{' << segment.start << ", " << segment.end << '}';
}

namespace {

using testwav::CaseName;
using testwav::PrintTo;

// Three segments in a file of 1000 frames, with the pauses 0..99, 200..299, 400..449 and
// 500..999 around them.
const SegmentList ThreeSegments = {{100, 200}, {300, 400}, {450, 500}};
// The last of the three segments ends at 500, which leaves 500 frames behind it for moving its
// end, for adding a segment there and for clipping at the end of the file.
constexpr std::int32_t FileFrames = 1000;

// Every segment non-empty, in ascending order, not overlapping, inside 0..frameCount.
::testing::AssertionResult IsWellFormed(const SegmentList &list, std::int32_t frameCount)
{
    // Starting from 0 lets the overlap check below also catch a first segment that starts before
    // the file.
    std::int64_t previousEnd = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const Segment &s = list[i];
        // A start equal to the previous end passes, since ends are exclusive and touching segments
        // share no frame. A start equal to its own end fails, as that segment would hold no
        // frames.
        if (s.start < previousEnd || s.start >= s.end || s.end > frameCount)
            return ::testing::AssertionFailure()
                   << "entry " << i << " {" << s.start << ", " << s.end << "} after end "
                   << previousEnd << " in a file of " << frameCount << " frames";
        previousEnd = s.end;
    }
    return ::testing::AssertionSuccess();
}

// ---- SegmentIndexAt and FindEdgeNear ----

struct LookupCase
{
    const char *name;
    std::int32_t frame;
    // The index is -1 when no segment holds the frame.
    std::int32_t expectedIndex;
};

class SegmentIndexAtTest : public ::testing::TestWithParam<LookupCase>
{
};

TEST_P(SegmentIndexAtTest, FindsTheSegmentHoldingTheFrame)
{
    EXPECT_EQ(SegmentIndexAt(ThreeSegments, GetParam().frame), GetParam().expectedIndex);
}

// The frames sit on both sides of each kind of border: 199 is the last frame of {100, 200}, while
// 200 already belongs to the pause.
INSTANTIATE_TEST_SUITE_P(
    Frames, SegmentIndexAtTest,
    ::testing::Values(LookupCase{"BeforeTheFirst", 99, -1}, LookupCase{"FirstFrame", 100, 0},
                      LookupCase{"LastFrameOfFirst", 199, 0}, LookupCase{"EndIsAPause", 200, -1},
                      LookupCase{"InSecond", 350, 1}, LookupCase{"StartOfThird", 450, 2},
                      LookupCase{"AfterTheLast", 500, -1}, LookupCase{"Negative", -5, -1}),
    CaseName);

TEST(SegmentIndexAt, TouchingSegmentsShareNoFrame)
{
    // The shared edge 20 is the exclusive end of the first segment and the first frame of the
    // second, so frame 20 belongs to the second alone.
    const SegmentList touching = {{10, 20}, {20, 30}};
    EXPECT_EQ(SegmentIndexAt(touching, 19), 0);
    EXPECT_EQ(SegmentIndexAt(touching, 20), 1);
    EXPECT_EQ(SegmentIndexAt({}, 0), -1);
}

struct EdgeCase
{
    const char *name;
    SegmentList list;
    std::int32_t frame;
    std::int32_t tolerance;
    // Without a value the row expects no edge within the tolerance; otherwise it holds the
    // segment's index and which of its two edges is meant.
    std::optional<std::pair<std::int32_t, SegmentEdge>> expected;
};

class FindEdgeNearTest : public ::testing::TestWithParam<EdgeCase>
{
};

TEST_P(FindEdgeNearTest, TakesTheNearestEdgeWithinTheTolerance)
{
    const EdgeCase &row = GetParam();
    // The value -7 is neither an index nor the -1 used for no segment, so a write to it by a
    // search that finds nothing would show.
    std::int32_t index = -7;
    SegmentEdge edge = SegmentEdge::Start;
    const bool found = FindEdgeNear(row.list, row.frame, row.tolerance, index, edge);
    // This stops the test on a mismatch, because the index and edge compared below mean nothing
    // when the search and the row disagree on whether there is an edge.
    ASSERT_EQ(found, row.expected.has_value());
    if (row.expected) {
        EXPECT_EQ(index, row.expected->first);
        EXPECT_EQ(edge, row.expected->second);
    } else {
        EXPECT_EQ(index, -7); // left alone
    }
}

// Distances are counted to the edge values themselves. Frame 430 is 30 from the end at 400 but 20
// from the start at 450, so the start wins; frame 250 is 50 from both neighbours, one more than
// its tolerance of 49. Where two segments touch at 20, both edges are equally near and the side
// decides: 19 gives the end of the first, while 20 and 21 give the start of the second.
INSTANTIATE_TEST_SUITE_P(
    Edges, FindEdgeNearTest,
    ::testing::Values(
        EdgeCase{"OnAStart", ThreeSegments, 300, 0, {{1, SegmentEdge::Start}}},
        EdgeCase{"OnAnEnd", ThreeSegments, 400, 0, {{1, SegmentEdge::End}}},
        EdgeCase{"JustInsideAnEnd", ThreeSegments, 397, 5, {{1, SegmentEdge::End}}},
        EdgeCase{"JustBeforeAStart", ThreeSegments, 296, 5, {{1, SegmentEdge::Start}}},
        EdgeCase{"NearerOfTwo", ThreeSegments, 430, 30, {{2, SegmentEdge::Start}}},
        EdgeCase{"TooFar", ThreeSegments, 250, 49, std::nullopt},
        EdgeCase{"MiddleOfASegment", ThreeSegments, 150, 10, std::nullopt},
        EdgeCase{"SharedEdgeFromBelow", {{10, 20}, {20, 30}}, 19, 3, {{0, SegmentEdge::End}}},
        EdgeCase{"SharedEdgeFromAbove", {{10, 20}, {20, 30}}, 21, 3, {{1, SegmentEdge::Start}}},
        EdgeCase{"SharedEdgeOnIt", {{10, 20}, {20, 30}}, 20, 0, {{1, SegmentEdge::Start}}},
        EdgeCase{"OneFrameSegmentEnd", {{10, 11}}, 12, 1, {{0, SegmentEdge::End}}},
        EdgeCase{"NegativeTolerance", ThreeSegments, 300, -1, std::nullopt},
        EdgeCase{"EmptyList", {}, 0, 100, std::nullopt}),
    CaseName);

// ---- the edits ----

// One edit applied to a list: what it returns and what the list becomes.
enum class Edit
{
    MoveStart, // MoveSegmentEdge(list, first, Start, second)
    MoveEnd,   // MoveSegmentEdge(list, first, End, second)
    Delete,    // DeleteSegment(list, first)
    Merge,     // MergeWithNext(list, first)
    Split,     // SplitSegmentAt(list, first)
    Add,       // AddSegmentInPause(list, first, second)
};

// The meaning of first and second depends on the edit. For a move, first is the segment's index
// and second the target frame; for a split, first is a frame; for an added segment both are
// frames, in the order they were dragged.
struct EditCase
{
    const char *name;
    SegmentList before;
    Edit edit;
    std::int32_t first;
    // Delete, Merge and Split do not use it, and their rows give 0.
    std::int32_t second;
    SegmentList after; // ignored when the edit is refused
    bool changes;
};

// Turns a row into the one call it stands for and passes on whether the list changed. The index or
// frame goes through unchecked, so that rows with values out of range reach the edit itself.
bool Apply(SegmentList &list, const EditCase &row)
{
    switch (row.edit) {
    case Edit::MoveStart:
        return MoveSegmentEdge(list, row.first, SegmentEdge::Start, row.second, FileFrames);
    case Edit::MoveEnd:
        return MoveSegmentEdge(list, row.first, SegmentEdge::End, row.second, FileFrames);
    case Edit::Delete:
        return DeleteSegment(list, row.first);
    case Edit::Merge:
        return MergeWithNext(list, row.first);
    case Edit::Split:
        return SplitSegmentAt(list, row.first);
    case Edit::Add:
        return AddSegmentInPause(list, row.first, row.second, FileFrames);
    }
    // Each enumerator returns above; this line gives a result for a value that is none of them.
    return false;
}

class TableEditTest : public ::testing::TestWithParam<EditCase>
{
};

// One body serves the rows of all the suites below. A refused row leaves its after list empty, and
// the result is then compared with before instead.
TEST_P(TableEditTest, GivesTheExpectedListOrChangesNothing)
{
    const EditCase &row = GetParam();
    SegmentList list = row.before;
    // Checks the row itself, so that a mistyped starting list is not taken for a failure of the
    // edit.
    ASSERT_TRUE(IsWellFormed(list, FileFrames));
    EXPECT_EQ(Apply(list, row), row.changes);
    EXPECT_EQ(list, row.changes ? row.after : row.before);
    EXPECT_TRUE(IsWellFormed(list, FileFrames));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(MoveEdge, TableEditTest, ::testing::Values(
    EditCase{"StartIntoThePause", ThreeSegments, Edit::MoveStart, 1, 250,
             {{100, 200}, {250, 400}, {450, 500}}, true},
    EditCase{"StartStopsAtPreviousEnd", ThreeSegments, Edit::MoveStart, 1, 150,
             {{100, 200}, {200, 400}, {450, 500}}, true},
    EditCase{"StartToOneFrameBeforeEnd", ThreeSegments, Edit::MoveStart, 1, 399,
             {{100, 200}, {399, 400}, {450, 500}}, true},
    EditCase{"StartNeverEmptiesTheSegment", ThreeSegments, Edit::MoveStart, 1, 400,
             {{100, 200}, {399, 400}, {450, 500}}, true},
    EditCase{"FirstStartStopsAtFrameZero", ThreeSegments, Edit::MoveStart, 0, -9,
             {{0, 200}, {300, 400}, {450, 500}}, true},
    EditCase{"StartWhereItIs", ThreeSegments, Edit::MoveStart, 1, 300, {}, false},
    EditCase{"EndIntoThePause", ThreeSegments, Edit::MoveEnd, 1, 420,
             {{100, 200}, {300, 420}, {450, 500}}, true},
    EditCase{"EndStopsAtNextStart", ThreeSegments, Edit::MoveEnd, 1, 470,
             {{100, 200}, {300, 450}, {450, 500}}, true},
    EditCase{"EndNeverEmptiesTheSegment", ThreeSegments, Edit::MoveEnd, 1, 300,
             {{100, 200}, {300, 301}, {450, 500}}, true},
    EditCase{"LastEndStopsAtFileEnd", ThreeSegments, Edit::MoveEnd, 2, 5000,
             {{100, 200}, {300, 400}, {450, 1000}}, true},
    EditCase{"IndexPastTheList", ThreeSegments, Edit::MoveEnd, 3, 600, {}, false},
    EditCase{"NegativeIndex", ThreeSegments, Edit::MoveEnd, -1, 600, {}, false}),
    CaseName);

// A merge takes the start of the first segment and the end of the next, and the pause between them
// becomes sound: {100, 200} and {300, 400} give {100, 400}. The last segment has nothing to merge
// with and is refused, as are indexes outside the list.
INSTANTIATE_TEST_SUITE_P(DeleteAndMerge, TableEditTest, ::testing::Values(
    EditCase{"DeleteFirst", ThreeSegments, Edit::Delete, 0, 0, {{300, 400}, {450, 500}}, true},
    EditCase{"DeleteLast", ThreeSegments, Edit::Delete, 2, 0, {{100, 200}, {300, 400}}, true},
    EditCase{"DeletePastTheList", ThreeSegments, Edit::Delete, 3, 0, {}, false},
    EditCase{"DeleteNegative", ThreeSegments, Edit::Delete, -1, 0, {}, false},
    EditCase{"DeleteFromEmpty", {}, Edit::Delete, 0, 0, {}, false},
    EditCase{"MergeFirstTwo", ThreeSegments, Edit::Merge, 0, 0, {{100, 400}, {450, 500}}, true},
    EditCase{"MergeLastTwo", ThreeSegments, Edit::Merge, 1, 0, {{100, 200}, {300, 500}}, true},
    EditCase{"MergeTouching", {{10, 20}, {20, 30}}, Edit::Merge, 0, 0, {{10, 30}}, true},
    EditCase{"MergeTheLastHasNoNext", ThreeSegments, Edit::Merge, 2, 0, {}, false},
    EditCase{"MergeNegative", ThreeSegments, Edit::Merge, -1, 0, {}, false}),
    CaseName);

// The given frame becomes the end of the left part and the start of the right one. A split at 101
// leaves one frame on the left and one at 199 leaves one on the right, while 100 would leave {100,
// 100} with none. Frame 200 lies outside the segment, because its end is exclusive.
INSTANTIATE_TEST_SUITE_P(Split, TableEditTest, ::testing::Values(
    EditCase{"InTheMiddle", ThreeSegments, Edit::Split, 150, 0,
             {{100, 150}, {150, 200}, {300, 400}, {450, 500}}, true},
    EditCase{"OneFrameAfterStart", ThreeSegments, Edit::Split, 101, 0,
             {{100, 101}, {101, 200}, {300, 400}, {450, 500}}, true},
    EditCase{"AtTheLastFrame", ThreeSegments, Edit::Split, 199, 0,
             {{100, 199}, {199, 200}, {300, 400}, {450, 500}}, true},
    EditCase{"AtTheStartWouldBeEmpty", ThreeSegments, Edit::Split, 100, 0, {}, false},
    EditCase{"AtTheEndIsAPause", ThreeSegments, Edit::Split, 200, 0, {}, false},
    EditCase{"InAPause", ThreeSegments, Edit::Split, 250, 0, {}, false}),
    CaseName);

// The first frame picks the pause and the second is clipped to it, in either direction: from 250,
// a drag to 900 stops at the next start, 300, and a drag to 0 stops at the previous end, 200. The
// first frame is never clipped: if it lies inside a segment or outside 0..999, the edit is
// refused, even when the second frame is in a pause.
INSTANTIATE_TEST_SUITE_P(Add, TableEditTest, ::testing::Values(
    EditCase{"InsideAPause", ThreeSegments, Edit::Add, 220, 280,
             {{100, 200}, {220, 280}, {300, 400}, {450, 500}}, true},
    EditCase{"DraggedLeftward", ThreeSegments, Edit::Add, 280, 220,
             {{100, 200}, {220, 280}, {300, 400}, {450, 500}}, true},
    EditCase{"ClippedAtTheNextSegment", ThreeSegments, Edit::Add, 250, 900,
             {{100, 200}, {250, 300}, {300, 400}, {450, 500}}, true},
    EditCase{"ClippedAtThePreviousSegment", ThreeSegments, Edit::Add, 250, 0,
             {{100, 200}, {200, 250}, {300, 400}, {450, 500}}, true},
    EditCase{"BeforeTheFirstClippedAtZero", ThreeSegments, Edit::Add, 50, -70,
             {{0, 50}, {100, 200}, {300, 400}, {450, 500}}, true},
    EditCase{"AfterTheLastClippedAtFileEnd", ThreeSegments, Edit::Add, 600, 2000,
             {{100, 200}, {300, 400}, {450, 500}, {600, 1000}}, true},
    EditCase{"EndOfASegmentIsInThePause", ThreeSegments, Edit::Add, 200, 210,
             {{100, 200}, {200, 210}, {300, 400}, {450, 500}}, true},
    EditCase{"IntoAnEmptyList", {}, Edit::Add, 220, 280, {{220, 280}}, true},
    EditCase{"BeganInsideASegment", ThreeSegments, Edit::Add, 150, 260, {}, false},
    EditCase{"NoFramesDragged", ThreeSegments, Edit::Add, 220, 220, {}, false},
    EditCase{"BeganAtTheFileEnd", ThreeSegments, Edit::Add, 1000, 900, {}, false},
    EditCase{"BeganBeforeTheFile", ThreeSegments, Edit::Add, -1, 9, {}, false}),
    CaseName);
// clang-format on

TEST(AddSegmentInPause, GivesTheNewSegmentsIndex)
{
    SegmentList list = ThreeSegments;
    std::int32_t added = -1;
    ASSERT_TRUE(AddSegmentInPause(list, 420, 440, FileFrames, &added));
    // The new segment goes between {300, 400} and {450, 500}, so it takes index 2 and pushes the
    // last one to 3.
    EXPECT_EQ(added, 2);
    EXPECT_EQ(list[2], (Segment{420, 440}));
    ASSERT_TRUE(AddSegmentInPause(list, 10, 20, FileFrames, &added));
    // The second addition lies before {100, 200} and so comes first in the list, which shows that
    // the index follows the place in time and not the order of adding.
    EXPECT_EQ(added, 0);
}

TEST(TableEdits, AFullListTakesNoMoreSegments)
{
    // Segments of two frames with pauses of two frames leave room for both edits tried below:
    // frame 1 is inside {0, 2}, and 2..4 is the whole pause after it. Only the number of segments
    // can be the reason for refusing them.
    SegmentList list;
    for (std::int32_t i = 0; i < MaxSegments; ++i)
        list.push_back({4 * i, 4 * i + 2});
    const std::int32_t frameCount = 4 * MaxSegments;
    const SegmentList before = list;
    EXPECT_FALSE(SplitSegmentAt(list, 1));
    EXPECT_FALSE(AddSegmentInPause(list, 2, 4, frameCount));
    EXPECT_EQ(list, before);
    // Edits that do not add a segment still work on a full list.
    EXPECT_TRUE(MergeWithNext(list, 0));
    // The merge turned {0, 2} and {4, 6} into {0, 6}, which frees one place. The pause 6..8 in
    // front of {8, 10} can therefore be filled, and the list is full again.
    EXPECT_TRUE(AddSegmentInPause(list, 6, 8, frameCount));
    EXPECT_TRUE(IsWellFormed(list, frameCount));
}

// Random edits on random lists: every edit keeps the list well formed, a refused edit leaves
// it exactly as it was, and an accepted one changes it.
TEST(TableEdits, RandomEditsKeepTheListWellFormed)
{
    // The fixed seed gives the same numbers on every run, so a failure can be repeated.
    std::mt19937 random(20261215);
    const std::int32_t frameCount = 5000;
    for (int round = 0; round < 200; ++round) {
        SegmentList list;
        std::int32_t frame = std::uniform_int_distribution<std::int32_t>(0, 50)(random);
        while (true) {
            const std::int32_t length = std::uniform_int_distribution<std::int32_t>(1, 300)(random);
            // The list ends at the first segment that would pass the end of the file. The first
            // one ends at frame 350 at the latest, so no round starts with an empty list.
            if (frame + length > frameCount)
                break;
            list.push_back({frame, frame + length});
            // Gaps of 0 let neighbours touch.
            frame += length + std::uniform_int_distribution<std::int32_t>(0, 200)(random);
        }
        ASSERT_TRUE(IsWellFormed(list, frameCount));

        for (int step = 0; step < 50; ++step) {
            // Frames reach 10 past both ends of the file, so the edits also have to clip or
            // refuse.
            std::uniform_int_distribution<std::int32_t> anyFrame(-10, frameCount + 10);
            // Built anew in each step, because the edits change the length of the list. The range
            // takes in one index too low and one too high.
            std::uniform_int_distribution<std::int32_t> anyIndex(
                -1, static_cast<std::int32_t>(list.size()));
            const SegmentList before = list;
            const int kind = std::uniform_int_distribution<int>(0, 5)(random);
            bool changed = false;
            switch (kind) {
            case 0:
                changed = MoveSegmentEdge(list, anyIndex(random), SegmentEdge::Start,
                                          anyFrame(random), frameCount);
                break;
            case 1:
                changed = MoveSegmentEdge(list, anyIndex(random), SegmentEdge::End,
                                          anyFrame(random), frameCount);
                break;
            case 2:
                changed = DeleteSegment(list, anyIndex(random));
                break;
            case 3:
                changed = MergeWithNext(list, anyIndex(random));
                break;
            case 4:
                changed = SplitSegmentAt(list, anyFrame(random));
                break;
            default:
                // The two frames are drawn independently, so drags to the left, drags across
                // segments and drags that begin inside one all occur.
                changed = AddSegmentInPause(list, anyFrame(random), anyFrame(random), frameCount);
                break;
            }
            // Checked after refused edits too. The assertion ends the test at the first broken
            // list, since the next edit would otherwise start from a list that breaks the rules.
            ASSERT_TRUE(IsWellFormed(list, frameCount)) << "after edit kind " << kind;
            // The returned flag must match what happened to the list. Moving an edge to where it
            // already is, for example, leaves the list equal to before and so has to return false.
            if (changed)
                ASSERT_NE(list, before) << "edit kind " << kind << " said it changed the list";
            else
                ASSERT_EQ(list, before) << "edit kind " << kind << " was refused";
        }
    }
}

} // namespace
