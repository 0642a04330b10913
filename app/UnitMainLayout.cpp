// The window's layout: every component of TFormMain with its place, size, range, default and
// caption, the menus, and the wiring of the events to the handlers. Sizes are pixels at 96 dots
// per inch.
#include "app/HandlerGuard.h"
#include "app/SaveChoices.h"
#include "app/UnitMain.h"
#include "app/ViewNavigator.h"

#include <QAction>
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
#include <QTimer>
#include <QToolButton>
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

} // namespace

TFormMain::TFormMain(QWidget *parent)
    : QMainWindow(parent)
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

    ImageSampleView = new ViewWidget(PanelView);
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

    CreateMenus();
    CreateStatusBar();
    CreatePlayback();
    navigator = new ViewNavigator(this);

    // The client area keeps its height; the window's is that plus the menu bar and the status
    // bar, and stays so (FormCanResize). The width follows the user.
    setFixedHeight(sizeHint().height());
    resize(ClientWidthPixels, height());
    CreateSegmentListDock();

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

    connect(ImageSampleView, &ViewWidget::pointerMoved, this,
            [this](int x) { Guarded([this, x] { ImageSampleViewMouseMove(x); })(); });
    connect(ImageSampleView, &ViewWidget::pointerLeft, this,
            Guarded([this] { ImageSampleViewMouseLeave(); }));
    connect(ImageSampleView, &ViewWidget::wheelTurned, this,
            [this](QPoint angleDelta, Qt::KeyboardModifiers modifiers) {
                Guarded([=, this] { ImageSampleViewMouseWheel(angleDelta, modifiers); })();
            });

    SetUpTableEditing();
    FormCreate();
    RestoreSettings();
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
    fileMenu->addSeparator();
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
    actionMergeWithNext = makeAction(editMenu, tr("&Merge with next"), {});
    actionSplitAtPointer = makeAction(editMenu, tr("S&plit at pointer"), {});
    editMenu->addSeparator();
    actionCutOptions = makeAction(editMenu, tr("&Cut options…"), {});
    actionSuggestSettings = makeAction(editMenu, tr("Su&ggest settings"), {});
    actionDetectorSettings = makeAction(editMenu, tr("De&tector settings…"), {});

    QMenu *playMenu = menuBar()->addMenu(tr("&Play"));
    actionPlayStop = makeAction(playMenu, tr("&Play/stop"), QKeySequence(Qt::Key_Space));
    actionStop = makeAction(playMenu, tr("&Stop"), QKeySequence(Qt::Key_Escape));

    QMenu *helpMenu = menuBar()->addMenu(tr("&Help"));
    actionKeyboardShortcuts = makeAction(helpMenu, tr("&Keyboard shortcuts"), {});
    actionAbout = makeAction(helpMenu, tr("&About"), {});

    // Commands that other parts of the window bring; until then they cannot be chosen.
    for (QAction *action : {actionImportLabels, actionExportLabels, actionUndo, actionRedo,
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
