// The segment list dock in the real window: its model against the table through every kind of
// change and its undo, the selection shared with the view, renames with F2 and their undo, names
// through label files and Save, Enter and the playback keys, and the dock's place beside the
// client area.
#include "tests/app/ModalDriver.h"
#include "tests/app/WindowFixture.h"
#include "tests/app/WindowProbe.h"

#include "app/SegmentListModel.h"
#include "app/SegmentPlayer.h"

#include "edit/SegmentList.h"
#include "tests/support/TestWav.h"
#include "wave/TimeText.h"
#include "wave/read/WaveFile.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QFont>
#include <QLineEdit>
#include <QStatusBar>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QUndoStack>

#include <filesystem>
#include <sstream>
#include <string>

namespace {

// Label lines for segments at 44100 Hz with the given texts.
std::string NamedLabelLines(const SegmentList &segments, const QStringList &texts)
{
    // Six decimals give microseconds, while a frame at 44100 Hz lasts about 22.7 of them, so the
    // nearest frame can be found again. Frame 1 is written as 0.000023, and 0.000023 * 44100 is
    // about 1.01.
    std::ostringstream text;
    text.setf(std::ios::fixed);
    text.precision(6);
    // QStringList::value gives an empty string past the list's end, so fewer texts than segments
    // leaves the rest with an empty third field.
    for (std::size_t i = 0; i < segments.size(); ++i)
        text << static_cast<double>(segments[i].start) / 44100.0 << '\t'
             << static_cast<double>(segments[i].end) / 44100.0 << '\t'
             << texts.value(static_cast<int>(i)).toStdString() << '\n';
    return text.str();
}

QString Cell(const SegmentListModel &model, int row, int column)
{
    return model.data(model.index(row, column)).toString();
}

// Gives the expected text through ClockText itself, so comparisons made with it check which frames
// a cell shows. The exact wording of the times is pinned by the literal strings in timeCells_data.
QString Clock(std::int64_t frames, std::int32_t sampleRate)
{
    return QString::fromStdString(ClockText(frames, sampleRate));
}

} // namespace

// Most tests drive the real window through Probe and then read the list's model back, comparing it
// with the session's table. timeCells, modelFollowsEveryChangeOfRows and retakesAreStruckOut build
// a model of their own instead, and cutCheckRange checks a plain function. The window and the
// folder are still made anew around each of them.
class SegmentListTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void dockBesideTheClientArea();
    void timeCells_data();
    void timeCells();
    void listFollowsEditsAndUndo_data();
    void listFollowsEditsAndUndo();
    void selectionIsSharedBothWays();
    void f2RenamesWithUndo();
    void namesTravelThroughLabelsAndSave();
    void enterAndTabPlayTheRow();
    void cutCheckRange_data();
    void cutCheckRange();
    void modelFollowsEveryChangeOfRows();
    void retakesAreStruckOut();

private:
    // Dereferences the window, so it may be called only between init and cleanup.
    TFormMain &Form() { return window->Form(); }
    SegmentListModel &Model() { return *Probe(Form()).segmentListModel(); }
    std::string Load(const std::string &name, const std::vector<std::uint8_t> &bytes);
    // Imports labels for the detected segments named alpha, "" and gamma; gives them.
    SegmentList LoadNamedBursts();
    void Key(QWidget *target, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    // Every row of the list against the window's table and names.
    void CompareListWithTable();
    QStringList ListNames();

    // Declared before the window so that, should cleanup not run, destruction in reverse order
    // still takes the window down first.
    std::unique_ptr<testwav::TempDir> folder;
    std::unique_ptr<WindowFixture> window;
};

void SegmentListTest::init()
{
    // A new folder for each test lets them reuse names such as take.wav and out without meeting
    // files of an earlier test.
    folder = std::make_unique<testwav::TempDir>();
    window = std::make_unique<WindowFixture>();
}

