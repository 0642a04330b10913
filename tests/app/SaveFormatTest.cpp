// The Save dialog's file type and first piece number: the window names and writes the pieces
// exactly as tondrel-cli split does with the same options (the same file names and the same
// bytes, WAV and FLAC), asks before converting a floating-point file to 24-bit FLAC, and
// remembers both choices in a second window.
#include "tests/app/ModalDriver.h"
#include "tests/app/WindowFixture.h"
#include "tests/app/WindowProbe.h"

#include "tests/support/TestWav.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QMessageBox>
#include <QProcess>
#include <QSpinBox>
#include <QStatusBar>
#include <QTest>
#include <QToolButton>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

// Drives the real Save dialog with scripted answers, runs the command-line program on the same
// source and compares the two output folders. A ModalDriver gets its answers before Save is
// clicked, since the click returns only once the dialogs it opened are gone; SaveWith builds the
// answer for the Save dialog and RunCli produces the reference files. Each test works in the
// temporary folder and window that init makes and cleanup drops. The filter strings here both
// select a type in the dialog and tell the checks which kind of file to expect.
const QString WavPieces = QStringLiteral("WAV pieces (*.wav)");
const QString FlacPieces = QStringLiteral("FLAC pieces (*.flac)");
const QString Mp3Pieces = QStringLiteral("MP3 pieces (*.mp3)");

// ToneBurstsWav's samples as 32-bit float (format tag 3): the same sound, x / 32768.
std::vector<std::uint8_t> FloatToneBurstsWav(int burstCount)
{
    // Converting the finished 16-bit file, rather than computing the tone again, keeps the two
    // sources in step. Dividing by 32768 is exact in float, because a 16-bit value fits its
    // significand and the divisor is a power of two.
    const std::vector<std::uint8_t> integer = ToneBurstsWav(burstCount);
    std::vector<std::uint8_t> samples;
    // Sample data starts after the 44-byte canonical header. Testing offset + 1 keeps the read of
    // the high byte inside the vector.
    for (std::size_t offset = 44; offset + 1 < integer.size(); offset += 2) {
        // Low byte first, then the cast restores the sign: bytes 0x00 0x80 give 0x8000, which
        // becomes -32768 and then -1.0.
        const auto value = static_cast<std::int16_t>(integer[offset] | integer[offset + 1] << 8);
        const float sample = static_cast<float>(value) / 32768.0F;
        std::uint32_t bits = 0;
        // Copies the bit pattern, not the value, so that AppendU32 can store the float as four
        // bytes.
        std::memcpy(&bits, &sample, sizeof bits);
        testwav::AppendU32(samples, bits);
    }
    // The sample rate stays at Format's default, so that default has to agree with the rate of
    // ToneBurstsWav for the sound to be the same.
    testwav::Format format;
    format.formatTag = 3;
    format.channels = 1;
    format.bitsPerSample = 32;
    return testwav::CanonicalWav(format, samples);
}

