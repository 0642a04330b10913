// The window's latencies in a real window on an X server (run by WindowLatency.sh under Xvfb),
// on the one-hour 44.1 kHz 16-bit stereo recording:
//   - a detector slider moved by a real key press (xdotool, run by a shell started once, sends it
//     through the X server; see KeySender) until
//     the new pixels are on the X server: goal at most 20 ms for the release speed, whose change
//     reruns only the cheap scan over the cached level sums; the gate (which decodes the samples
//     again) for information;
//   - Load of the hour (the dropped-file handler, which loads as the Load command does) until
//     its segments are on the X server: goal at most 300 ms with the file mapped. The hour opens
//     fitted to the window, and so the sliders are measured at the fitted zoom: goal at most
//     20 ms for any slider step there;
//   - View > Zoom to fit (Ctrl+F, a real key press) from scale 1 until the fitted view is on the
//     X server: goal at most 20 ms.
// "On the X server" means that a 1 x 1 grab of the root window at one view pixel returns the
// colour that the same draw gives offscreen. Prints one row per measurement: median, 90th
// percentile and maximum in milliseconds.
#include "app/UnitMain.h"
#include "bench/BenchRecording.h"
#include "tests/app/WindowProbe.h"

#include "detect/DetectionPass.h"
#include "tests/support/TestWav.h"
#include "view/WaveformView.h"
#include "wave/read/WaveFile.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QScrollBar>
#include <QSlider>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// The view row whose colour is read: low in the view, where the bars of quiet columns do not
// reach, so that the background (segment colour or black, with the grid) decides.
constexpr int ProbeRow = 284;
constexpr int SliderMoves = 30;
constexpr int Loads = 5;
constexpr int Fits = 20;
constexpr qint64 GiveUpMilliseconds = 10000;

// Records when the last key press reached the application, before any widget saw it.
class KeyArrival : public QObject
{
public:
    QElapsedTimer clock;
    qint64 lastPressNanoseconds = -1;

    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress && lastPressNanoseconds < 0)
            lastPressNanoseconds = clock.nsecsElapsed();
        return false;
    }
};

// Presses keys through the X server with xdotool, run by one shell started once. Starting
// xdotool from this process for every key would fork it each time, and after a fork every page
// the window then writes to (the view's bitmap, the table) faults once, which a person's key
// press never costs.
class KeySender
{
public:
    KeySender()
    {
        shell.start(QStringLiteral("sh"),
                    {QStringLiteral("-c"),
                     QStringLiteral("while read -r key; do xdotool key \"$key\"; done")});
        shell.waitForStarted();
    }
    ~KeySender()
    {
        shell.closeWriteChannel();
        shell.waitForFinished();
    }
    void Press(const char *key)
    {
        shell.write(QByteArray(key) + '\n');
        shell.waitForBytesWritten();
    }

private:
    QProcess shell;
};

QRgb ScreenPixel(const QWidget &view, int x, int y)
{
    const QPoint global = view.mapToGlobal(QPoint(x, y));
    const QPixmap grabbed = view.screen()->grabWindow(0, global.x(), global.y(), 1, 1);
    return grabbed.toImage().pixel(0, 0) & 0x00FFFFFF;
}

// Runs the event loop until the screen shows colour at view pixel (x, y); false on giving up.
bool WaitForScreenPixel(const QWidget &view, int x, int y, QRgb colour)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < GiveUpMilliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (ScreenPixel(view, x, y) == (colour & 0x00FFFFFF))
            return true;
    }
    return false;
}

// The colour of view pixel (x, y) when the window's view draws file with params, as qRgb.
struct Render
{
    explicit Render(int width, int height)
    {
        bitmap.SetSize(width, height);
        table = std::make_unique<SegmentTable>();
    }
    // Draws as the window does right after a Load: fitted to the view when the file is longer
    // than the view at scale 1, at scale 1 otherwise; or at scale 1 in any case.
    void Draw(const WaveFile &file, const DetectionParams &params, bool fitted = true)
    {
        LevelCache cache;
        RunDetectionPass(file, params, cache, *table);
        const ViewZoom zoom =
            fitted ? FitZoom(file.GetFrameCount(), file.GetSampleRate(), bitmap.Width())
                   : ViewZoom{};
        DrawWaveformView(
            bitmap, file, *table,
            PlaceZoomedView(file.GetFrameCount(), file.GetSampleRate(), bitmap.Width(), zoom, 0));
    }
    QRgb At(int x) const { return bitmap.Image().pixel(x, ProbeRow) & 0x00FFFFFF; }