void SegmentListTest::cleanup()
{
    // The window goes first so that it does not outlive the folder its file was loaded from.
    window.reset();
    folder.reset();
}

std::string SegmentListTest::Load(const std::string &name, const std::vector<std::uint8_t> &bytes)
{
    const std::string path = folder->Write(name, bytes);
    // Handing the path over as a dropped file avoids the open dialog, so no ModalDriver is needed
    // here.
    Probe(Form()).FormFilesDropped({QString::fromStdString(path)});
    return path;
}

SegmentList SegmentListTest::LoadNamedBursts()
{
    Load("take.wav", ToneBurstsWav(3));
    // A copy, because the import below replaces the window's table, and callers compare exported
    // and saved pieces with these places.
    const SegmentList detected = Probe(Form()).Work().Segments();
    // The labels repeat the detected places exactly, so the import changes the names and not the
    // cuts. The empty middle text gives the tests an unnamed segment to work with.
    const std::string text = NamedLabelLines(detected, {"alpha", "", "gamma"});
    const std::string labels =
        folder->Write("names.txt", std::vector<std::uint8_t>(text.begin(), text.end()));
    ModalDriver driver;
    // Queued before the trigger, since the file dialog holds up the call until it is answered.
    driver.Then(ModalDriver::TypePath(QString::fromStdString(labels)));
    Probe(Form()).actionImportLabels()->trigger();
    return detected;
}

// Sends a key the way a user at the active window would. A failed check in here returns from this
// helper alone, and the calling test goes on to its next line.
void SegmentListTest::Key(QWidget *target, int key, Qt::KeyboardModifiers modifiers)
{
    // An open popup would take the keyboard from the window. Closing one can uncover another,
    // hence the loop.
    while (QWidget *popup = QApplication::activePopupWidget())
        popup->close();
    Form().activateWindow();
    // Activation arrives through the event loop, so it is waited for. Shortcuts such as Del and
    // Ctrl+Z are matched against the active window.
    QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget *>(&Form()));
    QTest::keyClick(target, static_cast<Qt::Key>(key), modifiers);
}

void SegmentListTest::CompareListWithTable()
{
    const std::int32_t rate = Probe(Form()).Work().File().GetSampleRate();
    const SegmentList &segments = Probe(Form()).Work().Segments();
    // Checked first so that the rows visited below are valid indexes into the table.
    QCOMPARE(static_cast<std::size_t>(Model().rowCount()), segments.size());
    for (int row = 0; row < Model().rowCount(); ++row) {
        const Segment &segment = segments[static_cast<std::size_t>(row)];
        // Numbers count from 0 and are padded to two digits: row 1 shows 01, row 12 shows 12, and
        // row 100 would show 100 in full.
        QCOMPARE(Cell(Model(), row, SegmentListModel::NumberColumn),
                 QStringLiteral("%1").arg(row, 2, 10, QLatin1Char('0')));
        QCOMPARE(Cell(Model(), row, SegmentListModel::StartColumn), Clock(segment.start, rate));
        QCOMPARE(Cell(Model(), row, SegmentListModel::EndColumn), Clock(segment.end, rate));
        QCOMPARE(Cell(Model(), row, SegmentListModel::DurationColumn),
                 Clock(segment.end - segment.start, rate));
        // Read through NameOf and not by index, because the list of names may be shorter than the
        // table.
        QCOMPARE(Cell(Model(), row, SegmentListModel::NameColumn),
                 QString::fromStdString(std::string(NameOf(Probe(Form()).Work().Names(), row))));
    }
}

// Reads what the list displays, not the session's names, so that the expected names are checked
// apart from CompareListWithTable.
QStringList SegmentListTest::ListNames()
{
    QStringList names;
    for (int row = 0; row < Model().rowCount(); ++row)
        names << Cell(Model(), row, SegmentListModel::NameColumn);
    return names;
}

