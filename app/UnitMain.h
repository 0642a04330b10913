#pragma once

// The main window's unit: TFormMain, the window's layout, menus and actions, with its handlers,
// each of which reads its control and calls the controller that holds the work on the loaded
// file.

#include "detect/DetectorSettings.h"
#include "edit/Session.h"
#include "wave/read/LoadResult.h"
#include "wave/write/PieceWriter.h"

#include <QMainWindow>
#include <QStringList>

#include <cstdint>
#include <string>

class QAction;
class QFileDialog;
class QFrame;
class QLabel;
class QMenu;
class QMimeData;
class QProgressDialog;
class QScrollBar;
class QSlider;
class QTimer;
class QToolButton;
class OverviewWidget;
class RulerWidget;
class SegmentListDock;
class SegmentPlayer;
class SessionController;
class WaveformWidget;

// The window caption whenever no save is running.
inline constexpr const char *AppTitle = QT_TR_NOOP("Tondrel v1.0");

// The size of the window's client area below the menu bar and above the status bar: the view
// panel over the tools panel.
inline constexpr int ClientWidthPixels = 951;
inline constexpr int ClientHeightPixels = 411;

// The one window: the waveform view on top, the Load and Save buttons and the five sliders below,
// as the central widget between the menu bar and the status bar; the overview and the time ruler
// above it, the segment list beside it. The constructor builds the controls with their layout
// and defaults and then runs FormCreate; the destructor runs FormDestroy. Every child belongs to
// the window through Qt's parent tree. The work on the loaded file is the controller's: the
// handlers read their controls and call it, and the window shows what it says changed.
class TFormMain : public QMainWindow
{
    Q_OBJECT

public:
    explicit TFormMain(QWidget *parent = nullptr);
    ~TFormMain() override;

    // `tondrel FILE`: loads path as a drop does, with no question (nothing is held yet); a path
    // that cannot be opened shows an "Error" box naming it, as a refused file does.
    void OpenFile(const QString &path);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The tests look inside through this one class.
    friend class WindowProbe;

    // ---- Layout, menus and wiring (UnitMainLayout.cpp) ----

    void CreateMenus();
    void CreateStatusBar();
    // The overview and the ruler in a strip above the client area, and the View menu.
    void CreateNavigation();
    // The segment list dock and the Play menu's extras.
    void CreateSegmentList();
    // The player and the Play menu's commands.
    void CreatePlayback();
    // The controller's news to the window, and the edit commands to the controller.
    void ConnectController();

    // ---- The seed's handlers (UnitMain.cpp) ----

    // Runs last in the constructor: gives the view a 24-bit bitmap of its size and sets the
    // caption. The controller holds an empty file and table until the first Load. Runs no
    // detection pass.
    void FormCreate();
    // Runs first in the destructor: stops the player, which reads the loaded file's bytes, and
    // hides the window while the controller is still there for the handlers that hiding may
    // reach.
    void FormDestroy();
    // Every 100 ms: redraws the view.
    void Timer1Timer();
    // After the view panel has changed size and placed its children: gives the bitmap the
    // image's new size and redraws the view.
    void PanelViewResize();
    // Keeps the window's height: NewHeight (outer height, frame included) becomes the current
    // outer height; NewWidth and Resize stay as they came.
    void FormCanResize(int &NewWidth, int &NewHeight, bool &Resize);
    // Takes a drag of exactly one local file, of any name (Load itself refuses what is not WAV):
    // accept stays true. Folders and several files are refused.
    void FormCanDropFiles(const QStringList &paths, bool &accept);
    // A file dropped onto the window: loaded as the Load command loads the file chosen in its
    // dialog, with no dialog.
    void FormFilesDropped(const QStringList &paths);

    // The Load command: asks for a file, loads it, which detects the file's segments.
    // Cancelling the dialog changes nothing.
    void SpeedButtonLoadClick();
    // The Save command: asks for a file name, a file type (WAV or FLAC pieces) and a first
    // number, detects the segments anew (unless they were edited by hand) and writes each as
    // <name without extension>_NN.wav (or .flac), named and written as tondrel-cli split names
    // and writes them, the caption naming the file being written; a progress dialog's Cancel
    // stops before the next piece. Files that could not be written (the loaded file is never
    // written over) are reported in one "Error" box at the end, naming the first with its
    // reason; the status bar says what was saved.
    void SpeedButtonSaveClick();