// Sets the Save dialog's first number and the choices under it ("samples": the text of an
// entry, "rate" and "bitrate": the value of one, "mono", "acx", "roomTone": ticked), then picks
// filter and types path.
ModalDriver::Answer SaveWith(const QString &filter, int startNumber, const QString &path,
                             const QVariantMap &choices = {})
{
    // Captures by value because the driver runs this after SaveWith has returned, when the
    // caller's temporaries no longer exist. A key absent from choices leaves that control as the
    // dialog shows it.
    return [=](QWidget *modal) {
        auto *startBox = modal->findChild<QSpinBox *>(QStringLiteral("startNumberBox"));
        QVERIFY(startBox != nullptr);
        startBox->setValue(startNumber);
        // A QVERIFY in here returns from choose alone; the enclosing answer carries on, with the
        // failure recorded.
        const auto choose = [modal](const char *boxName, int index) {
            auto *box = modal->findChild<QComboBox *>(QString::fromLatin1(boxName));
            QVERIFY(box != nullptr);
            QVERIFY2(index >= 0, boxName);
            box->setCurrentIndex(index);
        };
        if (choices.contains("samples")) {
            auto *box = modal->findChild<QComboBox *>(QStringLiteral("samplesBox"));
            QVERIFY(box != nullptr);
            // findText gives -1 for a text that is not in the list, which choose reports under the
            // box's name.
            choose("samplesBox", box->findText(choices["samples"].toString()));
        }
        // These two are looked up by the entry's data, not its label, so the wording shown to the
        // user can change. The control's name is the key plus "Box", as in "rateBox".
        for (const char *key : {"rate", "bitrate"}) {
            if (!choices.contains(key))
                continue;
            const QString name = QString::fromLatin1(key) + QStringLiteral("Box");
            auto *box = modal->findChild<QComboBox *>(name);
            QVERIFY(box != nullptr);
            box->setCurrentIndex(box->findData(choices[key].toInt()));
            // Catches a value the box does not offer: findData returns -1, the box then has no
            // current entry, and its data reads as 0 instead of, say, 22050.
            QCOMPARE(box->currentData().toInt(), choices[key].toInt());
        }
        for (const char *key : {"mono", "acx", "roomTone"}) {
            if (!choices.contains(key))
                continue;
            const QString name = QString::fromLatin1(key) + QStringLiteral("Box");
            auto *box = modal->findChild<QCheckBox *>(name);
            QVERIFY(box != nullptr);
            box->setChecked(choices[key].toBool());
        }
        // TypePathWithFilter returns another answer, run at once on the same dialog. It comes last
        // so that the settings above are in place when the path is entered.
        ModalDriver::TypePathWithFilter(filter, path)(modal);
    };
}

// Runs tondrel-cli with arguments; true when it ended with 0.
bool RunCli(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral(TONDREL_CLI_PATH), arguments);
    // The order matters: waitForFinished is false when the program did not start or took over 60
    // seconds, and the exit code means something only after a normal exit. A program still running
    // is killed when process is destroyed.
    const bool ok = process.waitForFinished(60000) &&
                    process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (!ok)
        qWarning("tondrel-cli failed: %s", qPrintable(process.readAllStandardError()));
    return ok;
}

} // namespace

// Qt Test calls init and cleanup around every test function and around every row of a _data table,
// so rows cannot see each other's files.
class SaveFormatTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void sameFilesAsSplit_data();
    void sameFilesAsSplit();
    void flacOfFloatCancelledWritesNothing();
    void choicesAreRemembered();
    void acxPiecesAsSplitMakesThem();

private:
    std::unique_ptr<testwav::TempDir> folder;
    std::unique_ptr<WindowFixture> window;
};

void SaveFormatTest::init()
{
    folder = std::make_unique<testwav::TempDir>();
    window = std::make_unique<WindowFixture>();
}

void SaveFormatTest::cleanup()
{
    // The window goes first, so that none is left with a source loaded from the folder when the
    // folder is removed.
    window.reset();
    folder.reset();
}

