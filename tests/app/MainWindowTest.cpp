// The main window as created by the program: layout, ranges, defaults, tab order, hints, which
// controls run a detection pass, the redraw timer and the fixed-height resize rule.
#include "tests/app/ModalDriver.h"
#include "tests/app/WindowFixture.h"
#include "tests/app/WindowProbe.h"

#include "app/OverviewWidget.h"
#include "app/RulerWidget.h"

#include "app/HandlerGuard.h"

#include "tests/support/TestWav.h"
#include "wave/read/WaveFile.h"

#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QFileInfo>
#include <QFontMetrics>
#include <QFrame>
#include <QHelpEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QScrollBar>
#include <QSlider>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QWindow>

#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>

namespace {

// Looks a control up by the name used in the data rows. The rows hold names and not pointers
// because Qt runs a _data function before init() has built the window. A name that is not in the
// map gives nullptr, so callers check the result before using it, and a row for a new control
// needs an entry here first.
QWidget *ControlNamed(TFormMain &form, const QString &name)
{
    // Built afresh on each call, because every test has its own window and pointers kept from an
    // earlier one would dangle.
    const std::map<QString, QWidget *> controls = {
        {"ClientArea", form.centralWidget()},
        {"PanelView", Probe(form).PanelView()},
        {"ImageSampleView", Probe(form).ImageSampleView()},
        {"ScrollBarView", Probe(form).ScrollBarView()},
        {"PanelTools", Probe(form).PanelTools()},
        {"TrackBarScale", Probe(form).TrackBarScale()},
        {"SpeedButtonLoad", Probe(form).SpeedButtonLoad()},
        {"SpeedButtonSave", Probe(form).SpeedButtonSave()},
        {"Label1", Probe(form).Label1()},
        {"TrackBarAttack", Probe(form).TrackBarAttack()},
        {"TrackBarRelease", Probe(form).TrackBarRelease()},
        {"Label2", Probe(form).Label2()},
        {"Label3", Probe(form).Label3()},
        {"TrackBarGate", Probe(form).TrackBarGate()},
        {"Label4", Probe(form).Label4()},
        {"TrackBarRelSpeed", Probe(form).TrackBarRelSpeed()},
        {"Label5", Probe(form).Label5()},
    };
    const auto found = controls.find(name);
    return found == controls.end() ? nullptr : found->second;
}

// Gives nullptr both for an unknown name and for a control that is no QSlider. ScrollBarView is
// such a control: QScrollBar shares only the base class QAbstractSlider with QSlider.
QSlider *SliderNamed(TFormMain &form, const QString &name)
{
    return qobject_cast<QSlider *>(ControlNamed(form, name));
}

// The text of the tooltip that resting the pointer on widget brings up; empty when none shows.
QString TooltipShownFor(QWidget *widget)
{
    // Sends the help event straight to the widget, so the tip is there when sendEvent returns and
    // no hover delay has to be waited out. The answer is read from the program's one shared
    // tooltip, so a tip still showing from an earlier call would be read too; ask the widgets that
    // should have none first.
    const QPoint centre = widget->rect().center();
    QHelpEvent event(QEvent::ToolTip, centre, widget->mapToGlobal(centre));
    QApplication::sendEvent(widget, &event);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}

// Counts the paint events of one widget.
class PaintCounter : public QObject
{
public:
    // Only ever grows; a test takes the value before the action it watches and compares against
    // that.
    int paintCount = 0;

    // Watches without interfering: returning false passes every event on to the widget, whereas
    // true would swallow the paint and leave the widget undrawn.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paintCount;
        return false;
    }
};

// A colour that none of the pixel checks expects from a real drawing (0x00303030, 0x00101010,
// 0x00105010 and black). A test fills the view with it first, so that finding one of those colours
// afterwards proves the view was redrawn.
constexpr std::uint32_t Sentinel = 0x00123456;

// Whether the process has the file at path mapped, as a loaded file's bytes are.
bool Mapped(const std::string &path)
{
    // A line of /proc/self/maps ends with the mapped file's path after a space. The space in the
    // suffix makes the whole path match, not just the tail of a longer one. The path is made
    // canonical because the kernel lists it with links resolved; canonical() throws when the file
    // is gone, so the file must still exist when this is asked.
    std::string suffix = " ";
    suffix += std::filesystem::canonical(path).string();
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.ends_with(suffix))
            return true;
    }
    // Also the answer when the list cannot be opened, so a "not mapped" result proves something
    // only after the same path was found mapped earlier in the test.
    return false;
}

} // namespace

// Qt Test runs the private slots in the order they are declared, with init() before and cleanup()
// after each test and each data row. No test therefore sees the window or the files of another. A
// slot ending in _data supplies the rows for the slot of the same name without the ending.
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
    void sliderClickInTrack();
    void viewControlsRunNoPass_data();
    void viewControlsRunNoPass();
    void scrollBarKeys_data();
    void scrollBarKeys();
    void canResizeKeepsHeight_data();
    void canResizeKeepsHeight();
    void heightStaysFixed_data();
    void heightStaysFixed();
    void maximiseKeepsHeight();
    void widthFollows_data();
    void widthFollows();
    void timerRedrawsView();
    void passRedrawsViewAtOnce_data();
    void passRedrawsViewAtOnce();
    void scaleShowsAtOnce();
    void scrollShowsAtOnce();
    void destroyReleasesFile();
    void viewShowsBitmapUnscaled();
    void viewRepaintsAfterDraw();
    void menus_data();
    void menus();
    void quitClosesWindow();
    void exceptionInHandlerShowsErrorBox_data();
    void exceptionInHandlerShowsErrorBox();

