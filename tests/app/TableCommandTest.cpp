// The undo step of a change of the table: its first redo makes the change, later undo and redo
// give the window the state before and after, slider moves of one slider merge into one step, and
// a merged move that ends where it began leaves no step at all.

#include "app/TableCommand.h"

#include <QTest>
#include <QUndoStack>

#include <vector>

namespace {

// What the window would show: the state the changes and the commands left last.
struct ShownTable
{
    SessionState state;
    int changeCount = 0;
    int applyCount = 0;
};

TableCommand::ShownState ShownOf(ShownTable &shown)
{
    return [&shown]() -> const SessionState & { return shown.state; };
}

TableCommand::ApplyState ApplyTo(ShownTable &shown)
{
    return [&shown](const SessionState &state) {
        shown.state = state;
        ++shown.applyCount;
    };
}

// The change that makes after the state shown, as the window's changes do (a pass, an edit).
TableCommand::MakeChange Change(ShownTable &shown, SessionState after)
{
    return [&shown, after] {
        shown.state = after;
        ++shown.changeCount;
        return after;
    };
}

SessionState StateWith(std::int32_t gate, std::int32_t attack, SegmentList segments,
                       bool editedByHand = false)
{
    SessionState state;
    state.settings.gateThreshold = gate;
    state.settings.attackThreshold = attack;
    state.segments = std::move(segments);
    state.editedByHand = editedByHand;
    return state;
}

// One change in a scenario: a move of a slider to a position, or (slider None) a hand edit
// that adds one segment.
struct Step
{
    MovedSlider slider;
    std::int32_t position;
};

} // namespace

Q_DECLARE_METATYPE(std::vector<Step>)

class TableCommandTest : public QObject
{
    Q_OBJECT

private slots:
    void firstRedoMakesTheChangeThenUndoAndRedoApplyStates();
    void consecutiveChanges_data();
    void consecutiveChanges();
    void aSliderDraggedBackLeavesNoStep();
    void oneSegmentEditKeepsBytesIndependentOfTheTable();
};

void TableCommandTest::firstRedoMakesTheChangeThenUndoAndRedoApplyStates()
{
    ShownTable shown;
    const SessionState before = StateWith(0, 32768, {{10, 20}, {30, 40}});
    const SessionState after = StateWith(0, 32768, {{10, 40}}, true);
    shown.state = before;

    QUndoStack stack;
    auto *command = new TableCommand("Merge with next", before, Change(shown, after),
                                     ShownOf(shown), ApplyTo(shown));
    // Nothing changes before the push.
    QCOMPARE(shown.changeCount, 0);
    QVERIFY(shown.state == before);

    stack.push(command);
    QCOMPARE(stack.count(), 1);
    QCOMPARE(stack.undoText(), QString("Merge with next"));
    // The push made the change, once, and applied no state of its own on top of it.
    QCOMPARE(shown.changeCount, 1);
    QCOMPARE(shown.applyCount, 0);
    QVERIFY(shown.state == after);
    // It keeps the segments that differ, not the tables.
    QVERIFY(!command->Change().Empty());

    // Undo and redo put back the whole state without making the change again.
    stack.undo();
    QVERIFY(shown.state == before);
    QCOMPARE(shown.state.segments.size(), std::size_t{2});
    QVERIFY(!shown.state.editedByHand);
    stack.redo();
    QVERIFY(shown.state == after);
    QVERIFY(shown.state.editedByHand);
    QCOMPARE(shown.changeCount, 1);
    QCOMPARE(shown.applyCount, 2);
}

// Each row pushes its changes one by one, each from the state the previous one left (a slider
// move sets its slider, an edit adds a segment), then undoes once.
void TableCommandTest::consecutiveChanges_data()
{
    QTest::addColumn<std::vector<Step>>("steps");
    QTest::addColumn<int>("expectedSteps");
    // How many of the changes are still in force after one undo.
    QTest::addColumn<int>("inForceAfterOneUndo");

    const Step gate1{MovedSlider::Gate, 10};
    const Step gate2{MovedSlider::Gate, 20};
    const Step gate3{MovedSlider::Gate, 30};
    const Step attack{MovedSlider::Attack, 40000};
    const Step edit{MovedSlider::None, 0};

    QTest::newRow("one slider, three moves: one step")
        << std::vector<Step>{gate1, gate2, gate3} << 1 << 0;
    QTest::newRow("two sliders: one step each") << std::vector<Step>{gate1, attack} << 2 << 1;
    QTest::newRow("one slider, another between: three steps")
        << std::vector<Step>{gate1, attack, gate2} << 3 << 2;
    QTest::newRow("an edit between moves of one slider")
        << std::vector<Step>{gate1, edit, gate2, gate3} << 3 << 2;
    QTest::newRow("edits never merge") << std::vector<Step>{edit, edit, edit} << 3 << 2;
    QTest::newRow("moves after an edit merge") << std::vector<Step>{edit, gate1, gate2} << 2 << 1;
}