void SaveFormatTest::sameFilesAsSplit_data()
{
    // The values streamed into each row below must follow the order and the types of these
    // columns.
    QTest::addColumn<bool>("floatSource");
    QTest::addColumn<int>("bursts");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<int>("startNumber");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("splitOptions");
    QTest::addColumn<bool>("asksToConvert");
    QTest::addColumn<QString>("firstName");
    QTest::addColumn<QVariantMap>("choices");

    QTest::newRow("wav from 0") << false << 3 << WavPieces << 0 << "take.wav" << QStringList()
                                << false << "take_00.wav" << QVariantMap();
    // Nothing typed gives the extension here, so the chosen filter has to supply it; three pieces
    // numbered from 1 start at take_01.flac.
    QTest::newRow("flac from 1, typed without extension")
        << false << 3 << FlacPieces << 1 << "take"
        << QStringList({"--format", "flac", "--start-number", "1"}) << false << "take_01.flac"
        << QVariantMap();
    QTest::newRow("flac chosen over a typed .wav")
        << false << 2 << FlacPieces << 0 << "take.wav" << QStringList({"--format", "flac"}) << false
        << "take_00.flac" << QVariantMap();
    // The highest number is 7 + 101 - 1 = 107, which takes three digits, and the first name is
    // padded to the same width: take_007.wav.
    QTest::newRow("wav past 100 pieces from 7")
        << false << 101 << WavPieces << 7 << "take.wav" << QStringList({"--start-number", "7"})
        << false << "take_007.wav" << QVariantMap();
    QTest::newRow("wav of a float file")
        << true << 3 << WavPieces << 0 << "take.wav" << QStringList() << false << "take_00.wav"
        << QVariantMap();
    // The one row that expects a question. The window converts after Yes, while the command line
    // has to be told --bits 24.
    QTest::newRow("flac of a float file, converted")
        << true << 3 << FlacPieces << 0 << "take.flac"
        << QStringList({"--format", "flac", "--bits", "24"}) << true << "take_00.flac"
        << QVariantMap();
    // The choices map is the dialog's side of splitOptions: each option given to the program needs
    // its counterpart here, or the bytes differ.
    QTest::newRow("16-bit mono wav at 22050 Hz of a float file")
        << true << 3 << WavPieces << 0 << "take.wav"
        << QStringList({"--bits", "16", "--mono", "--rate", "22050"}) << false << "take_00.wav"
        << QVariantMap({{"samples", "16-bit"}, {"mono", true}, {"rate", 22050}});
    QTest::newRow("24-bit flac at 48000 Hz")
        << false << 2 << FlacPieces << 0 << "take.flac"
        << QStringList({"--format", "flac", "--bits", "24", "--rate", "48000"}) << false
        << "take_00.flac" << QVariantMap({{"samples", "24-bit"}, {"rate", 48000}});
    // The bitrate left as the source: split without --bitrate (frames of an MP3 source copied,
    // others encoded at 192 kbit/s).
    QTest::newRow("mp3 as the source")
        << false << 2 << Mp3Pieces << 0 << "take" << QStringList({"--format", "mp3"}) << false
        << "take_00.mp3" << QVariantMap();
    QTest::newRow("mp3 at 128 kbit/s") << false << 2 << Mp3Pieces << 0 << "take"
                                       << QStringList({"--format", "mp3", "--bitrate", "128"})
                                       << false << "take_00.mp3" << QVariantMap({{"bitrate", 128}});
}

void SaveFormatTest::sameFilesAsSplit()
{
    QFETCH(bool, floatSource);
    QFETCH(int, bursts);
    QFETCH(QString, filter);
    QFETCH(int, startNumber);
    QFETCH(QString, typed);
    QFETCH(QStringList, splitOptions);
    QFETCH(bool, asksToConvert);
    QFETCH(QString, firstName);
    QFETCH(QVariantMap, choices);

    TFormMain &form = window->Form();
    const std::string source = folder->Write("source.wav", floatSource ? FloatToneBurstsWav(bursts)
                                                                       : ToneBurstsWav(bursts));
    form.OpenFile(QString::fromStdString(source));
    // Separate folders let both sides use the same names, and keep source.wav out of the listings
    // compared below.
    const std::filesystem::path windowFolder = folder->Path() / "window";
    const std::filesystem::path cliFolder = folder->Path() / "cli";
    std::filesystem::create_directories(windowFolder);
    std::filesystem::create_directories(cliFolder);

    ModalDriver driver;
    driver.Then(SaveWith(filter, startNumber, Native(windowFolder / typed.toStdString()), choices));
    // Answers are used in the order queued: the Save dialog first, then the question about
    // conversion.
    if (asksToConvert)
        driver.Then(ModalDriver::PressButton(QMessageBox::Yes));
    QTest::mouseClick(Probe(form).SpeedButtonSave(), Qt::LeftButton);
    QVERIFY(driver.AllAnswered());
    // Counts dialogs that came up with no answer left, such as a conversion question in a row that
    // expects none.
    QCOMPARE(driver.Unexpected(), 0);
    QCOMPARE(driver.Seen().size(), std::size_t{asksToConvert ? 2U : 1U});
    if (asksToConvert)
        QCOMPARE(driver.Seen()[1].title, QString("FLAC pieces"));

    // The output name is take.wav in every row, FLAC and MP3 included, so the program's extension
    // follows from --format alone.
    QVERIFY(RunCli(QStringList({"split", QString::fromStdString(source), "--out",
                                Native(cliFolder / "take.wav")}) +
                   splitOptions));

    const QStringList written = FilesIn(windowFolder);
    QCOMPARE(written, FilesIn(cliFolder));
    // Equal listings could both be empty; the count rules that out and makes first() valid on the
    // next line.
    QCOMPARE(written.size(), bursts);
    QCOMPARE(written.first(), firstName);
    for (const QString &name : written) {
        const std::vector<std::uint8_t> bytes = testwav::ReadAll(windowFolder / name.toStdString());
        QVERIFY2(bytes == testwav::ReadAll(cliFolder / name.toStdString()), qPrintable(name));
        // The type chosen decides what is inside, not only the name.
        const std::string magic(bytes.begin(), bytes.begin() + 4);
        // MP3 data may begin with a tag or straight with a frame, so it has no single four-byte
        // mark to test; the byte comparison covers those rows.
        if (filter != Mp3Pieces)
            QCOMPARE(QString::fromStdString(magic),
                     filter == FlacPieces ? QString("fLaC") : QString("RIFF"));
    }
}

