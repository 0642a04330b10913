// The detector settings the window holds are not limited by the sliders' ranges: Suggest
// settings on speech over room noise at today's rates takes what tondrel-cli suggest finds and
// cuts as tondrel-cli detect cuts with it, the automatic mode cuts as detect --auto, the
// Detector settings dialog takes any value the CLI takes, and a slider past its
// range sits at its end while its hint and the status bar say the real value.
#include "tests/app/ModalDriver.h"
#include "tests/app/WindowFixture.h"
#include "tests/app/WindowProbe.h"

#include "app/DetectorSettingsDialog.h"
#include "detect/LevelUnits.h"
#include "tests/support/TestWav.h"
#include "wave/read/WaveFile.h"

#include <QAction>
#include <QDoubleSpinBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSlider>
#include <QSpinBox>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QUndoStack>

#include <filesystem>
#include <memory>
#include <string>

namespace {

// Runs program with arguments; its standard output, or a failed check with its error output.
QString Run(const QString &program, const QStringList &arguments, bool *ok)
{
    QProcess process;
    process.start(program, arguments);
    *ok = process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit &&
          process.exitCode() == 0;
    if (!*ok)
        qWarning("%s failed: %s", qPrintable(program),
                 qPrintable(QString::fromLocal8Bit(process.readAllStandardError())));
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

// The segments of tondrel-cli detect's table: the rows below the "index" header.
SegmentPairs SegmentsOfReport(const QString &report)
{
    SegmentPairs segments;
    bool inTable = false;
    for (const QString &line : report.split('\n', Qt::SkipEmptyParts)) {
        if (line.startsWith("index")) {
            inTable = true;
            continue;
        }
        if (!inTable)
            continue;
        const QStringList fields = line.simplified().split(' ');
        if (fields.size() >= 3)
            segments.append({fields[1].toInt(), fields[2].toInt()});
    }
    return segments;
}

} // namespace

class DetectorSettingsTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void suggestMatchesCliAuto_data();
    void suggestMatchesCliAuto();
    void dialogHoldsAnyValue_data();
    void dialogHoldsAnyValue();

private:
    // Speech from espeak-ng, resampled to rate, between pauses of 1.2 s, mixed with pink noise
    // at noiseVolume (sox); the path of the take, empty when a tool failed.
    std::string MakeTake(int rate, double noiseVolume);

    std::unique_ptr<testwav::TempDir> folder;
    std::unique_ptr<WindowFixture> window;
};

void DetectorSettingsTest::init()
{
    folder = std::make_unique<testwav::TempDir>();
    window = std::make_unique<WindowFixture>();
}

void DetectorSettingsTest::cleanup()
{
    window.reset();
    folder.reset();
}

std::string DetectorSettingsTest::MakeTake(int rate, double noiseVolume)
{
    const auto at = [this](const char *name) { return Native(folder->Path() / name); };
    const QString r = QString::number(rate);
    const QStringList format = {"-r", r, "-c", "1", "-b", "16"};
    bool ok = true;
    const auto step = [&ok](const QString &program, const QStringList &arguments) {
        if (ok)
            Run(program, arguments, &ok);
    };
    step("espeak-ng", {"-w", at("a.wav"), "Good morning. This is the first part of a narration."});
    step("espeak-ng", {"-w", at("b.wav"), "After a pause, the second part follows here."});
    step("sox", QStringList{at("a.wav")} + format + QStringList{at("a2.wav")});
    step("sox", QStringList{at("b.wav")} + format + QStringList{at("b2.wav")});
    step("sox", QStringList{"-n"} + format + QStringList{at("pause.wav"), "trim", "0", "1.2"});
    step("sox", {at("pause.wav"), at("a2.wav"), at("pause.wav"), at("b2.wav"), at("pause.wav"),
                 at("speech.wav")});
    const QString seconds = ok ? Run("soxi", {"-D", at("speech.wav")}, &ok).trimmed() : QString();
    step("sox", QStringList{"-n"} + format +
                    QStringList{at("noise.wav"), "synth", seconds, "pinknoise", "vol",
                                QString::number(noiseVolume)});
    step("sox", {"-m", at("speech.wav"), at("noise.wav"), at("take.wav")});
    return ok ? (folder->Path() / "take.wav").string() : std::string();
}

