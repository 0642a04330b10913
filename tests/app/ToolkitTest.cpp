// The toolkit layer as the window relies on it: exceptions from handlers, the slider's change
// event, panel alignment and its resize event, the scroll bar's page, and message boxes.
#include "tests/app/ModalDriver.h"

#include "ui/Application.h"
#include "ui/Form.h"
#include "ui/Image.h"
#include "ui/Panel.h"
#include "ui/ScrollBar.h"
#include "ui/SpeedButton.h"
#include "ui/TrackBar.h"

#include <QColor>
#include <QFileInfo>
#include <QMessageBox>
#include <QSlider>
#include <QTest>

#include <stdexcept>

// Drives toolkit controls through the Qt widgets behind their handles, then compares the control's
// own state or the widget's with the expected values. Qt Test calls init() and cleanup() around
// each test function and around each data row, so a row starts with a new application and a shown
// form. The _data slots fill the table that the slot of the same name reads with QFETCH. Controls
// are created with the form as owner and are not deleted by the tests. Tests that open a message
// box queue its answer first, because the call that opens it returns only once it is closed.
class ToolkitTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void applicationTitle();
    void exceptionInHandlerShowsErrorBox_data();
    void exceptionInHandlerShowsErrorBox();
    void messageBox();
    void trackBarChangeComesFromUserOnly_data();
    void trackBarChangeComesFromUserOnly();
    void trackBarHintNeedsShowHint();
    void panelPlacesAlignedChildren_data();
    void panelPlacesAlignedChildren();
    void panelResizeComesAfterChildren();
    void scrollBarKeys_data();
    void scrollBarKeys();
    void scrollBarPageSize_data();
    void scrollBarPageSize();
    void imageShowsBitmapUnscaled();
    void imageRepaintsAfterDraw();
    void ownerDeletesComponents();

private:
    std::unique_ptr<TApplication> application;
    TForm *form = nullptr;
};

void ToolkitTest::init()
{
    application = std::make_unique<TApplication>();
    application->Initialize();
    // Fills in the form pointer, so nothing may use it before this call. The form also becomes the
    // application's MainForm(), which applicationTitle() checks.
    application->CreateForm(form);
    form->SetClientSize(400, 300);
    form->Show();
    // Paint events reach only an exposed window, so the repaint test depends on this wait. If it
    // fails, Qt Test skips the test function for this row.
    QVERIFY(QTest::qWaitForWindowExposed(form->Handle()));
}

void ToolkitTest::cleanup()
{
    application.reset();
    // The test holds only a plain pointer to the form, so it is cleared along with the application
    // rather than left pointing at an object of the previous run.
    form = nullptr;
}

void ToolkitTest::applicationTitle()
{
    QCOMPARE(Application, application.get());
    // No test code sets a title, so this is the default: the executable's file name without
    // directory or last suffix.
    QCOMPARE(QString::fromStdString(application->Title()),
             QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName());
    QCOMPARE(application->MainForm(), form);
}

void ToolkitTest::exceptionInHandlerShowsErrorBox_data()
{
    QTest::addColumn<bool>("standardException");
    QTest::addColumn<QString>("message");

    QTest::newRow("standard exception") << true << "disk on fire";
    QTest::newRow("other exception") << false << "";
}

void ToolkitTest::exceptionInHandlerShowsErrorBox()
{
    QFETCH(bool, standardException);
    QFETCH(QString, message);

    auto *button = new TSpeedButton(form);
    button->SetParent(form);
    button->SetBounds(10, 10, 50, 20);
    int clickCount = 0;
    button->OnClick = [&](TObject *) {
        ++clickCount;
        if (standardException)
            throw std::runtime_error(message.toStdString());
        // An int does not derive from std::exception, so this takes a different catch path from
        // the runtime_error above.
        throw 42;
    };

    ModalDriver driver;
    // One answer per expected box, queued before the clicks. Each mouseClick runs the handler and
    // the modal box inside the call, so no later statement could press OK.
    driver.Then(ModalDriver::PressOk());
    driver.Then(ModalDriver::PressOk());
    QTest::mouseClick(button->Handle(), Qt::LeftButton);
    // The program goes on: the next click runs the handler again.
    QTest::mouseClick(button->Handle(), Qt::LeftButton);

    QCOMPARE(clickCount, 2);
    QVERIFY(driver.AllAnswered());
    QCOMPARE(driver.Seen().size(), std::size_t{2});
    const SeenModal &box = driver.Seen()[0];
    QCOMPARE(box.className, QString("QMessageBox"));
    QCOMPARE(box.title, QString::fromStdString(application->Title()));
    // For the runtime_error row the box shows what() as it is, with no prefix: "disk on fire".
    QCOMPARE(box.text, message);
    QCOMPARE(box.icon, int(QMessageBox::Critical));
    QCOMPARE(box.buttonCount, 1);
}

