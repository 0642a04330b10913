// File > Save dataset…: the format asked for, a folder, then the pieces and the manifest that
// format's loader reads, the labels' texts in it; a detected table gives items within the
// bounds with empty texts, and the status bar says so.
#include "tests/app/ModalDriver.h"
#include "tests/app/WindowFixture.h"
#include "tests/app/WindowProbe.h"

#include "tests/support/DatasetReaders.h"
#include "tests/support/TestWav.h"

#include "app/SessionController.h"
#include "wave/read/WaveFile.h"

#include <QAction>
#include <QInputDialog>
#include <QStatusBar>
#include <QTest>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Answers the format question with the choice at index.
ModalDriver::Answer ChooseFormat(int index)
{
    return [index](QWidget *modal) {
        auto *input = qobject_cast<QInputDialog *>(modal);
        QVERIFY(input != nullptr);
        input->setTextValue(input->comboBoxItems().at(index));
        input->accept();
    };
}

std::string ReadText(const std::filesystem::path &path)
{
    std::ifstream stream(path, std::ios::binary);
    std::ostringstream text;
    text << stream.rdbuf();
    return text.str();
}

} // namespace

class DatasetSaveTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void labelledTableReadsAsTheLoaderReadsIt_data();
    void labelledTableReadsAsTheLoaderReadsIt();
    void detectedTableGivesItemsWithoutText();

private:
    // Chooses the format at formatIndex and the folder out in the dialogs of Save dataset.
    void SaveDataset(int formatIndex, const std::filesystem::path &out);

    std::unique_ptr<testwav::TempDir> folder;
    std::unique_ptr<WindowFixture> window;
};

void DatasetSaveTest::init()
{
    folder = std::make_unique<testwav::TempDir>();
    window = std::make_unique<WindowFixture>();
}

void DatasetSaveTest::cleanup()
{
    window.reset();
    folder.reset();
}

void DatasetSaveTest::SaveDataset(int formatIndex, const std::filesystem::path &out)
{
    std::filesystem::create_directories(out);
    QAction *action = ActionNamed(window->Form(), "Save &dataset…");
    QVERIFY(action != nullptr);
    QVERIFY(action->isEnabled());
    ModalDriver driver;
    driver.Then(ChooseFormat(formatIndex));
    driver.Then(ModalDriver::TypePath(Native(out)));
    action->trigger();
    QVERIFY(driver.AllAnswered());
    QCOMPARE(driver.Unexpected(), 0);
}

void DatasetSaveTest::labelledTableReadsAsTheLoaderReadsIt_data()
{
    QTest::addColumn<int>("formatIndex");
    QTest::addColumn<QString>("manifestName");
    QTest::addColumn<int>("rate");
    QTest::addColumn<QString>("firstText");
    QTest::newRow("LJSpeech") << 0 << "metadata.csv" << 22050 << "Hello world";
    QTest::newRow("NeMo") << 1 << "manifest.json" << 16000 << "Hello | world";
    QTest::newRow("audiofolder") << 2 << "metadata.csv" << 16000 << "Hello | world";
    QTest::newRow("Piper") << 3 << "metadata.csv" << 22050 << "Hello world";
}

void DatasetSaveTest::labelledTableReadsAsTheLoaderReadsIt()
{
    QFETCH(int, formatIndex);
    QFETCH(QString, manifestName);
    QFETCH(int, rate);
    QFETCH(QString, firstText);
    TFormMain &form = window->Form();
    form.OpenFile(QString::fromStdString(folder->Write("take one.wav", ToneBurstsWav(8))));
    // Two labelled regions of 1.5 s with texts a '|'-separated manifest must not split.
    const std::string labelText = "0.2\t1.7\tHello | world\n2.0\t3.5\tSecond, \"quoted\" café\n";
    const std::string labels =
        folder->Write("labels.txt", std::vector<std::uint8_t>(labelText.begin(), labelText.end()));
    Probe(form).controller()->ImportLabels(Probe(form).Work().ReadLabels(labels));
    QCOMPARE(Probe(form).Work().Segments().size(), std::size_t{2});

    const std::filesystem::path out = folder->Path() / "dataset";
    SaveDataset(formatIndex, out);

    const std::string text = ReadText(out / manifestName.toStdString());
    datasetreader::Manifest manifest;
    switch (formatIndex) {
    case 0:
        manifest = datasetreader::ReadLjSpeech(text);
        break;
    case 1:
        manifest = datasetreader::ReadNemo(text);
        break;
    case 2:
        manifest = datasetreader::ReadAudioFolder(text);
        break;
    default:
        manifest = datasetreader::ReadPiper(text);
        break;
    }
    QVERIFY2(manifest.fault.empty(), manifest.fault.c_str());
    QCOMPARE(manifest.items.size(), std::size_t{2});
    QCOMPARE(QString::fromStdString(manifest.items[0].text), firstText);
    QCOMPARE(QString::fromStdString(manifest.items[1].text),
             QString::fromUtf8("Second, \"quoted\" café"));
    for (const datasetreader::Item &item : manifest.items) {
        WaveFile piece;
        QVERIFY2(piece.Load((out / item.audioPath).string()).Ok(), item.audioPath.c_str());
        QCOMPARE(piece.GetSampleRate(), rate);
        QCOMPARE(piece.Channels(), 1);
        QCOMPARE(piece.BitsPerSample(), 16);
        // 1.5 s of the recording at the dataset's rate.
        QVERIFY(std::abs(piece.GetFrameCount() - rate * 3 / 2) <= 1);
    }
    QVERIFY(form.statusBar()->currentMessage().startsWith("Saved dataset: 2 of 2 items"));
}

void DatasetSaveTest::detectedTableGivesItemsWithoutText()
{
    TFormMain &form = window->Form();
    // Bursts of 0.3 s, 0.3 s apart: no one is an item of 1 s or more alone, so they are joined.
    form.OpenFile(QString::fromStdString(folder->Write("take.wav", ToneBurstsWav(8))));
    QCOMPARE(Probe(form).Work().Segments().size(), std::size_t{8});
    const std::filesystem::path out = folder->Path() / "dataset";
    SaveDataset(0, out);

    const datasetreader::Manifest manifest =
        datasetreader::ReadLjSpeech(ReadText(out / "metadata.csv"));
    QVERIFY2(manifest.fault.empty(), manifest.fault.c_str());
    QVERIFY(!manifest.items.empty());
    QVERIFY(manifest.items.size() < 8);
    for (const datasetreader::Item &item : manifest.items) {
        QCOMPARE(QString::fromStdString(item.text), QString());
        WaveFile piece;
        QVERIFY(piece.Load((out / item.audioPath).string()).Ok());
        QVERIFY(piece.GetFrameCount() >= 22050);
    }
    QVERIFY(form.statusBar()->currentMessage().contains("no segment has a name"));
    // The table shown is not changed by the save.
    QCOMPARE(Probe(form).Work().Segments().size(), std::size_t{8});
}

QTEST_MAIN(DatasetSaveTest)
#include "DatasetSaveTest.moc"
