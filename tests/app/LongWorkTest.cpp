// Long work in the window: Save and Suggest settings run beside the window behind a modal
// progress dialog with Cancel, under a wait cursor. A cancelled Save leaves the pieces written
// before the Cancel under their names and no temporary file; a cancelled Suggest changes nothing.
#include "tests/app/ModalDriver.h"
#include "tests/app/WindowFixture.h"
#include "tests/app/WindowProbe.h"

#include "tests/support/TestWav.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QProgressDialog>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUndoStack>
#include <QUrl>

#include <filesystem>
#include <memory>
#include <string>

namespace {

// Whether the program shows the wait cursor now.
bool WaitCursorShown()
{
    const QCursor *cursor = QApplication::overrideCursor();
    return cursor != nullptr && cursor->shape() == Qt::WaitCursor;
}

} // namespace

class LongWorkTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void cancelledSaveKeepsThePiecesWritten_data();
    void cancelledSaveKeepsThePiecesWritten();
    void saveTakesNoInputAndWritesTheTableItBeganWith();
    void saveRunsAPassOnlyForATableNotFromTheSettings_data();
    void saveRunsAPassOnlyForATableNotFromTheSettings();
    void suggestShowsProgress_data();
    void suggestShowsProgress();

private:
    std::unique_ptr<testwav::TempDir> folder;
    std::unique_ptr<WindowFixture> window;
};

void LongWorkTest::init()
{
    folder = std::make_unique<testwav::TempDir>();
    window = std::make_unique<WindowFixture>();
}

void LongWorkTest::cleanup()
{
    window.reset();
    folder.reset();
}

void LongWorkTest::cancelledSaveKeepsThePiecesWritten_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<int>("cancelAt"); // Cancel is pressed while this piece is announced
    QTest::addColumn<QStringList>("written");

    QTest::newRow("wav, at the first piece") << "WAV pieces (*.wav)" << 0 << QStringList();
    QTest::newRow("wav, at the fifth piece")
        << "WAV pieces (*.wav)" << 4
        << QStringList({"take_00.wav", "take_01.wav", "take_02.wav", "take_03.wav"});
    QTest::newRow("flac, at the last piece")
        << "FLAC pieces (*.flac)" << 11
        << QStringList({"take_00.flac", "take_01.flac", "take_02.flac", "take_03.flac",
                        "take_04.flac", "take_05.flac", "take_06.flac", "take_07.flac",
                        "take_08.flac", "take_09.flac", "take_10.flac"});
}

void LongWorkTest::cancelledSaveKeepsThePiecesWritten()
{
    QFETCH(QString, filter);
    QFETCH(int, cancelAt);
    QFETCH(QStringList, written);

    TFormMain &form = window->Form();
    form.OpenFile(QString::fromStdString(folder->Write("source.wav", ToneBurstsWav(12))));
    QCOMPARE(Probe(form).Work().Segments().size(), std::size_t{12});
    const std::filesystem::path outputFolder = folder->Path() / "out";
    std::filesystem::create_directories(outputFolder);

    // The caption names each piece before it is written: Cancel is pressed there, in the
    // save's progress dialog, as a user would.
    int announced = 0;
    bool cancelled = false;
    bool waitCursorWhileSaving = false;
    QObject::connect(&form, &QWidget::windowTitleChanged, &form, [&](const QString &title) {
        if (!title.startsWith("Saving "))
            return;
        waitCursorWhileSaving = WaitCursorShown();
        if (announced++ != cancelAt)
            return;
        auto *progress = form.findChild<QProgressDialog *>();
        QVERIFY(progress != nullptr);
        progress->cancel();
        cancelled = true;
    });

    ModalDriver driver;
    driver.Then(ModalDriver::TypePathWithFilter(filter, Native(outputFolder / "take.wav")));
    QTest::mouseClick(Probe(form).SpeedButtonSave(), Qt::LeftButton);
    QVERIFY(driver.AllAnswered());
    QCOMPARE(driver.Unexpected(), 0);
    QVERIFY(cancelled);
    QVERIFY(waitCursorWhileSaving);
    QVERIFY(!WaitCursorShown());
    // No error box: a Cancel is no failure.
    QCOMPARE(driver.Seen().size(), std::size_t{1});
    // The pieces before the Cancel under their own names, nothing else (no temporary file).
    QCOMPARE(FilesIn(outputFolder), written);
    QCOMPARE(form.statusBar()->currentMessage(),
             QString("Save cancelled: %1 of 12 files written").arg(written.size()));
    QCOMPARE(form.windowTitle(), QString("Tondrel v1.0"));
    QVERIFY(form.findChild<QProgressDialog *>() == nullptr);
}

