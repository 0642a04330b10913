#include "app/TableCommand.h"

#include <utility>

namespace {

// Ids of slider moves: one per slider, so that only moves of the same slider merge.
constexpr int SliderMoveIdBase = 0x7d00;

} // namespace

TableCommand::TableCommand(const QString &text, SessionState before, MakeChange change,
                           ApplyState apply, MovedSlider movedSlider, QUndoCommand *parent)
    : QUndoCommand(text, parent)
    , stateBefore(std::move(before))
    , applyState(std::move(apply))
    , makeChange(std::move(change))
    , sliderMoved(movedSlider)
{}

void TableCommand::undo()
{
    if (applyState)
        applyState(stateBefore);
}

void TableCommand::redo()
{
    if (makeChange) {
        stateAfter = makeChange();
        makeChange = nullptr;
        return;
    }
    if (applyState)
        applyState(stateAfter);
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
    stateAfter = move->stateAfter;
    setObsolete(stateAfter == stateBefore);
    return true;
}
