// Work that is not lost: Quit, the close button, Load and a drop over hand edits whose pieces
// were not saved ask Save pieces / Discard / Cancel; a pass that replaces hand edits says that
// Ctrl+Z brings them back.
#include "tests/app/ModalDriver.h"
#include "tests/app/WindowFixture.h"
#include "tests/app/WindowProbe.h"

#include "tests/support/TestWav.h"
#include "wave/read/WaveFile.h"

#include <QAction>
#include <QMessageBox>
#include <QStatusBar>
#include <QTest>
#include <QToolButton>
#include <QUndoStack>

#include <filesystem>
#include <memory>
#include <string>

// QtTest calls init before and cleanup after each data row, so a row starts with its own window
// and an empty undo history, and no edit leaks into the next. A slot ending in _data fills the
// table for the slot of the same name without the suffix; renaming one alone breaks the pair.
class UnsavedEditsTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void askBeforeDroppingEdits_data();
    void askBeforeDroppingEdits();
    void passOverHandEditsSaysUndoBringsThemBack_data();
    void passOverHandEditsSaysUndoBringsThemBack();

private:
    std::unique_ptr<testwav::TempDir> folder;
    // Declared after folder, so that even without cleanup the window is destroyed before the
    // folder its files came from.
    std::unique_ptr<WindowFixture> window;
};

void UnsavedEditsTest::init()
{
    folder = std::make_unique<testwav::TempDir>();
    window = std::make_unique<WindowFixture>();
}

void UnsavedEditsTest::cleanup()
{
    // The window goes first: it may still hold a file that was loaded from the folder.
    window.reset();
    folder.reset();
}

// The answer column also says whether a question is expected. It is empty for the rows whose edits
// are none, hand saved or hand then pass, and the test takes that emptiness as the value
// HasUnsavedHandEdits must have.
void UnsavedEditsTest::askBeforeDroppingEdits_data()
{
    QTest::addColumn<QString>("command"); // quit, close, load, drop
    QTest::addColumn<QString>("edits");   // none, hand, hand saved, hand then pass
    QTest::addColumn<QString>("answer");  // the question's answer: cancel, discard, save, save
                                          // cancelled; empty when no question is expected
    QTest::addColumn<bool>("goesOn");     // the window closed or the other file loaded

    QTest::newRow("quit, no edits") << "quit"
                                    << "none"
                                    << "" << true;
    // The segment table still differs from what a pass gives, but its pieces are on disk, so
    // nothing is lost by going on.
    QTest::newRow("quit, edits saved") << "quit"
                                       << "hand saved"
                                       << "" << true;
    // The pass has already replaced the hand edits before Quit comes, so the table at that moment
    // holds only what a pass can find again.
    QTest::newRow("quit, edits replaced by a pass") << "quit"
                                                    << "hand then pass"
                                                    << "" << true;
    QTest::newRow("quit, cancel") << "quit"
                                  << "hand"
                                  << "cancel" << false;
    QTest::newRow("quit, discard") << "quit"
                                   << "hand"
                                   << "discard" << true;
    QTest::newRow("quit, save") << "quit"
                                << "hand"
                                << "save" << true;
    // Choosing Save and then cancelling the file dialog must count as cancelling Quit too;
    // otherwise the edits would go without having been written.
    QTest::newRow("quit, save cancelled") << "quit"
                                          << "hand"
                                          << "save cancelled" << false;
    QTest::newRow("close button, cancel") << "close"
                                          << "hand"
                                          << "cancel" << false;
    QTest::newRow("close button, discard") << "close"
                                           << "hand"
                                           << "discard" << true;
    QTest::newRow("load, no edits") << "load"
                                    << "none"
                                    << "" << true;
    QTest::newRow("load, cancel") << "load"
                                  << "hand"
                                  << "cancel" << false;
    QTest::newRow("load, discard") << "load"
                                   << "hand"
                                   << "discard" << true;
    // The longest chain of dialogs: the question, the path to save the pieces under, then the path
    // of the file to load.
    QTest::newRow("load, save") << "load"
                                << "hand"
                                << "save" << true;
    QTest::newRow("drop, cancel") << "drop"
                                  << "hand"
                                  << "cancel" << false;
    QTest::newRow("drop, discard") << "drop"
                                   << "hand"
                                   << "discard" << true;
}

