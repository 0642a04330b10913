#pragma once

// The main window's unit: TFormMain with its handlers over the Session that holds the work on
// the loaded file.

#include "app/TableCommand.h"
#include "app/ViewWidget.h"

#include "detect/DetectorSettings.h"
#include "edit/Session.h"
#include "edit/TableEdits.h"
#include "view/SelectionOutline.h"
#include "wave/read/LoadResult.h"
#include "wave/write/PieceWriter.h"

#include <QMainWindow>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <string>

class QAction;
class QDockWidget;
class QFileDialog;
class QFrame;
class QLabel;
class QMimeData;
class QScrollBar;
class QSlider;
class QTableView;
class QTimer;
class QToolButton;
class QUndoStack;
class SegmentListModel;
class SegmentPlayer;
class ViewNavigator;

// The window caption whenever no save is running.
inline constexpr const char *AppTitle = QT_TR_NOOP("Tondrel v1.0");

// The size of the window's client area below the menu bar and above the status bar: the view
// panel over the tools panel.
inline constexpr int ClientWidthPixels = 951;
inline constexpr int ClientHeightPixels = 411;

// The one window: the waveform view on top, the Load and Save buttons and the five sliders below,
// as the central widget between the menu bar and the status bar. The constructor builds the
// controls with their layout and defaults and then runs FormCreate; the destructor runs
// FormDestroy. Every child belongs to the window through Qt's parent tree.
class TFormMain : public QMainWindow
{
    Q_OBJECT

public:
    explicit TFormMain(QWidget *parent = nullptr);
    ~TFormMain() override;

    // The client area's components. PanelView holds the view image over its scroll bar; the
    // tools panel holds the buttons, labels and sliders at fixed places.
    QFrame *PanelView;
    ViewWidget *ImageSampleView;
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

    // The menus' commands. Those not wired yet stay disabled.
    QAction *actionLoad;              // File > Load…, Ctrl+O: the Load command
    QAction *actionSave;              // File > Save segments…, Ctrl+S: the Save command
    QAction *actionImportLabels;      // File > Import labels…, Ctrl+I
    QAction *actionExportLabels;      // File > Export labels…, Ctrl+E
    QAction *actionQuit;              // File > Quit, Ctrl+Q: closes the window
    QAction *actionUndo;              // Edit > Undo, Ctrl+Z
    QAction *actionRedo;              // Edit > Redo, Ctrl+Shift+Z
    QAction *actionDeleteSegment;     // Edit > Delete segment, Del
    QAction *actionMergeWithNext;     // Edit > Merge with next
    QAction *actionSplitAtPointer;    // Edit > Split at pointer
    QAction *actionCutOptions;        // Edit > Cut options…
    QAction *actionSuggestSettings;   // Edit > Suggest settings
    QAction *actionDetectorSettings;  // Edit > Detector settings…
    QAction *actionPlayStop;          // Play > Play/stop, Space
    QAction *actionStop;              // Play > Stop, Esc
    QAction *actionKeyboardShortcuts; // Help > Keyboard shortcuts
    QAction *actionAbout;             // Help > About

    // The work on the loaded file: the file (an empty one before the first Load), its level
    // sums, the detector settings every pass reads, the cut options and the automatic mode,
    // the segment table shown with the segments' names and the edited-by-hand mark, and the
    // passes run. Every change of the table goes through it, each one undo step. The detector
    // settings start at the table's defaults (the sliders' own); a slider move sets its own,
    // while Suggest settings, the Detector settings dialog and undo may set any value from 0 to
    // INT32_MAX, past the sliders' ranges, as tondrel-cli takes.
    Session session;

    // Holds settings in the session without a pass and shows them on the sliders: a value past
    // a slider's range puts it at that end, and its hint says the real value.
    void HoldDetectorSettings(const DetectionParams &settings);

    // The slider of a detector setting.
    QSlider *SliderOf(DetectorSetting setting) const;

