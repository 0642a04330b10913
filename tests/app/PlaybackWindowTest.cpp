// The window's Play commands, heard for real: run by PlaybackWithPulse.sh against a private
// PulseAudio daemon whose null sink the test records, or with the sound server out of reach
// for the no-device case.

#include "tests/app/PlaybackMain.h"
#include "tests/app/PlaybackRecording.h"
#include "tests/app/WindowFixture.h"
#include "tests/app/WindowProbe.h"
#include "tests/support/TestWav.h"
#include "wave/read/WaveFile.h"

#include <QApplication>
#include <QAudioDevice>
#include <QMediaDevices>
#include <QStatusBar>
#include <QTest>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

using namespace playbacktest;

namespace {

// 44100 Hz, 16-bit mono: 0.2 s of silence, 0.4 s of noise, 0.3 s of silence, 0.4 s of noise,
// 0.3 s of silence. The default detector settings find one segment per burst of noise.
std::vector<std::int32_t> TwoNoiseBursts()
{
    std::vector<std::int32_t> samples;
    std::mt19937 random(7);
    std::uniform_int_distribution<std::int32_t> noise(-16000, 16000);
    const auto append = [&](double seconds, bool loud) {
        const auto frames = static_cast<int>(seconds * RecordRate);
        for (int frame = 0; frame < frames; ++frame)
            samples.push_back(loud ? noise(random) : 0);
    };
    append(0.2, false);
    append(0.4, true);
    append(0.3, false);
    append(0.4, true);
    append(0.3, false);
    return samples;
}

// samples[startFrame..endFrame) as one channel on a -1..1 scale.
Channels Range(const std::vector<std::int32_t> &samples, std::int64_t startFrame,
               std::int64_t endFrame)
{
    Channels range(1);
    for (std::int64_t frame = startFrame; frame < endFrame; ++frame)
        range[0].push_back(samples[static_cast<std::size_t>(frame)] / 32768.0);
    return range;
}

} // namespace

class PlaybackWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void spacePlays_data();
    void spacePlays();
    void spaceAgainOrEscStops_data();
    void spaceAgainOrEscStops();
    void noOutputDevice();

private:
    // Loads the two bursts into the window and makes it the active window, so that its keys
    // reach the menus' commands.
    void LoadBursts();

    std::unique_ptr<testwav::TempDir> folder;
    std::unique_ptr<WindowFixture> window;
    std::vector<std::int32_t> samples;
};

void PlaybackWindowTest::init()
{
    folder = std::make_unique<testwav::TempDir>();
    window = std::make_unique<WindowFixture>();
    samples = TwoNoiseBursts();
}

void PlaybackWindowTest::cleanup()
{
    window.reset();
    folder.reset();
}

void PlaybackWindowTest::LoadBursts()
{
    testwav::Format format;
    format.channels = 1;
    const std::string path = folder->Write(
        "bursts.wav", testwav::CanonicalWav(format, testwav::EncodeSamples(format, samples)));
    TFormMain &form = window->Form();
    Probe(form).FormFilesDropped({QString::fromStdString(path)});
    QCOMPARE(Probe(form).Work().File().GetFrameCount(), static_cast<std::int32_t>(samples.size()));
    QCOMPARE(Probe(form).Work().Segments().size(), std::size_t{2});
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
}

void PlaybackWindowTest::spacePlays_data()
{
    QTest::addColumn<QString>("choice");
    QTest::newRow("the selected segment") << "selection";
    QTest::newRow("nothing selected: from the pointer to the end") << "pointer";
    QTest::newRow("nothing selected, no pointer: from the view's left edge") << "left edge";
}