    ViewBitmap bitmap;
    std::unique_ptr<SegmentTable> table;
};

// A column where the two renders differ at the probe row; -1 when none does.
int DifferingColumn(const Render &first, const Render &second)
{
    for (int x = 0; x < first.bitmap.Width(); ++x) {
        if (first.At(x) != second.At(x))
            return x;
    }
    return -1;
}

void PrintRow(const char *what, std::vector<double> milliseconds, const char *goal)
{
    if (milliseconds.empty()) {
        std::printf("%-58s %4s %9s %9s %9s  %s\n", what, "0", "-", "-", "-", "not measured");
        return;
    }
    std::sort(milliseconds.begin(), milliseconds.end());
    const auto at = [&](double fraction) {
        const auto index =
            static_cast<std::size_t>(fraction * static_cast<double>(milliseconds.size() - 1) + 0.5);
        return milliseconds[index];
    };
    std::printf("%-58s %4zu %9.2f %9.2f %9.2f  %s\n", what, milliseconds.size(), at(0.5), at(0.9),
                milliseconds.back(), goal);
}

// Moves slider SliderMoves times by pressing keys (End and Home in turn) through the X server
// and measures each until the probe pixel shows the new draw. Returns key arrival -> pixels and
// key sent -> pixels, in milliseconds.
struct SliderTimes
{
    std::vector<double> fromArrival;
    std::vector<double> fromSending;
};