private:
    // Loads bytes into the window's session, which runs its pass, without the Load command:
    // nothing else in the window hears of it.
    void LoadDirectly(const std::vector<std::uint8_t> &bytes);

    // Declared before the window so that it is destroyed after it, the same order that cleanup()
    // follows.
    std::unique_ptr<testwav::TempDir> folder;
    std::unique_ptr<WindowFixture> window;
};

// Runs before every data row, not just once per test function, so each row starts with a new
// window and an empty folder.
void MainWindowTest::init()
{
    folder = std::make_unique<testwav::TempDir>();
    window = std::make_unique<WindowFixture>();
}

void MainWindowTest::cleanup()
{
    // The window goes first: a loaded file stays mapped until its window is destroyed, and the
    // folder that holds the file should outlive that mapping. A test may already have reset the
    // window itself, in which case this does nothing.
    window.reset();
    folder.reset();
}

void MainWindowTest::LoadDirectly(const std::vector<std::uint8_t> &bytes)
{
    // Writes the bytes as take.wav in the test's folder, replacing a file of that name. A failed
    // load marks the test as failed but returns only from this helper, so the calling test still
    // runs on to its own checks.
    QVERIFY(Probe(window->Form()).Work().Load(folder->Write("take.wav", bytes)).Ok());
}

void MainWindowTest::windowAtStart()
{
    TFormMain &form = window->Form();
    QCOMPARE(form.windowTitle(), QString("Tondrel v1.0"));
    // The client area between the overview and ruler strip (below the menu bar) and the status
    // bar.
    QWidget *clientArea = form.centralWidget();
    // The height is the sum of the two panels that controlBounds() checks: 329 for PanelView and
    // 82 for PanelTools make 411.
    QCOMPARE(clientArea->size(), QSize(951, 411));
    // The window is wider by the segment list docked at its right, and taller by the navigation
    // strip (overview and ruler) above the client area.
    QCOMPARE(clientArea->x(), 0);
    QVERIFY(Probe(form).segmentListDock()->isVisible());
    QVERIFY(Probe(form).segmentListDock()->x() > clientArea->geometry().right());
    // QRect::right() is the last column inside the rectangle, hence the width minus 1. The
    // bottom() + 1 used below follows from the same rule and names the first row underneath.
    QCOMPARE(Probe(form).segmentListDock()->geometry().right(), form.width() - 1);
    const QWidget *strip = Probe(form).ruler()->parentWidget();
    QCOMPARE(strip->mapTo(&form, QPoint(0, 0)).y(), form.menuBar()->geometry().bottom() + 1);
    QVERIFY(clientArea->y() >= strip->mapTo(&form, QPoint(0, strip->height())).y());
    // Up to 8 pixels of gap are allowed between the strip and the client area, while the check
    // before this one rules out an overlap.
    QVERIFY(clientArea->y() <= strip->mapTo(&form, QPoint(0, strip->height())).y() + 8);
    QCOMPARE(form.statusBar()->y(), clientArea->geometry().bottom() + 1);
    QCOMPARE(form.height(), clientArea->y() + 411 + form.statusBar()->height());

    // The outer frame is centred, not the client area, so the title bar and borders count.
    // QRect::center() rounds to whole pixels, which is why a difference of 1 is accepted.
    const QRect desktop = QGuiApplication::primaryScreen()->geometry();
    const QRect outer = form.frameGeometry();
    QVERIFY2(qAbs(outer.center().x() - desktop.center().x()) <= 1, "not centred across");
    QVERIFY2(qAbs(outer.center().y() - desktop.center().y()) <= 1, "not centred down");

    QCOMPARE(form.font().family(), QString("Tahoma"));
    QCOMPARE(form.font().pixelSize(), 11);
    QVERIFY(!form.font().bold());
    QVERIFY(!form.font().italic());
    QCOMPARE(Probe(form).Label1()->font().pixelSize(), 11);
    QCOMPARE(form.palette().color(QPalette::Window), QColor(0xF0, 0xF0, 0xF0));

    // In milliseconds. The tests that wait for a redraw by the timer depend on this being short
    // against their time limits.
    QCOMPARE(Probe(form).Timer1()->interval(), 100);
    QVERIFY(Probe(form).Timer1()->isActive());
}

// Bounds are relative to the named parent, not to the window. The numbers hang together: 6 + 939 +
// 6 fills the panel's width of 951, 306 + 17 + 6 fills its height of 329, and PanelTools begins at
// 329, where PanelView ends. Changing one usually means changing its neighbours and the width
// arithmetic in widthFollows().
void MainWindowTest::controlBounds_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("bounds");

    QTest::newRow("PanelView") << "PanelView"
                               << "ClientArea" << QRect(0, 0, 951, 329);
    QTest::newRow("ImageSampleView") << "ImageSampleView"
                                     << "PanelView" << QRect(6, 6, 939, 289);
    QTest::newRow("ScrollBarView") << "ScrollBarView"
                                   << "PanelView" << QRect(6, 306, 939, 17);
    QTest::newRow("PanelTools") << "PanelTools"
                                << "ClientArea" << QRect(0, 329, 951, 82);
    QTest::newRow("SpeedButtonLoad") << "SpeedButtonLoad"
                                     << "PanelTools" << QRect(14, 13, 49, 22);
    QTest::newRow("SpeedButtonSave") << "SpeedButtonSave"
                                     << "PanelTools" << QRect(69, 13, 49, 22);
    QTest::newRow("TrackBarGate") << "TrackBarGate"
                                  << "PanelTools" << QRect(330, 6, 250, 27);
    QTest::newRow("TrackBarRelease") << "TrackBarRelease"
                                     << "PanelTools" << QRect(695, 6, 250, 27);
    QTest::newRow("TrackBarScale") << "TrackBarScale"
                                   << "PanelTools" << QRect(78, 47, 145, 27);
    QTest::newRow("TrackBarAttack") << "TrackBarAttack"
                                    << "PanelTools" << QRect(330, 47, 250, 27);
    QTest::newRow("TrackBarRelSpeed") << "TrackBarRelSpeed"
                                      << "PanelTools" << QRect(695, 47, 250, 27);
}

