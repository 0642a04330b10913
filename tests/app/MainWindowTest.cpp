// The main window as created by the program: layout, ranges, defaults, tab order, hints, which
// controls run a detection pass, the redraw timer and the fixed-height resize rule.
#include "tests/app/WindowFixture.h"

#include "tests/support/TestWav.h"
#include "wave/WaveFile.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QLabel>
#include <QScreen>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <QToolTip>
#include <QWindow>

#include <map>

namespace {

TControl *ControlNamed(TFormMain &form, const QString &name)
{
    const std::map<QString, TControl *> controls = {
        {"FormMain", &form},
        {"PanelView", form.PanelView},
        {"ImageSampleView", form.ImageSampleView},
        {"ScrollBarView", form.ScrollBarView},
        {"PanelTools", form.PanelTools},
        {"TrackBarScale", form.TrackBarScale},
        {"SpeedButtonLoad", form.SpeedButtonLoad},
        {"SpeedButtonSave", form.SpeedButtonSave},
        {"Label1", form.Label1},
        {"TrackBarAttack", form.TrackBarAttack},
        {"TrackBarRelease", form.TrackBarRelease},
        {"Label2", form.Label2},
        {"Label3", form.Label3},
        {"TrackBarGate", form.TrackBarGate},
        {"Label4", form.Label4},
        {"TrackBarRelSpeed", form.TrackBarRelSpeed},
        {"Label5", form.Label5},
    };
    const auto found = controls.find(name);
    return found == controls.end() ? nullptr : found->second;
}

TTrackBar *SliderNamed(TFormMain &form, const QString &name)
{
    return dynamic_cast<TTrackBar *>(ControlNamed(form, name));
}

// The text of the tooltip that resting the pointer on widget brings up; empty when none shows.
QString TooltipShownFor(QWidget *widget)
{
    const QPoint centre = widget->rect().center();
    QHelpEvent event(QEvent::ToolTip, centre, widget->mapToGlobal(centre));
    QApplication::sendEvent(widget, &event);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}

constexpr std::uint32_t Sentinel = 0x00123456;

} // namespace

class MainWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void windowAtStart();
    void controlBounds_data();
    void controlBounds();
    void labels_data();
    void labels();
    void sliders_data();
    void sliders();
    void scrollBarAtStart();
    void tabOrder();
    void noFocus_data();
    void noFocus();
    void creationClearsState();
    void hintShowsAfterFirstChange();
    void sliderKeys_data();
    void sliderKeys();
    void detectorChangeRunsPass_data();
    void detectorChangeRunsPass();
    void detectorChangeWithoutFile();
    void viewControlsRunNoPass_data();
    void viewControlsRunNoPass();
    void programSetRaisesNoChange();
    void canResizeKeepsHeight_data();
    void canResizeKeepsHeight();
    void heightStaysFixed_data();
    void heightStaysFixed();
    void maximiseKeepsHeight();
    void widthFollows_data();
    void widthFollows();
    void timerRedrawsView();
    void scaleShowsAtNextTick();
    void scrollShowsAtNextTick();
    void destroyReleasesFileAndReporter();

private:
    void LoadDirectly(const std::vector<std::uint8_t> &bytes);

    std::unique_ptr<testwav::TempDir> folder;
    std::unique_ptr<WindowFixture> window;
};

void MainWindowTest::init()
{
    folder = std::make_unique<testwav::TempDir>();
    window = std::make_unique<WindowFixture>();
}

void MainWindowTest::cleanup()
{
    window.reset();
    folder.reset();
}

void MainWindowTest::LoadDirectly(const std::vector<std::uint8_t> &bytes)
{
    QVERIFY(waveFile->Load(folder->Write("take.wav", bytes)));
}