    // The detector sliders: each makes one undo step (moves of one slider in a row merge) whose
    // first redo sets the setting, its hint (tooltip), runs one pass and draws once.
    void TrackBarAttackChange();
    void TrackBarGateChange();
    void TrackBarReleaseChange();
    void TrackBarRelSpeedChange();

    // Paints the whole view bitmap from the file and segments, the display scale and the scroll
    // position, and has the view repaint.
    void DrawView();
    // One detection pass over the file with the detector settings held (the sliders' positions,
    // or values past them); shows the table it gives and redraws the view.
    void DetectSegments();

    // ---- Loading, saving and what the window shows (UnitMain.cpp) ----

    // What the Load command does with the chosen path: the controller loads it beside the file
    // it holds. A path that cannot be opened changes nothing; a refused file changes nothing
    // either and shows one "Error" box naming the file and Load's reason.
    LoadResult LoadFile(const QString &path);
    // The Save command's work; true when a path was chosen and every piece was written.
    bool SavePieces();
    // A close while pieces are being saved: asks whether to stop after the piece being written
    // and close then, or to keep saving.
    void AskToStopSaving();
    // Whether pieces may be written with options: true when the file allows them as they are,
    // or, for FLAC of a 32-bit or floating-point file, when the user takes the conversion to 24
    // bits with dither (options then ask for it). Other refusals show an "Error" box.
    bool MayWritePieceFormat(PieceOptions &options);
    // Before Quit, the close button, Load or a drop: with unsaved hand edits, asks Save pieces /
    // Discard / Cancel. True when the caller may go on (nothing to lose, Discard, or every piece
    // saved); false for Cancel, a cancelled or failed Save.
    bool MayDropHandEdits();
    // Shows dialog and waits for the user; the chosen full path, or an empty string on cancel.
    // The dialog keeps the chosen name and filter for the next time.
    static QString AskForPath(QFileDialog &dialog);
    // The dragged local files when the window takes them (see FormCanDropFiles); empty
    // otherwise, and always while a modal dialog or box is open.
    QStringList DroppableFiles(const QMimeData *dragData);

    // The table, its names or the selection changed: the list, the edit commands, the status
    // bar and the view follow.
    void ShowTable();
    // The detector settings held changed: the sliders show them (a value past a slider's range
    // puts it at that end, and its hint says the real value).
    void ShowSettings();
    // After a pass: a box when the cut options could not shape the table, and when the table
    // filled up before the file's end (once for passes in a row that fill it).
    void ShowPass(const DetectOutcome &pass);
    // After a pass whose table keeps segments longer than the maximum length (no cut could
    // shorten them): the status bar names them.
    void ShowLongPieces(const DetectOutcome &pass);
    // A pass replaced hand edits: the status bar says how to get them back.
    void NoteHandEditsReplaced();
    // After a Load in the detector's own mode whose table is plainly of no use (one segment over
    // most of the file, or a full table): the status bar says so and names the key that cuts
    // automatically.
    void SuggestAutomaticCut();
    // Shows in the status bar what is known now: the loaded file (name, rate, bits, channels,
    // duration), the time under the pointer and the selected segment (number, start, end and
    // duration).
    void UpdateStatusBar();
    // Enables the commands that apply now.
    void UpdateEditActions();
    // When a pass or a draw has met bytes that the loaded file no longer holds (it was truncated
    // or rewritten on disk): one "Error" box saying so, once per loaded file.
    void ReportFileChange();
    // The ruler and the overview follow the view just drawn.
    void FollowView();
    // The slider of a detector setting.
    QSlider *SliderOf(DetectorSetting setting) const;
    // A slider move: the value and what it means at the loaded file's rate (dBFS for the
    // thresholds, milliseconds for the release speed), in the status bar.
    void ShowSliderValue(DetectorSetting setting, std::int32_t value);
    // A detector slider's hint: the value held, noting when it lies past the slider's range.
    void ShowDetectorSetting(DetectorSetting setting);
    // A slider's move as one undo step.
    void MoveDetectorSlider(DetectorSetting setting, const QString &text);
    // Selects segment index (-1 or any index outside the table: none); scrollIntoView scrolls
    // the view to it when it is not in view.
    void SelectSegment(int index, bool scrollIntoView);

