// The window's layout: every component of TFormMain with its place, size, range, default and
// caption, the menus, and the wiring of the events to the handlers. Sizes are pixels at 96 dots
// per inch.
#include "app/HandlerGuard.h"
#include "app/OverviewWidget.h"
#include "app/RulerWidget.h"
#include "app/SaveChoices.h"
#include "app/SegmentListDock.h"
#include "app/SegmentPlayer.h"
#include "app/SessionController.h"
#include "app/UnitMain.h"
#include "app/WaveformWidget.h"

#include "edit/CutOptions.h"

#include <QAction>
#include <QDockWidget>
#include <QFileDialog>
#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProxyStyle>
#include <QScrollBar>
#include <QSlider>
#include <QStatusBar>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionSlider>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QUndoStack>
#include <QVBoxLayout>

#include <optional>

namespace {

// Both file dialogs offer WAV files first and any file second. The descriptions are shown as
// given (the patterns in the last parentheses are hidden); "*" lists every file, also one
// without a dot, as "*.*" does on Windows.
QStringList WaveFileFilters()
{
    return {TFormMain::tr("Wave file (*.wav) (*.wav)"), TFormMain::tr("Any file (*.*) (*)")};
}

// Bevel and border of both panels: aligned children sit 6 pixels in from the panel's edge.
constexpr int PanelBevelWidth = 1;
constexpr int PanelBorderWidth = 5;

constexpr int ViewPanelHeight = 329;
constexpr int ToolsPanelHeight = ClientHeightPixels - ViewPanelHeight;
constexpr int ViewImageHeight = 289;
constexpr int ScrollBarHeight = 17;

// The sliders' look: the classic plain track and thumb (the default style fills the track up to
// the thumb, which would read as a selection range), with the track kept 8 pixels from the
// control's ends as on Windows, so that a label just left of a slider stays clear of its thumb
// and its focus frame. Painting, mouse and keys all take the slider's geometry from here.
class TrackBarStyle : public QProxyStyle
{
public:
    TrackBarStyle()
        : QProxyStyle(QStyleFactory::create(QStringLiteral("Windows")))
    {}

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option,
                            QPainter *painter, const QWidget *widget) const override
    {
        if (const auto slider = Inset(control, option)) {
            QProxyStyle::drawComplexControl(control, &*slider, painter, widget);
            return;
        }
        QProxyStyle::drawComplexControl(control, option, painter, widget);
    }

    QRect subControlRect(ComplexControl control, const QStyleOptionComplex *option,
                         SubControl subControl, const QWidget *widget) const override
    {
        if (const auto slider = Inset(control, option))
            return QProxyStyle::subControlRect(control, &*slider, subControl, widget);
        return QProxyStyle::subControlRect(control, option, subControl, widget);
    }

    SubControl hitTestComplexControl(ComplexControl control, const QStyleOptionComplex *option,
                                     const QPoint &position, const QWidget *widget) const override
    {
        if (const auto slider = Inset(control, option))
            return QProxyStyle::hitTestComplexControl(control, &*slider, position, widget);
        return QProxyStyle::hitTestComplexControl(control, option, position, widget);
    }

private:
    static constexpr int TrackInsetPixels = 8;

    // A copy of a slider's option with its rectangle narrowed; nothing for other controls.
    static std::optional<QStyleOptionSlider> Inset(ComplexControl control,
                                                   const QStyleOptionComplex *option)
    {
        const auto *slider = qstyleoption_cast<const QStyleOptionSlider *>(option);
        if (control != CC_Slider || slider == nullptr)
            return std::nullopt;
        QStyleOptionSlider narrowed = *slider;
        narrowed.rect.adjust(TrackInsetPixels, 0, -TrackInsetPixels, 0);
        return narrowed;
    }
};

QFrame *MakePanel(QWidget *parent)
{
    auto *panel = new QFrame(parent);
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel->setLineWidth(PanelBevelWidth);
    return panel;
}

