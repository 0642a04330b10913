// Correcting the table by hand in the real window: selection with its outline, edge drags,
// delete, merge, split, adding in a pause, Left and Right, cut options, suggested settings, label
// files, Save after an edit, and every change undone and redone through the menu's keys.
#include "tests/app/ModalDriver.h"
#include "tests/app/WindowFixture.h"
#include "tests/app/WindowProbe.h"

#include "app/OverviewWidget.h"
#include "app/RulerWidget.h"

#include "app/CutOptionsDialog.h"

#include "detect/AutoSettings.h"
#include "detect/HoldChoice.h"
#include "detect/LevelUnits.h"
#include "edit/SegmentList.h"
#include "tests/support/TestWav.h"
#include "view/SelectionOutline.h"
#include "wave/read/WaveFile.h"

#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUndoStack>

#include <filesystem>
#include <sstream>
#include <string>

namespace {

constexpr std::uint32_t White = 0x00FFFFFF;

// The table shown: the window's session's.
const SegmentList &Shown()
{
    return Probe(*FormMain).Work().Segments();
}

// What a pass with the window's slider positions gives, worked out apart from the window.
SegmentList PassSegments()
{
    SegmentList list;
    for (const auto &pair : ExpectedSegments(*FormMain))
        list.push_back({pair.first, pair.second});
    return list;
}

bool Same(const SegmentList &a, const SegmentList &b)
{
    return std::equal(
        a.begin(), a.end(), b.begin(), b.end(),
        [](const Segment &x, const Segment &y) { return x.start == y.start && x.end == y.end; });
}

QString Describe(const SegmentList &list)
{
    QString text;
    for (const Segment &s : list)
        text += QStringLiteral("{%1, %2} ").arg(s.start).arg(s.end);
    return text;
}

#define COMPARE_SEGMENTS(actual, expected)                                                         \
    QVERIFY2(Same(actual, expected),                                                               \
             qPrintable(Describe(actual) + QStringLiteral("instead of ") + Describe(expected)))

} // namespace

class TableEditingTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void clickSelectsAndOutlines();
    void editsUndoAndRedo_data();
    void editsUndoAndRedo();
    void sliderMovesAreOneStep();
    void edgeDragMovesWholeFramesUpToTheNeighbour();
    void dragAcrossAPauseAddsASegment();
    void leftAndRightSelectAndScroll();
    void saveWritesTheEditedTable();
    void suggestSettingsMovesTheSliders();
    void cutOptionsShapeThePass();
    void importAndExportLabels();
    void loadStartsAFreshHistory();

private:
    TFormMain &Form() { return window->Form(); }
    // Writes text to name in the folder; gives its path.
    std::string WriteText(const std::string &name, const std::string &text)
    {
        return folder->Write(name, std::vector<std::uint8_t>(text.begin(), text.end()));
    }
    // Writes bytes to name in the folder and loads it as a dropped file.
    std::string Load(const std::string &name, const std::vector<std::uint8_t> &bytes);
    // The view column in the middle of segment index, in the current placement.
    int MiddleColumn(int index);
    // The first column of the view whose first frame is at or past frame.
    int ColumnAt(std::int64_t frame);
    void ClickView(int x);
    void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

    std::unique_ptr<testwav::TempDir> folder;
    std::unique_ptr<WindowFixture> window;
};

void TableEditingTest::init()
{
    folder = std::make_unique<testwav::TempDir>();
    window = std::make_unique<WindowFixture>();
}

void TableEditingTest::cleanup()
{
    window.reset();
    folder.reset();
}

std::string TableEditingTest::Load(const std::string &name, const std::vector<std::uint8_t> &bytes)
{
    const std::string path = folder->Write(name, bytes);
    Probe(Form()).FormFilesDropped({QString::fromStdString(path)});
    return path;
}

int TableEditingTest::MiddleColumn(int index)
{
    const Segment &segment = Shown()[static_cast<std::size_t>(index)];
    return ColumnAt(segment.start + (segment.end - segment.start) / 2);
}

int TableEditingTest::ColumnAt(std::int64_t frame)
{
    const ViewPlacement placement = Probe(Form()).Placement();
    return static_cast<int>(
        (std::int64_t{frame} - placement.firstFrame + placement.samplesPerColumn - 1) /
        placement.samplesPerColumn);
}