void MainWindowTest::controlBounds()
{
    QFETCH(QString, name);
    QFETCH(QString, parent);
    QFETCH(QRect, bounds);

    TFormMain &form = window->Form();
    QWidget *control = ControlNamed(form, name);
    QVERIFY(control != nullptr);
    // Checked before the geometry because the same rectangle inside another parent would be
    // another place in the window.
    QCOMPARE(control->parentWidget(), ControlNamed(form, parent));
    QCOMPARE(control->geometry(), bounds);
    // True only when all the ancestors are shown as well, so this also covers the panels around
    // the control.
    QVERIFY(control->isVisible());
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
    auto *label = qobject_cast<QLabel *>(ControlNamed(form, name));
    QVERIFY(label != nullptr);
    QCOMPARE(label->parentWidget(), Probe(form).PanelTools());
    QCOMPARE(label->text(), caption);
    QCOMPARE(label->pos(), topLeft);

    // The label takes the size of its text (Qt may add a pixel for the glyphs' overhang).
    const QFontMetrics metrics(label->font());
    // Measured with the label's own font, so the expected size follows whatever font the system
    // really supplies and needs no fixed pixel numbers here.
    const int textWidth = metrics.horizontalAdvance(caption);
    QVERIFY2(label->width() >= textWidth && label->width() <= textWidth + 2,
             qPrintable(QString("width %1 for text %2 wide").arg(label->width()).arg(textWidth)));
    QCOMPARE(label->height(), metrics.height());

    // ...and stands left of its slider.
    QVERIFY(label->x() < ControlNamed(form, sliderRightOfIt)->x());
}

// The positions given here are the starting points that other tests count from: sliderKeys()
// expects 32768 plus or minus a step, and viewControlsRunNoPass() relies on the scale starting at
// 1.
void MainWindowTest::sliders_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("position");

    QTest::newRow("scale") << "TrackBarScale" << 1 << 16 << 1;
    QTest::newRow("gate") << "TrackBarGate" << 0 << 8192 << 0;
    QTest::newRow("attack") << "TrackBarAttack" << 0 << 64000 << 32768;
    QTest::newRow("release") << "TrackBarRelease" << 0 << 2000 << 1000;
    QTest::newRow("release speed") << "TrackBarRelSpeed" << 0 << 1000 << 0;
}

void MainWindowTest::sliders()
{
    QFETCH(QString, name);
    QFETCH(int, minimum);
    QFETCH(int, maximum);
    QFETCH(int, position);

    QSlider *slider = SliderNamed(window->Form(), name);
    QVERIFY(slider != nullptr);
    QCOMPARE(slider->minimum(), minimum);
    QCOMPARE(slider->maximum(), maximum);
    QCOMPARE(slider->value(), position);
    QCOMPARE(slider->toolTip(), QString());
    QCOMPARE(slider->orientation(), Qt::Horizontal);
    QCOMPARE(slider->tickPosition(), QSlider::NoTicks);
    QCOMPARE(slider->singleStep(), 1);
    // A page is twice a single step. That is where the 32770 and 32766 in sliderKeys_data() and
    // the 32770 in sliderClickInTrack() come from.
    QCOMPARE(slider->pageStep(), 2);
}

void MainWindowTest::scrollBarAtStart()
{
    QScrollBar *scrollBar = Probe(window->Form()).ScrollBarView();
    QCOMPARE(scrollBar->orientation(), Qt::Horizontal);
    QCOMPARE(scrollBar->minimum(), 0);
    // With no page, the thumb reaches every position up to the maximum.
    QCOMPARE(scrollBar->maximum(), 1024);
    QCOMPARE(scrollBar->value(), 0);
    QCOMPARE(scrollBar->singleStep(), 1);
    QCOMPARE(scrollBar->pageStep(), 1);
}

void MainWindowTest::tabOrder()
{
    TFormMain &form = window->Form();
    form.activateWindow();
    // The program has no focus widget until one of its windows is active, so without this wait the
    // focus checks could run too early.
    QVERIFY(QTest::qWaitForWindowActive(&form));
    Probe(form).ScrollBarView()->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), Probe(form).ScrollBarView());

    // The walk starts on the scroll bar and ends there again, so six Tabs prove a closed ring with
    // no other control in between. A new control that takes Tab focus has to be added at its place
    // in this list.
    const std::vector<QWidget *> expected = {
        Probe(form).TrackBarScale(), Probe(form).TrackBarAttack(),   Probe(form).TrackBarRelease(),
        Probe(form).TrackBarGate(),  Probe(form).TrackBarRelSpeed(), Probe(form).ScrollBarView()};
    for (QWidget *next : expected) {
        // The key goes to whichever widget has the focus now, not to the one expected, so each
        // step starts from where the last Tab really led.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), next);
    }
}

