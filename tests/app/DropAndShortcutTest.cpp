// Files dropped onto the window, and the Ctrl+O and Ctrl+S keys of the Load and Save buttons.
// Drags go to the window's QWindow as the window system hands them over (enter, move, then drop
// or leave), so Qt routes them from the control under the pointer as it does for a real drag.
#include "tests/app/ModalDriver.h"
#include "tests/app/WindowFixture.h"
#include "tests/app/WindowProbe.h"

#include "tests/support/TestWav.h"
#include "wave/read/WaveFile.h"

#include <QApplication>
#include <QDropEvent>
#include <QFrame>
#include <QMimeData>
#include <QTest>
#include <QToolButton>
#include <QUrl>
#include <QWindow>

#include <filesystem>

namespace {

// What a file manager offers for a dragged file.
constexpr Qt::DropActions FileDragActions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;

QWidget *ControlNamed(TFormMain &form, const QString &name)
{
    if (name == "ImageSampleView")
        return Probe(form).ImageSampleView();
    if (name == "ScrollBarView")
        return Probe(form).ScrollBarView();
    if (name == "SpeedButtonLoad")
        return Probe(form).SpeedButtonLoad();
    if (name == "TrackBarAttack")
        return Probe(form).TrackBarAttack();
    if (name == "PanelTools")
        return Probe(form).PanelTools();
    return nullptr;
}

// Drags data onto the middle of target. The drop follows when the window took the drag, or in
// any case with dropAnyway; otherwise the drag leaves. Then the events that the drop posted
// are handled. Returns whether the window took the drag, on entering and on moving alike.
bool DragOnto(TFormMain &form, const QWidget &target, const QMimeData &data,
              bool dropAnyway = false)
{
    QWindow *window = form.windowHandle();
    const QPoint point = target.mapTo(&form, target.rect().center());

    QDragEnterEvent enter(point, FileDragActions, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &enter);
    const bool entered = enter.isAccepted() && enter.dropAction() != Qt::IgnoreAction;

    QDragMoveEvent move(point, FileDragActions, &data, Qt::LeftButton, Qt::NoModifier);
    if (entered) {
        move.setDropAction(enter.dropAction());
        move.accept();
    } else {
        move.ignore();
    }
    QApplication::sendEvent(window, &move);
    const bool moved = move.isAccepted() && move.dropAction() != Qt::IgnoreAction;
    if (entered != moved)
        qWarning("the window answered the drag's enter and move differently");

    if (moved || dropAnyway) {
        QDropEvent drop(QPointF(point), FileDragActions, &data, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(window, &drop);
    } else {
        QDragLeaveEvent leave;
        QApplication::sendEvent(window, &leave);
    }
    QCoreApplication::processEvents();
    return entered && moved;
}

std::unique_ptr<QMimeData> UrlsData(const QList<QUrl> &urls)
{
    auto data = std::make_unique<QMimeData>();
    data->setUrls(urls);
    return data;
}

} // namespace

class DropAndShortcutTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void dropLoadsFile_data();
    void dropLoadsFile();
    void dropRefusedFile_data();
    void dropRefusedFile();
    void dragNotTaken_data();
    void dragNotTaken();
    void dropWhileBoxOpen();
    void shortcutOpensDialog_data();
    void shortcutOpensDialog();
    void shortcutRunsCommand();

private:
    // Loads bytes, written to name in the folder, through the Load button and its dialog.
    std::string LoadThroughDialog(const std::string &name, const std::vector<std::uint8_t> &bytes);

    // Makes the window active with the focus on focusName's control (none when empty).
    void FocusOn(const QString &focusName);

    std::unique_ptr<testwav::TempDir> folder;
    std::unique_ptr<WindowFixture> window;
};

void DropAndShortcutTest::init()
{
    folder = std::make_unique<testwav::TempDir>();
    window = std::make_unique<WindowFixture>();
}

void DropAndShortcutTest::cleanup()
{
    window.reset();
    folder.reset();
}