void TableEditingTest::ClickView(int x)
{
    QTest::mouseClick(Probe(Form()).ImageSampleView(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(x, 150));
}

void TableEditingTest::Key(int key, Qt::KeyboardModifiers modifiers)
{
    // The menus' shortcuts work in the active window only. A file dialog closed just before can
    // stay the application's active window for a while, and its name completer can leave its
    // list open, which would take the key.
    while (QWidget *popup = QApplication::activePopupWidget())
        popup->close();
    Form().activateWindow();
    QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget *>(&Form()));
    QWidget *target = Form().focusWidget() != nullptr ? Form().focusWidget() : &Form();
    QTest::keyClick(target, static_cast<Qt::Key>(key), modifiers);
}

void TableEditingTest::clickSelectsAndOutlines()
{
    Load("take.wav", ToneBurstsWav(3));
    QCOMPARE(Shown().size(), std::size_t{3});
    QCOMPARE(Probe(Form()).selectedSegment(), -1);
    const int x = MiddleColumn(1);
    Probe(Form()).DrawView();
    QVERIFY(ViewPixel(Form(), x, 0) != White);

    ClickView(x);
    QCOMPARE(Probe(Form()).selectedSegment(), 1);
    QVERIFY(Probe(Form()).actionDeleteSegment()->isEnabled());
    QVERIFY(Probe(Form()).actionMergeWithNext()->isEnabled());
    // The outline: top and bottom rows over the segment's columns, not over its neighbours.
    QCOMPARE(ViewPixel(Form(), x, 0), White);
    QCOMPARE(ViewPixel(Form(), x, Probe(Form()).ImageSampleView()->Bitmap().Height() - 1), White);
    QVERIFY(ViewPixel(Form(), MiddleColumn(0), 0) != White);
    QVERIFY(ViewPixel(Form(), x, 100) != White);

    // A click in the pause after segment 1 selects nothing, and the outline goes.
    ClickView(ColumnAt(Shown()[1].end) + 5);
    QCOMPARE(Probe(Form()).selectedSegment(), -1);
    QVERIFY(ViewPixel(Form(), x, 0) != White);
    QVERIFY(!Probe(Form()).actionDeleteSegment()->isEnabled());
    // The last segment has no next one to merge with.
    ClickView(MiddleColumn(2));
    QCOMPARE(Probe(Form()).selectedSegment(), 2);
    QVERIFY(!Probe(Form()).actionMergeWithNext()->isEnabled());
}

// Each row selects segment 1 with a click, makes one edit, and checks the table it gives,
// then Ctrl+Z and Ctrl+Shift+Z.
void TableEditingTest::editsUndoAndRedo_data()
{
    QTest::addColumn<QString>("edit");
    QTest::newRow("Del deletes the selected segment") << "delete";
    QTest::newRow("Merge with next") << "merge";
    QTest::newRow("Split at the place clicked") << "split";
}

void TableEditingTest::editsUndoAndRedo()
{
    QFETCH(QString, edit);
    Load("take.wav", ToneBurstsWav(3));
    const SegmentList detected = Shown();
    QCOMPARE(detected.size(), std::size_t{3});
    const int x = MiddleColumn(1);
    ClickView(x);
    const std::int32_t clickedFrame =
        static_cast<std::int32_t>(FirstFrameOfColumn(Probe(Form()).Placement(), x));

    SegmentList expected;
    if (edit == "delete") {
        Key(Qt::Key_Delete);
        expected = {detected[0], detected[2]};
    } else if (edit == "merge") {
        Probe(Form()).actionMergeWithNext()->trigger();
        expected = {
            detected[0],
            {detected[1].start, detected[2].end},
        };
    } else {
        Probe(Form()).actionSplitAtPointer()->trigger();
        expected = {detected[0],
                    {detected[1].start, clickedFrame},
                    {clickedFrame, detected[1].end},
                    detected[2]};
    }
    COMPARE_SEGMENTS(Shown(), expected);
    QVERIFY(Probe(Form()).Work().EditedByHand());

    Key(Qt::Key_Z, Qt::ControlModifier);
    COMPARE_SEGMENTS(Shown(), detected);
    QVERIFY(!Probe(Form()).Work().EditedByHand());
    Key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    COMPARE_SEGMENTS(Shown(), expected);
    QVERIFY(Probe(Form()).Work().EditedByHand());
}

