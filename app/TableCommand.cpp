#include "app/TableCommand.h"

#include <algorithm>
#include <utility>

namespace {

// Ids of slider moves: one per slider, so that only moves of the same slider merge.
constexpr int SliderMoveIdBase = 0x7d00;

} // namespace

bool TableState::operator==(const TableState &other) const
{
    const auto sameSegment = [](const Segment &a, const Segment &b) {
        return a.start == b.start && a.end == b.end;
    };
    const bool sameNames =
        FittedNames(names, segments.size()) == FittedNames(other.names, other.segments.size());
    // Every cut option counts, the job options (maximum length, tile, speech only) included.
    return sliders == other.sliders && editedByHand == other.editedByHand &&
           cutOptions == other.cutOptions && automatic == other.automatic && sameNames &&
           std::equal(segments.begin(), segments.end(), other.segments.begin(),
                      other.segments.end(), sameSegment);
}

TableCommand::TableCommand(const QString &text, TableState before, TableState after,
                           ApplyState apply, MovedSlider movedSlider, QUndoCommand *parent)
    : QUndoCommand(text, parent)
    , stateBefore(std::move(before))
    , stateAfter(std::move(after))
    , applyState(std::move(apply))
    , sliderMoved(movedSlider)
{}

TableCommand::TableCommand(const QString &text, TableState before, MakeChange change,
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
