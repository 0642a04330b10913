// The window's zoom and navigation: the display scales keep the view's pixels exactly, Zoom to
// fit (on load and by Ctrl+F) shows the whole file, zoom in and out keep the frame under the
// pointer, zoom to selection, Home and End, the finer scroll range, the ruler's columns, the
// overview's click, the insertion cursor, levels in dB and the hour's clock times.

#include "tests/app/WindowFixture.h"
#include "tests/app/WindowProbe.h"

#include "app/OverviewWidget.h"
#include "app/RulerWidget.h"
#include "tests/support/TestWav.h"
#include "view/SelectionOutline.h"
#include "view/ViewBitmap.h"
#include "view/WaveformView.h"
#include "wave/read/WaveFile.h"

#include <QAction>
#include <QLabel>
#include <QScrollBar>
#include <QSlider>
#include <QStatusBar>
#include <QTest>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

// Every sample is zero, so no segment comes out of such a file; the callers need only its length.
// One channel makes frames equal samples: 200 Hz and 720000 frames give exactly one hour.
std::vector<std::uint8_t> SilenceWav(std::int32_t rate, std::int32_t frames)
{
    testwav::Format format;
    format.channels = 1;
    format.sampleRate = rate;
    const std::vector<std::int32_t> samples(static_cast<std::size_t>(frames), 0);
    return testwav::CanonicalWav(format, testwav::EncodeSamples(format, samples));
}

// Lime pixels in column x of the view.
int LimeRows(TFormMain &form, int x)
{
    int rows = 0;
    for (int y = 0; y < Probe(form).ImageSampleView()->Bitmap().Height(); ++y)
        rows += ViewPixel(form, x, y) == BarColor ? 1 : 0;
    return rows;
}

} // namespace

// Qt Test calls the private slots in turn, with init and cleanup around each of them and around
// each data row, so no zoom, scroll or selection carries over to the next. A test loads a
// generated WAV file through Load, works the window with keys, mouse or controls, then reads the
// result through Probe: the ViewPlacement for frames and columns, the bitmap for pixels.
class ZoomWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    // Qt Test finds the rows by name: the slot with the suffix _data feeds the slot named without
    // it, so the two must be renamed together.
    void displayScalesKeepEveryPixel_data();
    void displayScalesKeepEveryPixel();
    void loadFitsALongFile();
    void shortFileStaysAtItsScale();
    void ctrlFFitsAndZoomKeysKeepThePointersFrame();
    void zoomToSelectionShowsTheSegment();
    void homeAndEnd();
    void finerScrollRangeReachesEveryPart();
    void rightShowsEverySegmentOfALongFile();
    void rulerFollowsTheViewsColumns();
    void overviewClickCentresTheView();
    void insertionCursorFollowsTheClick();
    void levelsInDbRaiseQuietBars();
    void hourLongFileShowsClockTimes();

private:
    TFormMain &Form() { return window->Form(); }
    // Takes the way of a file dropped on the form. The bytes must be on disk first, because the
    // handler is given a path. A second call in one test loads into the same window.
    void Load(const std::string &name, const std::vector<std::uint8_t> &bytes)
    {
        Probe(Form()).FormFilesDropped({QString::fromStdString(folder->Write(name, bytes))});
    }

    // Declared before window, so that the window is also destroyed first if cleanup has not run;
    // the files it has loaded lie in this folder.
    std::unique_ptr<testwav::TempDir> folder;
    std::unique_ptr<WindowFixture> window;
};

void ZoomWindowTest::init()
{
    folder = std::make_unique<testwav::TempDir>();
    window = std::make_unique<WindowFixture>();
}

void ZoomWindowTest::cleanup()
{
    // The window goes before the folder that holds its loaded file.
    window.reset();
    folder.reset();
}

void ZoomWindowTest::displayScalesKeepEveryPixel_data()
{
    // The column names and types must match the QFETCH lines of the test.
    QTest::addColumn<int>("scale");
    QTest::addColumn<int>("scroll");
    QTest::newRow("scale 1 at the start") << 1 << 0;
    QTest::newRow("scale 1 scrolled") << 1 << 700;
    QTest::newRow("scale 2 at the end") << 2 << 1024;
    QTest::newRow("scale 7 scrolled") << 7 << 301;
    QTest::newRow("scale 16 scrolled") << 16 << 999;
}

