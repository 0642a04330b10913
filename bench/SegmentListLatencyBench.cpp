// The segment list's latencies in a real window on an X server (run it through
// WindowLatency.sh, which starts Xvfb), on the one-hour 44.1 kHz 16-bit stereo recording with
// its segments listed in the dock:
//   - scrolling the list: Page Down and Page Up on the list, and the list's scroll bar moved by
//     a tenth of its range, each until the list has repainted;
//   - a pass: a release speed slider step, which reruns the pass, redraws the view and shows the
//     new table in the list, until both have repainted;
//   - Right in the view, which selects the next segment and scrolls the list to its row.
// Goal: no step over 50 ms. Prints one row per measurement: median, 90th percentile and
// maximum in milliseconds.
#include "app/UnitMain.h"
#include "bench/BenchRecording.h"
#include "tests/app/WindowProbe.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QScrollBar>
#include <QSlider>
#include <QTableView>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int Steps = 60;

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

// Lets what is queued (timers aside) run, then paints what is waiting at once.
void Settle(QWidget &window)
{
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    window.repaint();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void SendKey(QWidget *target, int key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QApplication::sendEvent(target, &release);
}

// Times step Steps times, each until the window has repainted.
std::vector<double> Measure(QWidget &window, const std::function<void(int)> &step)
{
    std::vector<double> milliseconds;
    for (int index = 0; index < Steps; ++index) {
        Settle(window);
        QElapsedTimer clock;
        clock.start();
        step(index);
        Settle(window);
        milliseconds.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
    }
    return milliseconds;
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

    TFormMain form;
    form.show();
    Settle(form);
    Probe(form).FormFilesDropped({QString::fromStdString(hourPath)});
    Settle(form);
    QTableView &list = *Probe(form).segmentListView();
    const int segmentCount = static_cast<int>(Probe(form).Work().Segments().size());
    if (segmentCount < 2 || list.model()->rowCount() != segmentCount) {
        std::fprintf(stderr, "the list does not show the hour's segments\n");
        return 1;
    }

    list.setFocus(Qt::OtherFocusReason);
    const std::vector<double> pages = Measure(form, [&list](int index) {
        // Down through the first half of the steps, back up through the rest.
        SendKey(&list, index < Steps / 2 ? Qt::Key_PageDown : Qt::Key_PageUp);
    });
    QScrollBar &listBar = *list.verticalScrollBar();
    const std::vector<double> barMoves = Measure(form, [&listBar](int index) {
        const int tenth = std::max(1, (listBar.maximum() - listBar.minimum()) / 10);
        listBar.setValue(listBar.minimum() + (index % 11) * tenth);
    });
    QSlider &releaseSpeed = *Probe(form).TrackBarRelSpeed();
    const std::vector<double> passes = Measure(
        form, [&releaseSpeed](int index) { releaseSpeed.setValue(index % 2 == 0 ? 4 : 0); });
    Probe(form).ImageSampleView()->setFocus(Qt::OtherFocusReason);
    Probe(form).SelectSegment(0, true);
    const std::vector<double> rights =
        Measure(form, [&form](int) { SendKey(Probe(form).ImageSampleView(), Qt::Key_Right); });

    std::printf("%-58s %4s %9s %9s %9s  %s\n", "one hour, 44.1 kHz 16-bit stereo, segments listed",
                "n", "median", "p90", "max", "goal");
    char segments[64];
    std::snprintf(segments, sizeof segments, "(%d segments in the list)", segmentCount);
    std::printf("%s\n", segments);
    PrintRow("list: Page Down / Page Up -> repainted", pages, "<= 50 ms each");
    PrintRow("list: scroll bar by a tenth -> repainted", barMoves, "<= 50 ms each");
    PrintRow("release speed step: pass, view and list -> repainted", passes, "<= 50 ms each");
    PrintRow("Right in the view: next segment, list follows -> repainted", rights, "<= 50 ms each");
    return 0;
}