    // The selected segment: an index into session.Segments(), -1 when none is selected.
    int selectedSegment = -1;
    // The frame under the mouse pointer over the view, -1 while the pointer is elsewhere.
    std::int64_t pointerFrame = -1;

    // The Load command: asks for a WAV file, loads it into the session, which detects the
    // file's segments. Cancelling the dialog changes nothing.
    void SpeedButtonLoadClick();

    // The Save command: asks for a file name, a file type (WAV or FLAC pieces) and a first
    // number, detects the segments anew and writes each as <name without extension>_NN.wav (or
    // .flac), named and written as tondrel-cli split names and writes them, the caption naming
    // the file being written; a progress dialog's Cancel stops before the next piece. Files that
    // could not be written (the loaded file is never written over) are reported in one "Error"
    // box at the end, naming the first with its reason; the status bar says what was saved.
    void SpeedButtonSaveClick();

    // Whether the table shown was edited by hand and its pieces were not saved since.
    bool HasUnsavedHandEdits() const;

    // Before Quit, the close button, Load or a drop: with unsaved hand edits, asks Save pieces /
    // Discard / Cancel. True when the caller may go on (nothing to lose, Discard, or every piece
    // saved); false for Cancel, a cancelled or failed Save.
    bool MayDropHandEdits();

    // Runs last in the constructor: gives the view a 24-bit bitmap of its size and sets the
    // caption. The session holds an empty file and table until the first Load. Runs no
    // detection pass.
    void FormCreate();

    // Runs first in the destructor: stops the player, which reads the loaded file's bytes, and
    // hides the window while the session is still there for the handlers that hiding may
    // reach. The file and its bytes go with the session, right after the destructor.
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

    // `tondrel FILE`: loads path as a drop does, with no question (nothing is held yet); a path
    // that cannot be opened shows an "Error" box naming it, as a refused file does.
    void OpenFile(const QString &path);

    // A file dropped onto the window: loaded as the Load command loads the file chosen in its
    // dialog, with no dialog.
    void FormFilesDropped(const QStringList &paths);

    // The detector sliders: each pushes one undo step whose first redo sets the setting, its
    // hint (tooltip), runs one pass and draws once.
    void TrackBarAttackChange();
    void TrackBarGateChange();
    void TrackBarReleaseChange();
    void TrackBarRelSpeedChange();

    // Paints the whole view bitmap from the session's file and segments, the display scale and
    // the scroll position, and has the view repaint.
    void DrawView();

    // One detection pass of the session over its file with the detector settings held (the
    // sliders' positions, or values past them); shows the table it gives and redraws the view.
    void DetectSegments();

    // Shows in the status bar what is known now: the loaded file (name, rate, bits, channels,
    // duration), the time under the pointer and the selected segment (number, start, end and
    // duration in seconds with milliseconds).
    void UpdateStatusBar();

    // The pointer over the view: moved to column x, or gone. Sets pointerFrame.
    void ImageSampleViewMouseMove(int x);
    void ImageSampleViewMouseLeave();

    // The wheel over the view scrolls it by an eighth of its width per notch (toward the file's
    // end for a turn toward the user or to the right); with Ctrl held it changes the display
    // scale by one per notch instead (up for a turn away from the user).
    void ImageSampleViewMouseWheel(QPoint angleDelta, Qt::KeyboardModifiers modifiers);

    // Help > Keyboard shortcuts: a box listing every key of the window.
    void ShowKeyboardShortcuts();

    // Help > About: a box with the program's name and version.
    void ShowAbout();

    // Play > Play/stop, Space: stops what plays; otherwise plays the selected segment, or with
    // none selected, from the frame under the pointer (or the view's left edge) to the file's
    // end. When nothing can be played (no output device, say) the status bar says why and
    // nothing else changes.
    void PlayStopClick();
    // Play > Stop, Esc: stops what plays.
    void StopClick();