void ZoomWindowTest::displayScalesKeepEveryPixel()
{
    QFETCH(int, scale);
    QFETCH(int, scroll);
    // 24.2 s: fitted on load, then back to a display scale by the slider.
    Load("take.wav", ToneBurstsWav(40));
    QVERIFY(Probe(Form()).Zoom().ZoomedOut());
    // After a fitted load the slider already stands at 1, so moving it to 1 would change nothing
    // and the view would stay fitted. Scale 1 is therefore reached by way of 2.
    UserMovesSlider(*Probe(Form()).TrackBarScale(), scale == 1 ? 2 : scale);
    if (scale == 1)
        UserMovesSlider(*Probe(Form()).TrackBarScale(), 1);
    // The rows' scroll values count on this range: 700 is a place inside the file and 1024 its
    // end.
    QCOMPARE(Probe(Form()).ScrollBarView()->maximum(), 1024);
    UserMovesScrollBar(*Probe(Form()).ScrollBarView(), scroll);
    Probe(Form()).DrawView();

    // The view as the seed's two positions draw it, from a table of the segments shown.
    ViewBitmap expected;
    // The expected bitmap takes its size from the one shown, since images of different sizes never
    // compare equal.
    const ViewBitmap &shown = Probe(Form()).ImageSampleView()->Bitmap();
    expected.SetSize(shown.Width(), shown.Height());
    const auto table = std::make_unique<SegmentTable>();
    CopyToTable(Probe(Form()).Work().Segments(), *table);
    // Draws from scale and scroll directly, not from the window's placement, so a wrong placement
    // shows up as differing pixels.
    DrawWaveformView(expected, Probe(Form()).Work().File(), *table, scale, scroll);
    QCOMPARE(shown.Image(), expected.Image());
}

void ZoomWindowTest::loadFitsALongFile()
{
    Load("take.wav", ToneBurstsWav(40));
    QCOMPARE(Probe(Form()).Work().Segments().size(), std::size_t{40});
    const ViewPlacement placement = Probe(Form()).Placement();
    // Scale 0 stands for a view zoomed out beyond the display scales; the frames per column then
    // come from samplesPerColumn.
    QCOMPARE(placement.scale, 0);
    QCOMPARE(placement.firstFrame, 0);
    // The column numbered widthPixels is the first one past the right edge. If it begins at or
    // after the file's end, nothing is cut off: 939 columns of 1137 frames hold 1067643 frames,
    // and 24.2 s at 44100 Hz are 1067220.
    QVERIFY(FirstFrameOfColumn(placement, placement.widthPixels) >=
            Probe(Form()).Work().File().GetFrameCount());
    // The slider has no position for the fitted view: it reads 1 while the placement's scale is 0.
    QCOMPARE(Probe(Form()).TrackBarScale()->value(), 1);
    // Every segment shows: the column holding its middle has its colour (grid marks aside).
    for (std::size_t index = 0; index < Probe(Form()).Work().Segments().size(); ++index) {
        const Segment &segment = Probe(Form()).Work().Segments()[index];
        const auto column =
            static_cast<int>(ColumnOfFrame(placement, (segment.start + segment.end) / 2));
        // The mask drops the top byte and the bits 0x30 of each colour channel, so a grid mark in
        // those bits does not matter. The colours repeat after four segments: segment 5 is
        // expected in colour 1.
        QCOMPARE(ViewPixel(Form(), column, 40) & 0x00CFCFCFu,
                 SegmentColors[static_cast<std::size_t>(index % 4)]);
    }
}

void ZoomWindowTest::shortFileStaysAtItsScale()
{
    // Set before loading, so the test shows that a load keeps the user's scale when the file fits.
    // Three bursts last 2 s, and at scale 3 the view holds about 3 s.
    UserMovesSlider(*Probe(Form()).TrackBarScale(), 3);
    Load("take.wav", ToneBurstsWav(3));
    QVERIFY(!Probe(Form()).Zoom().ZoomedOut());
    QCOMPARE(Probe(Form()).Placement().scale, 3);
}

