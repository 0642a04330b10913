// The Save command where segment files cannot be written: a file system with no space left and a
// folder the user may not write to. One "Error" box must say how many of how many files are
// missing and name the first; a file already at an output name keeps its bytes, no temporary
// file stays behind and the caption ends as the title.
//
// Both cases need a place this process cannot make for itself, so SaveWriteFailure.sh runs them:
// saveOnFullFileSystem with TONDREL_SMALL_FOLDER naming an empty tmpfs of 64 KiB mounted for the
// test, saveIntoClosedFolder as a user that permission checks apply to. Run otherwise, they skip.
#include "tests/app/ModalDriver.h"
#include "tests/app/WindowFixture.h"
#include "tests/app/WindowProbe.h"

#include "tests/support/TestWav.h"
#include "wave/read/WaveFile.h"

#include <QMessageBox>
#include <QTest>
#include <QToolButton>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <vector>

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr unsigned long long SmallFileSystemBytes = 64 * 1024;
constexpr const char *SmallFolderVariable = "TONDREL_SMALL_FOLDER";

// What stands at one of the output names before the save.
const Bytes EarlierTakeBytes(1000, 0x5A);

// A 44100 Hz, 16-bit mono recording: 0.2 s of silence, then for each entry of burstSeconds a
// 1 kHz tone at amplitude 10000 that long followed by 0.5 s of silence. The window's default
// settings find one segment per burst.
Bytes BurstsWav(const QList<double> &burstSeconds)
{
    constexpr int SampleRate = 44100;
    std::vector<std::int32_t> samples(SampleRate / 5, 0);
    for (const double seconds : burstSeconds) {
        const auto burstFrames = static_cast<int>(SampleRate * seconds);
        for (int frame = 0; frame < burstFrames; ++frame) {
            const double phase = 2.0 * std::numbers::pi * 1000.0 * frame / SampleRate;
            samples.push_back(static_cast<std::int32_t>(std::lround(10000.0 * std::sin(phase))));
        }
        samples.insert(samples.end(), SampleRate / 2, 0);
    }
    testwav::Format format;
    format.channels = 1;
    format.sampleRate = SampleRate;
    return testwav::CanonicalWav(format, testwav::EncodeSamples(format, samples));
}

// Writes a file named name in folder that takes all the space left there. False when the
// writes stopped for another reason than a full file system.
bool FillUp(const fs::path &folder, const std::string &name)
{
    const int fd = open((folder / name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return errno == ENOSPC;
    const std::vector<char> block(4096, 'x');
    bool full = false;
    // Down to single bytes, so that the last partly used page is taken as well.
    for (std::size_t blockBytes = block.size(); blockBytes > 0; blockBytes /= 2) {
        while (write(fd, block.data(), blockBytes) >= 0) {
        }
        full = errno == ENOSPC;
        if (!full)
            break;
    }
    close(fd);
    return full;
}

// Removes everything inside folder, leaving the folder.
void Empty(const fs::path &folder)
{
    for (const auto &entry : fs::directory_iterator(folder))
        fs::remove_all(entry.path());
}

} // namespace

class SaveWriteFailureTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void saveOnFullFileSystem_data();
    void saveOnFullFileSystem();
    void saveIntoClosedFolder_data();
    void saveIntoClosedFolder();

private:
    // Loads bytes through the Load button and its dialog.
    void Load(const Bytes &bytes);
    // Clicks Save, types chosen into the dialog and presses OK in the box that follows. Checks
    // that exactly one box shows, captioned "Error", with message (where @ stands for chosen's
    // folder), while the caption is back to the title, and that the caption ends as the title.
    void SaveExpectingOneErrorBox(const fs::path &chosen, QString message);

    std::unique_ptr<testwav::TempDir> folder;
    std::unique_ptr<WindowFixture> window;
    fs::path smallFolder;
    fs::path closedFolder;
};

void SaveWriteFailureTest::init()
{
    folder = std::make_unique<testwav::TempDir>();
    window = std::make_unique<WindowFixture>();
}

