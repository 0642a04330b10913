// Around the client area: the status bar (the file, the time under the pointer, the selected
// segment, a detector slider's value in dBFS or milliseconds), the mouse wheel over the view, and
// the Help menu's boxes.
#include "tests/app/ModalDriver.h"
#include "tests/app/WindowFixture.h"
#include "tests/app/WindowProbe.h"

#include "app/OverviewWidget.h"
#include "app/RulerWidget.h"

#include "tests/support/TestWav.h"
#include "wave/read/WaveFile.h"

#include "Version.h"

#include <QAction>
#include <QLabel>
#include <QStatusBar>
#include <QTest>
#include <QWheelEvent>

namespace {

// Finds the label by its object name. A missing one gives a text naming the field, so the
// comparison fails with a readable message instead of reading through a null pointer.
QString StatusField(TFormMain &form, const char *name)
{
    auto *label = form.statusBar()->findChild<QLabel *>(QString::fromLatin1(name));
    return label != nullptr ? label->text() : QStringLiteral("<no field %1>").arg(name);
}

// Turns the wheel over the middle of the view by angleDelta eighths of a degree.
void TurnWheel(TFormMain &form, QPoint angleDelta, Qt::KeyboardModifiers modifiers = {})
{
    QWidget *view = Probe(form).ImageSampleView();
    const QPointF centre = QRectF(view->rect()).center();
    // The pixel delta is left null, so the angle alone carries the movement. An ordinary wheel
    // notch is 120 units, which is 15 degrees.
    QWheelEvent event(centre, view->mapToGlobal(centre), QPoint(), angleDelta, Qt::NoButton,
                      modifiers, Qt::NoScrollPhase, false);
    // sendEvent delivers the event before it returns, so callers can compare the scroll bar or
    // scale at once.
    QApplication::sendEvent(view, &event);
}

// seconds of silence at rate, channels and bits, as a canonical WAV file.
std::vector<std::uint8_t> SilenceWav(std::int32_t rate, std::uint16_t channels, std::uint16_t bits,
                                     std::int32_t frames)
{
    testwav::Format format;
    format.channels = channels;
    format.sampleRate = rate;
    format.bitsPerSample = bits;
    // The length comes in frames, and a frame holds one sample per channel: 8007 stereo frames
    // make 16,014 zeros. The cast makes the product a size_t.
    const std::vector<std::int32_t> samples(static_cast<std::size_t>(frames) * channels, 0);
    return testwav::CanonicalWav(format, testwav::EncodeSamples(format, samples));
}

} // namespace

// Each test drops a generated file on a real window and reads the result from the labels, sliders
// and scroll bar. The folder and window are made anew by init for every test function and every
// data row, so no selection, scale or scroll position carries over.
class StatusAndNavigationTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void fileField_data();
    void fileField();
    void fileFieldAfterRefusalAndMissingFile();
    void pointerTime();
    void selectedSegment();
    void sliderValueInUnits_data();
    void sliderValueInUnits();
    void wheelScrollsView_data();
    void wheelScrollsView();
    void ctrlWheelChangesScale();
    void aboutShowsVersion();
    void keyboardShortcutsBox();

private:
    // Gives back the path of the written file, ready to be dropped on the window. It works only
    // between init and cleanup, while the folder exists.
    std::string Write(const std::string &name, const std::vector<std::uint8_t> &bytes)
    {
        return folder->Write(name, bytes);
    }

    std::unique_ptr<testwav::TempDir> folder;
    std::unique_ptr<WindowFixture> window;
};

void StatusAndNavigationTest::init()
{
    folder = std::make_unique<testwav::TempDir>();
    window = std::make_unique<WindowFixture>();
}

void StatusAndNavigationTest::cleanup()
{
    // The window goes first, while the folder holding its loaded file is still there.
    window.reset();
    folder.reset();
}

