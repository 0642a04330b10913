// The Load and Save commands, driven through the real file dialogs and message boxes.
#include "tests/app/ModalDriver.h"
#include "tests/app/WindowFixture.h"
#include "tests/app/WindowProbe.h"

#include "tests/support/TestWav.h"
#include "wave/read/WaveFile.h"

#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QStatusBar>
#include <QTest>
#include <QToolButton>
#include <QUndoStack>

#include <filesystem>

#include <sys/stat.h>

namespace {

// Painted over the view by failedLoadChangesNothing, which then waits for the pixel at (0, 200) to
// change. The value must differ from what a normal draw leaves at that spot, or a redraw would go
// unnoticed and the wait would run out.
constexpr std::uint32_t Sentinel = 0x00123456;

// Sends a mouse press and release as a user would, so a disabled button ignores it;
// saveNeedsLoadedFile relies on that. The dialogs that the click opens run inside this call, so a
// ModalDriver must have its answers queued beforehand, and its record can be checked as soon as
// the call returns.
void Click(QToolButton *button)
{
    QTest::mouseClick(button, Qt::LeftButton);
}

} // namespace

// Each test starts from the fresh folder and window that init() makes. The usual path is to write
// a WAV into the folder, queue answers on a ModalDriver, click a button, then check three things:
// which modals came up, what the window holds, and which files are on disk. Qt Test pairs a slot
// with the _data slot of the same name and runs it once per row, so rows share nothing either.
class LoadSaveTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void openDialogAndCancel();
    void saveDialogAndCancel();
    void loadFindsSegments();
    void loadKeepsViewAndSliders();
    void failedLoadChangesNothing_data();
    void failedLoadChangesNothing();
    void openFromCommandLine_data();
    void openFromCommandLine();
    void dialogsRememberNameAndFilter();
    void saveWritesEverySegment_data();
    void saveWritesEverySegment();
    void captionDuringAndAfterSave();
    void saveNeedsLoadedFile_data();
    void saveNeedsLoadedFile();
    void saveErrorSummary_data();
    void saveErrorSummary();
    void saveOverLoadedFile();
    void fileTruncatedUnderTheWindow_data();
    void fileTruncatedUnderTheWindow();
    void closingDuringSaveAsks_data();
    void closingDuringSaveAsks();

private:
    // Loads bytes, written to name in the folder, through the Load button and its dialog.
    std::string LoadThroughDialog(const std::string &name, const std::vector<std::uint8_t> &bytes);

    // Declared before the window, so that even without cleanup() the members are destroyed in the
    // right order: window first, folder second.
    std::unique_ptr<testwav::TempDir> folder;
    std::unique_ptr<WindowFixture> window;
};

// Qt Test calls this before every test function and every data row, so no test sees the sliders,
// undo steps or files of another.
void LoadSaveTest::init()
{
    folder = std::make_unique<testwav::TempDir>();
    window = std::make_unique<WindowFixture>();
}

void LoadSaveTest::cleanup()
{
    // The window goes before the folder, because it may still have a file from that folder open.
    window.reset();
    folder.reset();
}

// Queues a single answer, the path typed into the file dialog. A load that also brings up a
// question or an Error box therefore ends in the warning below, so call this when neither is
// expected. The path is returned for tests that later change or compare the file on disk.
std::string LoadSaveTest::LoadThroughDialog(const std::string &name,
                                            const std::vector<std::uint8_t> &bytes)
{
    const std::string path = folder->Write(name, bytes);
    ModalDriver driver;
    driver.Then(ModalDriver::TypePath(QString::fromStdString(path)));
    Click(Probe(window->Form()).SpeedButtonLoad());
    // A warning does not fail the test; callers check the resulting segments themselves. The QTest
    // macros leave by a plain return, which a function with a return value cannot use.
    if (!driver.AllAnswered() || driver.Unexpected() != 0)
        qWarning("the load did not go as planned");
    return path;
}

// A file is loaded first so that the cancel has something to lose: three segments and a frame
// count, both compared again at the end.
void LoadSaveTest::openDialogAndCancel()
{
    TFormMain &form = window->Form();
    LoadThroughDialog("take.wav", ToneBurstsWav(3));
    const SegmentPairs segmentsBefore = CurrentSegments(form);
    const std::int64_t framesBefore = Probe(form).Work().File().GetFrameCount();
    QCOMPARE(segmentsBefore.size(), 3);

    ModalDriver driver;
    driver.Then(ModalDriver::Cancel());
    Click(Probe(form).SpeedButtonLoad());
    QVERIFY(driver.AllAnswered());
    // Exactly one modal: the cancel is taken silently, with no box after the dialog.
    QCOMPARE(driver.Seen().size(), std::size_t{1});

    const SeenModal &dialog = driver.Seen()[0];
    QCOMPARE(dialog.className, QString("QFileDialog"));
    QCOMPARE(dialog.title, QString("Load WAV file to cut"));
    QCOMPARE(dialog.filters, QStringList({"Wave file (*.wav)", "Any file (*.*)"}));
    QCOMPARE(dialog.defaultSuffix, QString("wav"));
    QVERIFY(!dialog.acceptSave);

    QCOMPARE(CurrentSegments(form), segmentsBefore);
    QCOMPARE(Probe(form).Work().File().GetFrameCount(), framesBefore);
    QCOMPARE(form.windowTitle(), QString("Tondrel v1.0"));
}