void SaveWriteFailureTest::cleanup()
{
    window.reset();
    std::error_code ignored;
    if (!smallFolder.empty())
        Empty(smallFolder);
    smallFolder.clear();
    // So that the folder can be removed by a user that is not root.
    if (!closedFolder.empty())
        fs::permissions(closedFolder, fs::perms::owner_all, fs::perm_options::add, ignored);
    closedFolder.clear();
    folder.reset();
}

void SaveWriteFailureTest::Load(const Bytes &bytes)
{
    const std::string path = folder->Write("source.wav", bytes);
    ModalDriver driver;
    driver.Then(ModalDriver::TypePath(QString::fromStdString(path)));
    QTest::mouseClick(Probe(window->Form()).SpeedButtonLoad(), Qt::LeftButton);
    QVERIFY(driver.AllAnswered());
    QCOMPARE(driver.Seen().size(), std::size_t{1});
}

void SaveWriteFailureTest::SaveExpectingOneErrorBox(const fs::path &chosen, QString message)
{
    TFormMain &form = window->Form();
    QString captionWhileBoxOpen;
    ModalDriver driver;
    driver.Then(ModalDriver::TypePath(Native(chosen)));
    driver.Then(ModalDriver::WhileOpen([&] { captionWhileBoxOpen = form.windowTitle(); },
                                       ModalDriver::PressOk()));
    QTest::mouseClick(Probe(form).SpeedButtonSave(), Qt::LeftButton);

    QVERIFY(driver.AllAnswered());
    // A second box would have found no answer left.
    QCOMPARE(driver.Unexpected(), 0);
    QCOMPARE(driver.Seen().size(), std::size_t{2});
    const SeenModal &box = driver.Seen()[1];
    QCOMPARE(box.className, QString("QMessageBox"));
    QCOMPARE(box.title, QString("Error"));
    QCOMPARE(box.text, message.replace("@", Native(chosen.parent_path())));
    QCOMPARE(box.buttonCount, 1);
    QCOMPARE(captionWhileBoxOpen, QString("Tondrel v1.0"));
    QCOMPARE(form.windowTitle(), QString("Tondrel v1.0"));
}

void SaveWriteFailureTest::saveOnFullFileSystem_data()
{
    QTest::addColumn<QList<double>>("burstSeconds");
    QTest::addColumn<bool>("fillUpFirst");
    QTest::addColumn<QString>("earlierTake");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("written");

    // Not one byte fits: every file fails, the first of them where an earlier take stands.
    QTest::newRow("no space left at all")
        << QList<double>{0.3, 0.3, 0.3} << true << "take_00.wav"
        << "3 of 3 segment files could not be written. The first was: @/take_00.wav (No space left "
           "on device)"
        << QStringList{};
    // The middle piece (about 90 KB) is larger than the whole file system; the pieces around it
    // (about 20 KB each) fit, the last one only if the failed one's space was given back.
    QTest::newRow("one piece larger than the space")
        << QList<double>{0.2, 1.0, 0.2} << false << "take_01.wav"
        << "1 of 3 segment files could not be written. The first was: @/take_01.wav (No space left "
           "on device)"
        << QStringList{"take_00.wav", "take_02.wav"};
}