void StatusAndNavigationTest::fileField_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("bits");
    QTest::addColumn<int>("frames");
    QTest::addColumn<QString>("shown");

    QTest::newRow("16-bit mono") << 44100 << 1 << 16 << 61740
                                 << "take.wav   44100 Hz, 16-bit, mono   1.400 s";
    // 8007 / 8000 is 1.000875 s: rounding would show 1.001, truncating shows 1.000.
    QTest::newRow("8-bit stereo, milliseconds truncated")
        << 8000 << 2 << 8 << 8007 << "take.wav   8000 Hz, 8-bit, stereo   1.000 s";
    // 24 frames past 65 s are half a millisecond and are dropped. A length over a minute stays in
    // seconds, and more than two channels are given as a number.
    QTest::newRow("24-bit, six channels") << 48000 << 6 << 24 << 48000 * 65 + 24
                                          << "take.wav   48000 Hz, 24-bit, 6 channels   65.000 s";
}

void StatusAndNavigationTest::fileField()
{
    QFETCH(int, rate);
    QFETCH(int, channels);
    QFETCH(int, bits);
    QFETCH(int, frames);
    QFETCH(QString, shown);

    TFormMain &form = window->Form();
    QCOMPARE(StatusField(form, "statusFile"), QString("No file loaded"));
    const std::string path =
        Write("take.wav", SilenceWav(rate, static_cast<std::uint16_t>(channels),
                                     static_cast<std::uint16_t>(bits), frames));
    Probe(form).FormFilesDropped({QString::fromStdString(path)});
    QCOMPARE(StatusField(form, "statusFile"), shown);
}

void StatusAndNavigationTest::fileFieldAfterRefusalAndMissingFile()
{
    TFormMain &form = window->Form();
    Probe(form).FormFilesDropped({QString::fromStdString(Write("take.wav", ToneBurstsWav(1)))});
    // The space after the name makes sure the whole file name is matched, with the other details
    // following it.
    QVERIFY(StatusField(form, "statusFile").startsWith("take.wav "));

    // A name that cannot be opened changes nothing.
    Probe(form).FormFilesDropped({Native(folder->Path() / "absent.wav")});
    QVERIFY(StatusField(form, "statusFile").startsWith("take.wav "));

    // A refused file changes nothing either.
    ModalDriver driver;
    // The 64 bytes of 'x' written below have no RIFF header, so the load is refused with one box,
    // which this answers.
    driver.Then(ModalDriver::PressOk());
    Probe(form).FormFilesDropped(
        {QString::fromStdString(Write("noise.wav", std::vector<std::uint8_t>(64, 'x')))});
    QCOMPARE(driver.Seen().size(), std::size_t{1});
    QVERIFY(StatusField(form, "statusFile").startsWith("take.wav "));
}

void StatusAndNavigationTest::pointerTime()
{
    TFormMain &form = window->Form();
    // 20 s at 44100 Hz: scale 1 shows 441 frames per column.
    Probe(form).FormFilesDropped(
        {QString::fromStdString(Write("take.wav", SilenceWav(44100, 1, 16, 882000)))});
    // Load fitted the file to the window; back to scale 1.
    Probe(form).ShowScale(1);
    // No pointer has been over the view yet, so the field is empty.
    QCOMPARE(StatusField(form, "statusPointer"), QString());

    QTest::mouseMove(Probe(form).ImageSampleView(), QPoint(100, 50));
    // Column 100 x 441 frames is frame 44,100. The mouse move may arrive through the event loop,
    // hence the wait.
    QTRY_COMPARE(Probe(form).pointerFrame(), 44100);
    QCOMPARE(StatusField(form, "statusPointer"), QString("Pointer 1.000 s"));

    // Scrolling moves the file under a pointer that stays: one step is 467,901 / 1024 = 456
    // frames, shown once the view has been drawn again.
    UserMovesScrollBar(*Probe(form).ScrollBarView(), 1);
    QTRY_COMPARE(Probe(form).pointerFrame(), 44100 + 456);
    // 44,556 / 44,100 is 1.0103 s, shown with three decimals.
    QCOMPARE(StatusField(form, "statusPointer"), QString("Pointer 1.010 s"));

    // Past the file's end there is no frame.
    UserMovesScrollBar(*Probe(form).ScrollBarView(), 0);
    Probe(form).FormFilesDropped(
        {QString::fromStdString(Write("short.wav", SilenceWav(44100, 1, 16, 44100)))});
    // The short file has 44,100 frames and fills columns 0 to 99 at 441 frames each; column 200
    // would be frame 88,200, so the pointer frame is -1.
    QTest::mouseMove(Probe(form).ImageSampleView(), QPoint(200, 50));
    QTRY_COMPARE(Probe(form).pointerFrame(), -1);
    QCOMPARE(StatusField(form, "statusPointer"), QString());
    // Column 99 is the last one with frames: it begins at 43,659.
    QTest::mouseMove(Probe(form).ImageSampleView(), QPoint(99, 50));
    QTRY_COMPARE(Probe(form).pointerFrame(), 99 * 441);

    // Leaving the view.
    QEvent leave(QEvent::Leave);
    // Sent directly, so the cleared state can be compared without waiting.
    QApplication::sendEvent(Probe(form).ImageSampleView(), &leave);
    QCOMPARE(Probe(form).pointerFrame(), -1);
    QCOMPARE(StatusField(form, "statusPointer"), QString());
}

