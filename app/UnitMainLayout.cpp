// The window's layout: every component of TFormMain with its place, size, range, default and
// caption, and the wiring of the events to the handlers. Sizes are pixels at 96 dots per inch.
#include "app/UnitMain.h"

#include <functional>

namespace {

// Both file dialogs offer WAV files first and any file second.
constexpr const char *WaveFileFilter = "Wave file (*.wav)|*.wav|Any file (*.*)|*.*";

// Bevel and border of both panels: aligned children sit 6 pixels in from the panel's edge.
constexpr int PanelBorderWidth = 5;

TTrackBar *MakeSlider(TComponent *owner, TControl *parent, int left, int top, int width,
                      int minimum, int maximum, int position, int tabOrder)
{
    auto *slider = new TTrackBar(owner);
    slider->SetParent(parent);
    slider->SetBounds(left, top, width, 27);
    slider->SetMin(minimum);
    slider->SetMax(maximum);
    slider->SetPosition(position);
    slider->SetTabOrder(tabOrder);
    return slider;
}

TLabel *MakeLabel(TComponent *owner, TControl *parent, int left, int top, const char *caption)
{
    auto *label = new TLabel(owner);
    label->SetParent(parent);
    label->SetBounds(left, top, 0, 0);
    label->SetCaption(caption);
    return label;
}

TSpeedButton *MakeButton(TComponent *owner, TControl *parent, int left, const char *caption)
{
    auto *button = new TSpeedButton(owner);
    button->SetParent(parent);
    button->SetBounds(left, 13, 49, 22);
    button->SetCaption(caption);
    return button;
}

} // namespace

TFormMain::TFormMain(TComponent *owner)
    : TForm(owner)
{
    SetCaption(AppTitle);
    SetClientSize(951, 411);
    SetColor(clBtnFace);
    SetFont("Tahoma", 11);
    SetPosition(poDesktopCenter);

    PanelView = new TPanel(this);
    PanelView->SetParent(this);
    PanelView->SetBounds(0, 0, 951, 329);
    PanelView->SetAlign(alTop);
    PanelView->SetBevelOuter(bvRaised);
    PanelView->SetBorderWidth(PanelBorderWidth);
    PanelView->SetTabOrder(0);

    ImageSampleView = new TImage(this);
    ImageSampleView->SetParent(PanelView);
    ImageSampleView->SetBounds(6, 6, 939, 289);
    ImageSampleView->SetAlign(alTop);

    ScrollBarView = new TScrollBar(this);
    ScrollBarView->SetParent(PanelView);
    ScrollBarView->SetBounds(6, 306, 939, 17);
    ScrollBarView->SetAlign(alBottom);
    ScrollBarView->SetMin(0);
    ScrollBarView->SetMax(1024);
    ScrollBarView->SetPageSize(0);
    ScrollBarView->SetSmallChange(1);
    ScrollBarView->SetLargeChange(1);
    ScrollBarView->SetPosition(0);
    ScrollBarView->SetTabOrder(0);

    PanelTools = new TPanel(this);
    PanelTools->SetParent(this);
    PanelTools->SetBounds(0, 329, 951, 82);
    PanelTools->SetAlign(alClient);
    PanelTools->SetBevelOuter(bvRaised);
    PanelTools->SetBorderWidth(PanelBorderWidth);
    PanelTools->SetTabOrder(1);

    OpenDialogWAV = new TOpenDialog(this);
    OpenDialogWAV->SetTitle("Load WAV file to cut");
    OpenDialogWAV->SetFilter(WaveFileFilter);
    OpenDialogWAV->SetDefaultExt("wav");
    OpenDialogWAV->SetInitialDir(".");

    SaveDialogWAV = new TSaveDialog(this);
    SaveDialogWAV->SetTitle("Save WAV file pieces (will add _NN to the name)");
    SaveDialogWAV->SetFilter(WaveFileFilter);
    SaveDialogWAV->SetDefaultExt("wav");

    Timer1 = new TTimer(this);
    Timer1->SetInterval(100);

    TrackBarScale = MakeSlider(this, PanelTools, 78, 47, 145, 1, 16, 1, 0);
    SpeedButtonLoad = MakeButton(this, PanelTools, 14, "Load");
    SpeedButtonSave = MakeButton(this, PanelTools, 69, "Save");
    SpeedButtonLoad->SetShortCut("Ctrl+O");
    SpeedButtonSave->SetShortCut("Ctrl+S");
    Label1 = MakeLabel(this, PanelTools, 14, 52, "Display scale:");
    TrackBarAttack = MakeSlider(this, PanelTools, 330, 47, 250, 0, 64000, 32768, 1);
    TrackBarRelease = MakeSlider(this, PanelTools, 695, 6, 250, 0, 2000, 1000, 2);
    Label2 = MakeLabel(this, PanelTools, 255, 52, "Attack thresh:");
    Label3 = MakeLabel(this, PanelTools, 623, 13, "Release thresh:");
    TrackBarGate = MakeSlider(this, PanelTools, 330, 6, 250, 0, 8192, 0, 3);
    Label4 = MakeLabel(this, PanelTools, 263, 13, "Gate thresh:");
    TrackBarRelSpeed = MakeSlider(this, PanelTools, 695, 47, 250, 0, 1000, 0, 4);
    Label5 = MakeLabel(this, PanelTools, 625, 52, "Release speed:");
    for (TTrackBar *detectorSlider :
         {TrackBarGate, TrackBarAttack, TrackBarRelease, TrackBarRelSpeed})
        detectorSlider->SetShowHint(true);

    OnCreate = std::bind_front(&TFormMain::FormCreate, this);
    OnDestroy = std::bind_front(&TFormMain::FormDestroy, this);
    OnCanResize = std::bind_front(&TFormMain::FormCanResize, this);
    OnCanDropFiles = std::bind_front(&TFormMain::FormCanDropFiles, this);
    OnFilesDropped = std::bind_front(&TFormMain::FormFilesDropped, this);
    PanelView->OnResize = std::bind_front(&TFormMain::PanelViewResize, this);
    Timer1->OnTimer = std::bind_front(&TFormMain::Timer1Timer, this);
    SpeedButtonLoad->OnClick = std::bind_front(&TFormMain::SpeedButtonLoadClick, this);
    SpeedButtonSave->OnClick = std::bind_front(&TFormMain::SpeedButtonSaveClick, this);
    TrackBarGate->OnChange = std::bind_front(&TFormMain::TrackBarGateChange, this);
    TrackBarAttack->OnChange = std::bind_front(&TFormMain::TrackBarAttackChange, this);
    TrackBarRelease->OnChange = std::bind_front(&TFormMain::TrackBarReleaseChange, this);
    TrackBarRelSpeed->OnChange = std::bind_front(&TFormMain::TrackBarRelSpeedChange, this);
}

TFormMain::~TFormMain() = default;