void SegmentListTest::dockBesideTheClientArea()
{
    QWidget *clientArea = Form().centralWidget();
    QCOMPARE(clientArea->size(), QSize(ClientWidthPixels, ClientHeightPixels));
    QVERIFY(Probe(Form()).segmentListDock()->isVisible());
    QCOMPARE(Form().dockWidgetArea(Probe(Form()).segmentListDock()), Qt::RightDockWidgetArea);
    QVERIFY(Probe(Form()).segmentListDock()->geometry().left() > clientArea->geometry().right());
    // Measured while the dock is shown, for the comparison once it is closed.
    const int widthWithDock = Form().width();

    // View > Segment list closes it: the window shrinks by it, the client area stays.
    Probe(Form()).actionShowSegmentList()->trigger();
    // The layout settles in the event loop, so visibility and width are polled. The client area
    // must keep its width both ways: the room for the dock comes from the window, not from the
    // view.
    QTRY_VERIFY(!Probe(Form()).segmentListDock()->isVisible());
    QTRY_COMPARE(clientArea->width(), ClientWidthPixels);
    QVERIFY(Form().width() < widthWithDock);
    Probe(Form()).actionShowSegmentList()->trigger();
    QTRY_VERIFY(Probe(Form()).segmentListDock()->isVisible());
    QTRY_COMPARE(clientArea->width(), ClientWidthPixels);
}

void SegmentListTest::timeCells_data()
{
    QTest::addColumn<qint64>("start");
    QTest::addColumn<qint64>("end");
    QTest::addColumn<int>("rate");
    QTest::addColumn<QStringList>("cells"); // start, end and duration

    // Frame 44099 at 44100 Hz lies at 999.98 ms and shows as .999. The duration is taken from the
    // frames: 88199 - 44099 = 44100, exactly one second.
    QTest::newRow("milliseconds rounded down")
        << qint64{44099} << qint64{88199} << 44100
        << QStringList{"0:00:00.999", "0:00:01.999", "0:00:01.000"};
    // At 1000 Hz a frame is a millisecond: 3723004 is 1 h 2 min 3.004 s, and 3723004 - 62345 =
    // 3660659 gives 1:01:00.659.
    QTest::newRow("minutes and hours") << qint64{62345} << qint64{3723004} << 1000
                                       << QStringList{"0:01:02.345", "1:02:03.004", "1:01:00.659"};
    // 48000 * 3600 * 26 is 4492800000 frames, more than 32 bits hold, so the first factor is a
    // qint64 to keep the product in 64 bits. Hours run on past 24 and do not wrap into days.
    QTest::newRow("past a day at 48 kHz")
        << qint64{0} << qint64{48000} * 3600 * 26 << 48000
        << QStringList{"0:00:00.000", "26:00:00.000", "26:00:00.000"};
    // Without a rate the cells give frame counts.
    QTest::newRow("no rate") << qint64{5} << qint64{12} << 0
                             << QStringList{"5 frames", "12 frames", "7 frames"};
    QTest::newRow("negative rate")
        << qint64{5} << qint64{12} << -1 << QStringList{"5 frames", "12 frames", "7 frames"};
}

// The start, end and duration cells of a row as clock times.
void SegmentListTest::timeCells()
{
    QFETCH(qint64, start);
    QFETCH(qint64, end);
    QFETCH(int, rate);
    QFETCH(QStringList, cells);
    SegmentListModel model;
    model.SetSegments({{start, end}}, {}, rate);
    QCOMPARE(model.rowCount(), 1);
    // The extra parentheses keep the commas inside the braces from being read as separate
    // arguments of the macro.
    QCOMPARE((QStringList{Cell(model, 0, SegmentListModel::StartColumn),
                          Cell(model, 0, SegmentListModel::EndColumn),
                          Cell(model, 0, SegmentListModel::DurationColumn)}),
             cells);
}

