// The undo step of a change of the table: undo and redo give the window the state before and
// after, slider moves of one slider merge into one step, and a merged move that ends where it
// began leaves no step at all.

#include "app/TableCommand.h"

#include <QTest>
#include <QUndoStack>

#include <vector>

namespace {

// What the window would show: the state the commands applied last.
struct ShownTable
{
    TableState state;
    int applyCount = 0;
};

TableCommand::ApplyState ApplyTo(ShownTable &shown)
{
    return [&shown](const TableState &state) {
        shown.state = state;
        ++shown.applyCount;
    };
}

TableState StateWith(std::int32_t gate, std::int32_t attack, SegmentList segments,
                     bool editedByHand = false)
{
    TableState state;
    state.sliders.gate = gate;
    state.sliders.attack = attack;
    state.segments = std::move(segments);
    state.editedByHand = editedByHand;
    return state;
}

// One change in a scenario: a move of a slider to a position, or (slider None) a hand edit
// that adds one segment.
struct Change
{
    MovedSlider slider;
    std::int32_t position;
};

} // namespace

Q_DECLARE_METATYPE(std::vector<Change>)

class TableCommandTest : public QObject
{
    Q_OBJECT

private slots:
    void undoAndRedoPutBackTheWholeState();
    void stateComparesEveryPart();
    void consecutiveChanges_data();
    void consecutiveChanges();
    void aSliderDraggedBackLeavesNoStep();
};

void TableCommandTest::undoAndRedoPutBackTheWholeState()
{
    ShownTable shown;
    const TableState before = StateWith(0, 32768, {{10, 20}, {30, 40}});
    const TableState after = StateWith(0, 32768, {{10, 40}}, true);
    shown.state = after; // the window made the change before pushing it

    QUndoStack stack;
    stack.push(new TableCommand("Merge with next", before, after, ApplyTo(shown)));
    QCOMPARE(stack.count(), 1);
    QCOMPARE(stack.undoText(), QString("Merge with next"));
    QVERIFY(shown.state == after);

    stack.undo();
    QVERIFY(shown.state == before);
    QCOMPARE(shown.state.segments.size(), std::size_t{2});
    QVERIFY(!shown.state.editedByHand);

    stack.redo();
    QVERIFY(shown.state == after);
    QVERIFY(shown.state.editedByHand);
    QCOMPARE(shown.applyCount, 3); // push's redo, undo, redo
}

void TableCommandTest::stateComparesEveryPart()
{
    const TableState base = StateWith(5, 100, {{1, 2}});
    QVERIFY(base == StateWith(5, 100, {{1, 2}}));
    QVERIFY(!(base == StateWith(6, 100, {{1, 2}})));
    QVERIFY(!(base == StateWith(5, 101, {{1, 2}})));
    QVERIFY(!(base == StateWith(5, 100, {{1, 3}})));
    QVERIFY(!(base == StateWith(5, 100, {{0, 2}})));
    QVERIFY(!(base == StateWith(5, 100, {{1, 2}, {4, 5}})));
    QVERIFY(!(base == StateWith(5, 100, {{1, 2}}, true)));
    TableState release = base;
    release.sliders.release = 7;
    QVERIFY(!(base == release));
    TableState speed = base;
    speed.sliders.releaseSpeed = 7;
    QVERIFY(!(base == speed));
    // Each cut option on its own.
    for (double CutOptions::*field : {&CutOptions::padBeforeMs, &CutOptions::padAfterMs,
                                      &CutOptions::minPauseMs, &CutOptions::minLengthMs,
                                      &CutOptions::maxLengthMs}) {
        TableState options = base;
        options.cutOptions.*field = 20.0;
        QVERIFY(!(base == options));
    }
    for (bool CutOptions::*flag : {&CutOptions::tile, &CutOptions::speechOnly}) {
        TableState options = base;
        options.cutOptions.*flag = true;
        QVERIFY(!(base == options));
    }
}