void StatusAndNavigationTest::selectedSegment()
{
    TFormMain &form = window->Form();
    Probe(form).FormFilesDropped({QString::fromStdString(Write("take.wav", ToneBurstsWav(3)))});
    QCOMPARE(Probe(form).Work().Segments().size(), std::size_t{3});
    QCOMPARE(StatusField(form, "statusSelection"), QString());

    // A copy is changed and handed back whole through ReplaceSegments, which gives segment 1 round
    // times to compare.
    SegmentList segments = Probe(form).Work().Segments();
    segments[1] = {44100, 77175}; // 1.000 s to 1.750 s
    ReplaceSegments(form, segments);
    Probe(form).SetSelectedSegment(1);
    // The selection is set directly here, so the test asks for the status bar's refresh itself.
    Probe(form).UpdateStatusBar();
    // The number is the zero-based index in two digits, and the last time is the length: 33,075
    // frames are 0.750 s.
    QCOMPARE(StatusField(form, "statusSelection"),
             QString("Segment 01: 1.000 s to 1.750 s, 0.750 s"));

    Probe(form).SetSelectedSegment(-1);
    Probe(form).UpdateStatusBar();
    QCOMPARE(StatusField(form, "statusSelection"), QString());

    // A new file leaves nothing selected.
    Probe(form).SetSelectedSegment(2);
    // The new file has three segments as well, so index 2 would still be valid; only a reset by
    // the load explains the -1.
    Probe(form).FormFilesDropped({QString::fromStdString(Write("other.wav", ToneBurstsWav(3)))});
    QCOMPARE(Probe(form).selectedSegment(), -1);
    QCOMPARE(StatusField(form, "statusSelection"), QString());
}

void StatusAndNavigationTest::sliderValueInUnits_data()
{
    QTest::addColumn<QString>("slider");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("rate");
    QTest::addColumn<QString>("message");

    // Windows of 2 x 44 frames at 44.1 kHz, 2 x 8 at 8 kHz; full scale is 32768 per frame.
    QTest::newRow("attack, 44.1 kHz")
        << "attack" << 32768 << 44100 << "Attack thresh 32768 = -38.9 dBFS";
    // The same position reads louder at 8 kHz because full scale sums fewer frames: 20 log10(1/16)
    // is -24.1 dB, against 20 log10(1/88) = -38.9 dB above.
    QTest::newRow("attack, 8 kHz")
        << "attack" << 32768 << 8000 << "Attack thresh 32768 = -24.1 dBFS";
    // 1000 / (88 x 32768), measured against the same window sum as the attack threshold.
    QTest::newRow("release") << "release" << 1000 << 44100 << "Release thresh 1000 = -69.2 dBFS";
    // The gate is measured against a single frame: 20 log10(100 / 32768) is -50.3 dB.
    QTest::newRow("gate") << "gate" << 100 << 44100 << "Gate thresh 100 = -50.3 dBFS";
    // Zero has no finite logarithm, so the message shows -inf instead of a number.
    QTest::newRow("gate at 0") << "gate" << 0 << 44100 << "Gate thresh 0 = -inf dBFS";
    // The unit is a step of 44 frames: 300 x 44 = 13,200 frames, which is 299.3 ms at 44.1 kHz.
    QTest::newRow("release speed")
        << "release speed" << 300 << 44100 << "Release speed 300 = 299.3 ms";
}

