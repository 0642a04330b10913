// Edit > Check for ACX…: one row a segment with the levels the delivery check measures over that
// segment's frames and the verdict, and a summary of how many pass.
#include "tests/app/ModalDriver.h"
#include "tests/app/WindowFixture.h"
#include "tests/app/WindowProbe.h"

#include "tests/support/TestWav.h"

#include "edit/DeliveryCheck.h"
#include "wave/read/WaveFile.h"

#include <QAction>
#include <QDialog>
#include <QLabel>
#include <QTableWidget>
#include <QTest>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr int Rate = 44100;

// Mono 16-bit at 44.1 kHz: a faint room (amplitude 0.0005, about -69 dBFS) throughout, and
// phrases of 1 kHz at the amplitudes given, 1.2 s each with 0.9 s of room between them.
std::vector<std::uint8_t> Phrases(const std::vector<double> &amplitudes)
{
    std::vector<std::int32_t> samples;
    const auto add = [&samples](double seconds, double amplitude) {
        const auto count = static_cast<int>(seconds * Rate);
        for (int frame = 0; frame < count; ++frame) {
            const double t = static_cast<double>(frame) / Rate;
            samples.push_back(static_cast<std::int32_t>(
                std::lround(32767.0 * (amplitude * std::sin(2 * std::numbers::pi * 1000 * t) +
                                       0.0005 * std::sin(2 * std::numbers::pi * 440 * t)))));
        }
    };
    add(0.9, 0.0);
    for (const double amplitude : amplitudes) {
        add(1.2, amplitude);
        add(0.9, 0.0);
    }
    testwav::Format format;
    format.channels = 1;
    format.sampleRate = Rate;
    return testwav::CanonicalWav(format, testwav::EncodeSamples(format, samples));
}

} // namespace

class DeliveryReportTest : public QObject
{
    Q_OBJECT

private slots:
    void init() { window = std::make_unique<WindowFixture>(); }
    void cleanup() { window.reset(); }

    void reportsEverySegmentWithItsLevelsAndVerdict();

private:
    testwav::TempDir folder;
    std::unique_ptr<WindowFixture> window;
};

void DeliveryReportTest::reportsEverySegmentWithItsLevelsAndVerdict()
{
    TFormMain &form = window->Form();
    // A sine of amplitude a has an RMS of a / sqrt 2: 0.14 gives -20.1 dBFS, 0.4 -10.5 (less with
    // the room around it).
    form.OpenFile(QString::fromStdString(folder.Write("take.wav", Phrases({0.14, 0.4, 0.14}))));
    // Each phrase with half a second of room or more, as a narrator's piece with its room tone.
    const std::string labelText = "0.3\t2.6\tone\n2.6\t4.7\ttwo\n4.7\t7.0\tthree\n";
    Probe(form).controller()->ImportLabels(Probe(form).Work().ReadLabels(
        folder.Write("labels.txt", std::vector<std::uint8_t>(labelText.begin(), labelText.end()))));
    const SegmentList segments = Probe(form).Work().Segments();
    QCOMPARE(segments.size(), std::size_t{3});

    QAction *check = ActionNamed(form, "Check for &ACX…");
    QVERIFY(check != nullptr && check->isEnabled());
    QStringList verdicts;
    QStringList rmsTexts;
    QString summary;
    ModalDriver driver;
    driver.Then([&](QWidget *modal) {
        auto *dialog = qobject_cast<QDialog *>(modal);
        QVERIFY(dialog != nullptr);
        auto *table = dialog->findChild<QTableWidget *>("deliveryTable");
        QVERIFY(table != nullptr);
        for (int row = 0; row < table->rowCount(); ++row) {
            rmsTexts << table->item(row, 3)->text();
            verdicts << table->item(row, 7)->text();
        }
        summary = dialog->findChild<QLabel *>("deliverySummary")->text();
        dialog->reject();
    });
    check->trigger();
    QVERIFY(driver.AllAnswered());

    QCOMPARE(verdicts.size(), 3);
    for (int row = 0; row < 3; ++row) {
        const Segment &segment = segments[static_cast<std::size_t>(row)];
        const DeliveryReading reading = MeasureFramesForDelivery(
            Probe(form).Work().File().Samples(), segment.start, segment.end);
        QCOMPARE(rmsTexts[row], QString::fromStdString(DecibelText(reading.measure.rmsDb)));
    }
    QCOMPARE(verdicts[0], QString("passes"));
    // Too loud, though its peaks (-8 dBFS) pass.
    QVERIFY2(verdicts[1].startsWith("RMS ") && verdicts[1].endsWith("above -18.0"),
             qPrintable(verdicts[1]));
    QCOMPARE(verdicts[2], QString("passes"));
    QVERIFY(summary.startsWith("2 of 3 segments pass"));
}

QTEST_MAIN(DeliveryReportTest)
#include "DeliveryReportTest.moc"