// Each row pushes its changes one by one, each from the state the previous one left (a slider
// move sets its slider, an edit adds a segment), then undoes once.
void TableCommandTest::consecutiveChanges_data()
{
    QTest::addColumn<std::vector<Change>>("changes");
    QTest::addColumn<int>("expectedSteps");
    // How many of the changes are still in force after one undo.
    QTest::addColumn<int>("inForceAfterOneUndo");

    const Change gate1{MovedSlider::Gate, 10};
    const Change gate2{MovedSlider::Gate, 20};
    const Change gate3{MovedSlider::Gate, 30};
    const Change attack{MovedSlider::Attack, 40000};
    const Change edit{MovedSlider::None, 0};

    QTest::newRow("one slider, three moves: one step")
        << std::vector<Change>{gate1, gate2, gate3} << 1 << 0;
    QTest::newRow("two sliders: one step each") << std::vector<Change>{gate1, attack} << 2 << 1;
    QTest::newRow("one slider, another between: three steps")
        << std::vector<Change>{gate1, attack, gate2} << 3 << 2;
    QTest::newRow("an edit between moves of one slider")
        << std::vector<Change>{gate1, edit, gate2, gate3} << 3 << 2;
    QTest::newRow("edits never merge") << std::vector<Change>{edit, edit, edit} << 3 << 2;
    QTest::newRow("moves after an edit merge") << std::vector<Change>{edit, gate1, gate2} << 2 << 1;
}

void TableCommandTest::consecutiveChanges()
{
    QFETCH(std::vector<Change>, changes);
    QFETCH(int, expectedSteps);
    QFETCH(int, inForceAfterOneUndo);

    ShownTable shown;
    shown.state = StateWith(0, 32768, {});
    std::vector<TableState> states{shown.state}; // states[i]: after the first i changes
    QUndoStack stack;
    for (const Change &change : changes) {
        TableState next = states.back();
        if (change.slider == MovedSlider::Gate)
            next.sliders.gate = change.position;
        else if (change.slider == MovedSlider::Attack)
            next.sliders.attack = change.position;
        else {
            const std::int32_t at = 100 * static_cast<std::int32_t>(next.segments.size());
            next.segments.push_back({at, at + 50});
            next.editedByHand = true;
        }
        shown.state = next;
        stack.push(
            new TableCommand(change.slider == MovedSlider::None ? "Add segment" : "Move slider",
                             states.back(), next, ApplyTo(shown), change.slider));
        states.push_back(next);
        QVERIFY(shown.state == next);
    }

    QCOMPARE(stack.count(), expectedSteps);
    stack.undo();
    QVERIFY(shown.state == states[static_cast<std::size_t>(inForceAfterOneUndo)]);
    while (stack.canUndo())
        stack.undo();
    QVERIFY(shown.state == states.front());
    while (stack.canRedo())
        stack.redo();
    QVERIFY(shown.state == states.back());
}

void TableCommandTest::aSliderDraggedBackLeavesNoStep()
{
    ShownTable shown;
    const TableState start = StateWith(0, 32768, {{5, 9}});
    TableState moved = start;
    moved.sliders.attack = 40000;
    moved.segments = {};

    QUndoStack stack;
    stack.push(new TableCommand("Merge", StateWith(0, 32768, {}), start, ApplyTo(shown)));
    stack.push(new TableCommand("Move", start, moved, ApplyTo(shown), MovedSlider::Attack));
    QCOMPARE(stack.count(), 2);
    stack.push(new TableCommand("Move", moved, start, ApplyTo(shown), MovedSlider::Attack));
    QCOMPARE(stack.count(), 1);
    QVERIFY(shown.state == start);
    // The step before the drag is the one undone next.
    stack.undo();
    QVERIFY(shown.state == StateWith(0, 32768, {}));
}

QTEST_MAIN(TableCommandTest)
#include "TableCommandTest.moc"
