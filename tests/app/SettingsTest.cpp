// What the window remembers: a second window opens its dialogs in the folders used last, with
// the first window's geometry and cut options, while the detector sliders start at their
// defaults. Load and Save open in the loaded file's folder.
#include "tests/app/ModalDriver.h"
#include "tests/app/WindowFixture.h"
#include "tests/app/WindowProbe.h"

#include "app/CutOptionsDialog.h"
#include "tests/support/TestWav.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QSlider>
#include <QTest>
#include <QToolButton>

#include <filesystem>
#include <memory>

// Takes a first window through a load, a save, the cut options, a slider move and a resize, closes
// it, then opens a second window and checks one thing per data row. Each row repeats the whole
// first session, so the rows do not lean on one another. Every thing is checked both with the
// first window's traces kept and with them cleared, which tells a remembered value from one that
// is simply the default. A separate test drops files from two folders on one window and follows
// where its file dialogs point.
class SettingsTest : public QObject
{
    Q_OBJECT

private slots:
    void secondWindowRemembers_data();
    void secondWindowRemembers();
    void loadAndSaveOpenInLoadedFilesFolder();
};

void SettingsTest::secondWindowRemembers_data()
{
    // Picks the branch of checks in secondWindowRemembers. A name that matches no branch there
    // ends in the slider checks, so a new row needs a branch of its own.
    QTest::addColumn<QString>("what");
    QTest::addColumn<bool>("kept"); // the second window reads what the first left

    for (const bool kept : {true, false}) {
        const char *suffix = kept ? "" : ", settings cleared";
        for (const char *what : {"load folder", "save folder", "cut options", "automatic mode",
                                 "levels in dB", "width", "sliders"})
            QTest::newRow(qPrintable(QString("%1%2").arg(what, suffix))) << what << kept;
    }
}

void SettingsTest::secondWindowRemembers()
{
    QFETCH(QString, what);
    QFETCH(bool, kept);

    // Declared before both windows, so it is destroyed after them and the loaded file's folder
    // outlives its users.
    testwav::TempDir folder;
    std::filesystem::create_directory(folder.Path() / "takes");
    // A folder apart from the take's, so that the load and save rows cannot pass by reading each
    // other's folder.
    std::filesystem::create_directory(folder.Path() / "pieces");
    const std::string take = folder.Write("takes/take.wav", ToneBurstsWav(2));
    const QString takes = QDir(Native(folder.Path() / "takes")).absolutePath();
    const QString pieces = QDir(Native(folder.Path() / "pieces")).absolutePath();

    {
        WindowFixture first;
        TFormMain &form = first.Form();
        // The answers are queued before the clicks, in the order the dialogs open: Load, Save, cut
        // options.
        ModalDriver driver;
        driver.Then(ModalDriver::TypePath(QString::fromStdString(take)));
        driver.Then(ModalDriver::TypePath(pieces + "/out.wav"));
        driver.Then([](QWidget *modal) {
            auto *dialog = dynamic_cast<CutOptionsDialog *>(modal);
            QVERIFY(dialog != nullptr);
            dialog->SpinPadBefore->setValue(120.0);
            dialog->SpinMinLength->setValue(40.0);
            // This box is in seconds while the option is in milliseconds: 2.5 here is expected as
            // 2500.0 in the second window.
            dialog->SpinMaxLength->setValue(2.5);
            dialog->CheckSpeechOnly->setChecked(true);
            dialog->CheckAutomatic->setChecked(true);
            dialog->accept();
        });
        QTest::mouseClick(Probe(form).SpeedButtonLoad(), Qt::LeftButton);
        QTest::mouseClick(Probe(form).SpeedButtonSave(), Qt::LeftButton);
        // Before the automatic mode takes the attack slider.
        UserMovesSlider(*Probe(form).TrackBarAttack(), 20000);
        Probe(form).actionCutOptions()->trigger();
        QVERIFY(driver.AllAnswered());
        Probe(form).actionLevelsInDb()->trigger();
        form.resize(1100, form.height());
        // A resize may reach the window only through the event loop, so the test waits for it
        // before the block's end destroys the window.
        QTRY_COMPARE(form.width(), 1100);
    }

    WindowFixture second(kept);
    TFormMain &form = second.Form();
    if (what == "load folder") {
        QCOMPARE(Probe(form).OpenDialogWAV()->directory().absolutePath(),
                 kept ? takes : QDir::currentPath());
    } else if (what == "save folder") {
        QCOMPARE(Probe(form).SaveDialogWAV()->directory().absolutePath(),
                 kept ? pieces : QDir::currentPath());
    } else if (what == "cut options") {
        QCOMPARE(Probe(form).Work().Options().padBeforeMs, kept ? 120.0 : 0.0);
        QCOMPARE(Probe(form).Work().Options().minLengthMs, kept ? 40.0 : 0.0);
        // The first window left this option alone, so it is 0 in both rows; the same goes for tile
        // below.
        QCOMPARE(Probe(form).Work().Options().padAfterMs, 0.0);
        QCOMPARE(Probe(form).Work().Options().maxLengthMs, kept ? 2500.0 : 0.0);
        QCOMPARE(Probe(form).Work().Options().speechOnly, kept);
        QCOMPARE(Probe(form).Work().Options().tile, false);
        // Taken without a pass: nothing is loaded yet.
        QCOMPARE(Probe(form).Work().PassCount(), std::int64_t{0});
    } else if (what == "automatic mode") {
        QCOMPARE(Probe(form).Work().Automatic(), kept);
        QCOMPARE(Probe(form).actionCutAutomatically()->isChecked(), kept);
        QCOMPARE(Probe(form).TrackBarGate()->isEnabled(), !kept);
    } else if (what == "levels in dB") {
        QCOMPARE(Probe(form).actionLevelsInDb()->isChecked(), kept);
    } else if (what == "width") {
        // The default width is not fixed here: the cleared row asks only that it is not 1100.
        QCOMPARE(form.width() == 1100, kept);
    } else {
        // The sliders are not remembered.
        QCOMPARE(Probe(form).TrackBarAttack()->value(), 32768);
        // The first window moved this slider to 20000, yet both rows expect the default, in the
        // session's settings as well as on the slider.
        QCOMPARE(Probe(form).Work().Settings().attackThreshold, 32768);
    }
}

void SettingsTest::loadAndSaveOpenInLoadedFilesFolder()
{
    testwav::TempDir folder;
    std::filesystem::create_directory(folder.Path() / "a");
    std::filesystem::create_directory(folder.Path() / "b");
    const std::string first = folder.Write("a/first.wav", ToneBurstsWav(1));
    const std::string second = folder.Write("b/second.wav", ToneBurstsWav(1));

    WindowFixture window;
    TFormMain &form = window.Form();
    // The second round shows that the dialogs follow the newest file and do not stay in the first
    // one's folder.
    for (const std::string &path : {first, second}) {
        Probe(form).FormFilesDropped({QString::fromStdString(path)});
        const QString folderOfFile =
            QFileInfo(QString::fromStdString(path)).absoluteDir().absolutePath();
        QCOMPARE(Probe(form).OpenDialogWAV()->directory().absolutePath(), folderOfFile);
        QCOMPARE(Probe(form).SaveDialogWAV()->directory().absolutePath(), folderOfFile);
    }
}

QTEST_MAIN(SettingsTest)
#include "SettingsTest.moc"
