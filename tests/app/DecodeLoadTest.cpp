// Loading compressed files in the window: a FLAC file loads through the Load dialog, and Cancel
// in the decode's progress dialog (modal, shown at once) keeps the file loaded before and leaves no
// cache file.
#include "tests/app/ModalDriver.h"
#include "tests/app/WindowFixture.h"
#include "tests/app/WindowProbe.h"

#include "tests/support/TestWav.h"
#include "wave/read/WaveFile.h"

#include <QApplication>
#include <QProgressDialog>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <cstdlib>
#include <filesystem>

class DecodeLoadTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void cancelKeepsThePreviousFile_data();
    void cancelKeepsThePreviousFile();
    void closingDuringDecodeLeavesNoCacheFile();

private:
    // Makes name (a FLAC file of seconds of noise, at depth bits) with sox; its path.
    std::string MakeFlac(const std::string &name, double seconds, int bits);
    // Loads path through the Load button and its dialog; false when a dialog went unanswered.
    bool Load(const std::string &path);

    std::unique_ptr<testwav::TempDir> folder;
    std::unique_ptr<WindowFixture> window;
};

void DecodeLoadTest::init()
{
    folder = std::make_unique<testwav::TempDir>();
    qputenv("XDG_CACHE_HOME", QByteArray::fromStdString((folder->Path() / "cache").string()));
    window = std::make_unique<WindowFixture>();
}

void DecodeLoadTest::cleanup()
{
    window.reset();
    qunsetenv("XDG_CACHE_HOME");
    folder.reset();
}

std::string DecodeLoadTest::MakeFlac(const std::string &name, double seconds, int bits)
{
    const std::string path = (folder->Path() / name).string();
    const std::string command = "sox -n -r 44100 -c 2 -b " + std::to_string(bits) + " " + path +
                                " synth " + std::to_string(seconds) +
                                " pinknoise tremolo 2 90 >/dev/null 2>&1";
    return std::system(command.c_str()) == 0 ? path : std::string();
}

bool DecodeLoadTest::Load(const std::string &path)
{
    ModalDriver driver;
    driver.Then(ModalDriver::TypePath(QString::fromStdString(path)));
    QTest::mouseClick(Probe(window->Form()).SpeedButtonLoad(), Qt::LeftButton);
    return driver.AllAnswered() && driver.Unexpected() == 0;
}

void DecodeLoadTest::cancelKeepsThePreviousFile_data()
{
    QTest::addColumn<int>("previousBits");
    QTest::addRow("after a FLAC file of 16 bits") << 16;
    QTest::addRow("after a FLAC file of 24 bits") << 24;
}

void DecodeLoadTest::cancelKeepsThePreviousFile()
{
    QFETCH(int, previousBits);
    const std::string previous = MakeFlac("previous.flac", 1.0, previousBits);
    const std::string next = MakeFlac("next.flac", 3.0, 16);
    QVERIFY(!previous.empty() && !next.empty());
    QVERIFY(Load(previous));
    const WaveFile &file = Probe(window->Form()).Work().File();
    QCOMPARE(file.GetFrameCount(), 44100);
    QCOMPARE(file.BitsPerSample(), previousBits);
    const std::string previousCache = file.CachePath();
    QVERIFY(!previousCache.empty());

    // Presses Cancel as soon as the decode's progress dialog exists (the decode runs beside the
    // window). The dialog is on screen and modal from the start: nothing else takes input.
    bool cancelled = false;
    bool shownModal = false;
    QTimer canceller;
    canceller.setInterval(1);
    connect(&canceller, &QTimer::timeout, this, [&] {
        if (auto *progress = window->Form().findChild<QProgressDialog *>()) {
            shownModal = progress->isVisible() && QApplication::activeModalWidget() == progress;
            progress->cancel();
            cancelled = true;
            canceller.stop();
        }
    });
    canceller.start();
    QVERIFY(Load(next));
    QVERIFY(cancelled);
    QVERIFY(shownModal);

    // The file held is the same one, untouched.
    QCOMPARE(&Probe(window->Form()).Work().File(), &file);
    QCOMPARE(QString::fromStdString(file.LoadedPath()), QString::fromStdString(previous));
    QCOMPARE(file.GetFrameCount(), 44100);
    QCOMPARE(QString::fromStdString(file.CachePath()), QString::fromStdString(previousCache));
    QCOMPARE(FilesIn(folder->Path() / "cache" / "tondrel"),
             QStringList{
                 QString::fromStdString(std::filesystem::path(previousCache).filename().string())});
}

// The window closed while a decode runs: the decode ends, and once the window is gone its
// cache file is gone too.
void DecodeLoadTest::closingDuringDecodeLeavesNoCacheFile()
{
    const std::string path = MakeFlac("take.flac", 3.0, 16);
    QVERIFY(!path.empty());
    // Closes the window as soon as the decode's progress dialog exists (the decode runs beside
    // the window).
    bool closedWhileDecoding = false;
    QTimer closer;
    closer.setInterval(1);
    connect(&closer, &QTimer::timeout, this, [&] {
        if (window->Form().findChild<QProgressDialog *>() != nullptr) {
            window->Form().close();
            closedWhileDecoding = true;
            closer.stop();
        }
    });
    closer.start();
    QVERIFY(Load(path));
    QVERIFY(closedWhileDecoding);
    QVERIFY(!window->Form().isVisible());

    window.reset();
    QCOMPARE(FilesIn(folder->Path() / "cache" / "tondrel"), QStringList());
}

QTEST_MAIN(DecodeLoadTest)
#include "DecodeLoadTest.moc"
