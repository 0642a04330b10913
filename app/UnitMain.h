#pragma once

// The main window's unit: TFormMain with its handlers, and the state that the whole program
// shares (the window, the loaded file and the segment table).

#include "ui/FileDialog.h"
#include "ui/Form.h"
#include "ui/Image.h"
#include "ui/Label.h"
#include "ui/Panel.h"
#include "ui/ScrollBar.h"
#include "ui/SpeedButton.h"
#include "ui/Timer.h"
#include "ui/TrackBar.h"

#include "detect/LevelCache.h"
#include "detect/SegmentTable.h"

#include <string>
#include <vector>

class WaveFile;

// The window caption whenever no save is running.
inline constexpr const char *AppTitle = "Tondrel v1.0";

// The one window: the waveform view on top, the Load and Save buttons and the five sliders
// below. The components are created with their layout by the constructor; FormCreate runs once
// the application object has created the window.
class TFormMain : public TForm
{
public:
    explicit TFormMain(TComponent *owner);
    ~TFormMain() override;

    TPanel *PanelView;
    TImage *ImageSampleView;
    TScrollBar *ScrollBarView;
    TPanel *PanelTools;
    TOpenDialog *OpenDialogWAV;
    TSaveDialog *SaveDialogWAV;
    TTimer *Timer1;
    TTrackBar *TrackBarScale;
    TSpeedButton *SpeedButtonLoad;
    TSpeedButton *SpeedButtonSave;
    TLabel *Label1;
    TTrackBar *TrackBarAttack;
    TTrackBar *TrackBarRelease;
    TLabel *Label2;
    TLabel *Label3;
    TTrackBar *TrackBarGate;
    TLabel *Label4;
    TTrackBar *TrackBarRelSpeed;
    TLabel *Label5;

    // The Load command: asks for a WAV file, loads it into waveFile, clears the segment table
    // and detects the file's segments. Cancelling the dialog changes nothing.
    void SpeedButtonLoadClick(TObject *Sender);

    // The Save command: asks for a file name, detects the segments anew and writes each as
    // <name without extension>_NN.wav, the caption naming the file being written. Files that
    // could not be written are reported in one "Error" box at the end.
    void SpeedButtonSaveClick(TObject *Sender);

    // Gives the view a 24-bit bitmap of its size, switches on double buffering, creates the
    // empty waveFile (whose refusals show in an "Error" box), clears the segment table and sets
    // the caption. Runs no detection pass.
    void FormCreate(TObject *Sender);

    // Deletes waveFile and with it the loaded file's bytes.
    void FormDestroy(TObject *Sender);

    // Every 100 ms: redraws the view.
    void Timer1Timer(TObject *Sender);

    // After the view panel has changed size and placed its children: gives the bitmap the
    // image's new size and redraws the view.
    void PanelViewResize(TObject *Sender);

    // Keeps the window's height: NewHeight becomes the current outer height; NewWidth and
    // Resize stay as they came.
    void FormCanResize(TObject *Sender, int &NewWidth, int &NewHeight, bool &Resize);

    // Takes a drag of exactly one file, of any name: Load itself refuses what is not WAV.
    // Folders and several files are refused.
    void FormCanDropFiles(TObject *Sender, const std::vector<std::string> &paths, bool &accept);

    // A file dropped onto the window: loaded as the Load command loads the file chosen in its
    // dialog, with no dialog.
    void FormFilesDropped(TObject *Sender, const std::vector<std::string> &paths);

    // The detector sliders: each sets its hint to its position in decimal and runs a pass.
    void TrackBarAttackChange(TObject *Sender);
    void TrackBarGateChange(TObject *Sender);
    void TrackBarReleaseChange(TObject *Sender);
    void TrackBarRelSpeedChange(TObject *Sender);

    // Paints the whole view bitmap from waveFile, the segment table, the display scale and the
    // scroll position.
    void DrawView();

    // One detection pass over waveFile with the four detector sliders' positions; rewrites the
    // segment table.
    void DetectSegments();

private:
    // What the Load command does with the chosen path: loads it into waveFile, clears the
    // segment table whatever Load gave, and detects. A refused file shows Load's "Error" box;
    // a path that cannot be opened keeps the file held before.
    void LoadFile(const std::string &path);
};

// The main window, set when the application object creates it.
extern TFormMain *FormMain;

// The loaded file (or an empty one) from FormCreate to FormDestroy; nullptr outside that time.
extern WaveFile *waveFile;

// The segments of the last detection pass (segmentTable.segmentCount of them).
extern SegmentTable segmentTable;

// The level sums of waveFile for the current gate, kept between passes so that a change of
// attack, release or release speed does not decode the samples again.
extern LevelCache levelCache;