void MainWindowTest::noFocus_data()
{
    QTest::addColumn<QString>("name");
    // The row name doubles as the value, so each name must be one that ControlNamed() knows.
    for (const char *name : {"SpeedButtonLoad", "SpeedButtonSave", "Label1", "Label2", "Label3",
                             "Label4", "Label5", "PanelView", "PanelTools"})
        QTest::newRow(name) << name;
}

void MainWindowTest::noFocus()
{
    QFETCH(QString, name);
    const QWidget *control = ControlNamed(window->Form(), name);
    QVERIFY(control != nullptr);
    // A focus policy is a set of bits, and Qt::StrongFocus, for one, contains both the Tab and the
    // click bit. Testing the bits one by one catches such combined values too.
    QCOMPARE(control->focusPolicy() & Qt::TabFocus, 0);
    QCOMPARE(control->focusPolicy() & Qt::ClickFocus, 0);
}

void MainWindowTest::creationClearsState()
{
    // A window before this one worked on a file: the new one starts from nothing all the same.
    LoadDirectly(ToneBurstsWav(3));
    // Selects a segment as well, so that a selection carried over to the next window would show in
    // the check for -1 below.
    Probe(window->Form()).SelectSegment(1, false);
    QCOMPARE(Probe(window->Form()).Work().Segments().size(), std::size_t{3});
    // Destroys the old window before the new one is built. Assigning the new one directly would
    // construct it while the old one still existed.
    window.reset();

    window = std::make_unique<WindowFixture>();
    TFormMain &form = window->Form();
    QVERIFY(Probe(form).Work().Segments().empty());
    QVERIFY(Probe(form).Work().Names().empty());
    QVERIFY(!Probe(form).Work().EditedByHand());
    QCOMPARE(Probe(form).selectedSegment(), -1);
    // With nothing loaded the file reports no frames but still a rate of 44100, which gives the
    // empty view a time grid to draw.
    QCOMPARE(Probe(form).Work().File().GetFrameCount(), 0);
    QCOMPARE(Probe(form).Work().File().GetSampleRate(), 44100);
    // The bitmap has the size of the control that shows it, 939 by 289, as in
    // controlBounds_data().
    QCOMPARE(Probe(form).ImageSampleView()->Bitmap().Width(), 939);
    QCOMPARE(Probe(form).ImageSampleView()->Bitmap().Height(), 289);
    QCOMPARE(Probe(form).ImageSampleView()->Bitmap().Image().format(), QImage::Format_RGB888);
    // Setting the sliders' defaults ran no pass and set no hint.
    QCOMPARE(Probe(form).Work().PassCount(), std::int64_t{0});
    QCOMPARE(Probe(form).Work().Levels().ComputeCount(), std::uint64_t{0});
    for (QSlider *slider :
         {Probe(form).TrackBarGate(), Probe(form).TrackBarAttack(), Probe(form).TrackBarRelease(),
          Probe(form).TrackBarRelSpeed(), Probe(form).TrackBarScale()})
        QCOMPARE(slider->toolTip(), QString());
}

void MainWindowTest::hintShowsAfterFirstChange()
{
    TFormMain &form = window->Form();
    // All five are asked before any slider moves, while no tip can be showing from an earlier
    // move.
    for (QSlider *slider :
         {Probe(form).TrackBarGate(), Probe(form).TrackBarAttack(), Probe(form).TrackBarRelease(),
          Probe(form).TrackBarRelSpeed(), Probe(form).TrackBarScale()})
        QCOMPARE(TooltipShownFor(slider), QString());

    UserMovesSlider(*Probe(form).TrackBarAttack(), 40000);
    QCOMPARE(Probe(form).TrackBarAttack()->value(), 40000);
    QCOMPARE(TooltipShownFor(Probe(form).TrackBarAttack()), QString("40000"));

    // The scale slider has no hint, whatever the user does.
    UserMovesSlider(*Probe(form).TrackBarScale(), 5);
    QCOMPARE(Probe(form).TrackBarScale()->toolTip(), QString());
}

void MainWindowTest::sliderKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("position");

    // The attack slider starts at 32768; an arrow moves it by the single step of 1 and a page key
    // by the page step of 2. Page Up goes toward the maximum.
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
    // Sent directly to the slider, so the test needs neither an active window nor the focus.
    QTest::keyClick(Probe(form).TrackBarAttack(), Qt::Key(key));
    QCOMPARE(Probe(form).TrackBarAttack()->value(), position);
    QCOMPARE(Probe(form).TrackBarAttack()->toolTip(), QString::number(position));
}

void MainWindowTest::detectorChangeRunsPass_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("key");

    // The keys are chosen so that the value really changes. Gate and release speed start at their
    // minimum of 0, where a left arrow would move nothing and no change would be reported. Release
    // starts at 1000 and can go down.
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
    ReplaceSegments(form, {});
    // Loading has already run a pass, so only the difference counts. It must be exactly 1: a
    // second pass for the same key press would fail the test even though the table came out right.
    const std::int64_t passesBefore = Probe(form).Work().PassCount();

    QSlider *slider = SliderNamed(form, name);
    QTest::keyClick(slider, Qt::Key(key));
    QCOMPARE(slider->toolTip(), QString::number(slider->value()));
    QCOMPARE(Probe(form).Work().PassCount(), passesBefore + 1);
    QCOMPARE(Probe(form).Work().Segments().size(), std::size_t{3});
    QCOMPARE(CurrentSegments(form), ExpectedSegments(form));
}