void TableEditingTest::sliderMovesAreOneStep()
{
    Load("take.wav", ToneBurstsWav(3));
    const SegmentList detected = Shown();
    const int stepsAfterLoad = Probe(Form()).undoStack()->count();
    QCOMPARE(stepsAfterLoad, 1);

    // A drag of the attack slider: many positions, one step.
    for (int position : {40000, 50000, 64000})
        UserMovesSlider(*Probe(Form()).TrackBarAttack(), position);
    QCOMPARE(Probe(Form()).TrackBarAttack()->value(), 64000);
    const SegmentList atMost = Shown();
    QVERIFY(!Same(atMost, detected));
    QCOMPARE(Probe(Form()).undoStack()->count(), stepsAfterLoad + 1);
    // Another slider: a step of its own.
    UserMovesSlider(*Probe(Form()).TrackBarGate(), 100);
    QCOMPARE(Probe(Form()).undoStack()->count(), stepsAfterLoad + 2);

    Key(Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(Probe(Form()).TrackBarGate()->value(), 0);
    QCOMPARE(Probe(Form()).TrackBarAttack()->value(), 64000);
    COMPARE_SEGMENTS(Shown(), atMost);
    Key(Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(Probe(Form()).TrackBarAttack()->value(), 32768);
    COMPARE_SEGMENTS(Shown(), detected);
    // Undo put the slider back without a pass of its own: the table is the one shown then.
    COMPARE_SEGMENTS(Shown(), PassSegments());
    // The step before is the pass after Load: undone, the table is the cleared one.
    Key(Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(Shown().size(), std::size_t{0});
    QVERIFY(!Probe(Form()).actionUndo()->isEnabled());
    Key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    COMPARE_SEGMENTS(Shown(), detected);
}

void TableEditingTest::edgeDragMovesWholeFramesUpToTheNeighbour()
{
    Load("take.wav", ToneBurstsWav(3));
    const SegmentList detected = Shown();
    const ViewPlacement placement = Probe(Form()).Placement();
    QWidget *view = Probe(Form()).ImageSampleView();

    // Segment 1's end, dragged 10 columns to the right.
    const int endX = ColumnAt(detected[1].end);
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, QPoint(endX, 150));
    QTest::mouseMove(view, QPoint(endX + 4, 150));
    QTest::mouseMove(view, QPoint(endX + 10, 150));
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, QPoint(endX + 10, 150));
    SegmentList expected = detected;
    expected[1].end = static_cast<std::int32_t>(FirstFrameOfColumn(placement, endX + 10));
    COMPARE_SEGMENTS(Shown(), expected);
    QCOMPARE(Probe(Form()).selectedSegment(), 1);

    // Segment 2's start, dragged far to the left, stops at segment 1's new end.
    const int startX = ColumnAt(detected[2].start);
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, QPoint(startX, 150));
    QTest::mouseMove(view, QPoint(startX - 200, 150));
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, QPoint(startX - 200, 150));
    expected[2].start = expected[1].end;
    COMPARE_SEGMENTS(Shown(), expected);

    Key(Qt::Key_Z, Qt::ControlModifier);
    Key(Qt::Key_Z, Qt::ControlModifier);
    COMPARE_SEGMENTS(Shown(), detected);
}

void TableEditingTest::dragAcrossAPauseAddsASegment()
{
    Load("take.wav", ToneBurstsWav(3));
    const SegmentList detected = Shown();
    const ViewPlacement placement = Probe(Form()).Placement();
    QWidget *view = Probe(Form()).ImageSampleView();

    // From 10 columns past segment 0's end to the middle of segment 1: clipped at its start.
    const int fromX = ColumnAt(detected[0].end) + 10;
    const int toX = MiddleColumn(1);
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, QPoint(fromX, 150));
    QTest::mouseMove(view, QPoint(fromX + 5, 150));
    QTest::mouseMove(view, QPoint(toX, 150));
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, QPoint(toX, 150));

    const SegmentList expected = {
        detected[0],
        {static_cast<std::int32_t>(FirstFrameOfColumn(placement, fromX)), detected[1].start},
        detected[1],
        detected[2]};
    COMPARE_SEGMENTS(Shown(), expected);
    QCOMPARE(Probe(Form()).selectedSegment(), 1);
    Key(Qt::Key_Z, Qt::ControlModifier);
    COMPARE_SEGMENTS(Shown(), detected);
}