void StatusAndNavigationTest::sliderValueInUnits()
{
    QFETCH(QString, slider);
    QFETCH(int, position);
    QFETCH(int, rate);
    QFETCH(QString, message);

    TFormMain &form = window->Form();
    // The rate of the loaded file sets the units, so a file must be loaded before the slider
    // moves. One second of silence is enough.
    Probe(form).FormFilesDropped(
        {QString::fromStdString(Write("take.wav", SilenceWav(rate, 1, 16, rate)))});
    // Any name other than the first three means the release speed slider.
    QSlider *moved = slider == "attack"    ? Probe(form).TrackBarAttack()
                     : slider == "release" ? Probe(form).TrackBarRelease()
                     : slider == "gate"    ? Probe(form).TrackBarGate()
                                           : Probe(form).TrackBarRelSpeed();
    // Through a key first, so that a position equal to the current one still moves.
    QTest::keyClick(moved, Qt::Key_Right);
    UserMovesSlider(*moved, position);
    // The value is a message of the status bar itself, not one of the named labels that
    // StatusField reads.
    QCOMPARE(form.statusBar()->currentMessage(), message);
}

void StatusAndNavigationTest::wheelScrollsView_data()
{
    QTest::addColumn<QPoint>("angleDelta");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");

    // 20 s at scale 1: the view shows 414,099 frames, one scroll step is 456 frames, and an
    // eighth of the view (51,762 frames) is 113 steps.
    QTest::newRow("one notch toward the user") << QPoint(0, -120) << 0 << 113;
    // The steps are rounded down per notch and then multiplied: 2 x 113 = 226, so 500 becomes 274.
    // Rounding the whole distance once would give 227 steps.
    QTest::newRow("two notches away") << QPoint(0, 240) << 500 << 274;
    // The signs differ by axis: a positive horizontal angle moves toward the end, a positive
    // vertical one toward the start.
    QTest::newRow("horizontal, right") << QPoint(120, 0) << 0 << 113;
    // Without this rule, a fine wheel that sends small angles could fail to move the view at all.
    QTest::newRow("half a notch counts as one") << QPoint(0, -60) << 0 << 113;
    // 50 - 113 would be below zero, so the bar stops at 0.
    QTest::newRow("stops at the start") << QPoint(0, 120) << 50 << 0;
    // 1000 + 113 would be 1113, past the bar's last position of 1024.
    QTest::newRow("stops at the end") << QPoint(0, -120) << 1000 << 1024;
}

void StatusAndNavigationTest::wheelScrollsView()
{
    QFETCH(QPoint, angleDelta);
    QFETCH(int, from);
    QFETCH(int, to);

    TFormMain &form = window->Form();
    Probe(form).FormFilesDropped(
        {QString::fromStdString(Write("take.wav", SilenceWav(44100, 1, 16, 882000)))});
    // Load fitted the file to the window; back to scale 1.
    Probe(form).ShowScale(1);
    Probe(form).ScrollBarView()->setValue(from);
    // Both counts are taken after the load and the positioning, so a difference below can come
    // only from the wheel.
    const std::uint64_t computeCountBefore = Probe(form).Work().Levels().ComputeCount();
    const std::int64_t passesBefore = Probe(form).Work().PassCount();
    TurnWheel(form, angleDelta);
    QCOMPARE(Probe(form).ScrollBarView()->value(), to);
    // Without Ctrl the wheel must leave the scale alone.
    QCOMPARE(Probe(form).TrackBarScale()->value(), 1);
    // Only the view moves: no detection pass.
    QCOMPARE(Probe(form).Work().PassCount(), passesBefore);
    QCOMPARE(Probe(form).Work().Levels().ComputeCount(), computeCountBefore);
}