void MainWindowTest::detectorChangeWithoutFile()
{
    TFormMain &form = window->Form();
    UserMovesSlider(*Probe(form).TrackBarAttack(), 100);
    QCOMPARE(Probe(form).TrackBarAttack()->toolTip(), QString("100"));
    // The pass runs and is counted even with nothing loaded; it just leaves the table empty. The
    // absolute number can be used here because a new window starts at 0 passes.
    QCOMPARE(Probe(form).Work().PassCount(), std::int64_t{1});
    QVERIFY(Probe(form).Work().Segments().empty());
}

void MainWindowTest::sliderClickInTrack()
{
    TFormMain &form = window->Form();
    LoadDirectly(ToneBurstsWav(3));
    ReplaceSegments(form, {});
    // Right of the thumb, in the track: one page toward the maximum.
    QTest::mouseClick(Probe(form).TrackBarAttack(), Qt::LeftButton, {}, QPoint(230, 13));
    // One page of 2 from 32768. A slider that jumped to the clicked spot would land near 58,900
    // instead, since 230 of 250 pixels is 92 percent of 64000.
    QCOMPARE(Probe(form).TrackBarAttack()->value(), 32770);
    QCOMPARE(Probe(form).TrackBarAttack()->toolTip(), QString("32770"));
    QCOMPARE(Probe(form).Work().Segments().size(), std::size_t{3});
    QCOMPARE(CurrentSegments(form), ExpectedSegments(form));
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
    Probe(form).DetectSegments();
    QCOMPARE(Probe(form).Work().Segments().size(), std::size_t{3});
    // Both counters are read after the load and the explicit pass, so anything added later comes
    // from moving the control.
    const std::uint64_t computeCountBefore = Probe(form).Work().Levels().ComputeCount();
    const std::int64_t passesBefore = Probe(form).Work().PassCount();
    // A table that a pass would overwrite.
    ReplaceSegments(form, {Probe(form).Work().Segments().front()});

    // Three ways to move the control: by key for either kind, by dragging for a slider, and
    // otherwise by dragging the scroll bar. The cast tells the last two apart, as it yields
    // nullptr for a scroll bar.
    QWidget *moved = ControlNamed(form, control);
    if (byKey)
        QTest::keyClick(moved, Qt::Key_Right);
    else if (auto *slider = qobject_cast<QSlider *>(moved))
        UserMovesSlider(*slider, 4);
    else
        UserMovesScrollBar(*Probe(form).ScrollBarView(), 100);
    // Proves that the control did move; otherwise the checks below would pass for a control that
    // ignored the input. The scale starts at 1 and the scroll bar at 0, so either being higher is
    // enough.
    QVERIFY(Probe(form).TrackBarScale()->value() > 1 || Probe(form).ScrollBarView()->value() > 0);
    // The table was cut down to one segment, while a pass would bring back all three.
    QCOMPARE(Probe(form).Work().Segments().size(), std::size_t{1});
    QCOMPARE(Probe(form).Work().PassCount(), passesBefore);
    QCOMPARE(Probe(form).Work().Levels().ComputeCount(), computeCountBefore);
}

void MainWindowTest::scrollBarKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("position");

    // From 50, one step of 1 both for the arrows and for a page; toward the file's end as on the
    // sliders.
    QTest::newRow("right arrow") << int(Qt::Key_Right) << 51;
    QTest::newRow("up arrow") << int(Qt::Key_Up) << 51;
    QTest::newRow("left arrow") << int(Qt::Key_Left) << 49;
    QTest::newRow("down arrow") << int(Qt::Key_Down) << 49;
    QTest::newRow("page up") << int(Qt::Key_PageUp) << 51;
    QTest::newRow("page down") << int(Qt::Key_PageDown) << 49;
    QTest::newRow("home") << int(Qt::Key_Home) << 0;
    QTest::newRow("end") << int(Qt::Key_End) << 1024;
}

void MainWindowTest::scrollBarKeys()
{
    QFETCH(int, key);
    QFETCH(int, position);

    QScrollBar *scrollBar = Probe(window->Form()).ScrollBarView();
    // Starts away from both ends, so that every key has room to move; at 0 the left arrow would
    // leave the value as it is.
    scrollBar->setValue(50);
    QTest::keyClick(scrollBar, Qt::Key(key));
    QCOMPARE(scrollBar->value(), position);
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
    // All three arguments are passed by reference and may be rewritten: the proposed size goes in
    // and the permitted size comes out.
    Probe(form).FormCanResize(newWidth, newHeight, resize);
    QCOMPARE(newWidth, proposed.width());
    // The height is that of the outer frame, title bar included, and not form.height(). Proposing
    // 500 by 300, for example, gives 500 by the present frame height.
    QCOMPARE(newHeight, form.frameGeometry().height());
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
    const int heightBefore = form.height();
    if (byWindowSystem)
        form.windowHandle()->resize(requested);
    else
        form.resize(requested);
    // The width arrives through the event loop, so it is waited for. It must be taken over as
    // asked, which shows that the request was carried out and only its height refused.
    QTRY_COMPARE(form.width(), requested.width());
    // Leaves time for a late height change to arrive, so that the checks below see the settled
    // window and not a moment in between.
    QTest::qWait(50);
    QCOMPARE(form.height(), heightBefore);
    // The widget and the platform window keep separate sizes; both must have gone back, or the
    // window on the screen would differ from what the program believes.
    QCOMPARE(form.windowHandle()->height(), heightBefore);
    QCOMPARE(form.centralWidget()->height(), 411);
    QCOMPARE(Probe(form).PanelView()->height(), 329);
    QCOMPARE(Probe(form).PanelTools()->height(), 82);
}

