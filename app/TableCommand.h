#pragma once

#include "detect/DetectorSettings.h"
#include "edit/CutOptions.h"
#include "edit/SegmentList.h"
#include "edit/SegmentNames.h"

#include <QString>
#include <QUndoCommand>

#include <cstdint>
#include <functional>

// The detector settings held by the window, also past the sliders' ranges; the defaults are
// DetectorSettingTable's.
struct SliderPositions
{
    std::int32_t gate = DetectorSettingTable[0].defaultValue;
    std::int32_t attack = DetectorSettingTable[1].defaultValue;
    std::int32_t release = DetectorSettingTable[2].defaultValue;
    std::int32_t releaseSpeed = DetectorSettingTable[3].defaultValue;

    bool operator==(const SliderPositions &) const = default;
};
static_assert(DetectorSettingTable[0].setting == DetectorSetting::Gate &&
              DetectorSettingTable[1].setting == DetectorSetting::Attack &&
              DetectorSettingTable[2].setting == DetectorSetting::Release &&
              DetectorSettingTable[3].setting == DetectorSetting::ReleaseSpeed);

// Between the undo state and the detector's settings.
inline SliderPositions PositionsOf(const DetectionParams &params)
{
    return {params.gateThreshold, params.attackThreshold, params.releaseThreshold,
            params.releaseSpeed};
}
inline DetectionParams ParamsOf(const SliderPositions &positions)
{
    DetectionParams params;
    params.gateThreshold = positions.gate;
    params.attackThreshold = positions.attack;
    params.releaseThreshold = positions.release;
    params.releaseSpeed = positions.releaseSpeed;
    return params;
}

// Everything one change of the table can change: the segments shown (and saved) with their
// names (one per segment, or fewer: the rest have none), the sliders that the last pass read,
// whether the segments were edited by hand since that pass, the cut options that shape every
// pass's table, and whether passes run in the automatic mode.
struct TableState
{
    SegmentList segments;
    SegmentNames names;
    SliderPositions sliders;
    bool editedByHand = false;
    CutOptions cutOptions;
    bool automatic = false;

    bool operator==(const TableState &other) const;
};

// Which detector slider a slider move moved; None for every other change.
enum class MovedSlider
{
    None,
    Gate,
    Attack,
    Release,
    ReleaseSpeed,
};

// One step of the window's undo stack: one change of the table (a detection pass after a Load
// or a slider move, a hand edit, new cut options, an import). It holds the state before and after
// the change; redo() and undo() give the one or the other to the apply function, which puts it into
// the window (segments, sliders without running a pass, the edited-by-hand mark, the cut options).
//
// Made with a change function, the command makes the change itself: its first redo() (the one
// QUndoStack::push makes) runs the change, which returns the state it left, and every later
// redo() applies that state; push is then the only way the table changes, and a change runs its
// pass and draws once. Made with an after-state, the change was made before the push and the
// first redo() applies the state the window already shows. Consecutive moves of one slider merge
// into one step that goes from the state before the first move to the state after the last; a
// merged step that ends where it began (the slider dragged back) is obsolete, and the stack drops
// it.
class TableCommand : public QUndoCommand
{
public:
    using ApplyState = std::function<void(const TableState &)>;

    TableCommand(const QString &text, TableState before, TableState after, ApplyState apply,
                 MovedSlider movedSlider = MovedSlider::None, QUndoCommand *parent = nullptr);
    using MakeChange = std::function<TableState()>;
    TableCommand(const QString &text, TableState before, MakeChange change, ApplyState apply,
                 MovedSlider movedSlider = MovedSlider::None, QUndoCommand *parent = nullptr);

    void undo() override;
    void redo() override;

    // -1 (never merged) unless the command is a slider move; one id per slider.
    int id() const override;

    // Takes other's after-state when other moved the same slider.
    bool mergeWith(const QUndoCommand *other) override;

    const TableState &Before() const { return stateBefore; }
    const TableState &After() const { return stateAfter; }
    MovedSlider Slider() const { return sliderMoved; }

private:
    TableState stateBefore;
    TableState stateAfter;
    ApplyState applyState;
    // Run by the first redo(), then dropped.
    MakeChange makeChange;
    MovedSlider sliderMoved;
};
