#include "view/SelectionOutline.h"

#include "view/WaveformView.h"
#include "wave/WaveFile.h"

#include <algorithm>
#include <string>

namespace {

// Divisions rounding toward minus and plus infinity; divisor > 0.
std::int64_t FloorDivide(std::int64_t dividend, std::int64_t divisor)
{
    return dividend >= 0 ? dividend / divisor : -((-dividend + divisor - 1) / divisor);
}

std::int64_t CeilDivide(std::int64_t dividend, std::int64_t divisor)
{
    return -FloorDivide(-dividend, divisor);
}

} // namespace

ViewPlacement PlaceView(std::int32_t frameCount, std::int32_t sampleRate, int widthPixels,
                        std::int32_t scale, std::int32_t scroll)
{
    scale = std::clamp(scale, MinViewScale, MaxViewScale);
    scroll = std::clamp(scroll, MinViewScroll, MaxViewScroll);
    ViewPlacement placement;
    placement.samplesPerColumn = ViewSamplesPerColumn(sampleRate, scale);
    placement.widthPixels = std::max(widthPixels, 0);
    placement.firstFrame =
        ViewFirstFrame(frameCount, placement.widthPixels, placement.samplesPerColumn, scroll);
    return placement;
}

std::int64_t FirstFrameOfColumn(const ViewPlacement &placement, int x)
{
    return std::int64_t{placement.firstFrame} + std::int64_t{x} * placement.samplesPerColumn;
}

SegmentColumns ColumnsOfSegment(const ViewPlacement &placement, const Segment &segment)
{
    SegmentColumns columns;
    if (segment.end <= segment.start || placement.widthPixels <= 0)
        return columns;
    const std::int64_t perColumn = std::max(placement.samplesPerColumn, 1);
    const std::int64_t startOffset = std::int64_t{segment.start} - placement.firstFrame;
    const std::int64_t endOffset = std::int64_t{segment.end} - placement.firstFrame;

    // Column x begins at firstFrame + x * perColumn: the columns beginning inside the segment
    // are those from ceil(startOffset / perColumn) up to, not including, ceil(endOffset / ...).
    std::int64_t first = CeilDivide(startOffset, perColumn);
    std::int64_t last = CeilDivide(endOffset, perColumn) - 1;
    if (last < first) {
        // No column begins inside it: the column holding its start stands for it.
        first = FloorDivide(startOffset, perColumn);
        last = first;
    }
    const std::int64_t lastInView = placement.widthPixels - 1;
    if (last < 0 || first > lastInView)
        return columns;
    columns.visible = true;
    columns.beginsLeftOfView = first < 0;
    columns.endsRightOfView = last > lastInView;
    columns.firstColumn = static_cast<int>(std::max<std::int64_t>(first, 0));
    columns.lastColumn = static_cast<int>(std::min(last, lastInView));
    return columns;
}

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
    DrawWaveformView(canvas, waveFile, table, scale, scroll);
    const std::int32_t segmentCount = std::clamp(table.segmentCount, 0, MaxSegments);
    if (selectedIndex < 0 || selectedIndex >= segmentCount)
        return;

    const ViewPlacement placement = PlaceView(waveFile.GetFrameCount(), waveFile.GetSampleRate(),
                                              canvas.Width(), scale, scroll);
    DrawSelectionOutline(canvas, placement,
                         table.segments[static_cast<std::size_t>(selectedIndex)]);

    // The outline may cross the label's cell; the label stays on top, as in every other draw.
    canvas.Lock();
    canvas.SetBrushColor(LabelBackgroundColor);
    canvas.SetFontColor(LabelTextColor);
    canvas.SetFontSize(LabelFontPoints);
    canvas.TextOut(LabelLeft, LabelTop, SegmentsLabelPrefix + std::to_string(table.segmentCount));
    canvas.Unlock();
}
