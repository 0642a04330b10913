/*
 * Paints the selected segment's outline over a finished waveform view. The DrawViewWithSelection
 * overloads turn a table into a span, or a scale and scroll into a placement, until the last one
 * does the work. It draws the view, then the outline, then the count label, and this order matters
 * because each step paints over the one before.
 */
#include "view/SelectionOutline.h"

#include "view/WaveformView.h"
#include "wave/read/WaveFile.h"

#include <algorithm>
#include <string>

void DrawSelectionOutline(ViewCanvas &canvas, const ViewPlacement &placement,
                          const Segment &segment)
{
    const SegmentColumns columns = ColumnsOfSegment(placement, segment);
    if (!columns.visible)
        return;
    const int heightPixels = canvas.Height();
    const int left = columns.firstColumn;
    // FillRect leaves out its right column while lastColumn is still part of the segment: columns
    // 10 to 14 become 10 and 15.
    const int right = columns.lastColumn + 1; // exclusive
    const int band = SelectionOutlineThickness;

    canvas.Lock();
    canvas.SetBrushColor(SelectionOutlineColor);
    // Both bands are limited to the canvas height, so they overlap in a view lower than two bands
    // instead of reaching outside it.
    canvas.FillRect(left, 0, right, std::min(band, heightPixels));
    canvas.FillRect(left, std::max(heightPixels - band, 0), right, heightPixels);
    // The side is limited to the segment's own columns. For a single column 10, left + band would
    // be 12, but right is 11, so column 11 keeps its picture.
    if (!columns.beginsLeftOfView)
        canvas.FillRect(left, 0, std::min(left + band, right), heightPixels);
    if (!columns.endsRightOfView)
        canvas.FillRect(std::max(right - band, left), 0, right, heightPixels);
    canvas.Unlock();
}

void DrawViewWithSelection(ViewCanvas &canvas, const WaveFile &waveFile, const SegmentTable &table,
                           std::int32_t scale, std::int32_t scroll, std::int32_t selectedIndex)
{
    DrawViewWithSelection(canvas, waveFile, SegmentsIn(table), scale, scroll, selectedIndex);
}

void DrawViewWithSelection(ViewCanvas &canvas, const WaveFile &waveFile,
                           std::span<const Segment> segments, std::int32_t scale,
                           std::int32_t scroll, std::int32_t selectedIndex)
{
    DrawViewWithSelection(canvas, waveFile, segments,
                          PlaceView(waveFile.GetFrameCount(), waveFile.GetSampleRate(),
                                    canvas.Width(), scale, scroll),
                          selectedIndex);
}

void DrawViewWithSelection(ViewCanvas &canvas, const WaveFile &waveFile, const SegmentTable &table,
                           const ViewPlacement &placement, std::int32_t selectedIndex,
                           const ViewDrawOptions &options)
{
    DrawViewWithSelection(canvas, waveFile, SegmentsIn(table), placement, selectedIndex, options);
}

void DrawViewWithSelection(ViewCanvas &canvas, const WaveFile &waveFile,
                           std::span<const Segment> segments, const ViewPlacement &placement,
                           std::int32_t selectedIndex, const ViewDrawOptions &options)
{
    DrawWaveformView(canvas, waveFile, segments, placement, options);
    // The negative test must come first: cast to size_t, -1 would be a huge number. An index
    // beyond the list draws no outline either.
    if (selectedIndex < 0 || static_cast<std::size_t>(selectedIndex) >= segments.size())
        return;

    // The outline is clipped by the canvas's real width, whatever width the caller's placement
    // carries.
    ViewPlacement outlined = placement;
    outlined.widthPixels = canvas.Width();
    DrawSelectionOutline(canvas, outlined, segments[static_cast<std::size_t>(selectedIndex)]);

    // The outline may cross the label's cell; the label stays on top, as in every other draw.
    canvas.Lock();
    // DrawSelectionOutline leaves its own brush colour set, and TextOut fills the label's cell
    // with the current brush, so the colour has to be set again here.
    canvas.SetBrushColor(LabelBackgroundColor);
    canvas.SetFontColor(LabelTextColor);
    canvas.SetFontSize(LabelFontPoints);
    canvas.TextOut(LabelLeft, LabelTop, SegmentsLabelPrefix + std::to_string(segments.size()));
    canvas.Unlock();
}
