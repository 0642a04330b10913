#pragma once

#include "detect/SegmentTable.h"
#include "view/ViewCanvas.h"
#include "view/ViewPlacement.h"
#include "view/WaveformView.h"

#include <cstdint>
#include <span>

class WaveFile;

// The selected segment in the waveform view: which columns show it, the outline drawn around
// them, and the frame a column of the view stands for (to map the pointer to the file).

// Colour and thickness in pixels of the outline around the selected segment's columns.
inline constexpr std::uint32_t SelectionOutlineColor = 0x00FFFFFF;
inline constexpr int SelectionOutlineThickness = 2;

// Draws the outline of the selected segment: a band SelectionOutlineThickness pixels wide along
// the top and the bottom of its columns and down their left and right sides, leaving out a side
// where the segment goes on past the view's edge. Draws nothing when the segment is not in view.
void DrawSelectionOutline(ViewCanvas &canvas, const ViewPlacement &placement,
                          const Segment &segment);

// The whole view with its selection: DrawWaveformView, then, when selectedIndex is an index
// into segments, that segment's outline with the segment count label drawn again over it. Any
// other selectedIndex (-1: nothing selected) draws exactly what DrawWaveformView draws.
void DrawViewWithSelection(ViewCanvas &canvas, const WaveFile &waveFile,
                           std::span<const Segment> segments, std::int32_t scale,
                           std::int32_t scroll, std::int32_t selectedIndex);
// The same for the table's first segmentCount entries.
void DrawViewWithSelection(ViewCanvas &canvas, const WaveFile &waveFile, const SegmentTable &table,
                           std::int32_t scale, std::int32_t scroll, std::int32_t selectedIndex);

// The same for any placement, zoomed-out ones included (see DrawWaveformView's placement form).
void DrawViewWithSelection(ViewCanvas &canvas, const WaveFile &waveFile,
                           std::span<const Segment> segments, const ViewPlacement &placement,
                           std::int32_t selectedIndex, const ViewDrawOptions &options = {});
void DrawViewWithSelection(ViewCanvas &canvas, const WaveFile &waveFile, const SegmentTable &table,
                           const ViewPlacement &placement, std::int32_t selectedIndex,
                           const ViewDrawOptions &options = {});
