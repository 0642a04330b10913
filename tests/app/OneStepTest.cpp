// One change, one pass at most and one draw: a slider step, a hand edit, Undo and Redo each
// draw the view once, and only the slider step runs a detection pass. Moves of one slider still
// make one step of Undo.
#include "tests/app/WindowFixture.h"
#include "tests/app/WindowProbe.h"

#include "tests/support/TestWav.h"

#include <QAction>
#include <QTest>
#include <QTimer>
#include <QUndoStack>

#include <functional>
#include <memory>

class OneStepTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void onePassAndOneDraw_data();
    void onePassAndOneDraw();
    void sliderStepsMergeIntoOneUndoStep();

private:
    std::unique_ptr<testwav::TempDir> folder;
    std::unique_ptr<WindowFixture> window;
};

namespace {

// The session's passes and the window's draws counted from a starting point on.
struct Counts
{
    std::int64_t passesAtStart = 0;
    std::int64_t drawsAtStart = 0;

    void Start(TFormMain &form)
    {
        passesAtStart = Probe(form).Work().PassCount();
        drawsAtStart = Probe(form).DrawCount();
    }
    std::int64_t Passes(TFormMain &form) const
    {
        return Probe(form).Work().PassCount() - passesAtStart;
    }
    std::int64_t Draws(TFormMain &form) const { return Probe(form).DrawCount() - drawsAtStart; }
};

} // namespace

void OneStepTest::init()
{
    folder = std::make_unique<testwav::TempDir>();
    window = std::make_unique<WindowFixture>();
    TFormMain &form = window->Form();
    form.OpenFile(QString::fromStdString(folder->Write("take.wav", ToneBurstsWav(4))));
    // Only the changes draw while the counts are taken, not the 100 ms tick.
    Probe(form).Timer1()->stop();
}

void OneStepTest::cleanup()
{
    window.reset();
    folder.reset();
}

// A change made to the window; a change that sets the stage first starts the counts once the
// stage is set.
using Change = std::function<void(TFormMain &, Counts &)>;
Q_DECLARE_METATYPE(Change)

void OneStepTest::onePassAndOneDraw_data()
{
    QTest::addColumn<Change>("change");
    QTest::addColumn<int>("passes");

    QTest::newRow("gate slider step") << Change([](TFormMain &form, Counts &) {
        UserMovesSlider(*Probe(form).TrackBarGate(), 5);
    }) << 1;
    QTest::newRow("attack slider step") << Change([](TFormMain &form, Counts &) {
        UserMovesSlider(*Probe(form).TrackBarAttack(), 30000);
    }) << 1;
    QTest::newRow("release slider step") << Change([](TFormMain &form, Counts &) {
        UserMovesSlider(*Probe(form).TrackBarRelease(), 900);
    }) << 1;
    QTest::newRow("release speed slider step") << Change([](TFormMain &form, Counts &) {
        UserMovesSlider(*Probe(form).TrackBarRelSpeed(), 200);
    }) << 1;
    QTest::newRow("delete segment")
        << Change([](TFormMain &form, Counts &) { Probe(form).actionDeleteSegment()->trigger(); })
        << 0;
    QTest::newRow("merge with next")
        << Change([](TFormMain &form, Counts &) { Probe(form).actionMergeWithNext()->trigger(); })
        << 0;
    QTest::newRow("undo of a slider step") << Change([](TFormMain &form, Counts &counts) {
        UserMovesSlider(*Probe(form).TrackBarRelease(), 900);
        counts.Start(form);
        Probe(form).actionUndo()->trigger();
    }) << 0;
    QTest::newRow("redo of a slider step") << Change([](TFormMain &form, Counts &counts) {
        UserMovesSlider(*Probe(form).TrackBarRelease(), 900);
        Probe(form).actionUndo()->trigger();
        counts.Start(form);
        Probe(form).actionRedo()->trigger();
    }) << 0;
}

void OneStepTest::onePassAndOneDraw()
{
    QFETCH(Change, change);
    QFETCH(int, passes);

    TFormMain &form = window->Form();
    // Selecting draws too: done before the counts start where a row needs it.
    Probe(form).SelectSegment(1, false);
    Counts counts;
    counts.Start(form);
    const int stepsBefore = Probe(form).undoStack()->count();
    change(form, counts);
    QCOMPARE(counts.Passes(form), std::int64_t{passes});
    QCOMPARE(counts.Draws(form), std::int64_t{1});
    // What was drawn is the table the change left.
    if (passes == 1) {
        QCOMPARE(CurrentSegments(form), ExpectedSegments(form));
        QCOMPARE(Probe(form).undoStack()->count(), stepsBefore + 1);
    }
}

void OneStepTest::sliderStepsMergeIntoOneUndoStep()
{
    TFormMain &form = window->Form();
    const SegmentPairs before = CurrentSegments(form);
    const int stepsBefore = Probe(form).undoStack()->count();
    Counts counts;
    counts.Start(form);
    for (const int value : {900, 1200, 1500, 1800})
        UserMovesSlider(*Probe(form).TrackBarRelease(), value);
    QCOMPARE(counts.Passes(form), std::int64_t{4});
    QCOMPARE(counts.Draws(form), std::int64_t{4});
    QCOMPARE(Probe(form).undoStack()->count(), stepsBefore + 1);
    QCOMPARE(CurrentSegments(form), ExpectedSegments(form));

    Probe(form).actionUndo()->trigger();
    QCOMPARE(Probe(form).TrackBarRelease()->value(), 1000);
    QCOMPARE(CurrentSegments(form), before);
    QCOMPARE(counts.Passes(form), std::int64_t{4});
}

QTEST_MAIN(OneStepTest)
#include "OneStepTest.moc"
