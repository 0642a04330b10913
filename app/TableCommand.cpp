#include "app/TableCommand.h"

#include <utility>

namespace {

// Ids of slider moves: one per slider, so that only moves of the same slider merge.
constexpr int SliderMoveIdBase = 0x7d00;

} // namespace

TableCommand::TableCommand(const QString &text, SessionState before, MakeChange make,
                           ShownState shown, ApplyState apply, MovedSlider movedSlider,
                           QUndoCommand *parent)
    : QUndoCommand(text, parent)
    , stateBefore(std::move(before))
    , shownState(std::move(shown))
    , applyState(std::move(apply))
    , makeChange(std::move(make))
    , sliderMoved(movedSlider)
{}

void TableCommand::undo()
{
    SessionState state = shownState();
    change.Undo(state);
    applyState(state);
}

void TableCommand::redo()
{
    if (makeChange) {
        const SessionState after = makeChange();
        change = StateChange::Between(stateBefore, after);
        stateBefore = SessionState{};
        makeChange = nullptr;
        return;
    }
    SessionState state = shownState();
    change.Redo(state);
    applyState(state);
}

int TableCommand::id() const
{
    if (sliderMoved == MovedSlider::None)
        return -1;
    return SliderMoveIdBase + static_cast<int>(sliderMoved);
}

bool TableCommand::mergeWith(const QUndoCommand *other)
{
    const auto *move = dynamic_cast<const TableCommand *>(other);
    if (move == nullptr || sliderMoved == MovedSlider::None || move->sliderMoved != sliderMoved)
        return false;
    // other has just been pushed: the state shown is the one it left. Turned back through both
    // steps it is the state before this one.
    const SessionState &after = shownState();
    SessionState before = after;
    move->change.Undo(before);
    change.Undo(before);
    change = StateChange::Between(before, after);
    setObsolete(change.Empty());
    return true;
}