void MainWindowTest::maximiseKeepsHeight()
{
    TFormMain &form = window->Form();
    Probe(form).segmentListDock()->hide(); // the client area alone takes the width
    const int heightBefore = form.height();
    form.showMaximized();
    // Any width beyond the 951 of the client area at the start shows that maximising took effect;
    // the actual figure depends on the screen.
    QTRY_VERIFY(form.width() > 951);
    QTest::qWait(50);
    QCOMPARE(form.height(), heightBefore);
    QCOMPARE(form.centralWidget()->height(), 411);
    QCOMPARE(Probe(form).PanelView()->width(), form.width());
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
    Probe(form).segmentListDock()->hide(); // the client area alone takes the width
    form.resize(width, form.height());
    QTRY_COMPARE(form.width(), width);

    QCOMPARE(Probe(form).PanelView()->width(), width);
    QCOMPARE(Probe(form).PanelTools()->width(), width);
    // The margins of 6 pixels on both sides stay, so a width of 1200 leaves 1188 for the view and
    // 700 leaves 688. The bitmap is checked below for the same width, which keeps the drawing at
    // one bitmap pixel per screen pixel.
    QCOMPARE(Probe(form).ImageSampleView()->geometry(), QRect(6, 6, width - 12, 289));
    QCOMPARE(Probe(form).ScrollBarView()->geometry(), QRect(6, 306, width - 12, 17));
    QCOMPARE(Probe(form).ImageSampleView()->Bitmap().Width(), width - 12);
    QCOMPARE(Probe(form).ImageSampleView()->Bitmap().Height(), 289);

    // The tools stay where they were.
    QCOMPARE(Probe(form).TrackBarRelease()->x(), 695);
    QCOMPARE(Probe(form).TrackBarRelSpeed()->width(), 250);
    QCOMPARE(Probe(form).SpeedButtonLoad()->x(), 14);
    QCOMPARE(Probe(form).Label5()->x(), 625);
}

void MainWindowTest::timerRedrawsView()
{
    TFormMain &form = window->Form();
    PaintViewWith(form, Sentinel);
    // Makes sure the fill took hold, so that the colour found next must come from a later redraw.
    QCOMPARE(ViewPixel(form, 0, 200), Sentinel);
    // Column 0 of an empty file carries the second mark of the grid.
    QTRY_COMPARE_WITH_TIMEOUT(ViewPixel(form, 0, 200), 0x00303030u, 1000);
}

void MainWindowTest::passRedrawsViewAtOnce_data()
{
    QTest::addColumn<QString>("how");

    QTest::newRow("detector slider moved") << "slider";
    QTest::newRow("file dropped") << "drop";
}

void MainWindowTest::passRedrawsViewAtOnce()
{
    QFETCH(QString, how);

    TFormMain &form = window->Form();
    const std::string path = folder->Write("take.wav", ToneBurstsWav(3));
    // Writes the same bytes to the same path as the line before. The slider row needs a loaded
    // file for its pass; the drop row then opens that path again.
    LoadDirectly(ToneBurstsWav(3));
    // No tick comes: what shows is drawn by the pass itself.
    Probe(form).Timer1()->stop();
    PaintViewWith(form, Sentinel);
    if (how == "slider")
        UserMovesSlider(*Probe(form).TrackBarRelSpeed(), 5);
    else
        Probe(form).FormFilesDropped({QString::fromStdString(path)});
    QCOMPARE(Probe(form).Work().Segments().size(), std::size_t{3});
    // Column 30 (frame 13,230) lies in the first burst: dark green with a tenth mark.
    QCOMPARE(ViewPixel(form, 30, 280), 0x00105010u);
    // At scale 1 a column spans 441 frames, so at 44100 a tenth mark falls on every 10th column
    // and a second mark on every 100th. Column 30 carries a mark and lies in a segment; column 5
    // has neither and stays black.
    QCOMPARE(ViewPixel(form, 5, 280), 0x00000000u);
}

void MainWindowTest::scaleShowsAtOnce()
{
    TFormMain &form = window->Form();
    // Waits for the view as drawn at scale 1, where column 100 is frame 44,100, exactly one
    // second. At scale 2 the same column stands for half a second, which gets only the darker
    // tenth mark.
    QTRY_COMPARE(ViewPixel(form, 100, 200), 0x00303030u);
    // No tick comes: what shows is drawn by the move itself.
    Probe(form).Timer1()->stop();
    // At scale 2 column 100 carries a tenth mark only.
    UserMovesSlider(*Probe(form).TrackBarScale(), 2);
    QCOMPARE(ViewPixel(form, 100, 200), 0x00101010u);
}