    // The zoom, the ruler, the overview and the View menu (ViewNavigator.cpp); a child of the
    // window.
    ViewNavigator *navigator = nullptr;

    // Plays the ranges for PlayStopClick; a child of the window.
    SegmentPlayer *player = nullptr;
    // The playhead: a one-pixel line over the view at the frame being heard, hidden while
    // nothing plays or the frame lies outside the view.
    QWidget *playheadLine = nullptr;

    // The text of the Help > Keyboard shortcuts box: one line per key, built from the menus'
    // actions and the keys of the controls.
    QString KeyboardShortcutsText() const;

    // ---- What the window remembers between runs (UnitMainSettings.cpp) ----

    // Reads the settings: the dialogs' last folders, the window's geometry and dock layout, the
    // cut options. Runs at the end of the constructor.
    void RestoreSettings();
    // Writes them; runs first in the destructor.
    void StoreSettings() const;
    // Load and Save open in folder (the loaded file's) from now on.
    void OpenDialogsIn(const QString &folder);

    // ---- Corrections of the table by hand, with undo (UnitMainEdits.cpp) ----

    // Every change of the session's table, one step each: the pass after a Load, a slider move
    // (moves of one slider in a row make one step), each hand edit, new cut options, suggested
    // settings, an import. A table edited by hand (session.EditedByHand()) is saved as it is,
    // without a pass first. The cut options (session.Options()) shape every pass's table
    // (tondrel-cli's --pad-before, --pad-after, --min-pause, --min-length, ...); in the
    // automatic mode (session.Automatic(), Cut options' "Automatic") passes choose gate, attack
    // and release from the file's levels in the speech band and refine the edges (tondrel-cli
    // --auto), reading the release speed only.
    QUndoStack *undoStack = nullptr;
    // The last pass stopped at a full table, and its box was shown: the next full pass in a row
    // (a slider drag) shows none.
    bool fullTableShown = false;

    // Edit > Delete segment (Del): removes the selected segment.
    void actionDeleteSegmentExecute();
    // Edit > Merge with next: joins the selected segment and the one after it.
    void actionMergeWithNextExecute();
    // Edit > Split at pointer: cuts the segment under the pointer there, or, with the pointer
    // off the view (over the menu), the segment at the place last clicked in the view.
    void actionSplitAtPointerExecute();
    // Edit > Cut options…: the dialog; new options run a pass shaped by them (one step).
    void actionCutOptionsExecute();
    // File > Import labels… (Ctrl+I): an Audacity label file replaces the table (one step); a bad
    // line gives one "Error" box naming it, and nothing changes.
    void actionImportLabelsExecute();
    // File > Export labels… (Ctrl+E): writes the table shown as an Audacity label file.
    void actionExportLabelsExecute();
    // Edit > Suggest settings: moves gate, attack and release to the values SuggestSettings
    // finds for the loaded file (release speed as it is) and runs one pass: one step.
    void actionSuggestSettingsExecute();
    // Edit > Detector settings…: the dialog; new settings run one pass (one step).
    void actionDetectorSettingsExecute();

    // Gives segment index the name (one step, a hand edit); nothing when index is not in the
    // table or the name is the one it has.
    void RenameSegmentExecute(int index, const QString &name);

    // ---- The segment list dock and the playback extras (SegmentListDock.cpp) ----

    // The dock on the right of the client area: a table of the segments (number, start, end,
    // duration, name) that follows every pass and edit and shares the selection with the view.
    QDockWidget *segmentListDock = nullptr;
    QTableView *segmentListView = nullptr;
    SegmentListModel *segmentListModel = nullptr;
    QAction *actionShowSegmentList = nullptr; // View > Segment list: shows or closes the dock
    QAction *actionLoopSelection = nullptr;   // Play > Loop selection, Shift+Space
    QAction *actionPlayNext = nullptr;        // Play > Next segment, Tab in the view or the list
    QAction *actionPlayPrevious = nullptr;    // Play > Previous segment, Shift+Tab there
    QAction *actionCheckCut = nullptr;        // Play > Check cut, Ctrl+Space