void MainWindowTest::windowAtStart()
{
    TFormMain &form = window->Form();
    QWidget *widget = form.Handle();
    QCOMPARE(form.Caption(), std::string("Tondrel v1.0"));
    QCOMPARE(widget->windowTitle(), QString("Tondrel v1.0"));
    QCOMPARE(widget->size(), QSize(951, 411));
    QCOMPARE(form.ClientWidth(), 951);
    QCOMPARE(form.ClientHeight(), 411);

    const QRect desktop = QGuiApplication::primaryScreen()->geometry();
    const QRect outer = widget->frameGeometry();
    QVERIFY2(qAbs(outer.center().x() - desktop.center().x()) <= 1, "not centred across");
    QVERIFY2(qAbs(outer.center().y() - desktop.center().y()) <= 1, "not centred down");

    QCOMPARE(widget->font().family(), QString("Tahoma"));
    QCOMPARE(widget->font().pixelSize(), 11);
    QVERIFY(!widget->font().bold());
    QVERIFY(!widget->font().italic());
    QCOMPARE(widget->palette().color(QPalette::Window), ColorToQColor(clBtnFace));

    QVERIFY(form.DoubleBuffered());
    QVERIFY(form.PanelView->DoubleBuffered());
    QCOMPARE(form.Timer1->Interval(), 100);
    QVERIFY(form.Timer1->Enabled());
}

void MainWindowTest::controlBounds_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("bounds");
    QTest::addColumn<int>("align");

    QTest::newRow("PanelView") << "PanelView"
                               << "FormMain" << QRect(0, 0, 951, 329) << int(alTop);
    QTest::newRow("ImageSampleView") << "ImageSampleView"
                                     << "PanelView" << QRect(6, 6, 939, 289) << int(alTop);
    QTest::newRow("ScrollBarView") << "ScrollBarView"
                                   << "PanelView" << QRect(6, 306, 939, 17) << int(alBottom);
    QTest::newRow("PanelTools") << "PanelTools"
                                << "FormMain" << QRect(0, 329, 951, 82) << int(alClient);
    QTest::newRow("SpeedButtonLoad") << "SpeedButtonLoad"
                                     << "PanelTools" << QRect(14, 13, 49, 22) << int(alNone);
    QTest::newRow("SpeedButtonSave") << "SpeedButtonSave"
                                     << "PanelTools" << QRect(69, 13, 49, 22) << int(alNone);
    QTest::newRow("TrackBarGate") << "TrackBarGate"
                                  << "PanelTools" << QRect(330, 6, 250, 27) << int(alNone);
    QTest::newRow("TrackBarRelease") << "TrackBarRelease"
                                     << "PanelTools" << QRect(695, 6, 250, 27) << int(alNone);
    QTest::newRow("TrackBarScale") << "TrackBarScale"
                                   << "PanelTools" << QRect(78, 47, 145, 27) << int(alNone);
    QTest::newRow("TrackBarAttack") << "TrackBarAttack"
                                    << "PanelTools" << QRect(330, 47, 250, 27) << int(alNone);
    QTest::newRow("TrackBarRelSpeed") << "TrackBarRelSpeed"
                                      << "PanelTools" << QRect(695, 47, 250, 27) << int(alNone);
}

void MainWindowTest::controlBounds()
{
    QFETCH(QString, name);
    QFETCH(QString, parent);
    QFETCH(QRect, bounds);
    QFETCH(int, align);

    TFormMain &form = window->Form();
    TControl *control = ControlNamed(form, name);
    QVERIFY(control != nullptr);
    QCOMPARE(control->Parent(), ControlNamed(form, parent));
    QCOMPARE(control->Handle()->parentWidget(), ControlNamed(form, parent)->Handle());
    QCOMPARE(QRect(control->Left(), control->Top(), control->Width(), control->Height()), bounds);
    QCOMPARE(control->Handle()->geometry(), bounds);
    QCOMPARE(int(control->Align()), align);
    QVERIFY(control->Handle()->isVisible());
}

void MainWindowTest::labels_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QPoint>("topLeft");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("sliderRightOfIt");

    QTest::newRow("Label1") << "Label1" << QPoint(14, 52) << "Display scale:"
                            << "TrackBarScale";
    QTest::newRow("Label2") << "Label2" << QPoint(255, 52) << "Attack thresh:"
                            << "TrackBarAttack";
    QTest::newRow("Label3") << "Label3" << QPoint(623, 13) << "Release thresh:"
                            << "TrackBarRelease";
    QTest::newRow("Label4") << "Label4" << QPoint(263, 13) << "Gate thresh:"
                            << "TrackBarGate";
    QTest::newRow("Label5") << "Label5" << QPoint(625, 52) << "Release speed:"
                            << "TrackBarRelSpeed";
}