// A save runs behind its progress dialog, modal and shown from the first piece on: a file dragged
// onto the window then is refused, and the pieces are the table shown when the save began, even
// when the table changes meanwhile.
void LongWorkTest::saveTakesNoInputAndWritesTheTableItBeganWith()
{
    TFormMain &form = window->Form();
    form.OpenFile(QString::fromStdString(folder->Write("source.wav", ToneBurstsWav(6))));
    const SegmentPairs shownAtSave = CurrentSegments(form);
    QCOMPARE(shownAtSave.size(), 6);
    const std::filesystem::path outputFolder = folder->Path() / "out";
    std::filesystem::create_directories(outputFolder);
    const std::string other = folder->Write("other.wav", ToneBurstsWav(2));

    bool looked = false;
    bool modalShown = false;
    bool dragRefused = false;
    QObject::connect(&form, &QWidget::windowTitleChanged, &form, [&](const QString &title) {
        if (looked || !title.startsWith("Saving "))
            return;
        looked = true;
        auto *progress = qobject_cast<QProgressDialog *>(QApplication::activeModalWidget());
        modalShown = progress != nullptr && progress->isVisible();
        QMimeData dragged;
        dragged.setUrls({QUrl::fromLocalFile(QString::fromStdString(other))});
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &dragged, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(&form, &enter);
        dragRefused = !enter.isAccepted();
        // The table changes behind the window's back: what is written stays what was shown.
        Probe(form).Work().DeleteSegment(0);
    });

    ModalDriver driver;
    driver.Then(ModalDriver::TypePath(Native(outputFolder / "take.wav")));
    QTest::mouseClick(Probe(form).SpeedButtonSave(), Qt::LeftButton);
    QVERIFY(driver.AllAnswered());
    QVERIFY(looked);
    QVERIFY(modalShown);
    QVERIFY(dragRefused);
    QCOMPARE(FilesIn(outputFolder).size(), shownAtSave.size());
    QCOMPARE(form.statusBar()->currentMessage(),
             QString("Saved 6 files: take_00.wav … take_05.wav"));
}

void LongWorkTest::saveRunsAPassOnlyForATableNotFromTheSettings_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<std::int64_t>("passes");
    QTest::addColumn<int>("pieces");
    QTest::newRow("the table the sliders gave") << QString() << std::int64_t{0} << 6;
    QTest::newRow("settings held without a pass") << QString("hold") << std::int64_t{1} << 6;
    QTest::newRow("edited by hand") << QString("delete") << std::int64_t{0} << 5;
}

// The table shown is saved without a pass of its own unless it is not what the settings give.
void LongWorkTest::saveRunsAPassOnlyForATableNotFromTheSettings()
{
    QFETCH(QString, before);
    QFETCH(std::int64_t, passes);
    QFETCH(int, pieces);
    TFormMain &form = window->Form();
    form.OpenFile(QString::fromStdString(folder->Write("source.wav", ToneBurstsWav(6))));
    Session &work = Probe(form).Work();
    if (before == "hold")
        work.HoldSettings(work.Settings());
    else if (before == "delete")
        QVERIFY(work.DeleteSegment(0));
    const std::int64_t passesBefore = work.PassCount();
    const std::filesystem::path outputFolder = folder->Path() / "out";

    ModalDriver driver;
    driver.Then(ModalDriver::TypePath(Native(outputFolder / "take.wav")));
    QTest::mouseClick(Probe(form).SpeedButtonSave(), Qt::LeftButton);
    QVERIFY(driver.AllAnswered());
    QCOMPARE(work.PassCount() - passesBefore, passes);
    QCOMPARE(static_cast<int>(FilesIn(outputFolder).size()), pieces);
}

void LongWorkTest::suggestShowsProgress_data()
{
    QTest::addColumn<bool>("cancel");

    QTest::newRow("cancelled") << true;
    QTest::newRow("finished") << false;
}

void LongWorkTest::suggestShowsProgress()
{
    QFETCH(bool, cancel);

    TFormMain &form = window->Form();
    // 132 s: the levels are read in three stretches, with a chance to cancel before each.
    form.OpenFile(QString::fromStdString(folder->Write("long.wav", ToneBurstsWav(40, 3.0))));
    const DetectionParams settingsBefore = Probe(form).Work().Settings();
    const SegmentPairs segmentsBefore = CurrentSegments(form);
    const int stepsBefore = Probe(form).undoStack()->count();
    const std::int64_t passesBefore = Probe(form).Work().PassCount();

    // Looks at the progress dialog each time the measure lets events through.
    bool progressSeen = false;
    bool waitCursorWhileMeasuring = false;
    QTimer watcher;
    watcher.setInterval(0);
    connect(&watcher, &QTimer::timeout, this, [&] {
        auto *progress = form.findChild<QProgressDialog *>();
        if (progress == nullptr)
            return;
        progressSeen = true;
        waitCursorWhileMeasuring = WaitCursorShown();
        if (cancel)
            progress->cancel();
    });
    watcher.start();
    Probe(form).actionSuggestSettings()->trigger();
    watcher.stop();

    QVERIFY(progressSeen);
    QVERIFY(waitCursorWhileMeasuring);
    QVERIFY(!WaitCursorShown());
    QVERIFY(form.findChild<QProgressDialog *>() == nullptr);
    if (cancel) {
        QCOMPARE(Probe(form).Work().Settings().attackThreshold, settingsBefore.attackThreshold);
        QCOMPARE(Probe(form).Work().Settings().releaseThreshold, settingsBefore.releaseThreshold);
        QCOMPARE(Probe(form).Work().Settings().gateThreshold, settingsBefore.gateThreshold);
        QCOMPARE(CurrentSegments(form), segmentsBefore);
        QCOMPARE(Probe(form).undoStack()->count(), stepsBefore);
        QCOMPARE(Probe(form).Work().PassCount(), passesBefore);
    } else {
        QVERIFY(Probe(form).Work().Settings().attackThreshold != settingsBefore.attackThreshold);
        QCOMPARE(CurrentSegments(form), ExpectedSegments(form));
        QCOMPARE(Probe(form).undoStack()->count(), stepsBefore + 1);
        QCOMPARE(Probe(form).Work().PassCount(), passesBefore + 1);
    }
}

QTEST_MAIN(LongWorkTest)
#include "LongWorkTest.moc"
