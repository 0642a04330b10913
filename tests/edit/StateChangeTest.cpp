// An undo step's change: the stretch that differs between two states, put back both ways.

#include "edit/StateChange.h"

#include "tests/support/SegmentPrinting.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

// Fields other than the two lists keep the defaults of SessionState, so two states built here can
// differ only in their segments and names.
SessionState StateOf(const SegmentList &segments, const SegmentNames &names)
{
    SessionState state;
    state.segments = segments;
    state.names = names;
    return state;
}

// Redo turns before into after and undo turns it back, names and all.
void ExpectRoundTrip(const SessionState &before, const SessionState &after)
{
    // One change object serves both directions. Undo is applied to the state that Redo has just
    // produced, not to a fresh copy of after, so anything Redo left wrong would show on the way
    // back too.
    const StateChange change = StateChange::Between(before, after);
    SessionState state = before;
    change.Redo(state);
    EXPECT_EQ(state.segments, after.segments);
    EXPECT_EQ(state.names, after.names);
    // The random test also sets editedByHand and settings.gateThreshold, which the two list
    // comparisons above do not look at.
    EXPECT_TRUE(state == after);
    change.Undo(state);
    EXPECT_EQ(state.segments, before.segments);
    EXPECT_EQ(state.names, before.names);
    EXPECT_TRUE(state == before);
}

TEST(StateChange, EditsAtEveryPlaceGoBothWays)
{
    const SegmentList three{{0, 10}, {20, 30}, {40, 50}};
    struct Row
    {
        const char *name;
        SegmentList before;
        SegmentList after;
    };
    // In the row of equal neighbours, three equal entries become two: two match counted from the
    // front and two counted from the back, more than the shorter list holds, so the same entry
    // must not be counted in both matches.
    const std::vector<Row> rows{
        {"NothingToSomething", {}, three},
        {"SomethingToNothing", three, {}},
        {"AddedAtTheFront", {{20, 30}, {40, 50}}, three},
        {"AddedAtTheBack", {{0, 10}, {20, 30}}, three},
        {"RemovedInTheMiddle", three, {{0, 10}, {40, 50}}},
        {"OneOfEqualNeighboursRemoved", {{0, 10}, {0, 10}, {0, 10}}, {{0, 10}, {0, 10}}},
        {"EdgeMoved", three, {{0, 10}, {20, 35}, {40, 50}}},
        {"AllReplaced", three, {{1, 2}, {3, 4}}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ExpectRoundTrip(StateOf(row.before, {}), StateOf(row.after, {}));
    }
}

TEST(StateChange, RandomEditsOfTablesAndNamesGoBothWays)
{
    std::mt19937 random(20261218);
    const auto randomList = [&](std::size_t size) {
        SegmentList list;
        for (std::size_t index = 0; index < size; ++index) {
            // Only the starts 0, 10, 20 and 30 occur, so equal entries are frequent and the list
            // is in no order; a change has to work on such lists as well.
            const std::int64_t start = static_cast<std::int64_t>(random() % 4) * 10;
            list.push_back({start, start + 5});
        }
        return list;
    };
    for (int round = 0; round < 500; ++round) {
        SessionState before = StateOf(randomList(random() % 8), {});
        SessionState after = before;
        // A few insertions, removals and changes anywhere, with names to match.
        for (unsigned edit = random() % 4; edit > 0; --edit) {
            // The test for an empty list avoids a remainder by zero, and 0 is still a valid place
            // to insert.
            const std::size_t at = after.segments.empty() ? 0 : random() % after.segments.size();
            switch (random() % 3) {
            case 0:
                after.segments.insert(after.segments.begin() + static_cast<std::ptrdiff_t>(at),
                                      randomList(1 + random() % 3).front());
                break;
            case 1:
                if (!after.segments.empty())
                    after.segments.erase(after.segments.begin() + static_cast<std::ptrdiff_t>(at));
                break;
            default:
                if (!after.segments.empty())
                    after.segments[at].end += 1;
            }
        }
        before.names.assign(before.segments.size(), "");
        after.names.assign(after.segments.size(), "");
        // A name is set in after even when no edit was made, so tables with equal segments can
        // still differ.
        if (!after.names.empty())
            after.names[random() % after.names.size()] = "take " + std::to_string(round % 3);
        after.editedByHand = round % 2 == 0;
        after.settings.gateThreshold = static_cast<std::int32_t>(round % 5);
        SCOPED_TRACE(round);
        ExpectRoundTrip(before, after);
        // The comparison decides, not the number of edits, since edits can cancel out and names or
        // settings can differ without any.
        EXPECT_EQ(StateChange::Between(before, after).Empty(), before == after);
    }
}

TEST(StateChange, KeepsOnlyTheStretchThatDiffers)
{
    SegmentList large;
    for (std::int64_t index = 0; index < 65536; ++index)
        large.push_back({index * 10, index * 10 + 5});
    SegmentList edited = large;
    // One end moves by one frame among 65536 segments, so the differing stretch is one segment
    // before and one after: two segments held.
    edited[30000].end += 1;
    const StateChange change = StateChange::Between(StateOf(large, {}), StateOf(edited, {}));
    EXPECT_EQ(change.HeldBytes(), 2 * sizeof(Segment));
    EXPECT_FALSE(change.Empty());
    EXPECT_TRUE(StateChange::Between(StateOf(large, {}), StateOf(large, {})).Empty());
}

} // namespace