void MainWindowTest::labels()
{
    QFETCH(QString, name);
    QFETCH(QPoint, topLeft);
    QFETCH(QString, caption);
    QFETCH(QString, sliderRightOfIt);

    TFormMain &form = window->Form();
    auto *label = dynamic_cast<TLabel *>(ControlNamed(form, name));
    QVERIFY(label != nullptr);
    QCOMPARE(label->Parent(), static_cast<TControl *>(form.PanelTools));
    QCOMPARE(QString::fromStdString(label->Caption()), caption);
    QCOMPARE(QPoint(label->Left(), label->Top()), topLeft);

    // The label takes the size of its text (Qt may add a pixel for the glyphs' overhang).
    const QFontMetrics metrics(label->Handle()->font());
    const int textWidth = metrics.horizontalAdvance(caption);
    QVERIFY2(label->Width() >= textWidth && label->Width() <= textWidth + 2,
             qPrintable(QString("width %1 for text %2 wide").arg(label->Width()).arg(textWidth)));
    QCOMPARE(label->Height(), metrics.height());

    // ...and stands left of its slider.
    QVERIFY(label->Left() < ControlNamed(form, sliderRightOfIt)->Left());
}

void MainWindowTest::sliders_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("position");
    QTest::addColumn<bool>("showHint");

    QTest::newRow("scale") << "TrackBarScale" << 1 << 16 << 1 << false;
    QTest::newRow("gate") << "TrackBarGate" << 0 << 8192 << 0 << true;
    QTest::newRow("attack") << "TrackBarAttack" << 0 << 64000 << 32768 << true;
    QTest::newRow("release") << "TrackBarRelease" << 0 << 2000 << 1000 << true;
    QTest::newRow("release speed") << "TrackBarRelSpeed" << 0 << 1000 << 0 << true;
}

void MainWindowTest::sliders()
{
    QFETCH(QString, name);
    QFETCH(int, minimum);
    QFETCH(int, maximum);
    QFETCH(int, position);
    QFETCH(bool, showHint);

    TTrackBar *slider = SliderNamed(window->Form(), name);
    QVERIFY(slider != nullptr);
    QCOMPARE(slider->Min(), minimum);
    QCOMPARE(slider->Max(), maximum);
    QCOMPARE(slider->Position(), position);
    QCOMPARE(slider->ShowHint(), showHint);
    QCOMPARE(slider->Hint(), std::string());
    QCOMPARE(slider->Handle()->toolTip(), QString());

    auto *qtSlider = qobject_cast<QSlider *>(slider->Handle());
    QVERIFY(qtSlider != nullptr);
    QCOMPARE(qtSlider->orientation(), Qt::Horizontal);
    QCOMPARE(qtSlider->tickPosition(), QSlider::NoTicks);
    QCOMPARE(qtSlider->singleStep(), 1);
    QCOMPARE(qtSlider->pageStep(), 2);
}

void MainWindowTest::scrollBarAtStart()
{
    TScrollBar *scrollBar = window->Form().ScrollBarView;
    QCOMPARE(scrollBar->Min(), 0);
    QCOMPARE(scrollBar->Max(), 1024);
    QCOMPARE(scrollBar->Position(), 0);
    QCOMPARE(scrollBar->PageSize(), 0);
    QCOMPARE(scrollBar->SmallChange(), 1);
    QCOMPARE(scrollBar->LargeChange(), 1);

    auto *qtScrollBar = qobject_cast<QScrollBar *>(scrollBar->Handle());
    QVERIFY(qtScrollBar != nullptr);
    QCOMPARE(qtScrollBar->orientation(), Qt::Horizontal);
    // With no page, the thumb reaches every position up to the maximum.
    QCOMPARE(qtScrollBar->maximum(), 1024);
}

void MainWindowTest::tabOrder()
{
    TFormMain &form = window->Form();
    form.Handle()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form.Handle()));
    form.ScrollBarView->Handle()->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), form.ScrollBarView->Handle());

    const std::vector<TControl *> expected = {form.TrackBarScale,    form.TrackBarAttack,
                                              form.TrackBarRelease,  form.TrackBarGate,
                                              form.TrackBarRelSpeed, form.ScrollBarView};
    for (TControl *next : expected) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), next->Handle());
    }
}

void MainWindowTest::noFocus_data()
{
    QTest::addColumn<QString>("name");
    for (const char *name : {"SpeedButtonLoad", "SpeedButtonSave", "Label1", "Label2", "Label3",
                             "Label4", "Label5", "ImageSampleView", "PanelView", "PanelTools"})
        QTest::newRow(name) << name;
}