void ToolkitTest::messageBox()
{
    ModalDriver driver;
    driver.Then(ModalDriver::PressOk());
    QCOMPARE(application->MessageBox("Something to say", "Caption", MB_OK), IDOK);
    QCOMPARE(driver.Seen().size(), std::size_t{1});
    QCOMPARE(driver.Seen()[0].title, QString("Caption"));
    QCOMPARE(driver.Seen()[0].text, QString("Something to say"));
    QCOMPARE(driver.Seen()[0].buttonCount, 1);
    // MB_OK carries no icon flag, so the box has none, unlike the critical icon of the exception
    // box.
    QCOMPARE(driver.Seen()[0].icon, int(QMessageBox::NoIcon));
}

void ToolkitTest::trackBarChangeComesFromUserOnly_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("position");
    QTest::addColumn<bool>("raised");

    // Every row starts at 50 in a range of 0 to 100. An arrow key moves by 1 to 51 and a page step
    // by 2 to 52. The last two rows change the position from code, so the position must move while
    // OnChange stays silent.
    QTest::newRow("arrow key") << "key right" << 51 << true;
    QTest::newRow("page key") << "key page up" << 52 << true;
    QTest::newRow("drag") << "drag" << 70 << true;
    QTest::newRow("click in the track") << "click" << 52 << true;
    QTest::newRow("program sets position") << "SetPosition" << 80 << false;
    QTest::newRow("program narrows range") << "SetMax" << 40 << false;
}

void ToolkitTest::trackBarChangeComesFromUserOnly()
{
    QFETCH(QString, how);
    QFETCH(int, position);
    QFETCH(bool, raised);

    auto *trackBar = new TTrackBar(form);
    trackBar->SetParent(form);
    trackBar->SetBounds(10, 10, 250, 27);
    trackBar->SetMin(0);
    trackBar->SetMax(100);
    trackBar->SetPosition(50);
    int changeCount = 0;
    trackBar->OnChange = [&](TObject *) { ++changeCount; };
    // The cast is unchecked: it relies on the track bar's handle being a QSlider.
    auto *slider = static_cast<QSlider *>(trackBar->Handle());

    if (how == "key right") {
        QTest::keyClick(slider, Qt::Key_Right);
    } else if (how == "key page up") {
        QTest::keyClick(slider, Qt::Key_PageUp);
    } else if (how == "drag") {
        // Moves the slider through Qt's own slider position, not through TTrackBar, so the control
        // sees it as user input.
        slider->setSliderPosition(70);
    } else if (how == "click") {
        // Right of the thumb, in the track.
        QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(230, 13));
    } else if (how == "SetPosition") {
        trackBar->SetPosition(80);
    } else if (how == "SetMax") {
        // The position of 50 no longer fits and is pulled down to 40, which still must not raise
        // OnChange.
        trackBar->SetMax(40);
    }
    QCOMPARE(trackBar->Position(), position);
    // Checks only whether the event came, not how often, since one gesture may raise it more than
    // once.
    QCOMPARE(changeCount > 0, raised);
}

void ToolkitTest::trackBarHintNeedsShowHint()
{
    auto *trackBar = new TTrackBar(form);
    trackBar->SetHint("12");
    // The hint is already stored, but it reaches the widget's tool tip only once ShowHint is on.
    QCOMPARE(trackBar->Handle()->toolTip(), QString());
    trackBar->SetShowHint(true);
    QCOMPARE(trackBar->Handle()->toolTip(), QString("12"));
    trackBar->SetHint("");
    QCOMPARE(trackBar->Handle()->toolTip(), QString());
}

void ToolkitTest::panelPlacesAlignedChildren_data()
{
    QTest::addColumn<int>("borderWidth");
    QTest::addColumn<bool>("bevel");
    QTest::addColumn<int>("inset");

    // The inset is the border width plus 1 for a raised bevel: 5 + 1 = 6, 0 + 1 = 1, and 3 + 0 = 3
    // without a bevel.
    QTest::newRow("bevel and border 5") << 5 << true << 6;
    QTest::newRow("bevel only") << 0 << true << 1;
    QTest::newRow("border only") << 3 << false << 3;
}