    // Help > Keyboard shortcuts: a box listing every key of the window.
    void ShowKeyboardShortcuts();
    // The text of that box: one line per key, from the menus' actions and the controls' keys.
    QString KeyboardShortcutsText() const;
    // Help > About: a box with the program's name and version.
    void ShowAbout();

    // ---- Playback (UnitMain.cpp) ----

    // Play > Play/stop, Space: stops what plays; otherwise plays the selected segment, or with
    // none selected, from the frame under the pointer (or the view's left edge) to the file's
    // end. When nothing can be played (no output device, say) the status bar says why.
    void PlayStopClick();
    // Play > Stop, Esc: stops what plays.
    void StopClick();
    // Plays from startFrame to endFrame (Loop: over and over); the status bar says why not.
    void PlayRange(std::int64_t startFrame, std::int64_t endFrame, bool loop = false);
    // Selects segment index and plays it (what Enter or a double click in the list does).
    void PlaySegmentAt(int index);
    // Shift+Space: plays the selected segment over and over until stopped.
    void LoopSelectionClick();
    // Tab (+1) and Shift+Tab (-1): selects the next or previous segment and plays it.
    void PlayNeighbourClick(int direction);
    // Ctrl+Space: plays the second before the selected segment's start and its first second.
    void CheckCutClick();

    // ---- Corrections of the table by hand (UnitMainEdits.cpp) ----

    // Edit > Delete segment (Del): removes the selected segment.
    void actionDeleteSegmentExecute();
    // Edit > Merge with next: joins the selected segment and the one after it.
    void actionMergeWithNextExecute();
    // Edit > Split at pointer: cuts the segment under the pointer there, or, with the pointer
    // off the view (over the menu), the segment at the place last clicked in the view.
    void actionSplitAtPointerExecute();
    // Edit > Cut options…: the dialog; new options run a pass shaped by them (one step).
    void actionCutOptionsExecute();
    // Edit > Cut automatically: the automatic mode on or off, as Cut options' "Automatic" (one
    // step, one pass).
    void actionCutAutomaticallyExecute(bool automatic);
    // File > Import labels… (Ctrl+I): an Audacity label file replaces the table (one step); a bad
    // line gives one "Error" box naming it, and nothing changes.
    void actionImportLabelsExecute();
    // File > Export labels… (Ctrl+E): writes the table shown as an Audacity label file.
    void actionExportLabelsExecute();
    // File > Save dataset…: asks for a dataset format and a folder, then writes the pieces and
    // the manifest there as tondrel-cli split --dataset does (see UnitMainDataset.cpp).
    void actionSaveDatasetExecute();
    // Edit > Check for ACX…: each segment measured and judged as tondrel-cli check --acx judges
    // a file, in a report (see UnitMainDelivery.cpp).
    void actionCheckDeliveryExecute();
    // File > Load script…: the table cut from a script aligned with the recording (see
    // UnitMainScript.cpp).
    void actionLoadScriptExecute();
    // Edit > Suggest settings: moves all four settings to the values measured from the loaded
    // file and runs one pass: one step.
    void actionSuggestSettingsExecute();
    // Edit > Detector settings…: the dialog; new settings run one pass (one step).
    void actionDetectorSettingsExecute();
    // Gives segment index the name (one step, a hand edit); nothing when index is not in the
    // table or the name is the one it has.
    void RenameSegmentExecute(int index, const QString &name);

    // ---- What the window remembers between runs (UnitMainSettings.cpp) ----

    // Reads the settings: the dialogs' last folders, the window's geometry and dock layout, the
    // cut options. Runs at the end of the constructor.
    void RestoreSettings();
    // Writes them; runs first in the destructor.
    void StoreSettings() const;
    // Load and Save open in folder (the loaded file's) from now on.
    void OpenDialogsIn(const QString &folder);

    // The client area's components. PanelView holds the view image over its scroll bar; the
    // tools panel holds the buttons, labels and sliders at fixed places.
    QFrame *PanelView;
    WaveformWidget *ImageSampleView;
    QScrollBar *ScrollBarView;
    QFrame *PanelTools;
    QFileDialog *OpenDialogWAV;
    QFileDialog *SaveDialogWAV;
    QTimer *Timer1;
    QSlider *TrackBarScale;
    QToolButton *SpeedButtonLoad;
    QToolButton *SpeedButtonSave;
    QLabel *Label1;
    QSlider *TrackBarAttack;
    QSlider *TrackBarRelease;
    QLabel *Label2;
    QLabel *Label3;
    QSlider *TrackBarGate;
    QLabel *Label4;
    QSlider *TrackBarRelSpeed;
    QLabel *Label5;