void MainWindowTest::scrollShowsAtOnce()
{
    TFormMain &form = window->Form();
    // 20 s of silence: the 939 columns show 414,099 of 882,000 frames, and one step of the
    // scroll bar moves the view by 467,901 / 1024 = 456 frames, so column 99 becomes column
    // number 100 with its second mark.
    testwav::Format format;
    // One channel makes samples and frames the same number, so the 882,000 zeros below are 882,000
    // frames. Silence keeps the wave and the segments out of the pixels being checked.
    format.channels = 1;
    const std::vector<std::int32_t> silence(882000, 0);
    LoadDirectly(testwav::CanonicalWav(format, testwav::EncodeSamples(format, silence)));
    QTRY_COMPARE(ViewPixel(form, 99, 200), 0x00000000u);
    Probe(form).Timer1()->stop();
    UserMovesScrollBar(*Probe(form).ScrollBarView(), 1);
    // Column 99 began at frame 43,659; moved by 456 it begins at 44,115, and 44,115 / 441 rounds
    // down to column number 100.
    QCOMPARE(ViewPixel(form, 99, 200), 0x00303030u);
}

void MainWindowTest::destroyReleasesFile()
{
    const std::string path = folder->Write("take.wav", ToneBurstsWav(3));
    window->Form().OpenFile(QString::fromStdString(path));
    QCOMPARE(QString::fromStdString(Probe(window->Form()).Work().File().LoadedPath()),
             QString::fromStdString(path));
    // Finding the mapping first gives the check after the reset its meaning. The folder is still
    // there at that point, as Mapped() needs the file to resolve its path.
    QVERIFY(Mapped(path));
    window.reset();
    QVERIFY(!Mapped(path));
}

void MainWindowTest::viewShowsBitmapUnscaled()
{
    TFormMain &form = window->Form();
    // Stopped before the bitmap is touched, since a tick would draw the normal view over the test
    // pattern.
    Probe(form).Timer1()->stop();
    ViewBitmap &bitmap = Probe(form).ImageSampleView()->Bitmap();
    bitmap.SetSize(20, 10);
    // The red value sits in the lowest byte and blue in the third, the reverse of the usual RGB
    // order. Greys such as 0x00303030 read the same either way.
    bitmap.SetBrushColor(0x000000FF); // red
    bitmap.FillRect(0, 0, 20, 10);
    bitmap.SetBrushColor(0x0000FF00); // lime
    // The arguments are left, top, right and bottom, with the last two just outside the area. This
    // fills the single pixel (3, 2), which is why (4, 2) is still red below.
    bitmap.FillRect(3, 2, 4, 3);

    const QImage shown = Probe(form).ImageSampleView()->grab().toImage();
    QCOMPARE(shown.size(), QSize(939, 289));
    QCOMPARE(QColor(shown.pixel(3, 2)), QColor(0, 255, 0));
    QCOMPARE(QColor(shown.pixel(4, 2)), QColor(255, 0, 0));
    QCOMPARE(QColor(shown.pixel(19, 9)), QColor(255, 0, 0));
    // Not stretched: past the bitmap the control shows the window's background.
    QCOMPARE(QColor(shown.pixel(20, 9)), form.palette().color(QPalette::Window));
    QCOMPARE(QColor(shown.pixel(938, 288)), form.palette().color(QPalette::Window));
}

void MainWindowTest::viewRepaintsAfterDraw()
{
    TFormMain &form = window->Form();
    Probe(form).Timer1()->stop();
    PaintCounter counter;
    Probe(form).ImageSampleView()->installEventFilter(&counter);
    // Lets the paints left over from showing the window run out first, so they are not taken for
    // the one that DrawView() causes.
    QTest::qWait(50);
    const int paintsBefore = counter.paintCount;

    PaintViewWith(form, Sentinel);
    Probe(form).DrawView();
    // The paint comes through the event loop after DrawView() has returned, so it is waited for.
    QTRY_VERIFY(counter.paintCount > paintsBefore);
    // What shows is the drawn view: column 0 of an empty file carries the second mark.
    QCOMPARE(QColor(Probe(form).ImageSampleView()->grab().toImage().pixel(0, 200)),
             QColor(48, 48, 48));
    Probe(form).ImageSampleView()->removeEventFilter(&counter);
}

void MainWindowTest::menus_data()
{
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QKeySequence>("keys");
    QTest::addColumn<bool>("enabled");

    // The row name is also the key under which menus() finds the action, so it must match an entry
    // in the map there exactly. The last value is the state in a window that has loaded nothing.
    const auto row = [](const char *name, const char *menu, const char *text, const char *keys,
                        bool enabled) {
        QTest::newRow(name) << menu << text << QKeySequence(QString::fromLatin1(keys)) << enabled;
    };
    row("actionLoad", "File", "Load…", "Ctrl+O", true);
    row("actionSave", "File", "Save segments…", "Ctrl+S", false); // nothing loaded yet
    row("actionImportLabels", "File", "Import labels…", "Ctrl+I", false);
    row("actionExportLabels", "File", "Export labels…", "Ctrl+E", false);
    row("actionQuit", "File", "Quit", "Ctrl+Q", true);
    row("actionUndo", "Edit", "Undo", "Ctrl+Z", false);
    row("actionRedo", "Edit", "Redo", "Ctrl+Shift+Z", false);
    row("actionDeleteSegment", "Edit", "Delete segment", "Del", false);
    row("actionMergeWithNext", "Edit", "Merge with next", "Ctrl+M", false);
    row("actionSplitAtPointer", "Edit", "Split at pointer", "Ctrl+K", false);
    row("actionCutOptions", "Edit", "Cut options…", "", true); // options can be set before a load
    row("actionSuggestSettings", "Edit", "Suggest settings", "", false);
    row("actionPlayStop", "Play", "Play/stop", "Space", true);
    row("actionStop", "Play", "Stop", "Esc", true);
    row("actionKeyboardShortcuts", "Help", "Keyboard shortcuts", "", true);
    row("actionAbout", "Help", "About", "", true);
}