QSlider *MakeSlider(QWidget *parent, QStyle *style, int left, int top, int width, int minimum,
                    int maximum, int position)
{
    auto *slider = new QSlider(Qt::Horizontal, parent);
    slider->setStyle(style);
    slider->setGeometry(left, top, width, 27);
    slider->setFocusPolicy(Qt::StrongFocus);
    slider->setTickPosition(QSlider::NoTicks);
    slider->setRange(minimum, maximum);
    slider->setValue(position);
    slider->setSingleStep(1);
    slider->setPageStep(2);
    return slider;
}

// A detector setting's slider with the range and default of DetectorSettingTable.
QSlider *MakeDetectorSlider(QWidget *parent, QStyle *style, int left, int top, int width,
                            DetectorSetting setting)
{
    const DetectorSettingInfo &info = InfoOf(setting);
    return MakeSlider(parent, style, left, top, width, info.sliderMinimum, info.sliderMaximum,
                      info.defaultValue);
}

QLabel *MakeLabel(QWidget *parent, int left, int top, const QString &caption)
{
    auto *label = new QLabel(caption, parent);
    label->move(left, top);
    // The label takes the size of its text.
    label->adjustSize();
    return label;
}

QToolButton *MakeButton(QWidget *parent, int left, const QString &caption)
{
    auto *button = new QToolButton(parent);
    button->setText(caption);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setFocusPolicy(Qt::NoFocus);
    button->setGeometry(left, 13, 49, 22);
    return button;
}

// The dock's width when the window opens: the number, three times and a short name, in a
// window that still fits a screen 1280 pixels wide.
constexpr int DockWidthPixels = 320;

// Both label dialogs offer label files first and any file second (descriptions shown as given).
QStringList LabelFileFilters()
{
    return {TFormMain::tr("Label file (*.txt) (*.txt)"), TFormMain::tr("Any file (*.*) (*)")};
}

QFileDialog *MakeFileDialog(QWidget *parent, const QString &title, bool saving)
{
    auto *dialog = new QFileDialog(parent, title);
    // Qt's own dialog, the same on every desktop. The file chosen need not exist.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setOption(QFileDialog::HideNameFilterDetails);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setAcceptMode(saving ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // An existing file is replaced without a question.
    if (saving)
        dialog->setOption(QFileDialog::DontConfirmOverwrite);
    dialog->setNameFilters(WaveFileFilters());
    dialog->selectNameFilter(WaveFileFilters().front());
    dialog->setDefaultSuffix(QStringLiteral("wav"));
    return dialog;
}

QFileDialog *MakeLabelDialog(QWidget *parent, const QString &title, bool saving)
{
    auto *dialog = new QFileDialog(parent, title);
    // Qt's own dialog, as for the WAV files. A name typed for import need not be listed in the
    // dialog: a file that cannot be read is reported with the system's reason.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setOption(QFileDialog::HideNameFilterDetails);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setAcceptMode(saving ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog->setNameFilters(LabelFileFilters());
    dialog->selectNameFilter(LabelFileFilters().front());
    dialog->setDefaultSuffix(QStringLiteral("txt"));
    return dialog;
}

} // namespace

