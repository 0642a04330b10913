#pragma once

// The main window's unit: TFormMain with its handlers, and the state that the whole program
// shares (the window, the loaded file and the segment table).

#include "app/ViewWidget.h"

#include "detect/LevelCache.h"
#include "detect/SegmentTable.h"

#include <QMainWindow>
#include <QStringList>

#include <cstdint>
#include <string>

class QAction;
class QFileDialog;
class QFrame;
class QLabel;
class QMimeData;
class QScrollBar;
class QSlider;
class QTimer;
class QToolButton;
class WaveFile;

// The window caption whenever no save is running.
inline constexpr const char *AppTitle = "Tondrel v1.0";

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
    QAction *actionPlayStop;          // Play > Play/stop, Space
    QAction *actionStop;              // Play > Stop, Esc
    QAction *actionKeyboardShortcuts; // Help > Keyboard shortcuts
    QAction *actionAbout;             // Help > About

    // The selected segment: an index into segmentTable, -1 when none is selected.
    int selectedSegment = -1;
    // The frame under the mouse pointer over the view, -1 while the pointer is elsewhere.
    std::int32_t pointerFrame = -1;

    // The Load command: asks for a WAV file, loads it into waveFile, clears the segment table
    // and detects the file's segments. Cancelling the dialog changes nothing.
    void SpeedButtonLoadClick();

    // The Save command: asks for a file name, detects the segments anew and writes each as
    // <name without extension>_NN.wav, the caption naming the file being written. Files that
    // could not be written (the loaded file is never written over) are reported in one "Error"
    // box at the end, naming the first with its reason; the status bar says what was saved.
    void SpeedButtonSaveClick();

    // Runs last in the constructor: gives the view a 24-bit bitmap of its size, creates the empty
    // waveFile (whose refusals show in an "Error" box), clears the segment table and sets the
    // caption. Runs no detection pass.
    void FormCreate();

    // Runs first in the destructor: deletes waveFile and with it the loaded file's bytes.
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

    // The detector sliders: each sets its hint (tooltip) to its position in decimal and runs a
    // pass.
    void TrackBarAttackChange();
    void TrackBarGateChange();
    void TrackBarReleaseChange();
    void TrackBarRelSpeedChange();

    // Paints the whole view bitmap from waveFile, the segment table, the display scale and the
    // scroll position, and has the view repaint.
    void DrawView();

    // One detection pass over waveFile with the four detector sliders' positions; rewrites the
    // segment table and redraws the view.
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

    // The text of the Help > Keyboard shortcuts box: one line per key, built from the menus'
    // actions and the keys of the controls.
    QString KeyboardShortcutsText() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    // What the Load command does with the chosen path: loads it into waveFile, clears the
    // segment table whatever Load gave, and detects. A refused file shows Load's "Error" box;
    // a path that cannot be opened keeps the file held before.
    void LoadFile(const QString &path);

    // Shows dialog and waits for the user; the chosen full path, or an empty string on cancel.
    // The dialog keeps the chosen name and filter for the next time.
    static QString AskForPath(QFileDialog &dialog);

    // The dragged local files when the window takes them (see FormCanDropFiles); empty
    // otherwise, and always while a modal dialog or box is open.
    QStringList DroppableFiles(const QMimeData *dragData);

    void CreateMenus();
    void CreateStatusBar();

    // While a detector slider moves: its value, and what it means at the loaded file's rate
    // (dBFS for the thresholds, milliseconds for the release speed), in the status bar.
    void ShowSliderValue(const QSlider *slider);

    // The frame at the start of view column x for the current scale and scroll position, or -1
    // when x lies outside the view or past the file's end.
    std::int32_t FrameAtColumn(int x) const;

    bool centredOnDesktop = false;
    // The file name shown while a file is held; empty when none is.
    QString loadedFileName;
    // The view column under the pointer, -1 while the pointer is elsewhere.
    int pointerColumn = -1;
    QLabel *statusFile = nullptr;
    QLabel *statusPointer = nullptr;
    QLabel *statusSelection = nullptr;
};

// The main window, set while it exists.
extern TFormMain *FormMain;

// The loaded file (or an empty one) from FormCreate to FormDestroy; nullptr outside that time.
extern WaveFile *waveFile;

// The segments of the last detection pass (segmentTable.segmentCount of them).
extern SegmentTable segmentTable;

// The level sums of waveFile for the current gate, kept between passes so that a change of
// attack, release or release speed does not decode the samples again.
extern LevelCache levelCache;