void DetectorSettingsTest::suggestMatchesCliAuto_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<double>("noiseVolume");
    QTest::addColumn<double>("holdMs"); // the release speed, as a hold, set before Suggest

    // Pink noise at these volumes lies near -57 and -50 dBFS.
    QTest::newRow("48 kHz narration over quiet room noise") << 48000 << 0.006 << 0.0;
    QTest::newRow("48 kHz narration, 300 ms hold") << 48000 << 0.006 << 300.0;
    QTest::newRow("44.1 kHz classroom noise") << 44100 << 0.013 << 0.0;
    QTest::newRow("44.1 kHz classroom noise, 300 ms hold") << 44100 << 0.013 << 300.0;
}

void DetectorSettingsTest::suggestMatchesCliAuto()
{
    QFETCH(int, rate);
    QFETCH(double, noiseVolume);
    QFETCH(double, holdMs);

    for (const char *tool : {"espeak-ng", "sox", "soxi"}) {
        if (QStandardPaths::findExecutable(tool).isEmpty())
            QSKIP("espeak-ng and sox are needed to make the take");
    }
    const std::string take = MakeTake(rate, noiseVolume);
    QVERIFY(!take.empty());

    TFormMain &form = window->Form();
    Probe(form).FormFilesDropped({QString::fromStdString(take)});
    QCOMPARE(Probe(form).Work().File().GetSampleRate(), rate);
    const std::int32_t releaseSpeed = ReleaseSpeedFromMs(holdMs, rate);
    if (releaseSpeed > 0)
        UserMovesSlider(*Probe(form).TrackBarRelSpeed(), releaseSpeed);
    QCOMPARE(Probe(form).Work().Settings().releaseSpeed, releaseSpeed);
    Probe(form).actionSuggestSettings()->trigger();

    // The settings held are those tondrel-cli suggest finds, the hold chosen from the pauses
    // whatever the slider said before, and they cut as tondrel-cli detect cuts with them.
    bool ok = false;
    const QString suggestion =
        Run(TONDREL_CLI_PATH, {"suggest", "--json", QString::fromStdString(take)}, &ok);
    QVERIFY(ok);
    const QJsonObject suggested = QJsonDocument::fromJson(suggestion.toUtf8()).object();
    QCOMPARE(Probe(form).Work().Settings().gateThreshold, suggested["gate"].toInt());
    QCOMPARE(Probe(form).Work().Settings().attackThreshold, suggested["attack"].toInt());
    QCOMPARE(Probe(form).Work().Settings().releaseThreshold, suggested["release"].toInt());
    QCOMPARE(Probe(form).Work().Settings().releaseSpeed, suggested["releaseSpeed"].toInt());
    QCOMPARE(Probe(form).TrackBarRelSpeed()->value(), suggested["releaseSpeed"].toInt());
    const QString suggestedHold = QString::number(suggested["releaseSpeed"].toInt());
    const QString report = Run(TONDREL_CLI_PATH,
                               {"detect", "--gate", QString::number(suggested["gate"].toInt()),
                                "--attack", QString::number(suggested["attack"].toInt()),
                                "--release", QString::number(suggested["release"].toInt()),
                                "--release-speed", suggestedHold, QString::fromStdString(take)},
                               &ok);
    QVERIFY(ok);
    const SegmentPairs cliSegments = SegmentsOfReport(report);
    QVERIFY(!cliSegments.isEmpty());
    QCOMPARE(CurrentSegments(form), cliSegments);

    // The automatic mode of Cut options cuts as tondrel-cli detect --auto does.
    Probe(form).Work().DetectWith(Probe(form).Work().Options(), true);
    const SegmentPairs autoSegments = SegmentsOfReport(Run(
        TONDREL_CLI_PATH,
        {"detect", "--auto", "--release-speed", suggestedHold, QString::fromStdString(take)}, &ok));
    QVERIFY(ok);
    QVERIFY(!autoSegments.isEmpty());
    QCOMPARE(CurrentSegments(form), autoSegments);
    Probe(form).Work().DetectWith(Probe(form).Work().Options(), false);
    QCOMPARE(CurrentSegments(form), cliSegments);

    // The release threshold found lies past its slider's end: the slider sits there, and its
    // hint and the status bar say the value held.
    const std::int32_t release = Probe(form).Work().Settings().releaseThreshold;
    QVERIFY2(release > Probe(form).TrackBarRelease()->maximum(),
             qPrintable(QString::number(release)));
    QCOMPARE(Probe(form).TrackBarRelease()->value(), Probe(form).TrackBarRelease()->maximum());
    QCOMPARE(Probe(form).TrackBarRelease()->toolTip(),
             QString("%1 (past the slider's end)").arg(release));

    // Undo and redo carry the values held, not the sliders' positions.
    Probe(form).actionUndo()->trigger();
    QCOMPARE(Probe(form).Work().Settings().releaseThreshold, 1000);
    Probe(form).actionRedo()->trigger();
    QCOMPARE(Probe(form).Work().Settings().releaseThreshold, release);
    QCOMPARE(CurrentSegments(form), cliSegments);

    // Moving the slider sets its own value again.
    UserMovesSlider(*Probe(form).TrackBarRelease(), 1500);
    QCOMPARE(Probe(form).Work().Settings().releaseThreshold, 1500);
    QCOMPARE(Probe(form).TrackBarRelease()->toolTip(), QString("1500"));
}

