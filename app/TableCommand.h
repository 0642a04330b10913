#pragma once

#include "edit/Session.h"
#include "edit/StateChange.h"

#include <QString>
#include <QUndoCommand>

#include <functional>

// Which detector slider a slider move moved; None for every other change.
enum class MovedSlider
{
    None,
    Gate,
    Attack,
    Release,
    ReleaseSpeed,
};

// One step of the window's undo stack: one change of the session's table (a detection pass after
// a Load or a slider move, a hand edit, new cut options, an import). The command makes the change
// itself: its first redo() (the one QUndoStack::push makes) runs the change, which returns the
// state it left, and the command keeps only what differs between the state before and that one
// (a StateChange). Every later undo() or redo() takes the state shown, which is then the state
// after or before it, turns it back or forward, and gives it to the apply function, which puts it
// into the session and the window (segments, settings without running a pass, the
// edited-by-hand mark, the cut options). Push is then the only way the table changes, and a
// change runs its pass and draws once. Consecutive moves of one slider merge into one step that
// goes from the state before the first move to the state after the last; a merged step that
// ends where it began (the slider dragged back) is obsolete, and the stack drops it.
class TableCommand : public QUndoCommand
{
public:
    using ApplyState = std::function<void(const SessionState &)>;
    using MakeChange = std::function<SessionState()>;
    using ShownState = std::function<const SessionState &()>;

    TableCommand(const QString &text, SessionState before, MakeChange make, ShownState shown,
                 ApplyState apply, MovedSlider movedSlider = MovedSlider::None,
                 QUndoCommand *parent = nullptr);

    void undo() override;
    void redo() override;

    // -1 (never merged) unless the command is a slider move; one id per slider.
    int id() const override;

    // Takes in other's change when other moved the same slider.
    bool mergeWith(const QUndoCommand *other) override;

    // What the step keeps once it has been pushed.
    const StateChange &Change() const { return change; }
    MovedSlider Slider() const { return sliderMoved; }

private:
    SessionState stateBefore; // held from the constructor until the first redo() only
    StateChange change;
    ShownState shownState;
    ApplyState applyState;
    // Run by the first redo(), then dropped.
    MakeChange makeChange;
    MovedSlider sliderMoved;
};