void ZoomWindowTest::ctrlFFitsAndZoomKeysKeepThePointersFrame()
{
    Load("take.wav", ToneBurstsWav(40));
    // Leaves the fitted view first; otherwise Ctrl+F would have nothing to change.
    Probe(Form()).ShowScale(4);
    QCOMPARE(Probe(Form()).Placement().scale, 4);
    QTest::keyClick(&Form(), Qt::Key_F, Qt::ControlModifier);
    QCOMPARE(Probe(Form()).Placement().scale, 0);
    QCOMPARE(Probe(Form()).Placement().firstFrame, 0);

    // In around the pointer: the frame under column 500 stays under it, within a column.
    QTest::mouseMove(Probe(Form()).ImageSampleView(), QPoint(500, 100));
    // The move may reach the view only after events are processed, so this polls. A negative
    // pointerFrame means that no frame is under the pointer yet.
    QTRY_VERIFY(Probe(Form()).pointerFrame() >= 0);
    // Read before the key press, as the zoom changes which frame each column shows.
    const std::int64_t before = Probe(Form()).pointerFrame();
    QTest::keyClick(&Form(), Qt::Key_Equal, Qt::ControlModifier);
    const ViewPlacement in = Probe(Form()).Placement();
    // One step in from the fit is still coarser than scale 1's 441 frames a column, so the scale
    // stays 0 and only samplesPerColumn shrinks.
    QCOMPARE(in.scale, 0);
    QVERIFY(in.samplesPerColumn < 1137);
    QVERIFY(qAbs(FirstFrameOfColumn(in, 500) - before) <= in.samplesPerColumn);
    // Out again: twice the frames per column, never past the fit.
    QTest::keyClick(&Form(), Qt::Key_Minus, Qt::ControlModifier);
    // The cap matters when halving has rounded up: from 569 frames a column, doubling would give
    // 1138, one more than the fit.
    QCOMPARE(Probe(Form()).Placement().samplesPerColumn,
             std::min<std::int64_t>(2 * in.samplesPerColumn, 1137));
    // A further step out must end at exactly the fit, whether the step before reached it or
    // stopped just short.
    QTest::keyClick(&Form(), Qt::Key_Minus, Qt::ControlModifier);
    QCOMPARE(Probe(Form()).Placement().samplesPerColumn, 1137);
}