// The table is cut down to its first segment before the dialog opens. A detection pass run by the
// Save command would find all three bursts again, so a table that still holds one segment at the
// end shows that no pass ran.
void LoadSaveTest::saveDialogAndCancel()
{
    TFormMain &form = window->Form();
    LoadThroughDialog("take.wav", ToneBurstsWav(3));
    // A table that a pass would overwrite.
    ReplaceSegments(form, {Probe(form).Work().Segments().front()});

    ModalDriver driver;
    driver.Then(ModalDriver::Cancel());
    Click(Probe(form).SpeedButtonSave());
    QVERIFY(driver.AllAnswered());
    QCOMPARE(driver.Seen().size(), std::size_t{1});

    const SeenModal &dialog = driver.Seen()[0];
    QCOMPARE(dialog.title, QString("Save WAV file pieces (will add _NN to the name)"));
    // The file type of the pieces, WAV first.
    QCOMPARE(dialog.filters,
             QStringList({"WAV pieces (*.wav)", "FLAC pieces (*.flac)", "MP3 pieces (*.mp3)",
                          "Ogg Vorbis pieces (*.ogg)", "Opus pieces (*.opus)"}));
    QCOMPARE(dialog.selectedFilter, QString("WAV pieces (*.wav)"));
    QCOMPARE(dialog.defaultSuffix, QString("wav"));
    QVERIFY(dialog.acceptSave);
    // The typed name is not itself written, since the pieces get _NN added, so asking to overwrite
    // that name would be about the wrong file.
    QVERIFY(!dialog.confirmsOverwrite);

    QCOMPARE(Probe(form).Work().Segments().size(), std::size_t{1});
    QCOMPARE(FilesIn(folder->Path()), QStringList({"take.wav"}));
    QCOMPARE(form.windowTitle(), QString("Tondrel v1.0"));
}

void LoadSaveTest::loadFindsSegments()
{
    TFormMain &form = window->Form();
    const std::vector<std::uint8_t> bytes = ToneBurstsWav(4);
    LoadThroughDialog("take.wav", bytes);

    // The generated file has a 44-byte header and 2 bytes per frame (16-bit mono), so a file of
    // 1044 bytes would hold 500 frames.
    QCOMPARE(Probe(form).Work().File().GetFrameCount(),
             static_cast<std::int32_t>((bytes.size() - 44) / 2));
    QCOMPARE(Probe(form).Work().Segments().size(), std::size_t{4});
    QCOMPARE(CurrentSegments(form), ExpectedSegments(form));
    QCOMPARE(form.windowTitle(), QString("Tondrel v1.0"));
}

// All six positions are set while no file is loaded, and the load must neither reset them nor
// ignore them: first the controls are read back, then the segments are compared with those
// expected for these settings.
void LoadSaveTest::loadKeepsViewAndSliders()
{
    TFormMain &form = window->Form();
    UserMovesScrollBar(*Probe(form).ScrollBarView(), 300);
    UserMovesSlider(*Probe(form).TrackBarScale(), 7);
    UserMovesSlider(*Probe(form).TrackBarGate(), 10);
    UserMovesSlider(*Probe(form).TrackBarAttack(), 20000);
    UserMovesSlider(*Probe(form).TrackBarRelease(), 500);
    UserMovesSlider(*Probe(form).TrackBarRelSpeed(), 3);

    LoadThroughDialog("take.wav", ToneBurstsWav(2));
    QCOMPARE(Probe(form).ScrollBarView()->value(), 300);
    QCOMPARE(Probe(form).TrackBarScale()->value(), 7);
    QCOMPARE(Probe(form).TrackBarGate()->value(), 10);
    QCOMPARE(Probe(form).TrackBarAttack()->value(), 20000);
    QCOMPARE(Probe(form).TrackBarRelease()->value(), 500);
    QCOMPARE(Probe(form).TrackBarRelSpeed()->value(), 3);
    // The pass used those positions.
    QCOMPARE(CurrentSegments(form), ExpectedSegments(form));
}

