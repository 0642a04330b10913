#include "view/SelectionOutline.h"

#include "view/WaveformView.h"
#include "wave/WaveFile.h"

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
    const int right = columns.lastColumn + 1; // exclusive
    const int band = SelectionOutlineThickness;

    canvas.Lock();
    canvas.SetBrushColor(SelectionOutlineColor);
    canvas.FillRect(left, 0, right, std::min(band, heightPixels));
    canvas.FillRect(left, std::max(heightPixels - band, 0), right, heightPixels);
    if (!columns.beginsLeftOfView)
        canvas.FillRect(left, 0, std::min(left + band, right), heightPixels);
    if (!columns.endsRightOfView)
        canvas.FillRect(std::max(right - band, left), 0, right, heightPixels);
    canvas.Unlock();
}

void DrawViewWithSelection(ViewCanvas &canvas, const WaveFile &waveFile, const SegmentTable &table,
                           std::int32_t scale, std::int32_t scroll, std::int32_t selectedIndex)
{
    DrawViewWithSelection(canvas, waveFile, table,
                          PlaceView(waveFile.GetFrameCount(), waveFile.GetSampleRate(),
                                    canvas.Width(), scale, scroll),
                          selectedIndex);
}

void DrawViewWithSelection(ViewCanvas &canvas, const WaveFile &waveFile, const SegmentTable &table,
                           const ViewPlacement &placement, std::int32_t selectedIndex,
                           const ViewDrawOptions &options)
{
    DrawWaveformView(canvas, waveFile, table, placement, options);
    const std::int32_t segmentCount = std::clamp(table.segmentCount, 0, MaxSegments);
    if (selectedIndex < 0 || selectedIndex >= segmentCount)
        return;

    ViewPlacement outlined = placement;
    outlined.widthPixels = canvas.Width();
    DrawSelectionOutline(canvas, outlined, table.segments[static_cast<std::size_t>(selectedIndex)]);

    // The outline may cross the label's cell; the label stays on top, as in every other draw.
    canvas.Lock();
    canvas.SetBrushColor(LabelBackgroundColor);
    canvas.SetFontColor(LabelTextColor);
    canvas.SetFontSize(LabelFontPoints);
    canvas.TextOut(LabelLeft, LabelTop, SegmentsLabelPrefix + std::to_string(table.segmentCount));
    canvas.Unlock();
}