void ToolkitTest::panelPlacesAlignedChildren()
{
    QFETCH(int, borderWidth);
    QFETCH(bool, bevel);
    QFETCH(int, inset);

    auto *panel = new TPanel(form);
    panel->SetParent(form);
    panel->SetBounds(0, 0, 300, 200);
    panel->SetAlign(alTop);
    panel->SetBevelOuter(bevel ? bvRaised : bvNone);
    panel->SetBorderWidth(borderWidth);

    auto *top = new TPanel(form);
    top->SetParent(panel);
    // Alignment replaces the position and width given here; only the height of 40 survives. The
    // bottom bar likewise keeps just its 17.
    top->SetBounds(50, 50, 10, 40);
    top->SetAlign(alTop);
    auto *bottom = new TScrollBar(form);
    bottom->SetParent(panel);
    bottom->SetBounds(50, 50, 10, 17);
    bottom->SetAlign(alBottom);
    auto *rest = new TPanel(form);
    rest->SetParent(panel);
    rest->SetAlign(alClient);
    auto *free = new TPanel(form);
    free->SetParent(panel);
    // Without an alignment the child keeps these bounds, inset or not, and takes no space from the
    // others, even where it overlaps the client-aligned panel.
    free->SetBounds(50, 60, 20, 10);

    // The panel takes the form's width (400) as an alTop child of it.
    QCOMPARE(panel->Width(), 400);
    const int innerWidth = 400 - 2 * inset;
    QCOMPARE(top->Handle()->geometry(), QRect(inset, inset, innerWidth, 40));
    QCOMPARE(bottom->Handle()->geometry(), QRect(inset, 200 - inset - 17, innerWidth, 17));
    // The client child gets what top and bottom leave. With an inset of 6 it starts at y = 46 and
    // is 200 - 12 - 40 - 17 = 131 high, so it ends at 177, where the bottom bar begins.
    QCOMPARE(rest->Handle()->geometry(),
             QRect(inset, inset + 40, innerWidth, 200 - 2 * inset - 40 - 17));
    QCOMPARE(free->Handle()->geometry(), QRect(50, 60, 20, 10));
}

void ToolkitTest::panelResizeComesAfterChildren()
{
    auto *panel = new TPanel(form);
    panel->SetParent(form);
    panel->SetBounds(0, 0, 400, 100);
    panel->SetAlign(alTop);
    panel->SetBorderWidth(5);
    auto *child = new TPanel(form);
    child->SetParent(panel);
    child->SetBounds(0, 0, 10, 30);
    child->SetAlign(alTop);

    QList<int> childWidthsSeen;
    // Records the child's width at the moment of the event, which shows whether the children were
    // laid out before the handler ran.
    panel->OnResize = [&](TObject *) { childWidthsSeen.append(child->Width()); };
    form->Handle()->resize(600, 300);
    QTRY_COMPARE(panel->Width(), 600);
    QVERIFY(!childWidthsSeen.isEmpty());
    // The inset is 5 for the border and 1 for the default bevel on each side, 12 in all, so the
    // child must be 588 wide. Raised before the layout, the event would still see the old 388.
    // Only the last entry counts, as several resizes may arrive.
    QCOMPARE(childWidthsSeen.last(), 600 - 12);
}

void ToolkitTest::scrollBarKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("position");

    // Small change 1, large change 5, from 50.
    QTest::newRow("right arrow") << int(Qt::Key_Right) << 51;
    QTest::newRow("down arrow") << int(Qt::Key_Down) << 51;
    QTest::newRow("left arrow") << int(Qt::Key_Left) << 49;
    QTest::newRow("up arrow") << int(Qt::Key_Up) << 49;
    // Page down raises the position and page up lowers it, the reverse of the track bar, where
    // page up raises it.
    QTest::newRow("page down") << int(Qt::Key_PageDown) << 55;
    QTest::newRow("page up") << int(Qt::Key_PageUp) << 45;
    QTest::newRow("home") << int(Qt::Key_Home) << 0;
    QTest::newRow("end") << int(Qt::Key_End) << 100;
}

void ToolkitTest::scrollBarKeys()
{
    QFETCH(int, key);
    QFETCH(int, position);

    auto *scrollBar = new TScrollBar(form);
    scrollBar->SetParent(form);
    scrollBar->SetBounds(10, 10, 300, 17);
    scrollBar->SetMin(0);
    scrollBar->SetMax(100);
    scrollBar->SetSmallChange(1);
    scrollBar->SetLargeChange(5);
    scrollBar->SetPosition(50);
    // The table holds the key as an int, so it is cast back here.
    QTest::keyClick(scrollBar->Handle(), Qt::Key(key));
    QCOMPARE(scrollBar->Position(), position);
}

void ToolkitTest::scrollBarPageSize_data()
{
    QTest::addColumn<int>("pageSize");
    QTest::addColumn<int>("lastPosition");

    QTest::newRow("no page") << 0 << 100;
    QTest::newRow("page of one") << 1 << 100;
    // The page takes up the end of the range, so the last position is Max - PageSize + 1: 100 - 10
    // + 1 = 91. A page of 0 or 1 leaves the full range.
    QTest::newRow("page of ten") << 10 << 91;
}