void SaveWriteFailureTest::saveOnFullFileSystem()
{
    QFETCH(QList<double>, burstSeconds);
    QFETCH(bool, fillUpFirst);
    QFETCH(QString, earlierTake);
    QFETCH(QString, message);
    QFETCH(QStringList, written);

    const char *smallFolderValue = std::getenv(SmallFolderVariable);
    if (smallFolderValue == nullptr || *smallFolderValue == '\0')
        QSKIP("TONDREL_SMALL_FOLDER does not name a small file system; SaveWriteFailure.sh full "
              "mounts one");
    smallFolder = fs::path(smallFolderValue).lexically_normal();
    if (smallFolder.filename().empty())
        smallFolder = smallFolder.parent_path();
    struct statvfs fileSystem = {};
    QVERIFY2(statvfs(smallFolder.c_str(), &fileSystem) == 0, smallFolderValue);
    QVERIFY2(static_cast<unsigned long long>(fileSystem.f_blocks) * fileSystem.f_frsize <=
                 SmallFileSystemBytes,
             "TONDREL_SMALL_FOLDER is on a file system larger than 64 KiB");
    QVERIFY2(FilesIn(smallFolder).isEmpty(), "TONDREL_SMALL_FOLDER is not empty");

    const Bytes source = BurstsWav(burstSeconds);
    Load(source);
    const SegmentPairs segments = CurrentSegments(window->Form());
    QCOMPARE(segments.size(), burstSeconds.size());

    const fs::path earlierTakePath = smallFolder / earlierTake.toStdString();
    fs::copy_file(folder->Write("earlier", EarlierTakeBytes), earlierTakePath);
    QStringList expectedEntries = written;
    expectedEntries.append(earlierTake);
    if (fillUpFirst) {
        QVERIFY(FillUp(smallFolder, "filler"));
        expectedEntries.append("filler");
    }
    expectedEntries.sort();

    SaveExpectingOneErrorBox(smallFolder / "take.wav", message);
    if (QTest::currentTestFailed())
        return;

    QCOMPARE(testwav::ReadAll(earlierTakePath), EarlierTakeBytes);
    // A leftover .tondrel-*.tmp file shows here too.
    QCOMPARE(FilesIn(smallFolder), expectedEntries);
    // The files that were written are whole.
    for (const QString &name : written) {
        const qsizetype index = name.mid(5, 2).toInt();
        const auto [startFrame, endFrame] = segments[index];
        const Bytes bytes = testwav::ReadAll(smallFolder / name.toStdString());
        QCOMPARE(bytes.size(), 44 + static_cast<std::size_t>(endFrame - startFrame) * 2);
        QVERIFY(std::equal(bytes.begin() + 44, bytes.end(),
                           source.begin() + 44 + static_cast<std::ptrdiff_t>(startFrame) * 2));
    }
}

void SaveWriteFailureTest::saveIntoClosedFolder_data()
{
    QTest::addColumn<QString>("earlierTake");
    QTest::addColumn<bool>("earlierTakeWritable");

    // The folder decides, not the file: a file anyone may write is kept all the same.
    QTest::newRow("earlier take at the first name, writable") << "take_00.wav" << true;
    QTest::newRow("earlier take at a later name, read-only") << "take_02.wav" << false;
}

void SaveWriteFailureTest::saveIntoClosedFolder()
{
    QFETCH(QString, earlierTake);
    QFETCH(bool, earlierTakeWritable);

    closedFolder = folder->Path() / "closed";
    fs::create_directory(closedFolder);
    const fs::path earlierTakePath = closedFolder / earlierTake.toStdString();
    fs::copy_file(folder->Write("earlier", EarlierTakeBytes), earlierTakePath);
    const fs::perms readable =
        fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    const fs::perms writable =
        fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    fs::permissions(earlierTakePath, earlierTakeWritable ? readable | writable : readable);
    fs::permissions(closedFolder, readable | fs::perms::owner_exec | fs::perms::group_exec |
                                      fs::perms::others_exec);

    // Root, or a user with the capability to override file permissions, writes anyway.
    const fs::path probe = closedFolder / "probe";
    const int probeFd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (probeFd >= 0) {
        close(probeFd);
        fs::remove(probe);
        QSKIP("permission checks do not apply to this user (root?); SaveWriteFailure.sh closed "
              "runs this as user 65534");
    }

    Load(BurstsWav({0.3, 0.3, 0.3}));
    QCOMPARE(Probe(window->Form()).Work().Segments().size(), std::size_t{3});

    SaveExpectingOneErrorBox(
        closedFolder / "take.wav",
        "3 of 3 segment files could not be written. The first was: @/take_00.wav (Permission "
        "denied)");
    if (QTest::currentTestFailed())
        return;

    QCOMPARE(testwav::ReadAll(earlierTakePath), EarlierTakeBytes);
    // A leftover .tondrel-*.tmp file shows here too.
    QCOMPARE(FilesIn(closedFolder), QStringList{earlierTake});
}

QTEST_MAIN(SaveWriteFailureTest)
#include "SaveWriteFailureTest.moc"