    // Shows the table and the selection in the segment list.
    void RefreshSegmentList();
    // Selects segment index and plays it (what Enter or a double click in the list does).
    void PlaySegmentAt(int index);
    // Shift+Space: plays the selected segment over and over until stopped.
    void LoopSelectionClick();
    // Tab (+1) and Shift+Tab (-1): selects the next or previous segment and plays it.
    void PlayNeighbourClick(int direction);
    // Ctrl+Space: plays the second before the selected segment's start and its first second.
    void CheckCutClick();

    // Selects segment index (-1 or any index outside the table: none), redraws the view with its
    // outline and shows it in the status bar; scrollIntoView scrolls the view to it when it is
    // not in view.
    void SelectSegment(int index, bool scrollIntoView);

    // Where the view's columns stand in the file now (scale, scroll position, bitmap width).
    ViewPlacement CurrentPlacement() const;

    // The draws of the view since the window was made (a slider step is one, and one pass:
    // session.PassCount()).
    std::int64_t drawCount = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    // What the Load command does with the chosen path: the session loads it beside the file it
    // holds and, once it has loaded, takes it and detects (a fresh undo history). A path that
    // cannot be opened changes nothing; a refused file changes nothing either and shows one
    // "Error" box naming the file and Load's reason.
    LoadResult LoadFile(const QString &path);

    // The Save command's work; true when a path was chosen and every piece was written.
    bool SavePieces();

    // Whether pieces may be written with options: true when the file allows them as they are,
    // or, for FLAC of a 32-bit or floating-point file, when the user takes the conversion to 24
    // bits with dither (options then ask for it). Other refusals show an "Error" box.
    bool MayWritePieceFormat(PieceOptions &options);

    // Shows dialog and waits for the user; the chosen full path, or an empty string on cancel.
    // The dialog keeps the chosen name and filter for the next time.
    static QString AskForPath(QFileDialog &dialog);

    // The dragged local files when the window takes them (see FormCanDropFiles); empty
    // otherwise, and always while a modal dialog or box is open.
    QStringList DroppableFiles(const QMimeData *dragData);

    void CreateMenus();
    void CreateStatusBar();
    // The player, its playhead line and the Play menu's commands.
    void CreatePlayback();
    // Puts the playhead line at frame, or hides it (frame -1, or outside the view).
    void ShowPlayhead(std::int64_t frame);

    // When a pass or a draw has met bytes that the loaded file no longer holds (it was truncated
    // or rewritten on disk): one "Error" box saying so, once per loaded file.
    void ReportFileChange();

    // While a detector slider moves: its value, and what it means at the loaded file's rate
    // (dBFS for the thresholds, milliseconds for the release speed), in the status bar.
    void ShowSliderValue(const QSlider *slider);

    // A detector slider's hint: the value held, noting when it lies past the slider's range.
    void ShowDetectorSetting(DetectorSetting setting);

    // A slider's move as one undo step: its first redo sets the setting to the slider's value and
    // runs the pass.
    void MoveDetectorSlider(DetectorSetting setting, MovedSlider movedSlider, const QString &text);

    // The frame at the start of view column x for the current scale and scroll position, or -1
    // when x lies outside the view or past the file's end.
    std::int64_t FrameAtColumn(int x) const;

    // How many segments the session's table holds, and whether index is one of them.
    int SegmentCount() const;
    bool IsSegment(int index) const;

    bool centredOnDesktop = false;
    bool fileChangeReported = false;
    // The file name shown while a file is held; empty when none is.
    QString loadedFileName;
    // The absolute path of the file held; empty when none is.
    QString loadedFilePath;
    // The view column under the pointer, -1 while the pointer is elsewhere.
    int pointerColumn = -1;
    QLabel *statusFile = nullptr;
    QLabel *statusPointer = nullptr;
    QLabel *statusSelection = nullptr;