void TableEditingTest::leftAndRightSelectAndScroll()
{
    // 0.2 s + 12 x 1.3 s: 15.8 s, more than the 9.39 s the view shows at scale 1.
    Load("long.wav", ToneBurstsWav(12, 1.0));
    // Load fitted the file to the window; back to scale 1.
    Probe(Form()).ShowScale(1);
    QCOMPARE(Shown().size(), std::size_t{12});
    QCOMPARE(Probe(Form()).ScrollBarView()->value(), 0);

    // The view takes the focus from a click, and stays out of the Tab order.
    QCOMPARE(Probe(Form()).ImageSampleView()->focusPolicy(), Qt::ClickFocus);
    ClickView(MiddleColumn(0));
    QVERIFY(Probe(Form()).ImageSampleView()->hasFocus());
    for (int step = 1; step < 12; ++step) {
        Key(Qt::Key_Right);
        QCOMPARE(Probe(Form()).selectedSegment(), step);
        const SegmentColumns columns =
            ColumnsOfSegment(Probe(Form()).Placement(), Shown()[static_cast<std::size_t>(step)]);
        QVERIFY2(columns.visible && !columns.beginsLeftOfView, qPrintable(QString::number(step)));
    }
    QVERIFY(Probe(Form()).ScrollBarView()->value() > 0);
    Key(Qt::Key_Right); // stays on the last
    QCOMPARE(Probe(Form()).selectedSegment(), 11);
    for (int step = 10; step >= 0; --step) {
        Key(Qt::Key_Left);
        QCOMPARE(Probe(Form()).selectedSegment(), step);
    }
    const SegmentColumns first = ColumnsOfSegment(Probe(Form()).Placement(), Shown()[0]);
    QVERIFY(first.visible && !first.beginsLeftOfView);
    // Selecting is no change of the table.
    QCOMPARE(Probe(Form()).undoStack()->count(), 1);
}

void TableEditingTest::saveWritesTheEditedTable()
{
    Load("take.wav", ToneBurstsWav(3));
    const SegmentList detected = Shown();
    ClickView(MiddleColumn(0));
    Key(Qt::Key_Delete);
    QCOMPARE(Shown().size(), std::size_t{2});

    const std::filesystem::path out = std::filesystem::path(folder->Path()) / "out";
    std::filesystem::create_directory(out);
    {
        ModalDriver driver;
        driver.Then(ModalDriver::TypePath(Native(out / "cut.wav")));
        QTest::mouseClick(Probe(Form()).SpeedButtonSave(), Qt::LeftButton);
        QVERIFY(driver.AllAnswered());
    }
    // Written as shown, with no pass first: the deleted segment stays out.
    QCOMPARE(FilesIn(out), QStringList({"cut_00.wav", "cut_01.wav"}));
    WaveFile written;
    QVERIFY(written.Load((out / "cut_00.wav").string()));
    QCOMPARE(written.GetFrameCount(), detected[1].end - detected[1].start);
    COMPARE_SEGMENTS(Shown(), SegmentList({detected[1], detected[2]}));

    // Undone, the table is the pass's again, and Save writes all of it.
    Key(Qt::Key_Z, Qt::ControlModifier);
    COMPARE_SEGMENTS(Shown(), detected);
    std::filesystem::remove_all(out);
    std::filesystem::create_directory(out);
    {
        ModalDriver driver;
        driver.Then(ModalDriver::TypePath(Native(out / "cut.wav")));
        QTest::mouseClick(Probe(Form()).SpeedButtonSave(), Qt::LeftButton);
        QVERIFY(driver.AllAnswered());
    }
    QCOMPARE(FilesIn(out), QStringList({"cut_00.wav", "cut_01.wav", "cut_02.wav"}));
}