// Two kinds of failure. In the refused rows the dialog accepts the name and the program rejects
// the file, so an Error box follows. In the other rows the attempt ends at the file dialog and no
// box follows.
void LoadSaveTest::failedLoadChangesNothing_data()
{
    QTest::addColumn<QString>("name");    // what is typed, in the test's folder
    QTest::addColumn<QString>("boxText"); // the one "Error" box's text; empty for no box

    QTest::newRow("refused: not RIFF") << "noise.wav"
                                       << "noise.wav: RIFF chunk not found";
    QTest::newRow("refused: empty file") << "empty.wav"
                                         << "empty.wav: RIFF chunk not found";
    // In a folder of its own, so that the file dialog's listing of the others never meets it.
    QTest::newRow("refused: a named pipe, never waited on")
        << "pipes/pipe.wav"
        << "pipe.wav: Not a file but a named pipe (FIFO)";
    // The text is empty for an absent name and for a folder because no Error box follows the
    // dialog. The same names handed straight to OpenFile do get a box, as openFromCommandLine_data
    // expects.
    QTest::newRow("cannot be opened: absent") << "absent.wav"
                                              << "";
    QTest::newRow("cannot be opened: folder") << "folder"
                                              << "";
}

// Sets up a state worth losing, lets a load fail, then compares every part of that state: the file
// object, frames, segments, selection, hand-edit flag and undo history.
void LoadSaveTest::failedLoadChangesNothing()
{
    QFETCH(QString, name);
    QFETCH(QString, boxText);

    TFormMain &form = window->Form();
    // 64 bytes of 'x' are enough content to read but hold no RIFF chunk, unlike the empty file
    // below, which has nothing to read at all.
    folder->Write("noise.wav", std::vector<std::uint8_t>(64, 'x'));
    folder->Write("empty.wav", {});
    std::filesystem::create_directory(folder->Path() / "folder");
    if (name.startsWith("pipes/")) {
        std::filesystem::create_directory(folder->Path() / "pipes");
        // Opening a FIFO for reading normally blocks until some process opens it for writing.
        // Nobody does here, so a load that simply opened the path would hang the test instead of
        // failing it.
        QCOMPARE(mkfifo((folder->Path() / name.toStdString()).c_str(), 0600), 0);
    }
    LoadThroughDialog("take.wav", ToneBurstsWav(3));
    // A hand edit, a selection and an undo history that a failed load must keep.
    Probe(form).SelectSegment(1, false);
    // Deletes the middle one of three segments, which leaves the two checked below and makes the
    // table count as edited by hand. Without that edit the Load command would have no question to
    // ask, and the first queued answer would not fit.
    Probe(form).actionDeleteSegment()->trigger();
    Probe(form).SelectSegment(0, false);
    const SegmentPairs segmentsBefore = CurrentSegments(form);
    const std::int64_t framesBefore = Probe(form).Work().File().GetFrameCount();
    // The address is kept, not just the contents: comparing it later shows that the very same
    // WaveFile object is still in use, not an equal one opened again.
    const WaveFile *fileBefore = &Probe(form).Work().File();
    const int stepsBefore = Probe(form).undoStack()->count();
    QCOMPARE(segmentsBefore.size(), 2);
    QCOMPARE(stepsBefore, 2);

    // Set as the last step of the callback below. A failing QTRY_VERIFY returns from the lambda
    // alone, not from the test, so this flag is what carries the result out to the QVERIFY after
    // the click.
    bool drawnWhileOpen = false;
    ModalDriver driver;
    // The Load command asks first whether to drop the hand edits.
    driver.Then(ModalDriver::PressButton(QMessageBox::Discard));
    driver.Then(ModalDriver::TypePath(Native(folder->Path() / name.toStdString())));
    // Runs while the Error box is open, inside its event loop, and presses OK afterwards. In rows
    // without a box this answer stays in the queue.
    driver.Then(ModalDriver::WhileOpen(
        [&] {
            PaintViewWith(form, Sentinel);
            // The redraw timer goes on while the box waits for the user.
            QTRY_VERIFY_WITH_TIMEOUT(ViewPixel(form, 0, 200) != Sentinel, 1000);
            drawnWhileOpen = true;
        },
        ModalDriver::PressOk()));
    Click(Probe(form).SpeedButtonLoad());

    // The modals come in a fixed order: 0 is the question about unsaved changes, 1 the file
    // dialog, 2 the Error box. That makes 3 with a box and 2 without. AllAnswered is checked just
    // for the rows with a box, because in the others the third answer is left over.
    const bool boxExpected = !boxText.isEmpty();
    QCOMPARE(driver.Seen().size(), std::size_t{boxExpected ? 3u : 2u});
    QCOMPARE(driver.Unexpected(), 0);
    QCOMPARE(driver.Seen()[0].title, QString("Unsaved changes"));
    if (boxExpected) {
        QVERIFY(driver.AllAnswered());
        const SeenModal &box = driver.Seen()[2];
        QCOMPARE(box.className, QString("QMessageBox"));
        QCOMPARE(box.title, QString("Error"));
        QCOMPARE(box.text, boxText);
        QCOMPARE(box.buttonCount, 1);
        QVERIFY(drawnWhileOpen);
    }

    QCOMPARE(&Probe(form).Work().File(), fileBefore);
    QCOMPARE(Probe(form).Work().File().GetFrameCount(), framesBefore);
    QCOMPARE(CurrentSegments(form), segmentsBefore);
    QCOMPARE(Probe(form).selectedSegment(), 0);
    QVERIFY(Probe(form).Work().EditedByHand());
    QCOMPARE(Probe(form).undoStack()->count(), stepsBefore);
    // The hand edit can still be undone.
    Probe(form).actionUndo()->trigger();
    QCOMPARE(Probe(form).Work().Segments().size(), std::size_t{3});
}