std::string DropAndShortcutTest::LoadThroughDialog(const std::string &name,
                                                   const std::vector<std::uint8_t> &bytes)
{
    const std::string path = folder->Write(name, bytes);
    ModalDriver driver;
    driver.Then(ModalDriver::TypePath(QString::fromStdString(path)));
    QTest::mouseClick(Probe(window->Form()).SpeedButtonLoad(), Qt::LeftButton);
    if (!driver.AllAnswered() || driver.Unexpected() != 0)
        qWarning("the load did not go as planned");
    return path;
}

void DropAndShortcutTest::FocusOn(const QString &focusName)
{
    TFormMain &form = window->Form();
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    if (focusName.isEmpty()) {
        if (QWidget *focused = form.focusWidget())
            focused->clearFocus();
        QTRY_COMPARE(form.focusWidget(), nullptr);
    } else {
        QWidget *widget = ControlNamed(form, focusName);
        widget->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), widget);
    }
    QTRY_COMPARE(QApplication::activeWindow(), &form);
}

void DropAndShortcutTest::dropLoadsFile_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("target");

    QTest::newRow("onto the view") << "take.wav"
                                   << "ImageSampleView";
    QTest::newRow("onto the scroll bar") << "take.wav"
                                         << "ScrollBarView";
    QTest::newRow("onto the Load button") << "take.wav"
                                          << "SpeedButtonLoad";
    QTest::newRow("onto a slider") << "take.wav"
                                   << "TrackBarAttack";
    QTest::newRow("other extension") << "take.rec"
                                     << "ImageSampleView";
}

void DropAndShortcutTest::dropLoadsFile()
{
    QFETCH(QString, fileName);
    QFETCH(QString, target);

    TFormMain &form = window->Form();
    const std::vector<std::uint8_t> bytes = ToneBurstsWav(4);
    const std::string path = folder->Write(fileName.toStdString(), bytes);

    {
        // Here to see that no box shows; gone before the dialog below.
        ModalDriver driver;
        const auto data = UrlsData({QUrl::fromLocalFile(QString::fromStdString(path))});
        QVERIFY(DragOnto(form, *ControlNamed(form, target), *data));
        QVERIFY(driver.Seen().empty());
    }
    QCOMPARE(Probe(form).Work().File().GetFrameCount(),
             static_cast<std::int32_t>((bytes.size() - 44) / 2));
    QCOMPARE(Probe(form).Work().Segments().size(), std::size_t{4});
    QCOMPARE(CurrentSegments(form), ExpectedSegments(form));

    // The Load button with the same file finds the same segments.
    const SegmentPairs dropped = CurrentSegments(form);
    ReplaceSegments(form, {});
    // A copy: writing the loaded file itself would change it on disk under the window.
    LoadThroughDialog("copy-" + fileName.toStdString(), bytes);
    QCOMPARE(CurrentSegments(form), dropped);
    QCOMPARE(form.windowTitle(), QString("Tondrel v1.0"));
}

void DropAndShortcutTest::dropRefusedFile_data()
{
    QTest::addColumn<bool>("loadedBefore");

    QTest::newRow("nothing loaded before") << false;
    QTest::newRow("after a good load") << true;
}

void DropAndShortcutTest::dropRefusedFile()
{
    QFETCH(bool, loadedBefore);

    TFormMain &form = window->Form();
    if (loadedBefore) {
        LoadThroughDialog("take.wav", ToneBurstsWav(3));
        QCOMPARE(Probe(form).Work().Segments().size(), std::size_t{3});
    }
    const std::int64_t framesBefore = Probe(form).Work().File().GetFrameCount();
    const SegmentPairs segmentsBefore = CurrentSegments(form);
    const std::string path = folder->Write("noise.wav", std::vector<std::uint8_t>(64, 'x'));

    ModalDriver driver;
    driver.Then(ModalDriver::PressOk());
    const auto data = UrlsData({QUrl::fromLocalFile(QString::fromStdString(path))});
    QVERIFY(DragOnto(form, *Probe(form).ImageSampleView(), *data));

    QVERIFY(driver.AllAnswered());
    QCOMPARE(driver.Unexpected(), 0);
    QCOMPARE(driver.Seen().size(), std::size_t{1});
    const SeenModal &box = driver.Seen()[0];
    QCOMPARE(box.className, QString("QMessageBox"));
    QCOMPARE(box.title, QString("Error"));
    QCOMPARE(box.text, QString("noise.wav: RIFF chunk not found"));
    // The refused file changes nothing: the file held before stays with its segments.
    QCOMPARE(Probe(form).Work().File().GetFrameCount(), framesBefore);
    QCOMPARE(CurrentSegments(form), segmentsBefore);
}