void TableEditingTest::suggestSettingsMovesTheSliders()
{
    Load("take.wav", ToneBurstsWav(3));
    const SegmentList detected = Shown();
    UserMovesSlider(*Probe(Form()).TrackBarRelSpeed(), 120);
    const int steps = Probe(Form()).undoStack()->count();
    QVERIFY(Probe(Form()).actionSuggestSettings()->isEnabled());

    // All four: the hold from the pauses the thresholds show, as tondrel-cli suggest gives it.
    const AutoSettings suggested = SuggestSettings(Probe(Form()).Work().File(), 120);
    const std::int32_t releaseSpeed =
        ReleaseSpeedFromMs(ChooseHold(Probe(Form()).Work().File(), suggested.params).holdMs,
                           Probe(Form()).Work().File().GetSampleRate());
    QVERIFY(releaseSpeed != 120);
    Probe(Form()).actionSuggestSettings()->trigger();
    QCOMPARE(Probe(Form()).TrackBarGate()->value(), suggested.params.gateThreshold);
    QCOMPARE(Probe(Form()).TrackBarAttack()->value(), suggested.params.attackThreshold);
    QCOMPARE(Probe(Form()).TrackBarRelease()->value(), suggested.params.releaseThreshold);
    QCOMPARE(Probe(Form()).TrackBarRelSpeed()->value(), releaseSpeed);
    COMPARE_SEGMENTS(Shown(), PassSegments());
    QCOMPARE(Probe(Form()).undoStack()->count(), steps + 1);

    // One undo puts all four back.
    Key(Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(Probe(Form()).TrackBarGate()->value(), 0);
    QCOMPARE(Probe(Form()).TrackBarAttack()->value(), 32768);
    QCOMPARE(Probe(Form()).TrackBarRelease()->value(), 1000);
    QCOMPARE(Probe(Form()).TrackBarRelSpeed()->value(), 120);
}

void TableEditingTest::cutOptionsShapeThePass()
{
    Load("take.wav", ToneBurstsWav(3));
    const SegmentList detected = Shown();
    const auto setOptions = [](CutOptions options) {
        return [options](QWidget *modal) {
            auto *dialog = qobject_cast<QDialog *>(modal);
            auto *cutDialog = dynamic_cast<CutOptionsDialog *>(dialog);
            QVERIFY(cutDialog != nullptr);
            cutDialog->SetOptions(options);
            cutDialog->accept();
        };
    };

    // Segments are 0.3 s long: a minimum length of 400 ms leaves none.
    {
        ModalDriver driver;
        CutOptions dropAll{};
        dropAll.minLengthMs = 400.0;
        driver.Then(setOptions(dropAll));
        Probe(Form()).actionCutOptions()->trigger();
        QVERIFY(driver.AllAnswered());
    }
    QCOMPARE(Shown().size(), std::size_t{0});
    // The options stay: a slider move's pass is shaped by them too.
    UserMovesSlider(*Probe(Form()).TrackBarRelease(), 900);
    QCOMPARE(Shown().size(), std::size_t{0});

    // All 0: the pass's own table.
    {
        ModalDriver driver;
        driver.Then(setOptions(CutOptions{}));
        Probe(Form()).actionCutOptions()->trigger();
        QVERIFY(driver.AllAnswered());
    }
    COMPARE_SEGMENTS(Shown(), PassSegments());
    QCOMPARE(Shown().size(), std::size_t{3});

    // Undo goes back through the options too: two steps back the minimum length is in force,
    // and a new pass from there keeps it.
    Key(Qt::Key_Z, Qt::ControlModifier);
    Key(Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(Shown().size(), std::size_t{0});
    QCOMPARE(Probe(Form()).Work().Options().minLengthMs, 400.0);
    Key(Qt::Key_Z, Qt::ControlModifier);
    COMPARE_SEGMENTS(Shown(), detected);
    QCOMPARE(Probe(Form()).Work().Options().minLengthMs, 0.0);
}

// Label lines for the segments, in seconds with six decimals, as tondrel-cli writes them.
std::string LabelLines(const SegmentList &segments)
{
    std::ostringstream text;
    text.setf(std::ios::fixed);
    text.precision(6);
    for (std::size_t i = 0; i < segments.size(); ++i)
        text << static_cast<double>(segments[i].start) / 44100.0 << '\t'
             << static_cast<double>(segments[i].end) / 44100.0 << '\t' << (i < 10 ? "0" : "") << i
             << '\n';
    return text.str();
}

void TableEditingTest::importAndExportLabels()
{
    Load("take.wav", ToneBurstsWav(3));
    const SegmentList detected = Shown();
    const int steps = Probe(Form()).undoStack()->count();

    // Export writes the table shown, one line per segment.
    const std::string exported = (std::filesystem::path(folder->Path()) / "take.txt").string();
    {
        ModalDriver driver;
        driver.Then(ModalDriver::TypePath(QString::fromStdString(exported)));
        Key(Qt::Key_E, Qt::ControlModifier);
        QVERIFY(driver.AllAnswered());
        QCOMPARE(driver.Seen().front().title, QString("Export labels"));
        QVERIFY(driver.Seen().front().acceptSave);
    }
    const std::vector<std::uint8_t> bytes = testwav::ReadAll(exported);
    QCOMPARE(std::string(bytes.begin(), bytes.end()), LabelLines(detected));

    // The recording itself, confirmed as a file to replace, is refused with a box, and keeps
    // every byte.
    const std::string recording = (std::filesystem::path(folder->Path()) / "take.wav").string();
    const std::vector<std::uint8_t> recordingBytes = testwav::ReadAll(recording);
    {
        ModalDriver driver;
        bool replaceConfirmed = false;
        driver.Then([&](QWidget *modal) {
            // The dialog asks whether to replace the file inside the click on Save, while the
            // driver is still answering the dialog: a timer of its own says Yes.
            auto *confirm = new QTimer(modal);
            QObject::connect(confirm, &QTimer::timeout, confirm, [&, confirm] {
                auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
                if (box == nullptr || box->button(QMessageBox::Yes) == nullptr)
                    return;
                replaceConfirmed = true;
                confirm->stop();
                box->button(QMessageBox::Yes)->click();
            });
            confirm->start(20);
            ModalDriver::TypePath(QString::fromStdString(recording))(modal);
        });
        driver.Then(ModalDriver::PressOk());
        Key(Qt::Key_E, Qt::ControlModifier);
        QVERIFY(driver.AllAnswered());
        QVERIFY(replaceConfirmed);
        QCOMPARE(driver.Seen().size(), std::size_t{2});
        QCOMPARE(driver.Seen()[1].title, QString("Error"));
        QVERIFY2(driver.Seen()[1].text.contains("would overwrite the input"),
                 qPrintable(driver.Seen()[1].text));
    }
    QVERIFY(testwav::ReadAll(recording) == recordingBytes);

    // A bad second line: one box naming it, and the table and history stay.
    const std::string bad = WriteText("bad.txt", "0.100000\t0.200000\ta\n0.500000\tlater\tb\n");
    {
        ModalDriver driver;
        driver.Then(ModalDriver::TypePath(QString::fromStdString(bad)));
        driver.Then(ModalDriver::PressOk());
        Key(Qt::Key_I, Qt::ControlModifier);
        QVERIFY(driver.AllAnswered());
        QCOMPARE(driver.Seen().size(), std::size_t{2});
        QCOMPARE(driver.Seen()[1].title, QString("Error"));
        QVERIFY2(driver.Seen()[1].text.contains("line 2"), qPrintable(driver.Seen()[1].text));
    }
    COMPARE_SEGMENTS(Shown(), detected);
    QCOMPARE(Probe(Form()).undoStack()->count(), steps);

    // A good file replaces the table: one step, edited by hand, so Save writes it as it is.
    const SegmentList imported = {{4410, 8820}, {22050, 44100}};
    const std::string good = WriteText("good.txt", LabelLines(imported));
    {
        ModalDriver driver;
        driver.Then(ModalDriver::TypePath(QString::fromStdString(good)));
        Key(Qt::Key_I, Qt::ControlModifier);
        QVERIFY(driver.AllAnswered());
        QCOMPARE(driver.Seen().size(), std::size_t{1});
        QCOMPARE(driver.Seen().front().title, QString("Import labels"));
    }
    COMPARE_SEGMENTS(Shown(), imported);
    QVERIFY(Probe(Form()).Work().EditedByHand());
    QCOMPARE(Probe(Form()).undoStack()->count(), steps + 1);
    Key(Qt::Key_Z, Qt::ControlModifier);
    COMPARE_SEGMENTS(Shown(), detected);
}

void TableEditingTest::loadStartsAFreshHistory()
{
    Load("take.wav", ToneBurstsWav(3));
    ClickView(MiddleColumn(0));
    Key(Qt::Key_Delete);
    QCOMPARE(Probe(Form()).undoStack()->count(), 2);
    // Loading over the hand edit asks first; Discard lets the load go on.
    ModalDriver driver;
    driver.Then(ModalDriver::PressButton(QMessageBox::Discard));
    Load("other.wav", ToneBurstsWav(2));
    QVERIFY(driver.AllAnswered());
    QCOMPARE(Shown().size(), std::size_t{2});
    QCOMPARE(Probe(Form()).undoStack()->count(), 1);
    QCOMPARE(Probe(Form()).selectedSegment(), -1);
    QVERIFY(!Probe(Form()).Work().EditedByHand());
}

QTEST_MAIN(TableEditingTest)
#include "TableEditingTest.moc"