void SaveFormatTest::flacOfFloatCancelledWritesNothing()
{
    TFormMain &form = window->Form();
    form.OpenFile(QString::fromStdString(folder->Write("source.wav", FloatToneBurstsWav(2))));

    ModalDriver driver;
    driver.Then(SaveWith(FlacPieces, 0, Native(folder->Path() / "take.flac")));
    driver.Then(ModalDriver::PressButton(QMessageBox::Cancel));
    QTest::mouseClick(Probe(form).SpeedButtonSave(), Qt::LeftButton);
    QVERIFY(driver.AllAnswered());
    QCOMPARE(driver.Seen().size(), std::size_t{2});
    QCOMPARE(driver.Seen()[1].text,
             QString("FLAC holds at most 24 bits: this file has 32-bit floating-point samples. "
                     "Write the pieces as 24-bit FLAC, converted with TPDF dither?"));
    // The pieces would have gone beside the source, so this listing would show any piece or
    // leftover file.
    QCOMPARE(FilesIn(folder->Path()), QStringList({"source.wav"}));
}

void SaveFormatTest::choicesAreRemembered()
{
    {
        // The block ends the life of form and driver before the window they refer to is destroyed.
        TFormMain &form = window->Form();
        form.OpenFile(QString::fromStdString(folder->Write("source.wav", ToneBurstsWav(2))));
        ModalDriver driver;
        driver.Then(SaveWith(FlacPieces, 1, Native(folder->Path() / "take"),
                             {{"samples", "16-bit"}, {"rate", 48000}, {"mono", true}}));
        QTest::mouseClick(Probe(form).SpeedButtonSave(), Qt::LeftButton);
        QVERIFY(driver.AllAnswered());
        // Two bursts numbered from 1, with the extension taken from the filter.
        QCOMPARE(FilesIn(folder->Path()),
                 QStringList({"source.wav", "take_01.flac", "take_02.flac"}));
    }
    window.reset(); // stores what it remembers
    // The true argument is the only difference from the fixture made in init; this window is
    // expected to start with the first one's choices.
    window = std::make_unique<WindowFixture>(true);

    ModalDriver driver;
    // Cancel sets nothing in the dialog, so the values read below do not come from this test's
    // second half. One answer is queued although Save is clicked twice, first with no file open.
    driver.Then(ModalDriver::Cancel());
    QTest::mouseClick(Probe(window->Form()).SpeedButtonSave(), Qt::LeftButton);
    // The folder outlived the first window, so the source written there can be opened again.
    window->Form().OpenFile(QString::fromStdString(folder->Path() / "source.wav"));
    QTest::mouseClick(Probe(window->Form()).SpeedButtonSave(), Qt::LeftButton);
    QVERIFY(driver.AllAnswered());
    QCOMPARE(driver.Seen().back().selectedFilter, FlacPieces);
    QCOMPARE(driver.Seen().back().defaultSuffix, QString("flac"));
    // The dialog object still exists after it was cancelled, so its controls can be read directly.
    auto *startBox = Probe(window->Form())
                         .SaveDialogWAV()
                         ->findChild<QSpinBox *>(QStringLiteral("startNumberBox"));
    QVERIFY(startBox != nullptr);
    QCOMPARE(startBox->value(), 1);
    const QFileDialog *dialog = Probe(window->Form()).SaveDialogWAV();
    QCOMPARE(dialog->findChild<QComboBox *>(QStringLiteral("samplesBox"))->currentText(),
             QString("16-bit"));
    QCOMPARE(dialog->findChild<QComboBox *>(QStringLiteral("rateBox"))->currentData().toInt(),
             48000);
    QVERIFY(dialog->findChild<QCheckBox *>(QStringLiteral("monoBox"))->isChecked());
}

