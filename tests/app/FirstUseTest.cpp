// The window for someone who does not know the knobs: a Load whose table is of no use says which
// key cuts automatically; Edit > Cut automatically switches the automatic mode as one step, with
// the sliders it does not read disabled at the values it chose; with the release speed at 0 the
// automatic mode chooses the hold from the file; segments that stay past the maximum length are
// named.
#include "tests/app/WindowFixture.h"
#include "tests/app/WindowProbe.h"

#include "tests/support/TestWav.h"

#include <QAction>
#include <QSlider>
#include <QStatusBar>
#include <QTest>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace {

// Two seconds of a steady 1 kHz tone at 44100 Hz: the default settings find one segment over
// all of it.
std::vector<std::uint8_t> SteadyToneWav()
{
    constexpr int SampleRate = 44100;
    std::vector<std::int32_t> samples;
    for (int frame = 0; frame < 2 * SampleRate; ++frame)
        samples.push_back(static_cast<std::int32_t>(
            std::lround(10000.0 * std::sin(2.0 * std::numbers::pi * 1000.0 * frame / SampleRate))));
    testwav::Format format;
    format.channels = 1;
    format.sampleRate = SampleRate;
    return testwav::CanonicalWav(format, testwav::EncodeSamples(format, samples));
}

} // namespace

class FirstUseTest : public QObject
{
    Q_OBJECT

private slots:
    void loadOfAUselessTableNamesTheKey_data();
    void loadOfAUselessTableNamesTheKey();
    void cutAutomaticallyIsOneStepWithTheSlidersItChooses();
    void releaseSpeedZeroLetsTheFileChooseTheHold();
    void segmentsPastTheMaximumLengthAreNamed();
};

void FirstUseTest::loadOfAUselessTableNamesTheKey_data()
{
    QTest::addColumn<bool>("steadyTone");
    QTest::addColumn<bool>("automaticBefore");
    QTest::addColumn<bool>("hinted");

    QTest::newRow("one segment over the file") << true << false << true;
    QTest::newRow("a segment per burst") << false << false << false;
    QTest::newRow("already cutting automatically") << true << true << false;
}

void FirstUseTest::loadOfAUselessTableNamesTheKey()
{
    QFETCH(bool, steadyTone);
    QFETCH(bool, automaticBefore);
    QFETCH(bool, hinted);

    testwav::TempDir folder;
    const std::string path =
        folder.Write("take.wav", steadyTone ? SteadyToneWav() : ToneBurstsWav(4));
    WindowFixture window;
    TFormMain &form = window.Form();
    if (automaticBefore)
        Probe(form).actionCutAutomatically()->trigger();
    form.statusBar()->clearMessage();
    form.OpenFile(QString::fromStdString(path));

    if (!automaticBefore)
        QCOMPARE(Probe(form).Work().Segments().size(), std::size_t{steadyTone ? 1U : 4U});
    const QString message = form.statusBar()->currentMessage();
    QCOMPARE(message.contains(QStringLiteral("Ctrl+Shift+A")), hinted);
    if (hinted)
        QVERIFY2(message.contains(QStringLiteral("cuts automatically")), qPrintable(message));
}