// The change word picks the branch in the test, and the names are those expected after it,
// starting from alpha, unnamed, gamma. A new word without a branch of its own would end up moving
// the slider.
void SegmentListTest::listFollowsEditsAndUndo_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QStringList>("namesAfter");
    QTest::newRow("import") << "none" << QStringList{"alpha", "", "gamma"};
    QTest::newRow("delete takes the name") << "delete" << QStringList{"", "gamma"};
    QTest::newRow("merge keeps the first's") << "merge" << QStringList{"alpha", "gamma"};
    QTest::newRow("split leaves the second unnamed")
        << "split" << QStringList{"alpha", "", "", "gamma"};
    QTest::newRow("rename") << "rename" << QStringList{"alpha", "beta", "gamma"};
    QTest::newRow("a pass names nothing") << "slider" << QStringList{"", "", ""};
}

void SegmentListTest::listFollowsEditsAndUndo()
{
    QFETCH(QString, change);
    QFETCH(QStringList, namesAfter);
    LoadNamedBursts();
    CompareListWithTable();
    const QStringList namesBefore = ListNames();
    QCOMPARE(namesBefore, QStringList({"alpha", "", "gamma"}));
    // For this row the import itself is the change, and the checks above have covered it.
    if (change == "none")
        return;

    // Counted after the import, so that the check below sees the steps of this one change.
    const int steps = Probe(Form()).undoStack()->count();
    // Delete and merge work on the selection: deleting segment 0 takes alpha away, and merging it
    // with its unnamed neighbour keeps alpha.
    Probe(Form()).SelectSegment(0, false);
    if (change == "delete") {
        Probe(Form()).actionDeleteSegment()->trigger();
    } else if (change == "merge") {
        Probe(Form()).actionMergeWithNext()->trigger();
    } else if (change == "split") {
        const Segment first = Probe(Form()).Work().Segments()[0];
        // The pointer over the column where the first segment's middle lies.
        const std::int64_t middle = first.start + (first.end - first.start) / 2;
        Probe(Form()).PointAt(static_cast<int>(ColumnOfFrame(Probe(Form()).Placement(), middle)));
        Probe(Form()).actionSplitAtPointer()->trigger();
    } else if (change == "rename") {
        QVERIFY(Model().setData(Model().index(1, SegmentListModel::NameColumn), "beta"));
    } else {
        // A changed release setting runs a new detection pass. It still finds three segments, but
        // the imported names are gone until Undo.
        UserMovesSlider(*Probe(Form()).TrackBarRelease(),
                        Probe(Form()).TrackBarRelease()->value() + 10);
    }
    // Exactly one step more: a change that pushed two would need two undos, and the single undo
    // below would not bring the old names back.
    QCOMPARE(Probe(Form()).undoStack()->count(), steps + 1);
    CompareListWithTable();
    QCOMPARE(ListNames(), namesAfter);

    Probe(Form()).undoStack()->undo();
    CompareListWithTable();
    QCOMPARE(ListNames(), namesBefore);
    // Redo has to restore the names as well as the cuts, so both are compared again.
    Probe(Form()).undoStack()->redo();
    CompareListWithTable();
    QCOMPARE(ListNames(), namesAfter);
}