TFormMain::TFormMain(QWidget *parent)
    : QMainWindow(parent)
    , controller(new SessionController(this))
{
    FormMain = this;
    setWindowTitle(tr(AppTitle));
    setAcceptDrops(true);

    // Where the Windows face is missing, a free one of nearly the same widths takes its place,
    // so that texts fit the room that the layout makes for them.
    QFont::insertSubstitutions(QStringLiteral("Tahoma"), {QStringLiteral("DejaVu Sans Condensed"),
                                                          QStringLiteral("DejaVu Sans")});
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(11);
    setFont(font);
    QPalette windowPalette = palette();
    windowPalette.setColor(QPalette::Window, QColor(0xF0, 0xF0, 0xF0)); // the face of buttons
    setPalette(windowPalette);

    auto *clientArea = new QWidget(this);
    clientArea->setFixedHeight(ClientHeightPixels);
    auto *clientLayout = new QVBoxLayout(clientArea);
    clientLayout->setContentsMargins(0, 0, 0, 0);
    clientLayout->setSpacing(0);
    setCentralWidget(clientArea);

    PanelView = MakePanel(clientArea);
    PanelView->setFixedHeight(ViewPanelHeight);
    clientLayout->addWidget(PanelView);
    auto *viewLayout = new QVBoxLayout(PanelView);
    viewLayout->setContentsMargins(PanelBorderWidth, PanelBorderWidth, PanelBorderWidth,
                                   PanelBorderWidth);
    viewLayout->setSpacing(0);

    ImageSampleView = new WaveformWidget(controller, PanelView);
    ImageSampleView->setFixedHeight(ViewImageHeight);
    viewLayout->addWidget(ImageSampleView);
    viewLayout->addStretch();

    ScrollBarView = new QScrollBar(Qt::Horizontal, PanelView);
    ScrollBarView->setFixedHeight(ScrollBarHeight);
    ScrollBarView->setRange(0, 1024);
    ScrollBarView->setSingleStep(1);
    ScrollBarView->setPageStep(1);
    ScrollBarView->setValue(0);
    ScrollBarView->setFocusPolicy(Qt::StrongFocus);
    // Qt's scroll bars invert their keys so that Up scrolls up a vertical bar, which on this
    // horizontal one would make Right move the view left. Keys here go as on the sliders: Right,
    // Up and Page Up toward the file's end.
    ScrollBarView->setInvertedControls(false);
    viewLayout->addWidget(ScrollBarView);

    PanelTools = MakePanel(clientArea);
    PanelTools->setFixedHeight(ToolsPanelHeight);
    clientLayout->addWidget(PanelTools);

    OpenDialogWAV = MakeFileDialog(this, tr("Load WAV file to cut"), false);
    OpenDialogWAV->setDirectory(QStringLiteral("."));
    SaveDialogWAV =
        MakeFileDialog(this, tr("Save WAV file pieces (will add _NN to the name)"), true);
    AddSaveChoices(*SaveDialogWAV);
    importLabelsDialog = MakeLabelDialog(this, tr("Import labels"), false);
    exportLabelsDialog = MakeLabelDialog(this, tr("Export labels"), true);

    Timer1 = new QTimer(this);
    Timer1->setInterval(100);

    // One style for all sliders, owned by the window.
    auto *sliderStyle = new TrackBarStyle;
    sliderStyle->setParent(this);

    TrackBarScale = MakeSlider(PanelTools, sliderStyle, 78, 47, 145, 1, 16, 1);
    SpeedButtonLoad = MakeButton(PanelTools, 14, tr("Load"));
    SpeedButtonSave = MakeButton(PanelTools, 69, tr("Save"));
    Label1 = MakeLabel(PanelTools, 14, 52, tr("Display scale:"));
    TrackBarAttack =
        MakeDetectorSlider(PanelTools, sliderStyle, 330, 47, 250, DetectorSetting::Attack);
    TrackBarRelease =
        MakeDetectorSlider(PanelTools, sliderStyle, 695, 6, 250, DetectorSetting::Release);
    Label2 = MakeLabel(PanelTools, 255, 52, tr("Attack thresh:"));
    Label3 = MakeLabel(PanelTools, 623, 13, tr("Release thresh:"));
    TrackBarGate = MakeDetectorSlider(PanelTools, sliderStyle, 330, 6, 250, DetectorSetting::Gate);
    Label4 = MakeLabel(PanelTools, 263, 13, tr("Gate thresh:"));
    TrackBarRelSpeed =
        MakeDetectorSlider(PanelTools, sliderStyle, 695, 47, 250, DetectorSetting::ReleaseSpeed);
    Label5 = MakeLabel(PanelTools, 625, 52, tr("Release speed:"));

    // Tab goes from the scroll bar through the sliders: scale, attack, release, gate, release
    // speed.
    QWidget::setTabOrder(ScrollBarView, TrackBarScale);
    QWidget::setTabOrder(TrackBarScale, TrackBarAttack);
    QWidget::setTabOrder(TrackBarAttack, TrackBarRelease);
    QWidget::setTabOrder(TrackBarRelease, TrackBarGate);
    QWidget::setTabOrder(TrackBarGate, TrackBarRelSpeed);

    ImageSampleView->AttachPlacementControls(TrackBarScale, ScrollBarView);

    CreateMenus();
    CreateStatusBar();
    CreatePlayback();
    CreateNavigation();

    // The client area keeps its height; the window's is that plus the menu bar and the status
    // bar, and stays so (FormCanResize). The width follows the user.
    setFixedHeight(sizeHint().height());
    resize(ClientWidthPixels, height());
    CreateSegmentList();

    // Wired once the defaults are in place: setting them raises no change.
    PanelView->installEventFilter(this);
    connect(Timer1, &QTimer::timeout, this, Guarded([this] { Timer1Timer(); }));
    connect(SpeedButtonLoad, &QToolButton::clicked, this,
            Guarded([this] { SpeedButtonLoadClick(); }));
    connect(SpeedButtonSave, &QToolButton::clicked, this,
            Guarded([this] { SpeedButtonSaveClick(); }));
    connect(TrackBarGate, &QSlider::valueChanged, this, Guarded([this] { TrackBarGateChange(); }));
    connect(TrackBarAttack, &QSlider::valueChanged, this,
            Guarded([this] { TrackBarAttackChange(); }));
    connect(TrackBarRelease, &QSlider::valueChanged, this,
            Guarded([this] { TrackBarReleaseChange(); }));
    connect(TrackBarRelSpeed, &QSlider::valueChanged, this,
            Guarded([this] { TrackBarRelSpeedChange(); }));
    ConnectController();

    FormCreate();
    RestoreSettings();
    UpdateEditActions();
    UpdateStatusBar();
    Timer1->start();
}