// Brings the session into the state named by edits, queues the replies to the dialogs expected,
// runs the command, then checks which dialogs came and what became of the window or the table.
void UnsavedEditsTest::askBeforeDroppingEdits()
{
    QFETCH(QString, command);
    QFETCH(QString, edits);
    QFETCH(QString, answer);
    QFETCH(bool, goesOn);

    TFormMain &form = window->Form();
    const std::string take = folder->Write("take.wav", ToneBurstsWav(3));
    const std::string other = folder->Write("other.wav", ToneBurstsWav(5));
    // A drop stands in for the file dialog here. Nothing is edited yet, so no question comes, and
    // the three bursts give three segments.
    Probe(form).FormFilesDropped({QString::fromStdString(take)});
    QCOMPARE(Probe(form).Work().Segments().size(), std::size_t{3});
    if (edits != "none") {
        // The delete acts on the selected segment, so the selection has to come first. Removing
        // segment 0 takes the table from 3 segments to 2 and is the hand edit.
        Probe(form).SelectSegment(0, false);
        Probe(form).actionDeleteSegment()->trigger();
        QCOMPARE(Probe(form).Work().Segments().size(), std::size_t{2});
    }
    if (edits == "hand saved") {
        // This driver lives only inside the block, so its reply and the dialog it saw stay out of
        // the counts checked on the later driver. The reply is queued before the click because a
        // modal dialog keeps the click from returning until it is closed.
        ModalDriver saving;
        saving.Then(ModalDriver::TypePath(Native(folder->Path() / "first.wav")));
        QTest::mouseClick(Probe(form).SpeedButtonSave(), Qt::LeftButton);
        QVERIFY(saving.AllAnswered());
        // Makes sure that pieces were really written before the row relies on the edits being
        // saved.
        QVERIFY(std::filesystem::exists(folder->Path() / "first_01.wav"));
    }
    if (edits == "hand then pass")
        UserMovesSlider(*Probe(form).TrackBarRelease(),
                        Probe(form).TrackBarRelease()->value() + 10);
    const bool asked = !answer.isEmpty();
    // Checks the state before the command runs, so a wrong flag is told apart from a question that
    // fails to appear.
    QCOMPARE(Probe(form).HasUnsavedHandEdits(), asked);
    const std::size_t segmentsBefore = Probe(form).Work().Segments().size();

    // Replies are used up in the order queued, so the question's button comes first, then the save
    // path or its cancel, then the path to load.
    ModalDriver driver;
    if (answer == "cancel")
        driver.Then(ModalDriver::PressButton(QMessageBox::Cancel));
    else if (answer == "discard")
        driver.Then(ModalDriver::PressButton(QMessageBox::Discard));
    else if (answer == "save" || answer == "save cancelled")
        driver.Then(ModalDriver::PressButton(QMessageBox::Save));
    if (answer == "save")
        driver.Then(ModalDriver::TypePath(Native(folder->Path() / "piece.wav")));
    else if (answer == "save cancelled")
        driver.Then(ModalDriver::Cancel());
    // A cancelled load must stop at the question, so no path is queued for it. The drop needs none
    // either, as it hands its path over directly.
    if (command == "load" && goesOn)
        driver.Then(ModalDriver::TypePath(QString::fromStdString(other)));

    if (command == "quit")
        Probe(form).actionQuit()->trigger();
    else if (command == "close")
        form.close();
    else if (command == "load")
        QTest::mouseClick(Probe(form).SpeedButtonLoad(), Qt::LeftButton);
    else
        Probe(form).FormFilesDropped({QString::fromStdString(other)});

    QVERIFY(driver.AllAnswered());
    QCOMPARE(driver.Unexpected(), 0);
    // The question has to be the first dialog seen; the file dialogs follow it.
    if (asked) {
        const SeenModal &question = driver.Seen().front();
        QCOMPARE(question.className, QString("QMessageBox"));
        QCOMPARE(question.title, QString("Unsaved changes"));
        QCOMPARE(question.buttonCount, 3);
    } else {
        // Only the load row without edits shows a dialog here, and it must be the file dialog
        // rather than a question.
        QVERIFY(driver.Seen().empty() || driver.Seen().front().className == "QFileDialog");
    }
    if (answer == "save") {
        // The hand-edited table was written: two pieces, the deleted segment left out.
        QVERIFY(std::filesystem::exists(folder->Path() / "piece_01.wav"));
        // Together the two checks fit numbering from 00: two pieces end at 01, while a third from
        // the deleted segment would have been 02.
        QVERIFY(!std::filesystem::exists(folder->Path() / "piece_02.wav"));
    }

    // Closing hides the window but the fixture still owns it, so form can be asked about its
    // visibility afterwards.
    if (command == "quit" || command == "close") {
        QCOMPARE(form.isVisible(), !goesOn);
    } else {
        // The other file has 5 bursts; a refused load or drop must leave the 2 segments of the
        // edited table.
        QCOMPARE(Probe(form).Work().Segments().size(), goesOn ? std::size_t{5} : segmentsBefore);
        if (!goesOn) {
            // The edit is kept with its history.
            QVERIFY(Probe(form).Work().EditedByHand());
            // Undo has to bring the deleted segment back, 2 to 3, which shows that the refused
            // command did not clear the undo stack.
            Probe(form).actionUndo()->trigger();
            QCOMPARE(Probe(form).Work().Segments().size(), std::size_t{3});
        }
    }
}