void ToolkitTest::scrollBarPageSize()
{
    QFETCH(int, pageSize);
    QFETCH(int, lastPosition);

    auto *scrollBar = new TScrollBar(form);
    scrollBar->SetParent(form);
    scrollBar->SetMin(0);
    scrollBar->SetMax(100);
    scrollBar->SetPageSize(pageSize);
    // Far beyond the range on purpose: the position read back is the highest one the bar allows.
    scrollBar->SetPosition(1000);
    QCOMPARE(scrollBar->Position(), lastPosition);
}

namespace {

// Counts the paint events of one widget.
class PaintCounter : public QObject
{
public:
    int paintCount = 0;

    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paintCount;
        // Returning false lets the event go on to the widget; true would swallow it and the widget
        // would not paint.
        return false;
    }
};

} // namespace

void ToolkitTest::imageShowsBitmapUnscaled()
{
    auto *image = new TImage(form);
    image->SetParent(form);
    image->SetBounds(10, 10, 60, 40);
    image->SetPicture(std::make_unique<TPicture>());
    TBitmap &bitmap = image->Picture()->Bitmap();
    bitmap.SetSize(20, 10);
    TCanvas &canvas = bitmap.Canvas();
    canvas.Lock();
    // Colours hold red in the lowest byte, then green, then blue.
    canvas.SetBrushColor(0x000000FF); // red
    canvas.FillRect(0, 0, 20, 10);
    canvas.SetBrushColor(0x0000FF00); // lime
    // The last two arguments are the right and bottom edges, not a size, and are exclusive. This
    // fills the single pixel (3, 2), which is why (4, 2) is still red below.
    canvas.FillRect(3, 2, 4, 3);
    canvas.Unlock();

    // grab() renders the widget directly, so there is no need to wait for a paint event.
    const QImage shown = image->Handle()->grab().toImage();
    QCOMPARE(shown.size(), QSize(60, 40));
    QCOMPARE(QColor(shown.pixel(3, 2)), QColor(0, 255, 0));
    QCOMPARE(QColor(shown.pixel(4, 2)), QColor(255, 0, 0));
    QCOMPARE(QColor(shown.pixel(19, 9)), QColor(255, 0, 0));
    // Not stretched: past the bitmap the control shows its background.
    QVERIFY(QColor(shown.pixel(20, 9)) != QColor(255, 0, 0));
    QVERIFY(QColor(shown.pixel(59, 39)) != QColor(255, 0, 0));
}

void ToolkitTest::imageRepaintsAfterDraw()
{
    auto *image = new TImage(form);
    image->SetParent(form);
    image->SetBounds(0, 0, 50, 50);
    image->SetPicture(std::make_unique<TPicture>());
    image->Picture()->Bitmap().SetSize(50, 50);
    PaintCounter counter;
    image->Handle()->installEventFilter(&counter);
    // Lets the paints caused by the setup above arrive first, so that they are not mistaken for
    // the one caused by drawing.
    QTest::qWait(50);
    const int paintsBefore = counter.paintCount;

    TCanvas &canvas = image->Picture()->Bitmap().Canvas();
    canvas.Lock();
    canvas.SetBrushColor(0x00FFFFFF);
    canvas.FillRect(0, 0, 50, 50);
    canvas.Unlock();
    // The test never calls for an update itself: drawing on the bitmap's canvas must lead the
    // control to repaint. The paint arrives through the event loop, hence the retrying check.
    QTRY_VERIFY(counter.paintCount > paintsBefore);
}

void ToolkitTest::ownerDeletesComponents()
{
    // Records when it is told of its deletion and when it goes.
    struct Recorder : TComponent
    {
        Recorder(TComponent *owner, QStringList &log, QString name)
            : TComponent(owner)
            , events(log)
            , label(std::move(name))
        {}
        void BeforeDestruction() override { events.append(label + " before"); }
        ~Recorder() override { events.append(label + " deleted"); }
        // A reference, so all recorders write to one list in order. The list must outlive them, as
        // their destructors still append to it.
        QStringList &events;
        QString label;
    };

    QStringList events;
    // Has no owner, so the test deletes it itself.
    auto *owner = new Recorder(nullptr, events, "owner");
    new Recorder(owner, events, "first");
    auto *second = new Recorder(owner, events, "second");
    new Recorder(second, events, "grandchild");
    delete owner;
    // The last created goes first, and each takes what it owns along.
    QCOMPARE(events,
             QStringList({"owner deleted", "second before", "second deleted", "grandchild before",
                          "grandchild deleted", "first before", "first deleted"}));
}

// Supplies main() with a QApplication, which the widgets need, and runs the private slots as
// tests.
QTEST_MAIN(ToolkitTest)
#include "ToolkitTest.moc"