TFormMain::~TFormMain()
{
    Timer1->stop();
    StoreSettings();
    FormDestroy();
    if (FormMain == this)
        FormMain = nullptr;
}

void TFormMain::CreateMenus()
{
    const auto makeAction = [this](QMenu *menu, const QString &text, const QKeySequence &keys) {
        auto *action = new QAction(text, this);
        action->setShortcut(keys);
        // The keys work wherever the focus is in the window.
        action->setShortcutContext(Qt::WindowShortcut);
        menu->addAction(action);
        return action;
    };

    QMenu *fileMenu = menuBar()->addMenu(tr("&File"));
    actionLoad = makeAction(fileMenu, tr("&Load…"), QKeySequence::Open);
    actionSave = makeAction(fileMenu, tr("&Save segments…"), QKeySequence::Save);
    actionSaveDataset = makeAction(fileMenu, tr("Save &dataset…"), {});
    fileMenu->addSeparator();
    actionLoadScript = makeAction(fileMenu, tr("Load sc&ript…"), {});
    actionImportLabels = makeAction(fileMenu, tr("&Import labels…"), QKeySequence(tr("Ctrl+I")));
    actionExportLabels = makeAction(fileMenu, tr("&Export labels…"), QKeySequence(tr("Ctrl+E")));
    fileMenu->addSeparator();
    // The platform's standard keys; Ctrl+Q where the platform names none.
    actionQuit = makeAction(fileMenu, tr("&Quit"),
                            QKeySequence::keyBindings(QKeySequence::Quit).isEmpty()
                                ? QKeySequence(tr("Ctrl+Q"))
                                : QKeySequence(QKeySequence::Quit));

    QMenu *editMenu = menuBar()->addMenu(tr("&Edit"));
    actionUndo = makeAction(editMenu, tr("&Undo"), QKeySequence::Undo);
    actionRedo = makeAction(editMenu, tr("&Redo"), {});
    // Ctrl+Shift+Z first (the key the menu shows), then the platform's standard Redo keys.
    QList<QKeySequence> redoKeys = {QKeySequence(tr("Ctrl+Shift+Z"))};
    for (const QKeySequence &keys : QKeySequence::keyBindings(QKeySequence::Redo))
        if (!redoKeys.contains(keys))
            redoKeys.append(keys);
    actionRedo->setShortcuts(redoKeys);
    editMenu->addSeparator();
    actionDeleteSegment = makeAction(editMenu, tr("&Delete segment"), QKeySequence::Delete);
    actionMergeWithNext = makeAction(editMenu, tr("&Merge with next"), QKeySequence(tr("Ctrl+M")));
    actionSplitAtPointer =
        makeAction(editMenu, tr("S&plit at pointer"), QKeySequence(tr("Ctrl+K")));
    editMenu->addSeparator();
    actionCutOptions = makeAction(editMenu, tr("&Cut options…"), {});
    actionCutAutomatically =
        makeAction(editMenu, tr("Cut &automatically"), QKeySequence(tr("Ctrl+Shift+A")));
    actionCutAutomatically->setCheckable(true);
    actionSuggestSettings = makeAction(editMenu, tr("Su&ggest settings"), {});
    actionDetectorSettings = makeAction(editMenu, tr("De&tector settings…"), {});
    editMenu->addSeparator();
    actionCheckDelivery = makeAction(editMenu, tr("Check for &ACX…"), {});

    playMenu = menuBar()->addMenu(tr("&Play"));
    actionPlayStop = makeAction(playMenu, tr("&Play/stop"), QKeySequence(Qt::Key_Space));
    actionStop = makeAction(playMenu, tr("&Stop"), QKeySequence(Qt::Key_Escape));

    QMenu *helpMenu = menuBar()->addMenu(tr("&Help"));
    actionKeyboardShortcuts = makeAction(helpMenu, tr("&Keyboard shortcuts"), {});
    actionAbout = makeAction(helpMenu, tr("&About"), {});

    // Commands that other parts of the window bring; until then they cannot be chosen.
    for (QAction *action : {actionSaveDataset, actionCheckDelivery, actionLoadScript,
                            actionImportLabels, actionExportLabels, actionUndo, actionRedo,
                            actionDeleteSegment, actionMergeWithNext, actionSplitAtPointer,
                            actionCutOptions, actionSuggestSettings, actionPlayStop, actionStop})
        action->setEnabled(false);

    connect(actionLoad, &QAction::triggered, this, Guarded([this] { SpeedButtonLoadClick(); }));
    connect(actionSave, &QAction::triggered, this, Guarded([this] { SpeedButtonSaveClick(); }));
    connect(actionQuit, &QAction::triggered, this, &QWidget::close);
    connect(actionKeyboardShortcuts, &QAction::triggered, this,
            Guarded([this] { ShowKeyboardShortcuts(); }));
    connect(actionAbout, &QAction::triggered, this, Guarded([this] { ShowAbout(); }));
}