void DropAndShortcutTest::dragNotTaken_data()
{
    QTest::addColumn<QStringList>("urls"); // "@" stands for the test's folder
    QTest::addColumn<QString>("text");     // plain text carried instead of or beside the URLs

    QTest::newRow("two files") << QStringList({"file://@/a.wav", "file://@/b.wav"}) << "";
    QTest::newRow("web address") << QStringList({"https://example.org/a.wav"}) << "";
    QTest::newRow("file and web address")
        << QStringList({"file://@/a.wav", "https://example.org/b.wav"}) << "";
    QTest::newRow("folder") << QStringList({"file://@"}) << "";
    QTest::newRow("text only") << QStringList() << "@/a.wav";
}

void DropAndShortcutTest::dragNotTaken()
{
    QFETCH(QStringList, urls);
    QFETCH(QString, text);

    TFormMain &form = window->Form();
    const std::vector<std::uint8_t> bytes = ToneBurstsWav(1);
    folder->Write("a.wav", bytes);
    folder->Write("b.wav", bytes);
    LoadThroughDialog("take.wav", ToneBurstsWav(3));
    const std::int64_t framesBefore = Probe(form).Work().File().GetFrameCount();
    // A table that any load or pass would overwrite.
    ReplaceSegments(form, {Probe(form).Work().Segments().front()});

    QMimeData data;
    QList<QUrl> urlList;
    for (QString url : urls)
        urlList.append(QUrl(url.replace("@", Native(folder->Path()))));
    if (!urlList.isEmpty())
        data.setUrls(urlList);
    if (!text.isEmpty())
        data.setText(text.replace("@", Native(folder->Path())));

    ModalDriver driver;
    QVERIFY(!DragOnto(form, *Probe(form).ImageSampleView(), data, true));

    QVERIFY(driver.Seen().empty());
    QCOMPARE(Probe(form).Work().File().GetFrameCount(), framesBefore);
    QCOMPARE(Probe(form).Work().Segments().size(), std::size_t{1});
}

void DropAndShortcutTest::dropWhileBoxOpen()
{
    TFormMain &form = window->Form();
    const std::string refused = folder->Write("noise.wav", std::vector<std::uint8_t>(64, 'x'));
    const std::string good = folder->Write("take.wav", ToneBurstsWav(3));

    // A drop while Load's box waits would start a second load inside the first.
    bool takenWhileOpen = true;
    ModalDriver driver;
    driver.Then(ModalDriver::WhileOpen(
        [&] {
            const auto goodData = UrlsData({QUrl::fromLocalFile(QString::fromStdString(good))});
            takenWhileOpen = DragOnto(form, *Probe(form).ImageSampleView(), *goodData, true);
        },
        ModalDriver::PressOk()));
    const auto refusedData = UrlsData({QUrl::fromLocalFile(QString::fromStdString(refused))});
    QVERIFY(DragOnto(form, *Probe(form).ImageSampleView(), *refusedData));
    QCoreApplication::processEvents();

    QVERIFY(driver.AllAnswered());
    QCOMPARE(driver.Seen().size(), std::size_t{1});
    QVERIFY(!takenWhileOpen);
    QCOMPARE(Probe(form).Work().File().GetFrameCount(), 0);
    QVERIFY(Probe(form).Work().Segments().empty());

    // Once the box has closed, drops are taken again.
    const auto goodData = UrlsData({QUrl::fromLocalFile(QString::fromStdString(good))});
    QVERIFY(DragOnto(form, *Probe(form).ImageSampleView(), *goodData));
    QCOMPARE(Probe(form).Work().Segments().size(), std::size_t{3});
}