void StatusAndNavigationTest::ctrlWheelChangesScale()
{
    TFormMain &form = window->Form();
    TurnWheel(form, QPoint(0, 120), Qt::ControlModifier);
    QCOMPARE(Probe(form).TrackBarScale()->value(), 2);
    // Three notches in one event count as three scale steps: 2 becomes 5.
    TurnWheel(form, QPoint(0, 360), Qt::ControlModifier);
    QCOMPARE(Probe(form).TrackBarScale()->value(), 5);
    // Twenty notches down from 5 would pass the lowest scale, so the slider stops at 1.
    TurnWheel(form, QPoint(0, -120 * 20), Qt::ControlModifier);
    QCOMPARE(Probe(form).TrackBarScale()->value(), 1);
    // With Ctrl held, the wheel changes the scale and does not scroll.
    QCOMPARE(Probe(form).ScrollBarView()->value(), 0);
    // The new scale shows at the next draw: column 100 then carries a tenth mark only.
    TurnWheel(form, QPoint(0, 120), Qt::ControlModifier);
    // The drawing comes after the event, so the pixel is polled for up to a second.
    QTRY_COMPARE_WITH_TIMEOUT(ViewPixel(form, 100, 200), 0x00101010u, 1000);
}

void StatusAndNavigationTest::aboutShowsVersion()
{
    TFormMain &form = window->Form();
    QVERIFY(Probe(form).actionAbout()->isEnabled());
    ModalDriver driver;
    // The answer is queued first because the box is modal and holds up the trigger below until it
    // is closed.
    driver.Then(ModalDriver::PressOk());
    Probe(form).actionAbout()->trigger();
    QCOMPARE(driver.Seen().size(), std::size_t{1});
    QCOMPARE(driver.Seen()[0].title, QString("About Tondrel"));
    QVERIFY2(driver.Seen()[0].text.startsWith(QStringLiteral("Tondrel ") + TondrelVersion + "\n"),
             qPrintable(driver.Seen()[0].text));
    // An empty version could still satisfy the comparison above if the box used the same empty
    // text; asking for a dot rules that out.
    QVERIFY(QString(TondrelVersion).contains('.'));
}

void StatusAndNavigationTest::keyboardShortcutsBox()
{
    TFormMain &form = window->Form();
    // Split into lines, so that each entry must match a whole line: key, tab, name. Their order is
    // not checked.
    const QStringList lines = Probe(form).KeyboardShortcutsText().split('\n');
    for (const char *expected :
         {"Ctrl+O\tLoad…", "Ctrl+S\tSave segments…", "Ctrl+I\tImport labels…",
          "Ctrl+E\tExport labels…", "Ctrl+Q\tQuit", "Ctrl+Z\tUndo", "Ctrl+Shift+Z\tRedo",
          "Del\tDelete segment", "Space\tPlay/stop", "Esc\tStop",
          "Ctrl+Wheel\tChange the display scale"})
        QVERIFY2(lines.contains(QString::fromUtf8(expected)), expected);
    // A key given to an action later shows too.
    Probe(form).actionMergeWithNext()->setShortcut(QKeySequence(QStringLiteral("M")));
    // The text is asked for again after the shortcut was set, which shows that it is built from
    // the actions as they are now, not from a fixed list.
    QVERIFY(Probe(form).KeyboardShortcutsText().split('\n').contains(
        QStringLiteral("M\tMerge with next")));

    ModalDriver driver;
    driver.Then(ModalDriver::PressOk());
    Probe(form).actionKeyboardShortcuts()->trigger();
    QCOMPARE(driver.Seen().size(), std::size_t{1});
    QCOMPARE(driver.Seen()[0].title, QString("Keyboard shortcuts"));
    // One entry is enough here: the full list was checked on the text, and this shows that the box
    // carries it.
    QVERIFY(driver.Seen()[0].text.contains("Ctrl+Shift+Z"));
}

// Supplies main and runs the private slots as tests. The moc file included next holds the
// meta-object code that a Q_OBJECT class declared in a .cpp file needs to link.
QTEST_MAIN(StatusAndNavigationTest)
#include "StatusAndNavigationTest.moc"