void TFormMain::CreateStatusBar()
{
    QStatusBar *bar = statusBar();
    // The height is fixed, and so there is nothing to grip.
    bar->setSizeGripEnabled(false);
    statusFile = new QLabel(bar);
    statusFile->setObjectName(QStringLiteral("statusFile"));
    bar->addWidget(statusFile, 1);
    statusPointer = new QLabel(bar);
    statusPointer->setObjectName(QStringLiteral("statusPointer"));
    bar->addPermanentWidget(statusPointer);
    statusSelection = new QLabel(bar);
    statusSelection->setObjectName(QStringLiteral("statusSelection"));
    bar->addPermanentWidget(statusSelection);
}

void TFormMain::CreateNavigation()
{
    // The overview over the ruler, above the client area, in a fixed strip without a title.
    auto *dock = new QDockWidget(this);
    dock->setObjectName(QStringLiteral("navigationStrip"));
    dock->setFeatures(QDockWidget::NoDockWidgetFeatures);
    dock->setTitleBarWidget(new QWidget(dock));
    auto *strip = new QWidget(dock);
    auto *stripLayout = new QVBoxLayout(strip);
    stripLayout->setContentsMargins(0, 0, 0, 0);
    stripLayout->setSpacing(0);
    overview = new OverviewWidget(strip);
    ruler = new RulerWidget(strip);
    stripLayout->addWidget(overview);
    stripLayout->addWidget(ruler);
    strip->setFixedHeight(overview->height() + ruler->height());
    dock->setWidget(strip);
    addDockWidget(Qt::TopDockWidgetArea, dock);

    // The View menu, before Help.
    viewMenu = new QMenu(tr("&View"), this);
    const QList<QAction *> menus = menuBar()->actions();
    menuBar()->insertMenu(menus.isEmpty() ? nullptr : menus.last(), viewMenu);
    const auto makeAction = [this](const QString &text, const QKeySequence &keys) {
        auto *action = new QAction(text, this);
        action->setShortcut(keys);
        action->setShortcutContext(Qt::WindowShortcut);
        viewMenu->addAction(action);
        return action;
    };
    actionZoomToFit = makeAction(tr("Zoom to &fit"), QKeySequence(tr("Ctrl+F")));
    actionZoomToSelection = makeAction(tr("Zoom to &selection"), QKeySequence(tr("Ctrl+Shift+F")));
    actionZoomIn = makeAction(tr("Zoom &in"), QKeySequence(tr("Ctrl+=")));
    // Ctrl++ too, where the plus needs no Shift (a numeric keypad, some layouts).
    actionZoomIn->setShortcuts({QKeySequence(tr("Ctrl+=")), QKeySequence::ZoomIn});
    actionZoomOut = makeAction(tr("Zoom &out"), QKeySequence(tr("Ctrl+-")));
    // And the platform's standard Zoom out keys where they differ.
    QList<QKeySequence> zoomOutKeys = {QKeySequence(tr("Ctrl+-"))};
    for (const QKeySequence &keys : QKeySequence::keyBindings(QKeySequence::ZoomOut))
        if (!zoomOutKeys.contains(keys))
            zoomOutKeys.append(keys);
    actionZoomOut->setShortcuts(zoomOutKeys);
    viewMenu->addSeparator();
    actionGoToStart = makeAction(tr("Go to &start"), QKeySequence(Qt::Key_Home));
    actionGoToEnd = makeAction(tr("Go to &end"), QKeySequence(Qt::Key_End));
    // Home and End belong to the focused slider or scroll bar elsewhere; with the view focused
    // they move the view.
    for (QAction *action : {actionGoToStart, actionGoToEnd}) {
        action->setShortcutContext(Qt::WidgetShortcut);
        ImageSampleView->addAction(action);
    }
    viewMenu->addSeparator();
    actionLevelsInDb = makeAction(tr("&Levels in dB"), {});
    actionLevelsInDb->setCheckable(true);
    actionLevelsInDb->setChecked(false);

    WaveformWidget *view = ImageSampleView;
    connect(actionZoomToFit, &QAction::triggered, view, Guarded([view] { view->ZoomToFit(); }));
    connect(actionZoomToSelection, &QAction::triggered, view,
            Guarded([view] { view->ZoomToSelection(); }));
    connect(actionZoomIn, &QAction::triggered, view, Guarded([view] { view->ZoomIn(); }));
    connect(actionZoomOut, &QAction::triggered, view, Guarded([view] { view->ZoomOut(); }));
    connect(actionGoToStart, &QAction::triggered, view, Guarded([view] { view->GoToStart(); }));
    connect(actionGoToEnd, &QAction::triggered, view, Guarded([view] { view->GoToEnd(); }));
    connect(actionLevelsInDb, &QAction::toggled, view,
            [view](bool inDb) { Guarded([view, inDb] { view->SetLevelsInDb(inDb); })(); });
    connect(ruler, &RulerWidget::clickedAtFrame, this, [this](std::int64_t frame) {
        Guarded([this, frame] {
            if (player->IsPlaying())
                player->Stop();
            PlayRange(frame, controller->File().GetFrameCount());
        })();
    });
    connect(overview, &OverviewWidget::centreRequested, view,
            [view](std::int64_t frame) { Guarded([view, frame] { view->CentreOn(frame); })(); });
    connect(view, &WaveformWidget::drawn, this, Guarded([this] {
                FollowView();
                ReportFileChange();
            }));
    connect(view, &WaveformWidget::pointerFrameChanged, this,
            Guarded([this] { UpdateStatusBar(); }));
    connect(view, &WaveformWidget::statusMessage, this,
            [this](const QString &text) { statusBar()->showMessage(text, 5000); });
}