// A row expects either segments or a box: zero segments goes with a text, three segments with an
// empty one. The test uses the same count to decide whether Save must be enabled.
void LoadSaveTest::openFromCommandLine_data()
{
    QTest::addColumn<QString>("name");    // the argument, in the test's folder
    QTest::addColumn<QString>("boxText"); // the "Error" box's text; empty for a load
    QTest::addColumn<int>("segments");

    QTest::newRow("a WAV file") << "take.wav"
                                << "" << 3;
    QTest::newRow("refused") << "noise.wav"
                             << "noise.wav: RIFF chunk not found" << 0;
    QTest::newRow("absent") << "absent.wav"
                            << "absent.wav: The file could not be opened" << 0;
    QTest::newRow("a folder") << "folder"
                              << "folder: The file could not be opened" << 0;
}

// Calls OpenFile directly, so there is no file dialog, and nothing has been edited, so there is no
// question either. The one modal that may appear is the Error box.
void LoadSaveTest::openFromCommandLine()
{
    QFETCH(QString, name);
    QFETCH(QString, boxText);
    QFETCH(int, segments);

    TFormMain &form = window->Form();
    folder->Write("take.wav", ToneBurstsWav(3));
    folder->Write("noise.wav", std::vector<std::uint8_t>(64, 'x'));
    std::filesystem::create_directory(folder->Path() / "folder");

    ModalDriver driver;
    // Queued just for the failing rows; a leftover answer in the successful row would make
    // AllAnswered fail.
    if (!boxText.isEmpty())
        driver.Then(ModalDriver::PressOk());
    form.OpenFile(Native(folder->Path() / name.toStdString()));

    QVERIFY(driver.AllAnswered());
    QCOMPARE(driver.Unexpected(), 0);
    if (!boxText.isEmpty()) {
        QCOMPARE(driver.Seen().size(), std::size_t{1});
        QCOMPARE(driver.Seen()[0].title, QString("Error"));
        QCOMPARE(driver.Seen()[0].text, boxText);
    }
    QCOMPARE(Probe(form).Work().Segments().size(), static_cast<std::size_t>(segments));
    QCOMPARE(Probe(form).actionSave()->isEnabled(), segments > 0);
}

// Opens the Load dialog twice, choosing a file and another filter the first time and cancelling
// the second. The two records then show the starting values and the remembered ones.
void LoadSaveTest::dialogsRememberNameAndFilter()
{
    TFormMain &form = window->Form();
    const std::string path = folder->Write("take.wav", ToneBurstsWav(1));

    ModalDriver driver;
    // Both answers are queued up front and used in order, one for each click below.
    driver.Then(ModalDriver::TypePathWithFilter("Any file (*.*)", QString::fromStdString(path)));
    driver.Then(ModalDriver::Cancel());
    Click(Probe(form).SpeedButtonLoad());
    Click(Probe(form).SpeedButtonLoad());
    QVERIFY(driver.AllAnswered());
    QCOMPARE(driver.Seen().size(), std::size_t{2});

    // The first time: the current folder, no name, the first filter.
    const SeenModal &first = driver.Seen()[0];
    // The record holds the dialog as it opened, before its answer: the text is empty and the
    // filter is the first one, although a path and another filter were then entered.
    QCOMPARE(first.directory, QDir::currentPath());
    QCOMPARE(first.text, QString());
    QCOMPARE(first.selectedFilter, QString("Wave file (*.wav)"));
    // The next time: what was chosen.
    const SeenModal &second = driver.Seen()[1];
    QCOMPARE(second.directory, QDir(Native(folder->Path())).absolutePath());
    QCOMPARE(second.text, QString("take.wav"));
    QCOMPARE(second.selectedFilter, QString("Any file (*.*)"));
    // The second dialog was cancelled, and that leaves the earlier choice in place.
    QCOMPARE(Probe(form).OpenDialogWAV()->selectedFiles(),
             QStringList({QString::fromStdString(path)}));
}