void MainWindowTest::menus()
{
    QFETCH(QString, menu);
    QFETCH(QString, text);
    QFETCH(QKeySequence, keys);
    QFETCH(bool, enabled);

    TFormMain &form = window->Form();
    const std::map<QString, QAction *> actions = {
        {"actionLoad", Probe(form).actionLoad()},
        {"actionSave", Probe(form).actionSave()},
        {"actionImportLabels", Probe(form).actionImportLabels()},
        {"actionExportLabels", Probe(form).actionExportLabels()},
        {"actionQuit", Probe(form).actionQuit()},
        {"actionUndo", Probe(form).actionUndo()},
        {"actionRedo", Probe(form).actionRedo()},
        {"actionDeleteSegment", Probe(form).actionDeleteSegment()},
        {"actionMergeWithNext", Probe(form).actionMergeWithNext()},
        {"actionSplitAtPointer", Probe(form).actionSplitAtPointer()},
        {"actionCutOptions", Probe(form).actionCutOptions()},
        {"actionSuggestSettings", Probe(form).actionSuggestSettings()},
        {"actionPlayStop", Probe(form).actionPlayStop()},
        {"actionStop", Probe(form).actionStop()},
        {"actionKeyboardShortcuts", Probe(form).actionKeyboardShortcuts()},
        {"actionAbout", Probe(form).actionAbout()},
    };
    // The tag is the name of the current row. at() throws for a name missing from the map, so a
    // new row without an entry cannot pass unnoticed.
    QAction *action = actions.at(QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY(action != nullptr);
    // The menu of that title on the menu bar holds the action.
    QMenu *holder = nullptr;
    for (QAction *menuAction : form.menuBar()->actions()) {
        // Titles may contain an ampersand marking the access key, which is removed before
        // comparing. Entries of the menu bar that open no menu are passed over.
        if (menuAction->menu() != nullptr && menuAction->text().remove('&') == menu)
            holder = menuAction->menu();
    }
    QVERIFY2(holder != nullptr, qPrintable(menu));
    QVERIFY(holder->actions().contains(action));
    QCOMPARE(action->text().remove('&'), text);
    QCOMPARE(action->shortcut(), keys);
    QCOMPARE(action->isEnabled(), enabled);
}

void MainWindowTest::quitClosesWindow()
{
    TFormMain &form = window->Form();
    const std::string path = folder->Write("take.wav", ToneBurstsWav(3));
    form.OpenFile(QString::fromStdString(path));
    QVERIFY(form.isVisible());
    Probe(form).actionQuit()->trigger();
    // trigger() returns after the window has closed, so nothing needs to be waited for. The
    // reference stays valid because the form belongs to the fixture and closing does not delete
    // it.
    QVERIFY(!form.isVisible());
    // Closing is not destroying: the file and its bytes stay until the window goes.
    QCOMPARE(QString::fromStdString(Probe(form).Work().File().LoadedPath()),
             QString::fromStdString(path));
    QVERIFY(Mapped(path));
    QCOMPARE(Probe(form).Work().Segments().size(), std::size_t{3});
}

void MainWindowTest::exceptionInHandlerShowsErrorBox_data()
{
    QTest::addColumn<bool>("standardException");
    QTest::addColumn<QString>("message");

    QTest::newRow("standard exception") << true << "disk on fire";
    QTest::newRow("other exception") << false << "";
}

void MainWindowTest::exceptionInHandlerShowsErrorBox()
{
    QFETCH(bool, standardException);
    QFETCH(QString, message);

    // A handler wired the way the window wires its own.
    TFormMain &form = window->Form();
    auto *button = new QToolButton(Probe(form).PanelTools());
    // Placed just right of SpeedButtonSave, which ends at 69 + 49 = 118, so it lies over no other
    // tool. A child added to a panel already on screen stays hidden until show() is called.
    button->setGeometry(130, 13, 49, 22);
    button->show();
    int clickCount = 0;
    // Guarded() has to stop the exception inside the handler, as Qt does not support exceptions
    // passing through its signal delivery. Throwing an int tests the path for things not derived
    // from std::exception.
    QObject::connect(button, &QToolButton::clicked, button, Guarded([&] {
                         ++clickCount;
                         if (standardException)
                             throw std::runtime_error(message.toStdString());
                         throw 42;
                     }));

    ModalDriver driver;
    // Both answers are queued before the clicks because a click returns only after its error box
    // has been closed; there would be no chance to answer in between.
    driver.Then(ModalDriver::PressOk());
    driver.Then(ModalDriver::PressOk());
    QTest::mouseClick(button, Qt::LeftButton);
    // The program goes on: the next click runs the handler again.
    QTest::mouseClick(button, Qt::LeftButton);

    QCOMPARE(clickCount, 2);
    QVERIFY(driver.AllAnswered());
    QCOMPARE(driver.Seen().size(), std::size_t{2});
    const SeenModal &box = driver.Seen()[0];
    QCOMPARE(box.className, QString("QMessageBox"));
    // The box is titled with the program's file name without its extension, so the expected title
    // follows the name of the test program.
    QCOMPARE(box.title, QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName());
    QCOMPARE(box.text, message);
    QCOMPARE(box.icon, int(QMessageBox::Critical));
    QCOMPARE(box.buttonCount, 1);
    delete button;
}

// Defines main() with the application object and runs the class's tests. The .moc file is included
// after it because a class with Q_OBJECT declared in a .cpp file needs its generated code in the
// same translation unit.
QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
