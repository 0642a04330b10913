/*
 * Sets up the real main window for tests and gives them ways to drive it, read it and feed it. The
 * fixture redirects QSettings before it constructs the window, then shows it; the other functions
 * reach its parts through Probe. Sound comes from generated tone bursts, and a separate detection
 * pass gives segments to compare with the window's own.
 */
#include "tests/app/WindowFixture.h"
#include "tests/app/WindowProbe.h"

#include "detect/DetectionPass.h"
#include "tests/support/TestWav.h"
#include "wave/read/WaveFile.h"

#include <QAction>
#include <QCoreApplication>
#include <QScrollBar>
#include <QSettings>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <numbers>

namespace {

// Points QSettings at a temporary folder under test-only names, once per test program; returns
// keepSettings unchanged so that it can run before the window is made.
bool IsolateSettings(bool keepSettings)
{
    // Static, so the folder outlasts single fixtures and a later window can find what an earlier
    // one stored.
    static QTemporaryDir folder;
    static const bool isolated = [] {
        // The application name stays the test program's: the error box's title shows it.
        QCoreApplication::setOrganizationName(QStringLiteral("tondrel-tests"));
        // Both formats are redirected because setPath works on one format at a time. It does not
        // affect QSettings objects that already exist, so it has to come before the window makes
        // one.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder.path());
        return true;
    }();
    static_cast<void>(isolated);
    if (!keepSettings)
        QSettings().clear();
    return keepSettings;
}

} // namespace

WindowFixture::WindowFixture(bool keepSettings)
    : window((IsolateSettings(keepSettings), std::make_unique<TFormMain>()))
{
    window->show();
    // The result is dropped: a window not exposed in time does not fail the test here.
    static_cast<void>(QTest::qWaitForWindowExposed(window.get()));
}

WindowFixture::~WindowFixture() = default;

void UserMovesSlider(QSlider &slider, int position)
{
    // Unlike setValue, this goes through the slider's move action. The position is held to the
    // slider's range, and asking for the present position does nothing.
    slider.setSliderPosition(position);
}

void UserMovesScrollBar(QScrollBar &scrollBar, int position)
{
    scrollBar.setSliderPosition(position);
}

std::uint32_t ViewPixel(TFormMain &form, int x, int y)
{
    // Packs red into the low byte, the order the brush takes, so the result compares directly with
    // a colour given to PaintViewWith.
    const QRgb pixel = Probe(form).ImageSampleView()->Bitmap().Image().pixel(x, y);
    return static_cast<std::uint32_t>(qRed(pixel)) |
           static_cast<std::uint32_t>(qGreen(pixel)) << 8 |
           static_cast<std::uint32_t>(qBlue(pixel)) << 16;
}

void PaintViewWith(TFormMain &form, std::uint32_t color)
{
    ViewBitmap &bitmap = Probe(form).ImageSampleView()->Bitmap();
    bitmap.SetBrushColor(color);
    bitmap.FillRect(0, 0, bitmap.Width(), bitmap.Height());
}

std::vector<std::uint8_t> ToneBurstsWav(int burstCount, double silenceSeconds)
{
    constexpr int SampleRate = 44100;
    const auto silenceFrames = static_cast<int>(SampleRate * silenceSeconds);
    // Multiplied before dividing, as 3 / 10 alone is 0 in integers: 13230 frames. With the default
    // pauses three bursts make 8820 + 3 * 26460 = 88200 frames, or 2 s.
    const int burstFrames = SampleRate * 3 / 10;
    std::vector<std::int32_t> samples(static_cast<std::size_t>(SampleRate / 5), 0);
    for (int burst = 0; burst < burstCount; ++burst) {
        for (int frame = 0; frame < burstFrames; ++frame) {
            // The phase starts at 0 in each burst, and 13230 frames hold exactly 300 cycles, so
            // bursts begin and end near zero.
            const double phase = 2.0 * std::numbers::pi * 1000.0 * frame / SampleRate;
            samples.push_back(static_cast<std::int32_t>(std::lround(10000.0 * std::sin(phase))));
        }
        samples.insert(samples.end(), static_cast<std::size_t>(silenceFrames), 0);
    }
    testwav::Format format;
    format.channels = 1;
    format.sampleRate = SampleRate;
    return testwav::CanonicalWav(format, testwav::EncodeSamples(format, samples));
}

namespace {

SegmentPairs ListOf(const SegmentList &segments)
{
    SegmentPairs list;
    for (const Segment &segment : segments)
        list.append({static_cast<qint32>(segment.start), static_cast<qint32>(segment.end)});
    return list;
}

} // namespace

SegmentPairs ExpectedSegments(TFormMain &form)
{
    const DetectionParams params = Probe(form).Work().Settings();
    // A new cache and table keep anything stale in the window from hiding in the comparison.
    LevelCache cache;
    auto table = std::make_unique<SegmentTable>();
    RunDetectionPass(Probe(form).Work().File(), params, cache, *table);
    return ListOf(SegmentsOf(*table));
}

SegmentPairs CurrentSegments(TFormMain &form)
{
    return ListOf(Probe(form).Work().Segments());
}

void ReplaceSegments(TFormMain &form, const SegmentList &segments)
{
    SessionState state = Probe(form).Work().State();
    state.segments = segments;
    // The names belonged to the segments being replaced.
    state.names.clear();
    Probe(form).Work().Restore(state);
}

QString Native(const std::filesystem::path &path)
{
    return QString::fromStdString(path.string());
}

QAction *ActionNamed(TFormMain &form, const QString &text)
{
    // The first match wins when several actions share a text.
    for (QAction *action : form.findChildren<QAction *>())
        if (action->text() == text)
            return action;
    return nullptr;
}

QStringList FilesIn(const std::filesystem::path &folder)
{
    QStringList names;
    for (const std::string &name : testwav::FolderEntries(folder))
        names.append(QString::fromStdString(name));
    return names;
}
