#pragma once

#include "detect/SegmentTable.h"
#include "view/ViewCanvas.h"

#include <cstdint>

class WaveFile;

// The selected segment in the waveform view: which columns show it, the outline drawn around
// them, and the frame a column of the view stands for (to map the pointer to the file).

// Colour and thickness in pixels of the outline around the selected segment's columns.
inline constexpr std::uint32_t SelectionOutlineColor = 0x00FFFFFF;
inline constexpr int SelectionOutlineThickness = 2;

// Where a view places its columns: column x begins at frame firstFrame + x * samplesPerColumn.
struct ViewPlacement
{
    std::int32_t firstFrame = 0;
    std::int32_t samplesPerColumn = 1;
    int widthPixels = 0;
};

// The placement DrawWaveformView uses for a view of widthPixels columns of a file of frameCount
// frames at sampleRate; scale and scroll are clamped into 1..16 and 0..1024 as the view does.
ViewPlacement PlaceView(std::int32_t frameCount, std::int32_t sampleRate, int widthPixels,
                        std::int32_t scale, std::int32_t scroll);

// The first frame of column x (x may lie outside the view; the result is not clamped to the
// file). Worked out in 64 bits.
std::int64_t FirstFrameOfColumn(const ViewPlacement &placement, int x);

// The columns of the view that show segment: those whose first frame lies in it, the columns
// the view colours for it. A segment that holds no column's first frame (shorter than a column,
// between two column starts) is shown by the one column that holds its start.
struct SegmentColumns
{
    bool visible = false; // some column of the view shows the segment; the rest is then valid
    int firstColumn = 0;
    int lastColumn = 0;            // inclusive
    bool beginsLeftOfView = false; // the segment goes on past the view's left edge
    bool endsRightOfView = false;  // ... past its right edge
};
SegmentColumns ColumnsOfSegment(const ViewPlacement &placement, const Segment &segment);

// Draws the outline of the selected segment: a band SelectionOutlineThickness pixels wide along
// the top and the bottom of its columns and down their left and right sides, leaving out a side
// where the segment goes on past the view's edge. Draws nothing when the segment is not in view.
void DrawSelectionOutline(ViewCanvas &canvas, const ViewPlacement &placement,
                          const Segment &segment);

// The whole view with its selection: DrawWaveformView, then, when selectedIndex is one of the
// table's first segmentCount entries, that segment's outline with the segment count label
// drawn again over it. Any other selectedIndex (-1: nothing selected) draws exactly what
// DrawWaveformView draws.
void DrawViewWithSelection(ViewCanvas &canvas, const WaveFile &waveFile, const SegmentTable &table,
                           std::int32_t scale, std::int32_t scroll, std::int32_t selectedIndex);