void DropAndShortcutTest::shortcutOpensDialog_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("focusName");
    QTest::addColumn<QString>("title");

    const QString loadTitle = "Load WAV file to cut";
    const QString saveTitle = "Save WAV file pieces (will add _NN to the name)";
    QTest::newRow("Ctrl+O") << int(Qt::Key_O) << "" << loadTitle;
    QTest::newRow("Ctrl+O, slider focused") << int(Qt::Key_O) << "TrackBarAttack" << loadTitle;
    QTest::newRow("Ctrl+O, scroll bar focused") << int(Qt::Key_O) << "ScrollBarView" << loadTitle;
    QTest::newRow("Ctrl+S") << int(Qt::Key_S) << "" << saveTitle;
    QTest::newRow("Ctrl+S, slider focused") << int(Qt::Key_S) << "TrackBarAttack" << saveTitle;
}

void DropAndShortcutTest::shortcutOpensDialog()
{
    QFETCH(int, key);
    QFETCH(QString, focusName);
    QFETCH(QString, title);

    TFormMain &form = window->Form();
    Probe(form).FormFilesDropped(
        {QString::fromStdString(folder->Write("take.wav", ToneBurstsWav(3)))});
    QCOMPARE(Probe(form).Work().Segments().size(), std::size_t{3});
    const std::int64_t framesBefore = Probe(form).Work().File().GetFrameCount();
    // A table that a load or a save (which detects first) would overwrite.
    ReplaceSegments(form, {Probe(form).Work().Segments().front()});
    FocusOn(focusName);
    QWidget *focusBefore = form.focusWidget();

    ModalDriver driver;
    driver.Then(ModalDriver::Cancel());
    QTest::keyClick(focusBefore != nullptr ? focusBefore : &form, static_cast<Qt::Key>(key),
                    Qt::ControlModifier);
    QTRY_COMPARE(driver.Seen().size(), std::size_t{1});

    QVERIFY(driver.AllAnswered());
    QCOMPARE(driver.Seen()[0].className, QString("QFileDialog"));
    QCOMPARE(driver.Seen()[0].title, title);
    // The slider did not take the key as its own.
    QCOMPARE(Probe(form).TrackBarAttack()->value(), 32768);
    QCOMPARE(Probe(form).Work().File().GetFrameCount(), framesBefore);
    QCOMPARE(Probe(form).Work().Segments().size(), std::size_t{1});
    QCOMPARE(form.windowTitle(), QString("Tondrel v1.0"));
    // The button took no focus on the way: the window's focus stays where it was.
    QCOMPARE(form.focusWidget(), focusBefore);
}

void DropAndShortcutTest::shortcutRunsCommand()
{
    TFormMain &form = window->Form();
    const std::string source = folder->Write("source.wav", ToneBurstsWav(3));
    FocusOn("TrackBarAttack");

    ModalDriver driver;
    driver.Then(ModalDriver::TypePath(QString::fromStdString(source)));
    QTest::keyClick(Probe(form).TrackBarAttack(), Qt::Key_O, Qt::ControlModifier);
    QTRY_COMPARE(driver.Seen().size(), std::size_t{1});
    QCOMPARE(Probe(form).Work().Segments().size(), std::size_t{3});
    QCOMPARE(CurrentSegments(form), ExpectedSegments(form));

    // Back in the window after the dialog.
    FocusOn("TrackBarAttack");
    const std::filesystem::path outputFolder = folder->Path() / "out";
    std::filesystem::create_directory(outputFolder);
    driver.Then(ModalDriver::TypePath(Native(outputFolder / "cut.wav")));
    QTest::keyClick(Probe(form).TrackBarAttack(), Qt::Key_S, Qt::ControlModifier);
    QTRY_COMPARE(driver.Seen().size(), std::size_t{2});
    QCOMPARE(driver.Unexpected(), 0);
    for (const char *name : {"cut_00.wav", "cut_01.wav", "cut_02.wav"})
        QVERIFY2(std::filesystem::exists(outputFolder / name), name);
    QVERIFY(!std::filesystem::exists(outputFolder / "cut_03.wav"));
    QCOMPARE(form.windowTitle(), QString("Tondrel v1.0"));
}

QTEST_MAIN(DropAndShortcutTest)
#include "DropAndShortcutTest.moc"