void TFormMain::CreateSegmentList()
{
    segmentListDock = new SegmentListDock(this);
    addDockWidget(Qt::RightDockWidgetArea, segmentListDock);

    // The client area keeps its size: the window grows by the dock, and shrinks by it when the
    // dock is closed.
    const int separatorPixels = style()->pixelMetric(QStyle::PM_DockWidgetSeparatorExtent);
    resize(ClientWidthPixels + DockWidthPixels + separatorPixels, height());
    resizeDocks({segmentListDock}, {DockWidthPixels}, Qt::Horizontal);

    // At the end of the View menu.
    actionShowSegmentList = segmentListDock->toggleViewAction();
    actionShowSegmentList->setText(tr("&Segment list"));
    viewMenu->addSeparator();
    viewMenu->addAction(actionShowSegmentList);
    connect(actionShowSegmentList, &QAction::triggered, this, [this, separatorPixels](bool shown) {
        if (segmentListDock->isFloating())
            return;
        const int dockPixels = segmentListDock->width() + separatorPixels;
        resize(width() + (shown ? dockPixels : -dockPixels), height());
    });

    const auto makePlayAction = [this](const QString &text, const QList<QKeySequence> &keys) {
        auto *action = new QAction(text, this);
        action->setShortcuts(keys);
        action->setShortcutContext(Qt::WindowShortcut);
        playMenu->addAction(action);
        return action;
    };
    actionLoopSelection =
        makePlayAction(tr("&Loop selection"), {QKeySequence(Qt::SHIFT | Qt::Key_Space)});
    actionPlayNext = makePlayAction(tr("&Next segment"), {QKeySequence(Qt::Key_Tab)});
    // Shift+Tab comes as Backtab on most keyboards.
    actionPlayPrevious =
        makePlayAction(tr("P&revious segment"), {QKeySequence(Qt::SHIFT | Qt::Key_Tab),
                                                 QKeySequence(Qt::SHIFT | Qt::Key_Backtab)});
    // Tab and Shift+Tab step through the segments where the segments are: in the view and the
    // list. Elsewhere they keep moving the focus through the sliders.
    for (QAction *action : {actionPlayNext, actionPlayPrevious}) {
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        ImageSampleView->addAction(action);
        segmentListDock->View()->addAction(action);
    }
    actionCheckCut = makePlayAction(tr("&Check cut"), {QKeySequence(Qt::CTRL | Qt::Key_Space)});

    connect(actionLoopSelection, &QAction::triggered, this,
            Guarded([this] { LoopSelectionClick(); }));
    connect(actionPlayNext, &QAction::triggered, this, Guarded([this] { PlayNeighbourClick(1); }));
    connect(actionPlayPrevious, &QAction::triggered, this,
            Guarded([this] { PlayNeighbourClick(-1); }));
    connect(actionCheckCut, &QAction::triggered, this, Guarded([this] { CheckCutClick(); }));

    // The list's selection is the window's: a row chosen there selects the segment in the view.
    connect(segmentListDock, &SegmentListDock::rowChosen, this,
            [this](int row) { Guarded([this, row] { SelectSegment(row, true); })(); });
    connect(segmentListDock, &SegmentListDock::rowActivated, this,
            [this](int row) { Guarded([this, row] { PlaySegmentAt(row); })(); });
    connect(segmentListDock, &SegmentListDock::renameRequested, this,
            [this](int row, const QString &name) {
                Guarded([this, row, name] { RenameSegmentExecute(row, name); })();
            });
}