void MainWindowTest::noFocus()
{
    QFETCH(QString, name);
    const TControl *control = ControlNamed(window->Form(), name);
    QVERIFY(control != nullptr);
    QCOMPARE(control->Handle()->focusPolicy() & Qt::TabFocus, 0);
    QCOMPARE(control->Handle()->focusPolicy() & Qt::ClickFocus, 0);
}

void MainWindowTest::creationClearsState()
{
    window.reset();
    // Leftovers that FormCreate must clear.
    for (Segment &segment : segmentTable.segments)
        segment = {7, 9};
    segmentTable.segmentCount = 5;

    window = std::make_unique<WindowFixture>();
    TFormMain &form = window->Form();
    QCOMPARE(segmentTable.segmentCount, 0);
    for (const Segment &segment : segmentTable.segments) {
        if (segment.start != 0 || segment.end != 0)
            QFAIL("an entry of the segment table was not cleared");
    }
    QVERIFY(waveFile != nullptr);
    QCOMPARE(waveFile->GetFrameCount(), 0);
    QCOMPARE(waveFile->GetSampleRate(), 44100);
    QVERIFY(form.ImageSampleView->Picture() != nullptr);
    QCOMPARE(form.ImageSampleView->Picture()->Bitmap().Width(), 939);
    QCOMPARE(form.ImageSampleView->Picture()->Bitmap().Height(), 289);
    QCOMPARE(form.ImageSampleView->Picture()->Bitmap().Image().format(), QImage::Format_RGB888);
}

void MainWindowTest::hintShowsAfterFirstChange()
{
    TFormMain &form = window->Form();
    for (TTrackBar *slider : {form.TrackBarGate, form.TrackBarAttack, form.TrackBarRelease,
                              form.TrackBarRelSpeed, form.TrackBarScale})
        QCOMPARE(TooltipShownFor(slider->Handle()), QString());

    UserMovesSlider(*form.TrackBarAttack, 40000);
    QCOMPARE(form.TrackBarAttack->Position(), 40000);
    QCOMPARE(form.TrackBarAttack->Hint(), std::string("40000"));
    QCOMPARE(TooltipShownFor(form.TrackBarAttack->Handle()), QString("40000"));

    // The scale slider has no hint, whatever the user does.
    UserMovesSlider(*form.TrackBarScale, 5);
    QCOMPARE(form.TrackBarScale->Hint(), std::string());
    QCOMPARE(form.TrackBarScale->Handle()->toolTip(), QString());
}

void MainWindowTest::sliderKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("position");

    QTest::newRow("right arrow") << int(Qt::Key_Right) << 32769;
    QTest::newRow("left arrow") << int(Qt::Key_Left) << 32767;
    QTest::newRow("page up") << int(Qt::Key_PageUp) << 32770;
    QTest::newRow("page down") << int(Qt::Key_PageDown) << 32766;
}

void MainWindowTest::sliderKeys()
{
    QFETCH(int, key);
    QFETCH(int, position);

    TFormMain &form = window->Form();
    QTest::keyClick(form.TrackBarAttack->Handle(), Qt::Key(key));
    QCOMPARE(form.TrackBarAttack->Position(), position);
    QCOMPARE(form.TrackBarAttack->Hint(), std::to_string(position));
}

void MainWindowTest::detectorChangeRunsPass_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("key");

    QTest::newRow("gate, arrow key") << "TrackBarGate" << int(Qt::Key_Right);
    QTest::newRow("attack, arrow key") << "TrackBarAttack" << int(Qt::Key_Right);
    QTest::newRow("release, page key") << "TrackBarRelease" << int(Qt::Key_PageDown);
    QTest::newRow("release speed, arrow key") << "TrackBarRelSpeed" << int(Qt::Key_Right);
}

void MainWindowTest::detectorChangeRunsPass()
{
    QFETCH(QString, name);
    QFETCH(int, key);

    TFormMain &form = window->Form();
    LoadDirectly(ToneBurstsWav(3));
    // A table that only a pass can fill.
    segmentTable.Clear();

    TTrackBar *slider = SliderNamed(form, name);
    QTest::keyClick(slider->Handle(), Qt::Key(key));
    QCOMPARE(slider->Hint(), std::to_string(slider->Position()));
    QCOMPARE(segmentTable.segmentCount, 3);
    QCOMPARE(CurrentSegments(), ExpectedSegments(form));
}