void SegmentListTest::selectionIsSharedBothWays()
{
    LoadNamedBursts();
    QTableView *list = Probe(Form()).segmentListView();

    // In the view: the list's row follows.
    Probe(Form()).SelectSegment(2, true);
    QCOMPARE(list->selectionModel()->currentIndex().row(), 2);
    QVERIFY(list->selectionModel()->isRowSelected(2));
    // Index -1 stands for no selection, and the list has to drop its highlighted row too.
    Probe(Form()).SelectSegment(-1, false);
    QVERIFY(!list->selectionModel()->hasSelection());

    // In the list: the view's selection follows, with the status bar.
    list->setFocus();
    // Goes through the selection model, as the list's own mouse and key handling does, so the view
    // has to learn of it from the model's signals.
    list->selectionModel()->setCurrentIndex(
        Model().index(1, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QCOMPARE(Probe(Form()).selectedSegment(), 1);
    // The key moves the list from row 1 to row 2, and the window's selection must go along.
    Key(list, Qt::Key_Down);
    QCOMPARE(Probe(Form()).selectedSegment(), 2);

    // Del in the list deletes the selected segment.
    Key(list, Qt::Key_Delete);
    // Three bursts less the deleted one leave two.
    QCOMPARE(Probe(Form()).Work().Segments().size(), std::size_t{2});
    CompareListWithTable();
}

void SegmentListTest::f2RenamesWithUndo()
{
    LoadNamedBursts();
    QTableView *list = Probe(Form()).segmentListView();
    list->setFocus();
    // A click on the row's number: F2 edits the name all the same.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                      list->visualRect(Model().index(1, SegmentListModel::NumberColumn)).center());
    QCOMPARE(Probe(Form()).selectedSegment(), 1);
    QVERIFY(list->selectionModel()->isRowSelected(1));
    const int steps = Probe(Form()).undoStack()->count();

    Key(list, Qt::Key_F2);
    // The editor is made by the item view and has no accessor here, so it is found as the widget
    // that took the focus. Without it the lines below would use a null pointer.
    auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    QVERIFY2(editor != nullptr, "F2 opens no editor");
    editor->selectAll();
    // The spaces and the slash must survive in the name as typed. Making names fit for files is
    // left to Save.
    QTest::keyClicks(editor, "Chorus / 2");
    QTest::keyClick(editor, Qt::Key_Return);

    // The item view commits the editor's text once the key's handling is over.
    QTRY_COMPARE(ListNames(), QStringList({"alpha", "Chorus / 2", "gamma"}));
    QCOMPARE(Probe(Form()).undoStack()->count(), steps + 1);
    QVERIFY(Probe(Form()).Work().EditedByHand());

    // The same name again is no step.
    QVERIFY(!Model().setData(Model().index(1, SegmentListModel::NameColumn), "Chorus / 2"));
    QCOMPARE(Probe(Form()).undoStack()->count(), steps + 1);

    // Sent while the list has the focus, to show that the window's undo and redo shortcuts work
    // from there.
    Key(list, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(ListNames(), QStringList({"alpha", "", "gamma"}));
    Key(list, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(ListNames(), QStringList({"alpha", "Chorus / 2", "gamma"}));
}

void SegmentListTest::namesTravelThroughLabelsAndSave()
{
    const SegmentList detected = LoadNamedBursts();
    // A name that would lead out of the chosen folder if it went into a file path unchanged.
    QVERIFY(Model().setData(Model().index(2, SegmentListModel::NameColumn), "../gamma"));

    // Export carries the names; unnamed ones keep their number.
    const std::string exported = (std::filesystem::path(folder->Path()) / "out.txt").string();
    {
        ModalDriver driver;
        driver.Then(ModalDriver::TypePath(QString::fromStdString(exported)));
        Probe(Form()).actionExportLabels()->trigger();
        QVERIFY(driver.AllAnswered());
    }
    const std::vector<std::uint8_t> bytes = testwav::ReadAll(exported);
    // The label file takes ../gamma literally, while the unnamed middle segment is written as 01,
    // the number its row shows.
    QCOMPARE(std::string(bytes.begin(), bytes.end()),
             NamedLabelLines(detected, {"alpha", "01", "../gamma"}));

    // Save names the named pieces after their number, inside the chosen folder.
    const std::filesystem::path out = std::filesystem::path(folder->Path()) / "out";
    std::filesystem::create_directory(out);
    {
        ModalDriver driver;
        driver.Then(ModalDriver::TypePath(Native(out / "cut.wav")));
        QTest::mouseClick(Probe(Form()).SpeedButtonSave(), Qt::LeftButton);
        QVERIFY(driver.AllAnswered());
    }
    // The chosen name cut.wav is split around the number: cut_00_alpha.wav. The unnamed piece
    // stops at its number, and ../gamma loses its path part.
    QCOMPARE(FilesIn(out), QStringList({"cut_00_alpha.wav", "cut_01.wav", "cut_02_gamma.wav"}));
    // The parent folder is where ../gamma would have led, so nothing with that name may turn up
    // there.
    QCOMPARE(FilesIn(folder->Path()).filter("gamma"), QStringList());
    // Pairs each named file with its segment's index. Equal lengths show that the name went to the
    // right piece.
    for (const auto &[name, index] : {std::pair{"cut_00_alpha.wav", 0}, {"cut_02_gamma.wav", 2}}) {
        WaveFile written;
        QVERIFY(written.Load((out / name).string()));
        const Segment &segment = detected[static_cast<std::size_t>(index)];
        QCOMPARE(written.GetFrameCount(), segment.end - segment.start);
    }
}

void SegmentListTest::enterAndTabPlayTheRow()
{
    // The test needs playback to fail: the message about the missing device is its sign that a key
    // tried to play. With a working device the message would not come.
    if (!qEnvironmentVariableIsSet("TONDREL_TEST_NO_DEVICE"))
        QSKIP("runs where the sound server cannot be reached (ctest app.SegmentList)");
    LoadNamedBursts();
    QTableView *list = Probe(Form()).segmentListView();
    list->setFocus();
    list->selectionModel()->setCurrentIndex(
        Model().index(1, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // Cleared before the key, so that the message found afterwards comes from this key and not
    // from an earlier one.
    Form().statusBar()->clearMessage();
    Key(list, Qt::Key_Return);
    QCOMPARE(Probe(Form()).selectedSegment(), 1);
    QCOMPARE(Form().statusBar()->currentMessage(), QStringLiteral("No audio output device"));

    // Tab and Shift+Tab step to the next and previous segment and play it.
    Form().statusBar()->clearMessage();
    Key(list, Qt::Key_Tab);
    QCOMPARE(Probe(Form()).selectedSegment(), 2);
    QCOMPARE(Form().statusBar()->currentMessage(), QStringLiteral("No audio output device"));
    // Qt reports Shift+Tab as a key of its own, Key_Backtab, with Shift still held.
    Key(list, Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(Probe(Form()).selectedSegment(), 1);
    QCOMPARE(list->selectionModel()->currentIndex().row(), 1);
    // In the view as well.
    Probe(Form()).ImageSampleView()->setFocus();
    Key(Probe(Form()).ImageSampleView(), Qt::Key_Tab);
    QCOMPARE(Probe(Form()).selectedSegment(), 2);

    // Loop and cut check ask for a selection.
    Probe(Form()).SelectSegment(-1, false);
    Key(list, Qt::Key_Space, Qt::ShiftModifier);
    QCOMPARE(Form().statusBar()->currentMessage(), QStringLiteral("Select a segment to loop"));
    Key(list, Qt::Key_Space, Qt::ControlModifier);
    QCOMPARE(Form().statusBar()->currentMessage(),
             QStringLiteral("Select a segment to check its cut"));
}

void SegmentListTest::cutCheckRange_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("expectedStart");
    QTest::addColumn<int>("expectedEnd");
    // The range reaches one second either side of the segment's start: 100000 - 44100 = 55900 and
    // 100000 + 44100 = 144100.
    QTest::newRow("a second either side") << 100000 << 200000 << 44100 << 55900 << 144100;
    // The segment ends at 110000, before 144100, so the range stops at its end.
    QTest::newRow("short segment: all of it") << 100000 << 110000 << 44100 << 55900 << 110000;
    // 1000 - 48000 is negative and becomes 0, while the end is 1000 + 48000 = 49000.
    QTest::newRow("near the file's start") << 1000 << 100000 << 48000 << 0 << 49000;
    // Both limits apply at once: nothing lies before frame 0, and five frames are far less than a
    // second.
    QTest::newRow("at frame 0") << 0 << 5 << 8000 << 0 << 5;
    // The start plus 192000 exceeds 2147483647, the largest 32-bit frame, so the sum needs a wider
    // type before it is limited to the segment's end. The lower bound is 2147483000 - 192000 =
    // 2147291000.
    QTest::newRow("past 32 bits would overflow")
        << 2147483000 << 2147483647 << 192000 << 2147291000 << 2147483647;
}

void SegmentListTest::cutCheckRange()
{
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(int, rate);
    QFETCH(int, expectedStart);
    QFETCH(int, expectedEnd);
    const FrameRange range = CutCheckRange(start, end, rate);
    QCOMPARE(range.startFrame, expectedStart);
    QCOMPARE(range.endFrame, expectedEnd);
}

// The model alone, watched by Qt's model tester (which fails the test on any signal that
// does not fit the rows it reports), through tables that grow, shrink, empty and change in
// place: every cell is the new table's afterwards.
void SegmentListTest::modelFollowsEveryChangeOfRows()
{
    SegmentListModel model;
    // Attached before the first SetSegments so that it sees the signals of every step. Declared
    // after the model, it is destroyed before it.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // Rows lie 1000 frames apart and are 500 long. With a shift of 10, row 2 runs from 2010 to
    // 2510, which at the rate of 1000 used below reads 0:00:02.010 to 0:00:02.510.
    const auto segmentsOf = [](int count, std::int64_t shift) {
        SegmentList segments;
        for (int row = 0; row < count; ++row)
            segments.push_back({row * 1000 + shift, row * 1000 + 500 + shift});
        return segments;
    };
    struct Step
    {
        int count;
        std::int64_t shift;
        SegmentNames names;
    };
    // Each step starts from the table the one before left: 3 rows grow to 7, the times move, a
    // name is added, the table shrinks to 2 and empties, then fills with 5 and is set again
    // unchanged. Several steps give fewer names than rows, and the rest must read as empty.
    const Step steps[] = {
        {3, 0, {"a", "", "c"}}, {7, 0, {"a"}},       {7, 10, {"a"}},
        {7, 10, {"a", "b"}},    {2, 10, {}},         {0, 0, {}},
        {5, 20, {"x", "y"}},    {5, 20, {"x", "y"}},
    };
    for (const Step &step : steps) {
        const SegmentList segments = segmentsOf(step.count, step.shift);
        // The same model is reused on purpose, since a cell left over from the previous step would
        // show up in the comparisons below.
        model.SetSegments(segments, step.names, 1000);
        QCOMPARE(model.rowCount(), step.count);
        for (int row = 0; row < step.count; ++row) {
            const Segment &segment = segments[static_cast<std::size_t>(row)];
            QCOMPARE(Cell(model, row, SegmentListModel::StartColumn), Clock(segment.start, 1000));
            QCOMPARE(Cell(model, row, SegmentListModel::EndColumn), Clock(segment.end, 1000));
            QCOMPARE(Cell(model, row, SegmentListModel::NameColumn),
                     QString::fromStdString(std::string(NameOf(step.names, row))));
        }
    }
}

// An earlier take of a script's unit is struck out in the list; its last take and other names
// are not.
void SegmentListTest::retakesAreStruckOut()
{
    SegmentListModel model;
    // The second name is the first with "retake: " before it. The third begins with the same
    // letters but lacks the colon, so a looser match on the word would strike it out wrongly.
    model.SetSegments({{0, 100}, {200, 300}, {400, 500}},
                      {"The boat drifted.", "retake: The boat drifted.", "retakes are few"}, 44100);
    // A cell without a font of its own yields a default QFont, which is not struck out, so the
    // helper works whether or not the model sets one.
    const auto struckOut = [&model](int row) {
        return model.data(model.index(row, SegmentListModel::NameColumn), Qt::FontRole)
            .value<QFont>()
            .strikeOut();
    };
    QVERIFY(!struckOut(0));
    QVERIFY(struckOut(1));
    QVERIFY(!struckOut(2));
}

QTEST_MAIN(SegmentListTest)
#include "SegmentListTest.moc"