SliderTimes MeasureSlider(TFormMain &form, QSlider &slider, const WaveFile &file,
                          DetectionParams atMinimum, DetectionParams atMaximum, KeyArrival &arrival,
                          KeySender &keys)
{
    SliderTimes times;
    const QWidget &view = *Probe(form).ImageSampleView();
    Render low(view.width(), view.height());
    Render high(view.width(), view.height());
    low.Draw(file, atMinimum);
    high.Draw(file, atMaximum);
    const int column = DifferingColumn(low, high);
    if (column < 0) {
        std::fprintf(stderr, "no view column changes with this slider\n");
        return times;
    }
    slider.setFocus(Qt::OtherFocusReason);
    for (int move = 0; move < SliderMoves; ++move) {
        const bool toMaximum = slider.value() != slider.maximum();
        const QRgb expected = toMaximum ? high.At(column) : low.At(column);
        arrival.lastPressNanoseconds = -1;
        const qint64 sentNanoseconds = arrival.clock.nsecsElapsed();
        keys.Press(toMaximum ? "End" : "Home");
        if (!WaitForScreenPixel(view, column, ProbeRow, expected) ||
            arrival.lastPressNanoseconds < 0) {
            std::fprintf(stderr, "the view did not show the slider's move\n");
            continue;
        }
        const qint64 shownNanoseconds = arrival.clock.nsecsElapsed();
        times.fromArrival.push_back(
            static_cast<double>(shownNanoseconds - arrival.lastPressNanoseconds) / 1e6);
        times.fromSending.push_back(static_cast<double>(shownNanoseconds - sentNanoseconds) / 1e6);
        // Let the key's release and a few ticks pass, as between a person's moves.
        QElapsedTimer pause;
        pause.start();
        while (pause.elapsed() < 150)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return times;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    QApplication application(argc, argv);
    if (QGuiApplication::platformName() != QStringLiteral("xcb")) {
        std::fprintf(stderr, "run under an X server (WindowLatency.sh starts Xvfb)\n");
        return 1;
    }

    const std::string &hourPath = BenchRecordingPath();
    if (hourPath.empty()) {
        std::fprintf(stderr, "cannot write the recording\n");
        return 1;
    }
    // Two seconds of silence: loaded between the hour's loads, so that each load changes the view.
    testwav::Format format;
    const std::filesystem::path blankPath =
        std::filesystem::path(hourPath).replace_filename("tondrel-latency-blank.wav");
    {
        const std::vector<std::int32_t> silence(2 * 44100 * 2, 0);
        const std::vector<std::uint8_t> bytes =
            testwav::CanonicalWav(format, testwav::EncodeSamples(format, silence));
        std::FILE *out = std::fopen(blankPath.c_str(), "wb");
        if (out == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size()) {
            std::fprintf(stderr, "cannot write %s\n", blankPath.c_str());
            return 1;
        }
        std::fclose(out);
    }

    TFormMain form;
    form.show();
    KeyArrival arrival;
    arrival.clock.start();
    application.installEventFilter(&arrival);
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QProcess::execute(
        QStringLiteral("xdotool"),
        {QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(form.winId())});
    const QWidget &view = *Probe(form).ImageSampleView();
    KeySender keys;

    WaveFile hour;
    WaveFile blank;
    if (!hour.Load(hourPath) || !blank.Load(blankPath.string())) {
        std::fprintf(stderr, "cannot load the recordings\n");
        return 1;
    }
    Render hourRender(view.width(), view.height());
    Render blankRender(view.width(), view.height());
    hourRender.Draw(hour, DetectionParams{});
    blankRender.Draw(blank, DetectionParams{});
    const int loadColumn = DifferingColumn(hourRender, blankRender);

    std::vector<double> loadTimes;
    for (int load = 0; load < Loads && loadColumn >= 0; ++load) {
        Probe(form).FormFilesDropped({QString::fromStdString(blankPath.string())});
        if (!WaitForScreenPixel(view, loadColumn, ProbeRow, blankRender.At(loadColumn)))
            break;
        QElapsedTimer loading;
        loading.start();
        Probe(form).FormFilesDropped({QString::fromStdString(hourPath)});
        if (!WaitForScreenPixel(view, loadColumn, ProbeRow, hourRender.At(loadColumn))) {
            std::fprintf(stderr, "the view did not show the loaded hour\n");
            break;
        }
        loadTimes.push_back(static_cast<double>(loading.nsecsElapsed()) / 1e6);
    }

    DetectionParams holdShort;
    DetectionParams holdLong;
    holdLong.releaseSpeed = Probe(form).TrackBarRelSpeed()->maximum();
    Probe(form).TrackBarRelSpeed()->setValue(0);
    const SliderTimes releaseSpeed = MeasureSlider(form, *Probe(form).TrackBarRelSpeed(), hour,
                                                   holdShort, holdLong, arrival, keys);

    Probe(form).TrackBarRelSpeed()->setValue(0);
    DetectionParams gateOpen;
    DetectionParams gateHigh;
    gateHigh.gateThreshold = Probe(form).TrackBarGate()->maximum();
    Probe(form).TrackBarGate()->setValue(0);
    const SliderTimes gate =
        MeasureSlider(form, *Probe(form).TrackBarGate(), hour, gateOpen, gateHigh, arrival, keys);

    // Zoom to fit by Ctrl+F from scale 1 at the file's start.
    Probe(form).TrackBarRelSpeed()->setValue(0);
    Probe(form).TrackBarGate()->setValue(0);
    Render scaleOne(view.width(), view.height());
    scaleOne.Draw(hour, DetectionParams{}, false);
    const int fitColumn = DifferingColumn(scaleOne, hourRender);
    std::vector<double> fitTimes;
    Probe(form).ImageSampleView()->setFocus(Qt::OtherFocusReason);
    for (int fit = 0; fit < Fits && fitColumn >= 0; ++fit) {
        Probe(form).ShowScale(1);
        Probe(form).ScrollBarView()->setValue(0);
        Probe(form).DrawView();
        if (!WaitForScreenPixel(view, fitColumn, ProbeRow, scaleOne.At(fitColumn)))
            break;
        arrival.lastPressNanoseconds = -1;
        keys.Press("ctrl+f");
        if (!WaitForScreenPixel(view, fitColumn, ProbeRow, hourRender.At(fitColumn)) ||
            arrival.lastPressNanoseconds < 0) {
            std::fprintf(stderr, "the view did not show the fitted hour\n");
            break;
        }
        fitTimes.push_back(
            static_cast<double>(arrival.clock.nsecsElapsed() - arrival.lastPressNanoseconds) / 1e6);
    }

    std::printf("%-58s %4s %9s %9s %9s  %s\n", "one hour, 44.1 kHz 16-bit stereo, 939 x 289 view",
                "n", "median ms", "p90 ms", "max ms", "goal");
    PrintRow("release speed slider at fit zoom: key -> new pixels", releaseSpeed.fromArrival,
             "<= 20 ms");
    PrintRow("release speed slider: key handed to xdotool -> new pixels", releaseSpeed.fromSending,
             "(information)");
    PrintRow("gate slider at fit zoom: key arrives -> new pixels", gate.fromArrival,
             "<= 20 ms (any slider at fit zoom)");
    PrintRow("Zoom to fit (Ctrl+F) from scale 1: key arrives -> new pixels", fitTimes, "<= 20 ms");
    PrintRow("Load of the hour -> segments on screen", loadTimes, "<= 300 ms with the mapping");

    std::filesystem::remove(blankPath);
    return 0;
}