void MainWindowTest::detectorChangeWithoutFile()
{
    TFormMain &form = window->Form();
    UserMovesSlider(*form.TrackBarAttack, 100);
    QCOMPARE(form.TrackBarAttack->Hint(), std::string("100"));
    QCOMPARE(segmentTable.segmentCount, 0);
}

void MainWindowTest::viewControlsRunNoPass_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<bool>("byKey");

    QTest::newRow("scale, dragged") << "TrackBarScale" << false;
    QTest::newRow("scale, arrow key") << "TrackBarScale" << true;
    QTest::newRow("scroll bar, dragged") << "ScrollBarView" << false;
    QTest::newRow("scroll bar, arrow key") << "ScrollBarView" << true;
}

void MainWindowTest::viewControlsRunNoPass()
{
    QFETCH(QString, control);
    QFETCH(bool, byKey);

    TFormMain &form = window->Form();
    LoadDirectly(ToneBurstsWav(3));
    form.DetectSegments();
    QCOMPARE(segmentTable.segmentCount, 3);
    const std::uint64_t computeCountBefore = levelCache.ComputeCount();
    // A table that a pass would overwrite.
    segmentTable.segmentCount = 1;

    TControl *moved = ControlNamed(form, control);
    if (byKey) {
        QTest::keyClick(moved->Handle(), Qt::Key_Right);
    } else if (auto *slider = dynamic_cast<TTrackBar *>(moved)) {
        UserMovesSlider(*slider, 4);
    } else {
        UserMovesScrollBar(*form.ScrollBarView, 100);
    }
    QVERIFY(form.TrackBarScale->Position() > 1 || form.ScrollBarView->Position() > 0);
    QCOMPARE(segmentTable.segmentCount, 1);
    QCOMPARE(levelCache.ComputeCount(), computeCountBefore);
}

void MainWindowTest::programSetRaisesNoChange()
{
    TFormMain &form = window->Form();
    LoadDirectly(ToneBurstsWav(2));
    segmentTable.Clear();

    for (TTrackBar *slider :
         {form.TrackBarGate, form.TrackBarAttack, form.TrackBarRelease, form.TrackBarRelSpeed}) {
        slider->SetPosition(slider->Position() + 3);
        slider->SetMax(2);
        slider->SetMin(1);
        QCOMPARE(slider->Position(), 2);
        QCOMPARE(slider->Hint(), std::string());
    }
    QCOMPARE(segmentTable.segmentCount, 0);
}

void MainWindowTest::canResizeKeepsHeight_data()
{
    QTest::addColumn<QSize>("proposed");

    QTest::newRow("taller") << QSize(951, 600);
    QTest::newRow("shorter") << QSize(951, 100);
    QTest::newRow("wider and taller") << QSize(1400, 900);
    QTest::newRow("narrower and shorter") << QSize(500, 300);
}

void MainWindowTest::canResizeKeepsHeight()
{
    QFETCH(QSize, proposed);

    TFormMain &form = window->Form();
    int newWidth = proposed.width();
    int newHeight = proposed.height();
    bool resize = true;
    form.FormCanResize(&form, newWidth, newHeight, resize);
    QCOMPARE(newWidth, proposed.width());
    QCOMPARE(newHeight, form.Height());
    QCOMPARE(form.Height(), form.Handle()->frameGeometry().height());
    QVERIFY(resize);
}

void MainWindowTest::heightStaysFixed_data()
{
    QTest::addColumn<QSize>("requested");
    QTest::addColumn<bool>("byWindowSystem");

    // The window system's request comes as a new size of the platform window, as when the user
    // drags an edge; the program's goes through the widget.
    QTest::newRow("bottom edge down") << QSize(951, 600) << true;
    QTest::newRow("bottom edge up") << QSize(951, 200) << true;
    QTest::newRow("corner outward") << QSize(1200, 700) << true;
    QTest::newRow("corner inward") << QSize(800, 300) << true;
    QTest::newRow("program, taller") << QSize(951, 500) << false;
}

void MainWindowTest::heightStaysFixed()
{
    QFETCH(QSize, requested);
    QFETCH(bool, byWindowSystem);

    TFormMain &form = window->Form();
    if (byWindowSystem)
        form.Handle()->windowHandle()->resize(requested);
    else
        form.Handle()->resize(requested);
    QTRY_COMPARE(form.ClientWidth(), requested.width());
    QTest::qWait(50);
    QCOMPARE(form.ClientHeight(), 411);
    QCOMPARE(form.Handle()->windowHandle()->height(), 411);
    QCOMPARE(form.PanelView->Height(), 329);
    QCOMPARE(form.PanelTools->Height(), 82);
}