    // ---- Corrections of the table by hand (UnitMainEdits.cpp) ----

    // What a press on the view took hold of until the button is released.
    enum class ViewDrag
    {
        None, // a click inside a segment: selected, nothing to drag
        Edge, // a segment's edge: the drag moves it
        Add,  // a pause: a drag marks a new segment there
    };

    // Creates the undo stack and wires the edit commands, the view's clicks and keys, and the
    // sliders' steps; runs once in the constructor, after the window's own wiring.
    void SetUpTableEditing();
    // Puts state back into the session (table, settings without a pass, edited-by-hand mark,
    // cut options, mode) and shows it; undo and redo call it.
    void ApplyTableState(const SessionState &state);
    // One step of undoStack whose first redo makes the change: change alters the session's
    // table (a pass, an edit) and shows it; the step then holds the state it left, the state
    // shown before being the one to go back to. Moves of one slider in a row merge into one
    // step.
    void PushTableChange(const QString &text, MovedSlider movedSlider,
                         const std::function<void()> &change);
    // After a change: the session's state now, which becomes the "before" of the next step; the
    // edit commands and the status bar follow it, and the status bar notes hand edits that a
    // pass replaced.
    SessionState ChangeMade();
    // Makes the change already shown (from the state shown before to the state now) one step.
    void RecordTableChange(const QString &text, MovedSlider movedSlider);
    // After Load's pass: a fresh history whose first step is that pass.
    void RecordLoadPass();
    // Shows the session's table after a pass that gave pass: a box when the cut options could
    // not shape it or when the table filled up before the file's end, the list, the view.
    void ShowPass(const DetectOutcome &pass);
    // One step whose first redo makes edit, a hand edit of the session that the caller knows
    // applies, and shows the table with selection selected.
    void EditTable(const QString &text, int selection, const std::function<void()> &edit);
    // Builds the segment list dock and the Play menu's extras; runs once in the constructor.
    void CreateSegmentListDock();
    // Enables the edit commands that apply now.
    void UpdateEditActions();
    // The frame at the start of view column x, clamped into 0..frame count (x may lie outside).
    std::int64_t FrameAtViewX(int x) const;
    void ScrollSegmentIntoView(const Segment &segment);
    // Left (-1) and Right (+1) with the view focused.
    void SelectNeighbour(int direction);
    // Mouse and keys on the view; true when the event was used up.
    bool ViewInputEvent(QEvent *event);
    void ViewPress(int x);
    void ViewDragTo(int x);
    void ViewRelease(int x);
    // The edit of a drag of kind drag whose pointer is at frame, made in the session; true when
    // it changed the table. A drag that adds selects the new segment (or nothing).
    bool DragEdit(ViewDrag drag, std::int64_t frame);

    QFileDialog *importLabelsDialog = nullptr;
    QFileDialog *exportLabelsDialog = nullptr;
    // The state the last step left, the "before" of the next one.
    SessionState shownState;
    // Where the last click in the view fell, for Split at pointer from the menu.
    std::int64_t lastClickFrame = -1;
    ViewDrag viewDrag = ViewDrag::None;
    // The session's state when the drag began: each move of the drag shows its edit made on it,
    // and the release makes the edit from it as one step.
    SessionState dragStartState;
    // Set while RefreshSegmentList puts the window's selection into the list, so that the list's
    // own selection signal does not select again.
    bool syncingListSelection = false;
    int dragPressX = 0;
    bool dragMoved = false;
    std::int32_t dragIndex = -1;
    SegmentEdge dragEdge = SegmentEdge::Start;
    std::int64_t dragAnchorFrame = 0;
};

// The main window, set while it exists.
extern TFormMain *FormMain;