// Save with ACX's loudness and room tone writes what split --loudness acx --room-tone 0.75,2
// writes, byte for byte: three phrases of a 1 kHz tone in a room of faint noise.
void SaveFormatTest::acxPiecesAsSplitMakesThem()
{
    // The fixed seed repeats the noise from run to run. Both sides read the same written file, so
    // the comparison does not depend on the exact noise values.
    std::mt19937 random(3);
    std::normal_distribution<double> room(0.0, 12.0);
    std::vector<std::int32_t> samples;
    for (int phrase = 0; phrase < 3; ++phrase)
        for (int frame = 0; frame < 44100 * 17 / 10; ++frame) {
            // Each phrase has 74970 frames (1.7 s): 39690 of noise alone (0.9 s), then 35280 with
            // the tone (0.8 s). The peak of 9000 is about 11 dB below full scale; noise with a
            // deviation of 12 lies near -69 dB.
            const double tone = frame >= 44100 * 9 / 10
                                    ? 9000.0 * std::sin(2 * std::numbers::pi * 1000 * frame / 44100)
                                    : 0.0;
            samples.push_back(static_cast<std::int32_t>(std::lround(tone + room(random))));
        }
    // Makes room for one more second, which the loop fills with noise, so that the last phrase is
    // followed by the same room sound as the others and not by digital silence.
    samples.insert(samples.end(), 44100, 0);
    for (std::size_t index = samples.size() - 44100; index < samples.size(); ++index)
        samples[index] = static_cast<std::int32_t>(std::lround(room(random)));
    testwav::Format format;
    format.channels = 1;
    format.sampleRate = 44100;
    const std::string source = folder->Write(
        "source.wav", testwav::CanonicalWav(format, testwav::EncodeSamples(format, samples)));
    TFormMain &form = window->Form();
    form.OpenFile(QString::fromStdString(source));
    // Checked before saving, so that a change in how the phrases are detected shows up here and
    // not as a puzzling difference between files.
    QCOMPARE(Probe(form).Work().Segments().size(), std::size_t{3});
    const std::filesystem::path windowFolder = folder->Path() / "window";
    const std::filesystem::path cliFolder = folder->Path() / "cli";
    std::filesystem::create_directories(windowFolder);
    std::filesystem::create_directories(cliFolder);

    ModalDriver driver;
    driver.Then(SaveWith(WavPieces, 0, Native(windowFolder / "take.wav"),
                         {{"acx", true}, {"roomTone", true}}));
    QTest::mouseClick(Probe(form).SpeedButtonSave(), Qt::LeftButton);
    QVERIFY(driver.AllAnswered());
    // Every piece passes: no box names one.
    QCOMPARE(driver.Unexpected(), 0);
    // These options are the command-line side of the ticked acx and roomTone boxes; the two have
    // to change together.
    QVERIFY(RunCli({"split", QString::fromStdString(source), "--out",
                    Native(cliFolder / "take.wav"), "--loudness", "acx", "--room-tone", "0.75,2"}));
    const QStringList written = FilesIn(windowFolder);
    QCOMPARE(written, FilesIn(cliFolder));
    QCOMPARE(written.size(), 3);
    for (const QString &name : written)
        QVERIFY2(testwav::ReadAll(windowFolder / name.toStdString()) ==
                     testwav::ReadAll(cliFolder / name.toStdString()),
                 qPrintable(name));
}

// Supplies main with a QApplication, which the widgets need. The .moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(SaveFormatTest)
#include "SaveFormatTest.moc"