    // The menus' commands.
    QAction *actionLoad;              // File > Load…, Ctrl+O
    QAction *actionSave;              // File > Save segments…, Ctrl+S
    QAction *actionSaveDataset;       // File > Save dataset…
    QAction *actionLoadScript;        // File > Load script…
    QAction *actionImportLabels;      // File > Import labels…, Ctrl+I
    QAction *actionExportLabels;      // File > Export labels…, Ctrl+E
    QAction *actionQuit;              // File > Quit, Ctrl+Q: closes the window
    QAction *actionUndo;              // Edit > Undo, Ctrl+Z
    QAction *actionRedo;              // Edit > Redo, Ctrl+Shift+Z
    QAction *actionDeleteSegment;     // Edit > Delete segment, Del
    QAction *actionMergeWithNext;     // Edit > Merge with next, Ctrl+M
    QAction *actionSplitAtPointer;    // Edit > Split at pointer, Ctrl+K
    QAction *actionCutOptions;        // Edit > Cut options…
    QAction *actionCutAutomatically;  // Edit > Cut automatically, Ctrl+Shift+A, checkable
    QAction *actionSuggestSettings;   // Edit > Suggest settings
    QAction *actionDetectorSettings;  // Edit > Detector settings…
    QAction *actionCheckDelivery;     // Edit > Check for ACX…
    QAction *actionZoomToFit;         // View > Zoom to fit, Ctrl+F
    QAction *actionZoomToSelection;   // View > Zoom to selection, Ctrl+Shift+F
    QAction *actionZoomIn;            // View > Zoom in, Ctrl+=
    QAction *actionZoomOut;           // View > Zoom out, Ctrl+-
    QAction *actionGoToStart;         // View > Go to start, Home (with the view focused)
    QAction *actionGoToEnd;           // View > Go to end, End (with the view focused)
    QAction *actionLevelsInDb;        // View > Levels in dB, checkable, off
    QAction *actionShowSegmentList;   // View > Segment list: shows or closes the dock
    QAction *actionPlayStop;          // Play > Play/stop, Space
    QAction *actionStop;              // Play > Stop, Esc
    QAction *actionLoopSelection;     // Play > Loop selection, Shift+Space
    QAction *actionPlayNext;          // Play > Next segment, Tab in the view or the list
    QAction *actionPlayPrevious;      // Play > Previous segment, Shift+Tab there
    QAction *actionCheckCut;          // Play > Check cut, Ctrl+Space
    QAction *actionKeyboardShortcuts; // Help > Keyboard shortcuts
    QAction *actionAbout;             // Help > About

    QMenu *viewMenu = nullptr;
    QMenu *playMenu = nullptr;

    // The work on the loaded file, its undo history and the selection.
    SessionController *controller;
    SegmentPlayer *player = nullptr;
    SegmentListDock *segmentListDock = nullptr;
    OverviewWidget *overview = nullptr;
    RulerWidget *ruler = nullptr;
    QFileDialog *importLabelsDialog = nullptr;
    QFileDialog *exportLabelsDialog = nullptr;
    QLabel *statusFile = nullptr;
    QLabel *statusPointer = nullptr;
    QLabel *statusSelection = nullptr;

    // The progress dialog of the save running, nullptr while none runs.
    QProgressDialog *saveProgress = nullptr;
    // A close asked for during a save: the window closes once the save has stopped.
    bool closeAfterSave = false;
    bool centredOnDesktop = false;
    bool fileChangeReported = false;
    // The last pass stopped at a full table, and its box was shown: the next full pass in a row
    // (a slider drag) shows none.
    bool fullTableShown = false;
    // The file name shown while a file is held; empty when none is.
    QString loadedFileName;
    // The absolute path of the file held; empty when none is.
    QString loadedFilePath;
};

// The main window, set while it exists.
extern TFormMain *FormMain;

// A modal box captioned "Error" with text and an OK button over the active window.
void ShowErrorBox(const QString &text);

// path in the file system's own encoding, as the core opens files.
std::string LocalPath(const QString &path);