// Each row types a name and lists the pieces it must give. The number goes between the base name
// and the extension, and the extension comes from the chosen file type, so "take", "take.wav" and
// "take.aif" all give take_00.wav.
void LoadSaveTest::saveWritesEverySegment_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("written");

    QTest::newRow("name with extension")
        << "take.wav" << QStringList({"take_00.wav", "take_01.wav", "take_02.wav"});
    QTest::newRow("name without extension")
        << "take" << QStringList({"take_00.wav", "take_01.wav", "take_02.wav"});
    // Just the part after the last dot is the extension: take.alt.wav has the base take.alt, so
    // its first piece is take.alt_00.wav.
    QTest::newRow("two dots") << "take.alt.wav"
                              << QStringList(
                                     {"take.alt_00.wav", "take.alt_01.wav", "take.alt_02.wav"});
    QTest::newRow("other extension")
        << "take.aif" << QStringList({"take_00.wav", "take_01.wav", "take_02.wav"});
    // Guards against looking for the last dot in the whole path, which would cut rec.d/take at
    // "rec" and put the pieces in the wrong place under the wrong name.
    QTest::newRow("dot only in the folder name")
        << "rec.d/take" << QStringList({"take_00.wav", "take_01.wav", "take_02.wav"});
}

// Checks names, status bar and content: each piece must hold exactly the source bytes of its
// segment, behind a header of its own.
void LoadSaveTest::saveWritesEverySegment()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, written);

    TFormMain &form = window->Form();
    const std::vector<std::uint8_t> source = ToneBurstsWav(3);
    LoadThroughDialog("source.wav", source);
    // The pieces go to a folder of their own, so that source.wav does not turn up in the listing
    // compared with the expected names.
    const std::filesystem::path outputFolder = folder->Path() / "out";
    const std::filesystem::path typedPath = outputFolder / typed.toStdString();
    // Makes the parent of the typed path, not just "out", because one row types a name inside
    // rec.d.
    std::filesystem::create_directories(typedPath.parent_path());

    ModalDriver driver;
    driver.Then(ModalDriver::TypePath(Native(typedPath)));
    Click(Probe(form).SpeedButtonSave());
    QVERIFY(driver.AllAnswered());
    QCOMPARE(driver.Seen().size(), std::size_t{1}); // no error box

    QCOMPARE(FilesIn(typedPath.parent_path()).filter(".wav"), written);
    QCOMPARE(form.statusBar()->currentMessage(),
             "Saved 3 files: " + written.first() + " … " + written.last());
    const SegmentPairs segments = CurrentSegments(form);
    QCOMPARE(segments.size(), written.size());
    for (qsizetype index = 0; index < segments.size(); ++index) {
        const std::vector<std::uint8_t> bytes =
            testwav::ReadAll(typedPath.parent_path() / written[index].toStdString());
        const auto [startFrame, endFrame] = segments[index];
        // The end frame is exclusive and a frame takes 2 bytes. A segment from frame 100 to 600
        // has 500 frames, so 1000 data bytes and a file of 1044; its audio starts at source byte
        // 44 + 200 = 244.
        const auto dataBytes = static_cast<std::size_t>(endFrame - startFrame) * 2;
        // Must come before the comparison below: std::equal reads as many source bytes as the
        // piece has, so a piece that is too long could run past the end of the source.
        QCOMPARE(bytes.size(), 44 + dataBytes);
        QVERIFY(std::equal(bytes.begin() + 44, bytes.end(),
                           source.begin() + 44 + static_cast<std::ptrdiff_t>(startFrame) * 2));
    }
}

// Records every caption change during the Save. The caption must name each piece in turn and then
// go back to the plain title.
void LoadSaveTest::captionDuringAndAfterSave()
{
    TFormMain &form = window->Form();
    LoadThroughDialog("take.wav", ToneBurstsWav(3));
    const std::filesystem::path chosen = folder->Path() / "cut.wav";

    // The caption as it changes, and whether the file it names existed at that moment.
    QStringList captions;
    QList<bool> existedAtCaption;
    QObject::connect(&form, &QWidget::windowTitleChanged, &form, [&](const QString &title) {
        captions.append(title);
        const QString prefix = "Saving ";
        if (title.startsWith(prefix) && title.endsWith("...")) {
            // Cuts the path out of the caption. "Saving /t/cut_00.wav..." has 23 characters; less
            // 7 for the prefix and 3 for the dots, 13 are left, which is /t/cut_00.wav. The final
            // plain title fails the test above and adds no entry, so three pieces give three
            // entries.
            const QString name = title.mid(prefix.size(), title.size() - prefix.size() - 3);
            existedAtCaption.append(std::filesystem::exists(name.toStdString()));
        }
    });

    ModalDriver driver;
    driver.Then(ModalDriver::TypePath(Native(chosen)));
    Click(Probe(form).SpeedButtonSave());

    const QString base = Native(folder->Path() / "cut");
    QCOMPARE(captions,
             QStringList({"Saving " + base + "_00.wav...", "Saving " + base + "_01.wav...",
                          "Saving " + base + "_02.wav...", "Tondrel v1.0"}));
    // Each caption comes before its file is written.
    QCOMPARE(existedAtCaption, QList<bool>({false, false, false}));
    QCOMPARE(form.windowTitle(), QString("Tondrel v1.0"));
    // The name typed in the dialog serves as a pattern for the pieces; no file of that exact name
    // is made.
    QVERIFY(!std::filesystem::exists(chosen));
}