void DetectorSettingsTest::dialogHoldsAnyValue_data()
{
    QTest::addColumn<int>("row");        // the setting's row in the dialog
    QTest::addColumn<QString>("typed");  // "raw" or "unit"
    QTest::addColumn<double>("value");   // what is typed
    QTest::addColumn<int>("expected");   // the raw value held afterwards
    QTest::addColumn<bool>("pastRange"); // the slider sits at its end

    // At 48 kHz a window is 2 * 48 frames: -53.4 dBFS is 96 * 32768 * 10^(-53.4/20) = 6725.
    QTest::newRow("release raw past the range") << 2 << "raw" << 13828.0 << 13828 << true;
    QTest::newRow("release in dBFS") << 2 << "unit" << -53.4 << 6725 << true;
    QTest::newRow("gate raw within the range") << 0 << "raw" << 100.0 << 100 << false;
    QTest::newRow("gate in dBFS past the range") << 0 << "unit" << -6.0 << 16423 << true;
    QTest::newRow("attack raw past the range") << 1 << "raw" << 100000.0 << 100000 << true;
    QTest::newRow("release speed in ms") << 3 << "unit" << 2000.0 << 2000 << true;
}

void DetectorSettingsTest::dialogHoldsAnyValue()
{
    QFETCH(int, row);
    QFETCH(QString, typed);
    QFETCH(double, value);
    QFETCH(int, expected);
    QFETCH(bool, pastRange);

    TFormMain &form = window->Form();
    testwav::Format format;
    format.channels = 1;
    format.sampleRate = 48000;
    const std::vector<std::int32_t> silence(48000, 0);
    Probe(form).FormFilesDropped({QString::fromStdString(folder->Write(
        "take.wav", testwav::CanonicalWav(format, testwav::EncodeSamples(format, silence))))});
    const int stepsBefore = Probe(form).undoStack()->count();

    ModalDriver driver;
    driver.Then([&](QWidget *modal) {
        auto *dialog = dynamic_cast<DetectorSettingsDialog *>(modal);
        QVERIFY(dialog != nullptr);
        const auto index = static_cast<std::size_t>(row);
        if (typed == "raw")
            dialog->rawFields[index]->setValue(static_cast<int>(value));
        else
            dialog->unitFields[index]->setValue(value);
        dialog->accept();
    });
    Probe(form).actionDetectorSettings()->trigger();
    QVERIFY(driver.AllAnswered());

    const auto setting = static_cast<DetectorSetting>(row);
    QCOMPARE(SettingValue(Probe(form).Work().Settings(), setting), expected);
    QCOMPARE(Probe(form).undoStack()->count(), stepsBefore + 1);
    QSlider *slider = Probe(form).SliderOf(setting);
    QCOMPARE(slider->value(), pastRange ? slider->maximum() : expected);
    QCOMPARE(slider->toolTip().contains("past the slider's end"), pastRange);
    QVERIFY(slider->toolTip().startsWith(QString::number(expected)));
}

QTEST_MAIN(DetectorSettingsTest)
#include "DetectorSettingsTest.moc"
