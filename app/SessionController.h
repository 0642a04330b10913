#pragma once

// The window's work on the loaded file: the Session, the undo history of its table and the
// selected segment. Every change goes through here and becomes one undo step; the controller
// then says what changed, and the widgets that show it follow.

#include "app/TableCommand.h"

#include "detect/AutoSettings.h"
#include "detect/DetectorSettings.h"
#include "edit/Session.h"
#include "edit/TableEdits.h"
#include "wave/read/LoadResult.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <string>

class QUndoStack;

class SessionController : public QObject
{
    Q_OBJECT

public:
    explicit SessionController(QObject *parent = nullptr);

    // The work held: the file (an empty one before the first Load), its level sums, the detector
    // settings every pass reads, the cut options and the automatic mode, the table with names and
    // the edited-by-hand mark. Changed only through the calls below.
    const Session &Work() const { return session; }
    const WaveFile &File() const { return session.File(); }
    const SegmentList &Segments() const { return session.Segments(); }
    // The level sums of the file held, which the view's summary reads.
    LevelCache &Levels() { return session.Levels(); }

    // How many segments the table holds, and whether index is one of them.
    int SegmentCount() const;
    bool IsSegment(int index) const;

    // The undo history: one step for every change of the table, the pass after a Load, a
    // slider move (moves of one slider in a row make one step), each hand edit, new cut options,
    // suggested settings, an import.
    QUndoStack *UndoStack() const { return undoStack; }

    // Whether the table shown was edited by hand and its pieces were not saved since.
    bool HasUnsavedHandEdits() const;
    // What is shown is on disk now: quitting or loading over it asks nothing.
    void MarkSaved();

    // The selected segment: an index into Segments(), -1 when none is selected.
    int Selected() const { return selected; }
    // Selects segment index (-1 or any index outside the table: none).
    void Select(int index);

    // Takes a file loaded beside the one held (Session::Open, on any thread; see Session::Take):
    // a path that could not be opened, a refused file or a cancelled decode leave everything as
    // it was. Once taken: nothing selected, a fresh history whose first step is the file's pass.
    LoadResult Take(Session::OpenedFile opened, const std::function<void()> &beforeReplacing);

    // A pass with the settings, cut options and mode held, shown without an undo step: what Save
    // runs before it writes a table not edited by hand.
    void Detect();

    // Holds settings without a pass (the sliders follow through settingsChanged).
    void HoldSettings(const DetectionParams &settings);
    // One step whose first redo sets setting to value and runs the pass; consecutive moves of
    // one slider merge into one step.
    void MoveSetting(DetectorSetting setting, std::int32_t value, const QString &text);
    // One step: the settings chosen (any value the command line takes) and a pass.
    void ChangeSettings(const DetectionParams &chosen);
    // One step: the settings measured from the file held, all four, and a pass.
    void ApplySuggestion(const AutoSettings &found);
    // One step: new cut options and mode, and a pass shaped by them.
    void ChangeCutOptions(const CutOptions &options, bool automatic);
    // Cut options and mode remembered from an earlier run, taken before anything is loaded: no
    // pass and no step.
    void RestoreCutOptions(const CutOptions &options, bool automatic);

    // Hand edits, one step each; each does nothing where it does not apply.
    void DeleteSegment(int index);
    void MergeWithNext(int index);
    void SplitAt(std::int64_t frame);
    void Rename(int index, const std::string &name);
    void ImportLabels(const Result<LabelRegions> &labels);
    // Replaces the table with a script's cut measured before (Session::MeasureScriptCut), as
    // one undo step; a failed cut changes nothing.
    void ApplyScriptCut(const Result<ScriptCut> &cut);

    // A press of the mouse on the view at frame: takes hold of the edge within grabFrames of it
    // (and selects its segment), or selects the segment under it, or anchors a new segment in
    // the pause there.
    enum class Hold
    {
        Segment, // a click inside a segment: selected, nothing to drag
        Edge,    // a segment's edge: the drag moves it
        Pause,   // a pause: a drag marks a new segment there
    };
    Hold Press(std::int64_t frame, std::int64_t grabFrames);
    // While the button is held and the pointer has moved: shows the press's edit with the
    // pointer at frame, made on the table the press found, without a step.
    void DragTo(std::int64_t frame);
    // The button released at frame: a drag that changed the table makes its edit as one step;
    // a click in a pause (moved false) selects nothing.
    void Release(std::int64_t frame, bool moved);

signals:
    // The table, its names or the selection changed (a pass, an edit, undo or redo, a select).
    void tableChanged();
    // The detector settings held changed (a step, undo or redo, Hold).
    void settingsChanged();
    // A pass ran and gave pass: shape failures and a full table are the window's to tell.
    void passFinished(const DetectOutcome &pass);
    // A pass replaced a table edited by hand.
    void handEditsReplaced();
    // A file was loaded and replaced the one held; its pass follows as the first step.
    void fileLoaded();

private:
    // One step of undoStack whose first redo makes the change (change alters the session and
    // may run a pass); the step then holds the state it left.
    void PushChange(const QString &text, MovedSlider movedSlider,
                    const std::function<void()> &change);
    // Puts state back into the session (undo, redo) and says so.
    void ApplyState(const SessionState &state);
    // After a change: the session's state now, which becomes the "before" of the next step.
    SessionState ChangeMade();
    // A pass's table shown: the selection kept where it still names a segment.
    void PassMade(const DetectOutcome &pass);
    // One step whose first redo makes edit, a hand edit that the caller knows applies, and
    // selects selection afterwards.
    void EditTable(const QString &text, int selection, const std::function<void()> &edit);
    // The edit of the press's hold with the pointer at frame, made in the session; true when it
    // changed the table.
    bool HoldEdit(Hold hold, std::int64_t frame);

    friend class WindowProbe;

    Session session;
    QUndoStack *undoStack;
    // Above 0 while a step makes its change.
    int changing = 0;
    int selected = -1;
    // The state the last step left, the "before" of the next one.
    SessionState shownState;

    // What the press on the view took hold of until the button is released.
    Hold hold = Hold::Segment;
    SessionState pressState;
    std::int32_t holdIndex = -1;
    SegmentEdge holdEdge = SegmentEdge::Start;
    std::int64_t anchorFrame = 0;
};