void LoadSaveTest::saveNeedsLoadedFile_data()
{
    QTest::addColumn<QString>("load"); // what is loaded, in order: "good" or "refused"
    QTest::addColumn<bool>("saveEnabled");

    QTest::newRow("nothing loaded") << "" << false;
    QTest::newRow("a file loaded") << "good" << true;
    QTest::newRow("only a refused file") << "refused" << false;
    QTest::newRow("a file, then a refused one") << "good refused" << true;
}

// Loads the row's files in order, then checks the Save command twice: by its enabled state, and by
// what a click really does.
void LoadSaveTest::saveNeedsLoadedFile()
{
    QFETCH(QString, load);
    QFETCH(bool, saveEnabled);

    TFormMain &form = window->Form();
    const std::string good = folder->Write("take.wav", ToneBurstsWav(2));
    const std::string refused = folder->Write("noise.wav", std::vector<std::uint8_t>(64, 'x'));
    // SkipEmptyParts matters for the "nothing loaded" row: splitting an empty string would
    // otherwise give one empty entry, which would be taken for a refused file.
    for (const QString &what : load.split(' ', Qt::SkipEmptyParts)) {
        ModalDriver boxes;
        if (what == "refused")
            boxes.Then(ModalDriver::PressOk());
        // Dropping a file loads it without a file dialog, so a good file brings up no modal and a
        // refused one just its Error box.
        Probe(form).FormFilesDropped({QString::fromStdString(what == "good" ? good : refused)});
        QVERIFY(boxes.AllAnswered());
    }
    QCOMPARE(Probe(form).actionSave()->isEnabled(), saveEnabled);
    QCOMPARE(Probe(form).SpeedButtonSave()->isEnabled(), saveEnabled);

    // A click on a disabled button opens no dialog and writes nothing.
    ModalDriver driver;
    // With Save disabled no dialog opens and this answer stays queued, so AllAnswered must equal
    // saveEnabled.
    driver.Then(ModalDriver::TypePath(Native(folder->Path() / "out.wav")));
    Click(Probe(form).SpeedButtonSave());
    QCOMPARE(driver.AllAnswered(), saveEnabled);
    // Both source files are on disk in every row, loaded or not. A Save adds out_00.wav and
    // out_01.wav for the two bursts, which makes 4 instead of 2.
    QCOMPARE(FilesIn(folder->Path()).size(), saveEnabled ? 4 : 2);
}

// Rows for what can stand in the way of a Save. In message, @ stands for the output folder, whose
// path differs from run to run; the test puts the real path in.
void LoadSaveTest::saveErrorSummary_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("foldersInTheWay");
    QTest::addColumn<QString>("fileInTheWay");
    QTest::addColumn<QString>("message"); // the Error box's text; "" for none
    QTest::addColumn<QStringList>("written");
    QTest::addColumn<QString>("saved");

    // A missing folder is made, as tondrel-cli split makes it.
    QTest::newRow("folder missing")
        << "missing/take.wav" << QStringList() << ""
        << "" << QStringList({"missing/take_00.wav", "missing/take_01.wav", "missing/take_02.wav"})
        << "Saved 3 files: take_00.wav … take_02.wav";
    // "blocked" is made as a regular file, so no folder of that name can exist and the Save stops
    // before any piece is tried: one message about the folder, nothing written, an empty status
    // bar.
    QTest::newRow("folder that cannot be made")
        << "blocked/take.wav" << QStringList() << "blocked"
        << "The folder @/blocked could not be made: Not a directory" << QStringList() << "";
    // A folder that already has a piece's name makes that piece fail, but the ones after it are
    // still written. The box gives the count and the first failure, the status bar the number
    // saved.
    QTest::newRow("one name taken by a folder") << "take.wav" << QStringList({"take_01.wav"}) << ""
                                                << "1 of 3 segment files could not be written. The "
                                                   "first was: @/take_01.wav (Is a directory)"
                                                << QStringList({"take_00.wav", "take_02.wav"})
                                                << "Saved 2 of 3 files: take_00.wav … take_02.wav";
    QTest::newRow("every name taken by a folder")
        << "take.wav" << QStringList({"take_00.wav", "take_01.wav", "take_02.wav"}) << ""
        << "3 of 3 segment files could not be written. The first was: @/take_00.wav (Is a "
           "directory)"
        << QStringList()
        << "No file saved: none of the 3 files could be written (take_00.wav … take_02.wav)";
}