void UnsavedEditsTest::passOverHandEditsSaysUndoBringsThemBack_data()
{
    QTest::addColumn<QString>("pass");    // what runs the pass: release, gate, suggest
    QTest::addColumn<bool>("handEdited"); // a hand edit came before the pass

    QTest::newRow("release slider over hand edits") << "release" << true;
    QTest::newRow("gate slider over hand edits") << "gate" << true;
    QTest::newRow("suggest settings over hand edits") << "suggest" << true;
    // The control row: without hand edits the pass replaces nothing of the user's, so the note
    // must stay away.
    QTest::newRow("release slider, no hand edits") << "release" << false;
}

void UnsavedEditsTest::passOverHandEditsSaysUndoBringsThemBack()
{
    QFETCH(QString, pass);
    QFETCH(bool, handEdited);

    TFormMain &form = window->Form();
    // Pauses of 0.6 s: longer than the hold Suggest chooses for pauses all of one length, so
    // every pass finds the three bursts.
    Probe(form).FormFilesDropped(
        {QString::fromStdString(folder->Write("take.wav", ToneBurstsWav(3, 0.6)))});
    if (handEdited) {
        // Deletes the middle one of three segments, which a new pass is sure to bring back as a
        // visible difference in the count.
        Probe(form).SelectSegment(1, false);
        Probe(form).actionDeleteSegment()->trigger();
    }
    // 2 after a hand edit, 3 without one; the undo at the end must return to this count.
    const std::size_t editedCount = Probe(form).Work().Segments().size();

    if (pass == "release")
        UserMovesSlider(*Probe(form).TrackBarRelease(),
                        Probe(form).TrackBarRelease()->value() + 10);
    else if (pass == "gate")
        UserMovesSlider(*Probe(form).TrackBarGate(), Probe(form).TrackBarGate()->value() + 1);
    else
        Probe(form).actionSuggestSettings()->trigger();
    // Whatever started it, the pass must clear the hand-edited mark, since the table is now the
    // detector's.
    QVERIFY(!Probe(form).Work().EditedByHand());

    const bool noted = form.statusBar()->currentMessage().contains("Ctrl+Z brings them back");
    QCOMPARE(noted, handEdited);
    if (handEdited) {
        // The pass finds all three bursts again, the deleted one included. One undo must restore
        // both the 2 segments and their hand-edited mark, or the note in the status bar would
        // promise too much.
        QCOMPARE(Probe(form).Work().Segments().size(), std::size_t{3});
        Probe(form).actionUndo()->trigger();
        QCOMPARE(Probe(form).Work().Segments().size(), editedCount);
        QVERIFY(Probe(form).Work().EditedByHand());
    }
}

// Makes the QApplication that the window needs and runs the slots. The moc file is included below
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(UnsavedEditsTest)
#include "UnsavedEditsTest.moc"