void ZoomWindowTest::zoomToSelectionShowsTheSegment()
{
    Load("take.wav", ToneBurstsWav(40));
    Probe(Form()).SelectSegment(30, false);
    QTest::keyClick(&Form(), Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    const ViewPlacement placement = Probe(Form()).Placement();
    // 0.3 s and margins fit scale 16's 0.57 s.
    QCOMPARE(placement.scale, 16);
    const SegmentColumns columns = ColumnsOfSegment(placement, Probe(Form()).Work().Segments()[30]);
    // A segment cut off at an edge still counts as visible, so the two edge flags are needed to
    // show that all of it is in view.
    QVERIFY(columns.visible);
    QVERIFY(!columns.beginsLeftOfView);
    QVERIFY(!columns.endsRightOfView);
}

void ZoomWindowTest::homeAndEnd()
{
    Load("take.wav", ToneBurstsWav(40));
    Probe(Form()).ShowScale(8);
    // The click gives the view the keyboard focus, which the next line checks before keys are sent
    // to it.
    QTest::mouseClick(Probe(Form()).ImageSampleView(), Qt::LeftButton, {}, QPoint(5, 100));
    QVERIFY(Probe(Form()).ImageSampleView()->hasFocus());
    QTest::keyClick(Probe(Form()).ImageSampleView(), Qt::Key_End);
    QCOMPARE(Probe(Form()).ScrollBarView()->value(), Probe(Form()).ScrollBarView()->maximum());
    const ViewPlacement atEnd = Probe(Form()).Placement();
    // With the bar at its maximum the view may stop up to 1024 frames short of the file's end.
    QVERIFY(FirstFrameOfColumn(atEnd, atEnd.widthPixels) + 1024 >=
            Probe(Form()).Work().File().GetFrameCount());
    QTest::keyClick(Probe(Form()).ImageSampleView(), Qt::Key_Home);
    QCOMPARE(Probe(Form()).ScrollBarView()->value(), 0);
    QCOMPARE(Probe(Form()).Placement().firstFrame, 0);
}

void ZoomWindowTest::finerScrollRangeReachesEveryPart()
{
    // Four hours at 200 Hz: scale 16 shows 939 frames, a 1/1024 step would be 2812.
    Load("long.wav", SilenceWav(200, 4 * 3600 * 200));
    Probe(Form()).ShowScale(16);
    QScrollBar &bar = *Probe(Form()).ScrollBarView();
    QVERIFY(bar.maximum() > 1024);
    std::int64_t previous = -1;
    // Neighbouring positions at the start, middle and end show that even a single step moves the
    // view. They must stay in ascending order, because each first frame is compared with the one
    // before.
    for (int position :
         {0, 1, 2, bar.maximum() / 2, bar.maximum() / 2 + 1, bar.maximum() - 1, bar.maximum()}) {
        UserMovesScrollBar(bar, position);
        const ViewPlacement placement = Probe(Form()).Placement();
        if (previous >= 0 && position > 0)
            QVERIFY(placement.firstFrame > previous);
        previous = placement.firstFrame;
    }
    const ViewPlacement last = Probe(Form()).Placement();
    QVERIFY(FirstFrameOfColumn(last, last.widthPixels) >=
            Probe(Form()).Work().File().GetFrameCount());
    UserMovesScrollBar(bar, bar.maximum() - 1);
    const ViewPlacement beforeLast = Probe(Form()).Placement();
    // At this scale a column is one frame, so widthPixels is also the number of frames shown. A
    // step no longer than that leaves no frame unseen between two positions. Covering 2880000
    // frames this way takes at least 3067 steps, hence a maximum above 1024.
    QVERIFY(last.firstFrame - beforeLast.firstFrame <= beforeLast.widthPixels);
}

void ZoomWindowTest::rightShowsEverySegmentOfALongFile()
{
    // Four hours at 200 Hz with three loud 2 s stretches: at scale 16 the view shows 939 frames
    // (4.7 s), and a 1/1024 step would jump 2812 frames, past some of them.
    constexpr std::int32_t Rate = 200;
    std::vector<std::int32_t> samples(static_cast<std::size_t>(4 * 3600 * Rate), 0);
    // The stretches begin at 3607 s, 7203 s and 12611 s. Each is 400 frames long, so it fits whole
    // into the 939 frames shown.
    for (const std::int32_t second : {3600 + 7, 7200 + 3, 12600 + 11})
        std::fill_n(samples.begin() + second * Rate, 2 * Rate, 20000);
    testwav::Format format;
    format.channels = 1;
    format.sampleRate = Rate;
    Load("long.wav", testwav::CanonicalWav(format, testwav::EncodeSamples(format, samples)));
    QCOMPARE(Probe(Form()).Work().Segments().size(), std::size_t{3});
    Probe(Form()).ShowScale(16);
    QTest::mouseClick(Probe(Form()).ImageSampleView(), Qt::LeftButton, {}, QPoint(5, 100));
    for (int index = 0; index < 3; ++index) {
        // Each key press must select the next segment and also scroll to it, since the segments
        // lie far more than a view's width apart.
        QTest::keyClick(Probe(Form()).ImageSampleView(), Qt::Key_Right);
        QCOMPARE(Probe(Form()).selectedSegment(), index);
        const SegmentColumns columns =
            ColumnsOfSegment(Probe(Form()).Placement(),
                             Probe(Form()).Work().Segments()[static_cast<std::size_t>(index)]);
        QVERIFY2(columns.visible && !columns.beginsLeftOfView && !columns.endsRightOfView,
                 qPrintable(QString("segment %1").arg(index)));
    }
}

void ZoomWindowTest::rulerFollowsTheViewsColumns()
{
    Load("take.wav", ToneBurstsWav(40));
    // 0 keeps the fitted view from the load and must come first: ShowScale is not called for it,
    // and after another scale the fit would be gone.
    for (int scale : {0, 1, 16}) {
        if (scale > 0)
            Probe(Form()).ShowScale(scale);
        Probe(Form()).DrawView();
        const ViewPlacement placement = Probe(Form()).Placement();
        // Ruler and view may begin at different places in the form. Both left edges are taken in
        // the form's coordinates, and the difference turns a column of the view into an x of the
        // ruler.
        const int offset = Probe(Form()).ImageSampleView()->mapTo(&Form(), QPoint(0, 0)).x() -
                           Probe(Form()).ruler()->mapTo(&Form(), QPoint(0, 0)).x();
        for (int x : {0, 137, 700}) {
            QCOMPARE(std::int64_t{Probe(Form()).ruler()->FrameAtX(offset + x)},
                     FirstFrameOfColumn(placement, x));
        }
    }
}

void ZoomWindowTest::overviewClickCentresTheView()
{
    Load("take.wav", ToneBurstsWav(40));
    // In the fitted view the whole file is shown and a click could not move it; at scale 16 there
    // is room to scroll.
    Probe(Form()).ShowScale(16);
    OverviewWidget *overview = Probe(Form()).overview();
    QTest::mouseClick(overview, Qt::LeftButton, {}, QPoint(overview->width() / 2, 10));
    const ViewPlacement placement = Probe(Form()).Placement();
    const std::int64_t middle = FirstFrameOfColumn(placement, placement.widthPixels / 2);
    // The overview's own mapping gives the frame clicked, so the test does not depend on the
    // overview's width. For this file the tolerance below is 1043 frames.
    const std::int64_t clicked = overview->FrameAtX(overview->width() / 2);
    // Within a scroll step (1/1024 of the frames past the view) of the frame clicked.
    QVERIFY2(qAbs(middle - clicked) <= Probe(Form()).Work().File().GetFrameCount() / 1024 + 1,
             qPrintable(QString("%1 vs %2").arg(middle).arg(clicked)));
}

void ZoomWindowTest::insertionCursorFollowsTheClick()
{
    Load("take.wav", ToneBurstsWav(40));
    // Found by object name, so renaming the widget breaks this test. It exists from the start but
    // stays hidden until a click places it.
    auto *cursor = Probe(Form()).ImageSampleView()->findChild<QWidget *>("insertionCursor");
    QVERIFY(cursor != nullptr);
    QVERIFY(!cursor->isVisible());
    QTest::mouseClick(Probe(Form()).ImageSampleView(), Qt::LeftButton, {}, QPoint(321, 100));
    QVERIFY(cursor->isVisible());
    QCOMPARE(cursor->geometry(),
             QRect(321, 0, 1, Probe(Form()).ImageSampleView()->Bitmap().Height()));
    // It stays with its frame when the view moves away from it.
    Probe(Form()).ShowScale(16);
    // The click at column 321 of the fitted view is frame 364977, about 8.3 s. At the end of the
    // file scale 16 shows only the last 0.57 s, so the cursor's frame is out of view.
    UserMovesScrollBar(*Probe(Form()).ScrollBarView(), 1024);
    QVERIFY(!cursor->isVisible());
}

void ZoomWindowTest::levelsInDbRaiseQuietBars()
{
    Load("take.wav", ToneBurstsWav(3));
    QVERIFY(!Probe(Form()).actionLevelsInDb()->isChecked());
    // Column 40 lies in the first burst (0.2 s to 0.5 s at 441 frames a column).
    const int linearRows = LimeRows(Form(), 40);
    QVERIFY(linearRows > 0);
    Probe(Form()).actionLevelsInDb()->trigger();
    const int decibelRows = LimeRows(Form(), 40);
    // A tone at amplitude 10000 (mean level 6366, -14.2 dBFS): 2 * 28 rows linear, 2 * 109 on
    // the 60 dB scale.
    QCOMPARE(linearRows, 2 * BarHalfHeight(289, 6366 * 441, 441, false));
    // By the numbers above, 218 rows against three times 56, which is 168.
    QVERIFY(decibelRows > 3 * linearRows);
    Probe(Form()).actionLevelsInDb()->trigger();
    // Switching back must give the very same rows, so the setting changes only the drawing and not
    // the levels.
    QCOMPARE(LimeRows(Form(), 40), linearRows);
}

void ZoomWindowTest::hourLongFileShowsClockTimes()
{
    // 720050 frames at 200 Hz are 3600.25 s, just past the hour, and the odd 50 frames show that
    // the milliseconds are kept.
    Load("hour.wav", SilenceWav(200, 3600 * 200 + 50));
    auto *fileField = Form().statusBar()->findChild<QLabel *>("statusFile");
    QVERIFY(fileField->text().endsWith("1:00:00.250"));
    // One second below the hour the length is still given in plain seconds. The label found above
    // is used again, so it must survive a second load.
    Load("short.wav", SilenceWav(200, 3599 * 200));
    QVERIFY(fileField->text().endsWith("3599.000 s"));
}

// Supplies main with the application object that widgets need. The .moc file has to be included
// below because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(ZoomWindowTest)
#include "ZoomWindowTest.moc"