void PlaybackWindowTest::spacePlays()
{
    if (!WithTestSink())
        QSKIP("needs the private sound server of PlaybackWithPulse.sh (ctest app.PlaybackWindow)");
    QFETCH(QString, choice);
    LoadBursts();
    TFormMain &form = window->Form();
    const auto fileFrames = static_cast<std::int32_t>(samples.size());

    std::int64_t startFrame = 0;
    std::int64_t endFrame = fileFrames;
    if (choice == "selection") {
        // A click at column 110 (1.1 s in, inside the second burst) selects segment 1; the
        // pointer stays there, so Space must prefer the selection to the pointer.
        QTest::mouseClick(Probe(form).ImageSampleView(), Qt::LeftButton, {}, QPoint(110, 200));
        QCOMPARE(Probe(form).selectedSegment(), 1);
        startFrame = Probe(form).Work().Segments()[1].start;
        endFrame = Probe(form).Work().Segments()[1].end;
    } else if (choice == "pointer") {
        // Column 40 at scale 1: 0.4 s in, half way through the first burst.
        Probe(form).PointAt(40);
        QCOMPARE(Probe(form).pointerFrame(), 40 * 441);
        startFrame = Probe(form).pointerFrame();
    } else {
        // The view shows the file from its start; the pointer is elsewhere.
        Probe(form).PointAt(-1);
        QCOMPARE(Probe(form).pointerFrame(), -1);
    }

    MonitorRecorder recorder;
    QVERIFY2(recorder.Start(), "parec recorded nothing");
    QVERIFY(Probe(form).playheadLine()->isHidden());
    QTest::keyClick(&form, Qt::Key_Space);

    // The playhead line shows while the range plays, moves forward through the range's columns
    // and goes at its end.
    QTRY_VERIFY_WITH_TIMEOUT(Probe(form).playheadLine()->isVisible(), 2000);
    const int firstColumn = Probe(form).playheadLine()->x();
    QVERIFY2(firstColumn >= startFrame / 441 && firstColumn < endFrame / 441,
             qPrintable(QString::number(firstColumn)));
    QCOMPARE(Probe(form).playheadLine()->width(), 1);
    QCOMPARE(Probe(form).playheadLine()->height(),
             Probe(form).ImageSampleView()->Bitmap().Height());
    QTRY_VERIFY_WITH_TIMEOUT(Probe(form).playheadLine()->x() > firstColumn + 5, 2000);
    QTRY_VERIFY_WITH_TIMEOUT(Probe(form).playheadLine()->isHidden(), 5000);
    const Channels recorded = recorder.Stop();

    const QString differences = CompareRecording(recorded, Range(samples, startFrame, endFrame));
    QVERIFY2(differences.isEmpty(), qPrintable(differences));
}

void PlaybackWindowTest::spaceAgainOrEscStops_data()
{
    QTest::addColumn<int>("key");
    QTest::newRow("Space again") << int{Qt::Key_Space};
    QTest::newRow("Esc") << int{Qt::Key_Escape};
}

void PlaybackWindowTest::spaceAgainOrEscStops()
{
    if (!WithTestSink())
        QSKIP("needs the private sound server of PlaybackWithPulse.sh (ctest app.PlaybackWindow)");
    QFETCH(int, key);
    LoadBursts();
    TFormMain &form = window->Form();
    Probe(form).PointAt(-1);

    MonitorRecorder recorder;
    QVERIFY2(recorder.Start(), "parec recorded nothing");
    QTest::keyClick(&form, Qt::Key_Space);
    // Half way through the first burst: 0.4 s in.
    QTRY_VERIFY_WITH_TIMEOUT(
        Probe(form).playheadLine()->isVisible() && Probe(form).playheadLine()->x() >= 40, 3000);
    QTest::keyClick(&form, static_cast<Qt::Key>(key));
    QVERIFY(Probe(form).playheadLine()->isHidden());
    const Channels recorded = recorder.Stop();

    // What was heard ends in the first burst: the second one never plays.
    const HeardSpan heard = FindSound(recorded);
    QVERIFY(heard.firstFrame >= 0);
    QVERIFY2(heard.Frames() < RecordRate * 4 / 10,
             qPrintable(QStringLiteral("heard %1 frames").arg(heard.Frames())));
}

void PlaybackWindowTest::noOutputDevice()
{
    if (!qEnvironmentVariableIsSet("TONDREL_TEST_NO_DEVICE"))
        QSKIP("runs where the sound server cannot be reached (ctest app.PlaybackWindow.noDevice)");
    QVERIFY(QMediaDevices::audioOutputs().isEmpty());
    LoadBursts();
    TFormMain &form = window->Form();
    Probe(form).SetSelectedSegment(0);
    QTest::keyClick(&form, Qt::Key_Space);
    QCOMPARE(form.statusBar()->currentMessage(), QStringLiteral("No audio output device"));
    QVERIFY(Probe(form).playheadLine()->isHidden());
    QCOMPARE(Probe(form).selectedSegment(), 0);
    QCOMPARE(Probe(form).Work().Segments().size(), std::size_t{2});
    QTest::qWait(200);
    QVERIFY(Probe(form).playheadLine()->isHidden());
}

int main(int argc, char **argv)
{
    playbacktest::RunTestsThenExit<QApplication, PlaybackWindowTest>(argc, argv);
}
#include "PlaybackWindowTest.moc"