void TFormMain::CreatePlayback()
{
    player = new SegmentPlayer(this);
    connect(player, &SegmentPlayer::playheadMoved, this, [this](std::int64_t frame) {
        ImageSampleView->ShowPlayhead(player->IsPlaying() ? frame : -1);
    });
    connect(player, &SegmentPlayer::finished, this, [this] { ImageSampleView->ShowPlayhead(-1); });
    connect(player, &SegmentPlayer::stopped, this, [this] { ImageSampleView->ShowPlayhead(-1); });
    connect(actionPlayStop, &QAction::triggered, this, Guarded([this] { PlayStopClick(); }));
    connect(actionStop, &QAction::triggered, this, Guarded([this] { StopClick(); }));
    actionPlayStop->setEnabled(true);
    actionStop->setEnabled(true);
}

void TFormMain::ConnectController()
{
    connect(controller, &SessionController::tableChanged, this, Guarded([this] { ShowTable(); }));
    connect(controller, &SessionController::settingsChanged, this,
            Guarded([this] { ShowSettings(); }));
    connect(controller, &SessionController::passFinished, this,
            [this](const DetectOutcome &pass) { Guarded([this, &pass] { ShowPass(pass); })(); });
    connect(controller, &SessionController::handEditsReplaced, this,
            Guarded([this] { NoteHandEditsReplaced(); }));
    connect(controller, &SessionController::fileLoaded, this,
            Guarded([this] { ImageSampleView->FileLoaded(); }));

    QUndoStack *undoStack = controller->UndoStack();
    connect(undoStack, &QUndoStack::canUndoChanged, actionUndo, &QAction::setEnabled);
    connect(undoStack, &QUndoStack::canRedoChanged, actionRedo, &QAction::setEnabled);
    connect(actionUndo, &QAction::triggered, this, Guarded([undoStack] { undoStack->undo(); }));
    connect(actionRedo, &QAction::triggered, this, Guarded([undoStack] { undoStack->redo(); }));
    connect(actionDeleteSegment, &QAction::triggered, this,
            Guarded([this] { actionDeleteSegmentExecute(); }));
    connect(actionMergeWithNext, &QAction::triggered, this,
            Guarded([this] { actionMergeWithNextExecute(); }));
    connect(actionSplitAtPointer, &QAction::triggered, this,
            Guarded([this] { actionSplitAtPointerExecute(); }));
    connect(actionSuggestSettings, &QAction::triggered, this,
            Guarded([this] { actionSuggestSettingsExecute(); }));
    connect(actionDetectorSettings, &QAction::triggered, this,
            Guarded([this] { actionDetectorSettingsExecute(); }));
    connect(actionCutOptions, &QAction::triggered, this,
            Guarded([this] { actionCutOptionsExecute(); }));
    connect(actionCutAutomatically, &QAction::triggered, this, [this](bool automatic) {
        Guarded([this, automatic] { actionCutAutomaticallyExecute(automatic); })();
    });
    connect(actionImportLabels, &QAction::triggered, this,
            Guarded([this] { actionImportLabelsExecute(); }));
    connect(actionExportLabels, &QAction::triggered, this,
            Guarded([this] { actionExportLabelsExecute(); }));
    connect(actionSaveDataset, &QAction::triggered, this,
            Guarded([this] { actionSaveDatasetExecute(); }));
    connect(actionCheckDelivery, &QAction::triggered, this,
            Guarded([this] { actionCheckDeliveryExecute(); }));
    connect(actionLoadScript, &QAction::triggered, this,
            Guarded([this] { actionLoadScriptExecute(); }));
}