void MainWindowTest::maximiseKeepsHeight()
{
    TFormMain &form = window->Form();
    form.Handle()->showMaximized();
    QTRY_VERIFY(form.ClientWidth() > 951);
    QTest::qWait(50);
    QCOMPARE(form.ClientHeight(), 411);
    QCOMPARE(form.PanelView->Width(), form.ClientWidth());
}

void MainWindowTest::widthFollows_data()
{
    QTest::addColumn<int>("width");

    QTest::newRow("wider") << 1200;
    QTest::newRow("one pixel wider") << 952;
    QTest::newRow("narrower") << 700;
}

void MainWindowTest::widthFollows()
{
    QFETCH(int, width);

    TFormMain &form = window->Form();
    form.Handle()->resize(width, 411);
    QTRY_COMPARE(form.ClientWidth(), width);

    QCOMPARE(form.PanelView->Width(), width);
    QCOMPARE(form.PanelTools->Width(), width);
    QCOMPARE(QRect(form.ImageSampleView->Left(), form.ImageSampleView->Top(),
                   form.ImageSampleView->Width(), form.ImageSampleView->Height()),
             QRect(6, 6, width - 12, 289));
    QCOMPARE(QRect(form.ScrollBarView->Left(), form.ScrollBarView->Top(),
                   form.ScrollBarView->Width(), form.ScrollBarView->Height()),
             QRect(6, 306, width - 12, 17));
    const TBitmap &bitmap = form.ImageSampleView->Picture()->Bitmap();
    QCOMPARE(bitmap.Width(), width - 12);
    QCOMPARE(bitmap.Height(), 289);

    // The tools stay where they were.
    QCOMPARE(form.TrackBarRelease->Left(), 695);
    QCOMPARE(form.TrackBarRelSpeed->Width(), 250);
    QCOMPARE(form.SpeedButtonLoad->Left(), 14);
    QCOMPARE(form.Label5->Left(), 625);
}

void MainWindowTest::timerRedrawsView()
{
    TFormMain &form = window->Form();
    PaintViewWith(form, Sentinel);
    QCOMPARE(ViewPixel(form, 0, 200), Sentinel);
    // Column 0 of an empty file carries the second mark of the grid.
    QTRY_COMPARE_WITH_TIMEOUT(ViewPixel(form, 0, 200), 0x00303030u, 1000);
}

void MainWindowTest::scaleShowsAtNextTick()
{
    TFormMain &form = window->Form();
    QTRY_COMPARE(ViewPixel(form, 100, 200), 0x00303030u);
    // At scale 2 column 100 carries a tenth mark only.
    UserMovesSlider(*form.TrackBarScale, 2);
    QTRY_COMPARE_WITH_TIMEOUT(ViewPixel(form, 100, 200), 0x00101010u, 1000);
}

void MainWindowTest::scrollShowsAtNextTick()
{
    TFormMain &form = window->Form();
    // 20 s of silence: the 939 columns show 414,099 of 882,000 frames, and one step of the
    // scroll bar moves the view by 467,901 / 1024 = 456 frames, so column 99 becomes column
    // number 100 with its second mark.
    testwav::Format format;
    format.channels = 1;
    const std::vector<std::int32_t> silence(882000, 0);
    LoadDirectly(testwav::CanonicalWav(format, testwav::EncodeSamples(format, silence)));
    QTRY_COMPARE(ViewPixel(form, 99, 200), 0x00000000u);
    UserMovesScrollBar(*form.ScrollBarView, 1);
    QTRY_COMPARE_WITH_TIMEOUT(ViewPixel(form, 99, 200), 0x00303030u, 1000);
}

void MainWindowTest::destroyReleasesFileAndReporter()
{
    window.reset();
    QVERIFY(waveFile == nullptr);

    // While the window lives its reporter shows boxes; once it is gone the earlier reporter
    // hears of refusals again.
    testwav::CapturedErrors captured;
    window = std::make_unique<WindowFixture>();
    window.reset();
    WaveFile file;
    QVERIFY(!file.Load(folder->Write("bad.wav", std::vector<std::uint8_t>(64, 'x'))));
    QCOMPARE(captured.Messages().size(), std::size_t{1});
}

QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
