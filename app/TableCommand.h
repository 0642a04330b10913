#pragma once

#include "edit/Session.h"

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
// state it left; every later redo() gives that state, and undo() the state before, to the apply
// function, which puts it into the session and the window (segments, settings without running a
// pass, the edited-by-hand mark, the cut options). Push is then the only way the table changes,
// and a change runs its pass and draws once. Consecutive moves of one slider merge into one step
// that goes from the state before the first move to the state after the last; a merged step that
// ends where it began (the slider dragged back) is obsolete, and the stack drops it.
class TableCommand : public QUndoCommand
{
public:
    using ApplyState = std::function<void(const SessionState &)>;
    using MakeChange = std::function<SessionState()>;

    TableCommand(const QString &text, SessionState before, MakeChange change, ApplyState apply,
                 MovedSlider movedSlider = MovedSlider::None, QUndoCommand *parent = nullptr);

    void undo() override;
    void redo() override;

    // -1 (never merged) unless the command is a slider move; one id per slider.
    int id() const override;

    // Takes other's after-state when other moved the same slider.
    bool mergeWith(const QUndoCommand *other) override;

    const SessionState &Before() const { return stateBefore; }
    const SessionState &After() const { return stateAfter; }
    MovedSlider Slider() const { return sliderMoved; }

private:
    SessionState stateBefore;
    SessionState stateAfter;
    ApplyState applyState;
    // Run by the first redo(), then dropped.
    MakeChange makeChange;
    MovedSlider sliderMoved;
};