void TableCommandTest::consecutiveChanges()
{
    QFETCH(std::vector<Step>, steps);
    QFETCH(int, expectedSteps);
    QFETCH(int, inForceAfterOneUndo);

    ShownTable shown;
    shown.state = StateWith(0, 32768, {});
    std::vector<SessionState> states{shown.state}; // states[i]: after the first i changes
    QUndoStack stack;
    for (const Step &step : steps) {
        SessionState next = states.back();
        if (step.slider == MovedSlider::Gate)
            next.settings.gateThreshold = step.position;
        else if (step.slider == MovedSlider::Attack)
            next.settings.attackThreshold = step.position;
        else {
            const std::int32_t at = 100 * static_cast<std::int32_t>(next.segments.size());
            next.segments.push_back({at, at + 50});
            next.editedByHand = true;
        }
        stack.push(new TableCommand(
            step.slider == MovedSlider::None ? "Add segment" : "Move slider", states.back(),
            Change(shown, next), ShownOf(shown), ApplyTo(shown), step.slider));
        states.push_back(next);
        QVERIFY(shown.state == next);
    }
    QCOMPARE(shown.changeCount, static_cast<int>(steps.size()));

    QCOMPARE(stack.count(), expectedSteps);
    stack.undo();
    QVERIFY(shown.state == states[static_cast<std::size_t>(inForceAfterOneUndo)]);
    while (stack.canUndo())
        stack.undo();
    QVERIFY(shown.state == states.front());
    while (stack.canRedo())
        stack.redo();
    QVERIFY(shown.state == states.back());
    // Undo and redo never made a change again.
    QCOMPARE(shown.changeCount, static_cast<int>(steps.size()));
}

void TableCommandTest::aSliderDraggedBackLeavesNoStep()
{
    ShownTable shown;
    const SessionState empty = StateWith(0, 32768, {});
    const SessionState start = StateWith(0, 32768, {{5, 9}});
    SessionState moved = start;
    moved.settings.attackThreshold = 40000;
    moved.segments = {};

    QUndoStack stack;
    stack.push(
        new TableCommand("Merge", empty, Change(shown, start), ShownOf(shown), ApplyTo(shown)));
    stack.push(new TableCommand("Move", start, Change(shown, moved), ShownOf(shown), ApplyTo(shown),
                                MovedSlider::Attack));
    QCOMPARE(stack.count(), 2);
    stack.push(new TableCommand("Move", moved, Change(shown, start), ShownOf(shown), ApplyTo(shown),
                                MovedSlider::Attack));
    QCOMPARE(stack.count(), 1);
    QVERIFY(shown.state == start);
    // The step before the drag is the one undone next.
    stack.undo();
    QVERIFY(shown.state == empty);
}

// An edit of one segment keeps as many bytes in its step for a table of 100 segments as for
// a full one; undo and redo still give both tables back whole.
void TableCommandTest::oneSegmentEditKeepsBytesIndependentOfTheTable()
{
    std::vector<std::size_t> heldBytes;
    for (const std::int32_t count : {100, 65536}) {
        SegmentList segments;
        for (std::int32_t index = 0; index < count; ++index)
            segments.push_back({index * 100, index * 100 + 50});
        ShownTable shown;
        shown.state = StateWith(0, 32768, segments);
        shown.state.names.assign(segments.size(), std::string());
        shown.state.names[7] = "a name long enough to be held on the heap";
        const SessionState before = shown.state;
        SessionState after = before;
        after.segments.erase(after.segments.begin() + 8);
        after.names.erase(after.names.begin() + 8);
        after.editedByHand = true;

        QUndoStack stack;
        auto *command = new TableCommand("Delete segment", before, Change(shown, after),
                                         ShownOf(shown), ApplyTo(shown));
        stack.push(command);
        heldBytes.push_back(command->Change().HeldBytes());
        QVERIFY(heldBytes.back() <= 64);
        stack.undo();
        QVERIFY(shown.state == before);
        QCOMPARE(shown.state.names[7], std::string("a name long enough to be held on the heap"));
        stack.redo();
        QVERIFY(shown.state == after);
    }
    QCOMPARE(heldBytes[0], heldBytes[1]);
}

QTEST_MAIN(TableCommandTest)
#include "TableCommandTest.moc"