// Puts the obstacles in place, saves three segments, then compares the box, the files found and
// the status bar with the row.
void LoadSaveTest::saveErrorSummary()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, foldersInTheWay);
    QFETCH(QString, fileInTheWay);
    QFETCH(QString, message);
    QFETCH(QStringList, written);
    QFETCH(QString, saved);

    TFormMain &form = window->Form();
    const std::filesystem::path outputFolder = folder->Path() / "out";
    // Has to exist before the obstacles are made inside it.
    std::filesystem::create_directories(outputFolder);
    for (const QString &name : foldersInTheWay)
        std::filesystem::create_directory(outputFolder / name.toStdString());
    if (!fileInTheWay.isEmpty())
        folder->Write("out/" + fileInTheWay.toStdString(), {1, 2, 3});
    LoadThroughDialog("take.wav", ToneBurstsWav(3));

    // Filled in while the Error box is open, to show that the caption has already left its "Saving
    // ..." text by the time the box waits for the user.
    QString captionWhileBoxOpen;
    ModalDriver driver;
    driver.Then(ModalDriver::TypePath(Native(outputFolder / typed.toStdString())));
    if (!message.isEmpty())
        driver.Then(ModalDriver::WhileOpen([&] { captionWhileBoxOpen = form.windowTitle(); },
                                           ModalDriver::PressOk()));
    Click(Probe(form).SpeedButtonSave());

    QVERIFY(driver.AllAnswered());
    QCOMPARE(driver.Unexpected(), 0);
    // The Save dialog is always the first modal, so the Error box, if there is one, is at index 1.
    QCOMPARE(driver.Seen().size(), std::size_t{message.isEmpty() ? 1u : 2u});
    if (!message.isEmpty()) {
        const SeenModal &box = driver.Seen()[1];
        QCOMPARE(box.title, QString("Error"));
        QCOMPARE(box.text, QString(message).replace("@", Native(outputFolder)));
        QCOMPARE(box.buttonCount, 1);
        QCOMPARE(captionWhileBoxOpen, QString("Tondrel v1.0"));
    }

    // Walks the subfolders too, since one row saves into "missing". Folders named like pieces are
    // skipped because just regular files count.
    QStringList files;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(outputFolder))
        if (entry.is_regular_file())
            files << QString::fromStdString(
                entry.path().lexically_relative(outputFolder).generic_string());
    // Directory iteration has no set order, so the list is sorted before the comparison.
    files.sort();
    // The obstacle is itself a regular file in the output folder, but not something the Save
    // wrote.
    if (!fileInTheWay.isEmpty())
        files.removeAll(fileInTheWay);
    QCOMPARE(files, written);
    QCOMPARE(form.statusBar()->currentMessage(), saved);
}

void LoadSaveTest::saveOverLoadedFile()
{
    TFormMain &form = window->Form();
    const std::vector<std::uint8_t> source = ToneBurstsWav(3);
    // The name is chosen to collide: saving as take.wav makes the first piece take_00.wav, which
    // is the loaded file.
    const std::string loadedPath = LoadThroughDialog("take_00.wav", source);
    const SegmentPairs segments = CurrentSegments(form);
    QCOMPARE(segments.size(), 3);

    ModalDriver driver;
    driver.Then(ModalDriver::TypePath(Native(folder->Path() / "take.wav")));
    driver.Then(ModalDriver::PressOk());
    Click(Probe(form).SpeedButtonSave());
    QVERIFY(driver.AllAnswered());
    QCOMPARE(driver.Seen().size(), std::size_t{2});

    // The loaded file is never written over: it keeps every byte, one box says why, and the
    // other segments are written from the loaded bytes.
    QCOMPARE(driver.Seen()[1].title, QString("Error"));
    QCOMPARE(driver.Seen()[1].text, "1 of 3 segment files could not be written. The first was: " +
                                        QString::fromStdString(loadedPath) +
                                        " (would overwrite the input)");
    QCOMPARE(testwav::ReadAll(loadedPath), source);
    QCOMPARE(FilesIn(folder->Path()), QStringList({"take_00.wav", "take_01.wav", "take_02.wav"}));
    // Starts at 1 because piece 0 is the one refused. The others are compared with the source
    // bytes kept in memory, so damage to the loaded file during the Save would show here.
    for (qsizetype index = 1; index < segments.size(); ++index) {
        const std::vector<std::uint8_t> bytes =
            testwav::ReadAll(folder->Path() / ("take_0" + std::to_string(index) + ".wav"));
        const auto [startFrame, endFrame] = segments[index];
        QCOMPARE(bytes.size(), 44 + static_cast<std::size_t>(endFrame - startFrame) * 2);
        QVERIFY(std::equal(bytes.begin() + 44, bytes.end(),
                           source.begin() + 44 + static_cast<std::ptrdiff_t>(startFrame) * 2));
    }
    QCOMPARE(form.statusBar()->currentMessage(),
             QString("Saved 2 of 3 files: take_00.wav … take_02.wav"));
}

void LoadSaveTest::fileTruncatedUnderTheWindow_data()
{
    QTest::addColumn<bool>("byPass");

    QTest::newRow("found by the next draw") << false;
    QTest::newRow("found by a pass after a gate change") << true;
}