void FirstUseTest::cutAutomaticallyIsOneStepWithTheSlidersItChooses()
{
    testwav::TempDir folder;
    WindowFixture window;
    TFormMain &form = window.Form();
    form.OpenFile(QString::fromStdString(folder.Write("take.wav", ToneBurstsWav(4))));
    const WindowProbe probe = Probe(form);
    const DetectionParams held = probe.Work().Settings();
    const int steps = probe.undoStack()->count();
    QVERIFY(!probe.actionCutAutomatically()->isChecked());

    // The key, as a user presses it.
    QTest::keyClick(&form, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(probe.Work().Automatic());
    QVERIFY(probe.actionCutAutomatically()->isChecked());
    QCOMPARE(probe.undoStack()->count(), steps + 1);
    const DetectionParams used = probe.Work().LastPass().settingsUsed;
    // Chosen from the file, not the defaults held.
    QVERIFY(used.gateThreshold != held.gateThreshold ||
            used.attackThreshold != held.attackThreshold ||
            used.releaseThreshold != held.releaseThreshold);
    struct Expected
    {
        QSlider *slider;
        bool enabled;
        std::int32_t value;
    };
    for (const Expected &expected :
         {Expected{probe.TrackBarGate(), false, std::min(used.gateThreshold, 8192)},
          Expected{probe.TrackBarAttack(), false, std::min(used.attackThreshold, 64000)},
          Expected{probe.TrackBarRelease(), false, std::min(used.releaseThreshold, 2000)},
          Expected{probe.TrackBarRelSpeed(), true, held.releaseSpeed}}) {
        QCOMPARE(expected.slider->isEnabled(), expected.enabled);
        QCOMPARE(expected.slider->value(), expected.value);
    }
    // The settings held stay: switching back shows them again.
    QCOMPARE(probe.Work().Settings().gateThreshold, held.gateThreshold);

    probe.actionUndo()->trigger();
    QVERIFY(!probe.Work().Automatic());
    QVERIFY(!probe.actionCutAutomatically()->isChecked());
    for (QSlider *slider : {probe.TrackBarGate(), probe.TrackBarAttack(), probe.TrackBarRelease()})
        QVERIFY(slider->isEnabled());
    QCOMPARE(probe.TrackBarAttack()->value(), held.attackThreshold);
    QCOMPARE(probe.TrackBarRelease()->value(), held.releaseThreshold);

    // The menu command is the same switch.
    probe.actionCutAutomatically()->trigger();
    QVERIFY(probe.Work().Automatic());
    probe.actionCutAutomatically()->trigger();
    QVERIFY(!probe.Work().Automatic());
    QCOMPARE(probe.undoStack()->count(), steps + 2);
}

void FirstUseTest::releaseSpeedZeroLetsTheFileChooseTheHold()
{
    testwav::TempDir folder;
    WindowFixture window;
    TFormMain &form = window.Form();
    form.OpenFile(QString::fromStdString(folder.Write("take.wav", ToneBurstsWav(4))));
    const WindowProbe probe = Probe(form);
    QCOMPARE(probe.TrackBarRelSpeed()->value(), 0);
    probe.actionCutAutomatically()->trigger();
    QVERIFY(probe.Work().LastPass().holdChosen);
    QVERIFY(probe.Work().LastPass().settingsUsed.releaseSpeed > 0);
    QVERIFY(probe.TrackBarRelSpeed()->toolTip().contains(QStringLiteral("chosen from the file")));

    // A release speed of the user's is the hold.
    UserMovesSlider(*probe.TrackBarRelSpeed(), 300);
    QVERIFY(!probe.Work().LastPass().holdChosen);
    QCOMPARE(probe.Work().LastPass().settingsUsed.releaseSpeed, 300);
    QCOMPARE(probe.TrackBarRelSpeed()->toolTip(), QStringLiteral("300"));
}

// A maximum length that no cut can meet (each side of any cut would be shorter than the least
// length) leaves the segment whole, and the status bar says which one.
void FirstUseTest::segmentsPastTheMaximumLengthAreNamed()
{
    testwav::TempDir folder;
    WindowFixture window;
    TFormMain &form = window.Form();
    form.OpenFile(QString::fromStdString(folder.Write("take.wav", SteadyToneWav())));
    QCOMPARE(Probe(form).Work().Segments().size(), std::size_t{1});
    form.statusBar()->clearMessage();

    CutOptions options = Probe(form).Work().Options();
    options.maxLengthMs = 1000;
    options.minLengthMs = 1500;
    Probe(form).controller()->ChangeCutOptions(options, false);
    QCOMPARE(Probe(form).Work().Segments().size(), std::size_t{1});
    QCOMPARE(Probe(form).Work().LastPass().overLimitPieces, std::vector<std::size_t>{0});
    QVERIFY2(form.statusBar()->currentMessage().startsWith(
                 QStringLiteral("Segment 00 stays longer than the maximum length")),
             qPrintable(form.statusBar()->currentMessage()));

    // A limit every piece meets says nothing.
    form.statusBar()->clearMessage();
    options.minLengthMs = 0;
    Probe(form).controller()->ChangeCutOptions(options, false);
    QVERIFY(Probe(form).Work().Segments().size() > 1);
    QVERIFY(!form.statusBar()->currentMessage().contains(QStringLiteral("maximum length")));
}

QTEST_MAIN(FirstUseTest)
#include "FirstUseTest.moc"