// Shortens the loaded file on disk and checks that the loss is reported once, whether a redraw or
// a detection pass meets it first, and that the window stays usable afterwards.
void LoadSaveTest::fileTruncatedUnderTheWindow()
{
    QFETCH(bool, byPass);

    TFormMain &form = window->Form();
    const std::string path = LoadThroughDialog("take.wav", ToneBurstsWav(20));
    QCOMPARE(Probe(form).Work().Segments().size(), std::size_t{20});
    // With the redraw timer stopped no timed draw can find the damage first, so the box must come
    // from the pass that the gate change starts.
    if (byPass)
        Probe(form).Timer1()->stop();

    // Another program cuts the file down to its first page while it is loaded.
    std::filesystem::resize_file(path, 4096);
    {
        // In a scope of its own, so that this driver is gone before LoadThroughDialog makes
        // another one to answer the next dialog. It has one answer, so a second box would count as
        // unexpected.
        ModalDriver driver;
        driver.Then(ModalDriver::PressOk());
        // The slider move runs the pass and its box before it returns. In the other row the test
        // has to let the event loop run until a timed draw finds the change.
        if (byPass)
            UserMovesSlider(*Probe(form).TrackBarGate(), 10);
        else
            QTRY_COMPARE_WITH_TIMEOUT(driver.Seen().size(), std::size_t{1}, 2000);

        QCOMPARE(driver.Seen().size(), std::size_t{1});
        QCOMPARE(driver.Seen()[0].title, QString("Error"));
        QCOMPARE(driver.Seen()[0].text, QString("The file changed on disk while it was open"));
        // Draws and passes go on over zeros, and the box does not come again.
        Probe(form).Timer1()->start();
        UserMovesSlider(*Probe(form).TrackBarGate(), 20);
        QTest::qWait(350);
        QCOMPARE(driver.Seen().size(), std::size_t{1});
        QCOMPARE(driver.Unexpected(), 0);
        // Past the first page only zeros are left: the bursts there found no segment.
        QVERIFY(Probe(form).Work().Segments().size() <= 1);
    }

    // A new load starts afresh, with no box.
    LoadThroughDialog("other.wav", ToneBurstsWav(2));
    ModalDriver driver;
    // Gives the redraw timer time to fire, so an error state left over from the shortened file
    // would show up as a box.
    QTest::qWait(250);
    QVERIFY(driver.Seen().empty());
    QCOMPARE(Probe(form).Work().Segments().size(), std::size_t{2});
}

// The window closed while its Save writes: a question, whether to stop after the piece being
// written and close, or to keep saving. Either way every piece written is whole under its name
// and no temporary file stays; the window closes only when asked to stop.
void LoadSaveTest::closingDuringSaveAsks_data()
{
    QTest::addColumn<bool>("stop");
    QTest::newRow("keep saving") << false;
    QTest::newRow("stop and close") << true;
}

void LoadSaveTest::closingDuringSaveAsks()
{
    QFETCH(bool, stop);
    TFormMain &form = window->Form();
    LoadThroughDialog("take.wav", ToneBurstsWav(20));
    QCOMPARE(Probe(form).Work().Segments().size(), std::size_t{20});
    const std::filesystem::path pieces = folder->Path() / "pieces";
    std::filesystem::create_directory(pieces);

    // The caption names each piece as it is written: the first one closes the window.
    bool closedWhileSaving = false;
    const QMetaObject::Connection closer =
        connect(&form, &QWidget::windowTitleChanged, &form, [&](const QString &title) {
            if (!closedWhileSaving && title.startsWith(QStringLiteral("Saving"))) {
                closedWhileSaving = true;
                form.close();
            }
        });
    ModalDriver driver;
    // The order matters: the Save dialog comes first, and the question follows from inside the
    // Save, when the first caption closes the window.
    driver.Then(ModalDriver::TypePath(Native(pieces / "piece.wav")));
    driver.Then(ModalDriver::PressButton(stop ? QMessageBox::Yes : QMessageBox::No));
    Click(Probe(form).SpeedButtonSave());
    // The lambda refers to a local variable, so the connection must end before this function does;
    // the window outlives it until cleanup().
    disconnect(closer);
    QVERIFY(driver.AllAnswered());

    QVERIFY(closedWhileSaving);
    // The close comes once the Save has returned.
    QTRY_COMPARE(form.isVisible(), !stop);
    const std::vector<std::string> written = testwav::FolderEntries(pieces);
    // How many pieces are finished before the stop is not fixed, so the test asks just for fewer
    // than all 20.
    if (stop)
        QVERIFY(written.size() < 20);
    else
        QCOMPARE(written.size(), std::size_t{20});
    // A leftover temporary file would lack either the piece_ prefix or the .wav ending and fail
    // here, with its name in the message.
    for (const std::string &name : written)
        QVERIFY2(name.rfind("piece_", 0) == 0 && name.size() > 4 &&
                     name.compare(name.size() - 4, 4, ".wav") == 0,
                 name.c_str());
}

// Makes the main function with the application object that widgets need. The .moc include after it
// is required because a class with Q_OBJECT is defined in a .cpp file; without it the class's
// meta-object code would be missing at link time.
QTEST_MAIN(LoadSaveTest)
#include "LoadSaveTest.moc"
