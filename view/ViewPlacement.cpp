/*
 * Converts between zoom, scroll position, file frames and pixel columns. A zoom becomes frames per
 * column, ScrollRangeOf says how far and in what steps the view can move, and from these comes the
 * placement's first frame, on which the column functions rest. Scrolling works in two ways, in
 * 1024ths of the hidden frames or in whole columns; a stepFrames of 0 means the first. A placement
 * with scale 0 is a zoomed-out one, and ScrollPositionFor relies on that mark to undo
 * PlaceZoomedView.
 */
#include "view/ViewPlacement.h"

#include <algorithm>

namespace {

// Divisions rounding toward minus and plus infinity; divisor > 0.
std::int64_t FloorDivide(std::int64_t dividend, std::int64_t divisor)
{
    // Plain division rounds toward zero, which is wrong for frames left of the view: -5 / 3 gives
    // -1, while this gives -((5 + 2) / 3) = -2.
    return dividend >= 0 ? dividend / divisor : -((-dividend + divisor - 1) / divisor);
}

std::int64_t CeilDivide(std::int64_t dividend, std::int64_t divisor)
{
    return -FloorDivide(-dividend, divisor);
}

// Frames that do not fit into the view: how far its first frame can move.
std::int64_t SpanFrames(std::int64_t frameCount, int widthPixels, std::int64_t samplesPerColumn)
{
    // Negative when the file is shorter than the view; callers limit it to 0 where they need a
    // distance.
    return frameCount - std::int64_t{widthPixels} * samplesPerColumn;
}

} // namespace

std::int32_t ViewSamplesPerColumn(std::int32_t sampleRate, std::int32_t scale)
{
    const std::int32_t columnsPerSecond = 100 * scale;
    if (columnsPerSecond <= 0)
        return 1;
    // Rounded down, but at least 1 so that every column advances: 44100 Hz at scale 2 gives 44100
    // / 200 = 220 frames.
    return std::max<std::int32_t>(1, sampleRate / columnsPerSecond);
}

std::int64_t ViewFirstFrame(std::int64_t frameCount, std::int32_t widthPixels,
                            std::int64_t samplesPerColumn, std::int32_t scroll)
{
    // A positive span is at most frameCount.
    const std::int64_t span = SpanFrames(frameCount, widthPixels, samplesPerColumn);
    // Dividing first makes each scroll step a whole number of frames: a span of 10,000 gives steps
    // of 9, so scroll 100 begins at frame 900. A span under 1024 gives steps of 0 and the view
    // stays at the file's start.
    const std::int64_t scrolled = std::max<std::int64_t>((span / 1024) * scroll, 0);
    return std::min(std::max<std::int64_t>(span, 0), scrolled);
}

std::int64_t FramesPerColumnOf(const ViewZoom &zoom, std::int32_t sampleRate)
{
    if (zoom.ZoomedOut())
        return zoom.zoomedOutFramesPerColumn;
    return ViewSamplesPerColumn(sampleRate, std::clamp(zoom.scale, MinViewScale, MaxViewScale));
}

ViewScrollRange ScrollRangeOf(std::int64_t frameCount, int widthPixels,
                              std::int64_t samplesPerColumn, bool zoomedOut)
{
    const std::int64_t viewFrames =
        std::int64_t{std::max(widthPixels, 0)} * std::max<std::int64_t>(samplesPerColumn, 1);
    const std::int64_t span = SpanFrames(frameCount, std::max(widthPixels, 0),
                                         std::max<std::int64_t>(samplesPerColumn, 1));
    ViewScrollRange range;
    // While a 1024th of the span is no longer than the view, neighbouring positions leave no
    // frames out between them, so the range is returned as it was made. With 1000 columns of 441
    // frames that holds up to a span of about 451 million frames.
    if (!zoomedOut && span / 1024 <= viewFrames)
        return range;
    // One column per position: the view can begin at any column, so that zooming around a
    // column keeps its frame in place; the scroll bar's own steps are a tenth of the view.
    range.stepFrames = std::max<std::int64_t>(samplesPerColumn, 1);
    // Rounded up so that the last position reaches the end of the file. A span of 1000 in steps of
    // 300 gives maximum 4, and 4 * 300 is then clipped to 1000 by the callers.
    range.maximum = span > 0 ? static_cast<int>(CeilDivide(span, range.stepFrames)) : 0;
    return range;
}

ViewPlacement PlaceZoomedView(std::int64_t frameCount, std::int32_t sampleRate, int widthPixels,
                              const ViewZoom &zoom, int scroll)
{
    ViewPlacement placement;
    placement.samplesPerColumn = FramesPerColumnOf(zoom, sampleRate);
    placement.widthPixels = std::max(widthPixels, 0);
    placement.scale = zoom.ZoomedOut() ? 0 : std::clamp(zoom.scale, MinViewScale, MaxViewScale);
    const ViewScrollRange range = ScrollRangeOf(frameCount, placement.widthPixels,
                                                placement.samplesPerColumn, zoom.ZoomedOut());
    // The scroll can be limited only now, as its maximum depends on the zoom and the width.
    scroll = std::clamp(scroll, 0, range.maximum);
    if (range.stepFrames == 0) {
        placement.firstFrame =
            ViewFirstFrame(frameCount, placement.widthPixels, placement.samplesPerColumn, scroll);
        return placement;
    }
    const std::int64_t span =
        SpanFrames(frameCount, placement.widthPixels, placement.samplesPerColumn);
    // Widened before multiplying, because a position times its step can pass 32 bits in a long
    // file.
    placement.firstFrame = std::clamp<std::int64_t>(std::int64_t{scroll} * range.stepFrames, 0,
                                                    std::max<std::int64_t>(span, 0));
    return placement;
}

int ScrollPositionFor(std::int64_t frameCount, const ViewPlacement &placement,
                      std::int64_t targetFirstFrame)
{
    const bool zoomedOut = placement.scale == 0;
    const ViewScrollRange range =
        ScrollRangeOf(frameCount, placement.widthPixels, placement.samplesPerColumn, zoomedOut);
    const std::int64_t span =
        SpanFrames(frameCount, placement.widthPixels, placement.samplesPerColumn);
    // These must be the same step lengths as in PlaceZoomedView, or the position found would show
    // another frame than the one asked for.
    const std::int64_t framesPerStep = range.stepFrames > 0 ? range.stepFrames : span / 1024;
    const auto firstFrameAt = [&](std::int64_t position) {
        return std::clamp<std::int64_t>(position * framesPerStep, 0,
                                        std::max<std::int64_t>(span, 0));
    };
    const std::int64_t target = std::max<std::int64_t>(targetFirstFrame, 0);
    // Looks for the last position whose view begins at or before the target. With span 1000, steps
    // of 300 and target 1000, the division gives 3, which begins at 900; position 4 is clipped to
    // 1000 and still fits, so the loop moves on to it. Steps of 0 frames leave position 0.
    std::int64_t position =
        framesPerStep > 0 ? std::min<std::int64_t>(target / framesPerStep, range.maximum) : 0;
    // The division may fall short by one where the last step is clipped to the span; positions
    // that show the same view as the one before are not taken.
    while (position < range.maximum && firstFrameAt(position + 1) <= target &&
           firstFrameAt(position + 1) > firstFrameAt(position))
        ++position;
    return static_cast<int>(position);
}

ViewPlacement PlaceView(std::int64_t frameCount, std::int32_t sampleRate, int widthPixels,
                        std::int32_t scale, std::int32_t scroll)
{
    scale = std::clamp(scale, MinViewScale, MaxViewScale);
    scroll = std::clamp(scroll, MinViewScroll, MaxViewScroll);
    ViewPlacement placement;
    placement.scale = scale;
    placement.samplesPerColumn = ViewSamplesPerColumn(sampleRate, scale);
    placement.widthPixels = std::max(widthPixels, 0);
    placement.firstFrame =
        ViewFirstFrame(frameCount, placement.widthPixels, placement.samplesPerColumn, scroll);
    return placement;
}

std::int64_t FirstFrameOfColumn(const ViewPlacement &placement, int x)
{
    // Nothing is clipped: a column outside the view or past the file's end gives a frame outside
    // them, which the caller has to expect.
    return placement.firstFrame + std::int64_t{x} * placement.samplesPerColumn;
}

std::int64_t ColumnOfFrame(const ViewPlacement &placement, std::int64_t frame)
{
    // Rounding down keeps frames before the view out of column 0: one frame before firstFrame
    // gives -1, where plain division would give 0.
    return FloorDivide(frame - placement.firstFrame,
                       std::max<std::int64_t>(placement.samplesPerColumn, 1));
}

ViewZoom FitZoom(std::int64_t frameCount, std::int32_t sampleRate, int widthPixels)
{
    // Rounded up so that the whole file fits: 1,000,001 frames in 1000 columns need 1001 frames
    // each. An empty file or a width of 0 counts as 1, which keeps the divisor positive.
    const std::int64_t fitFrames =
        CeilDivide(std::max<std::int64_t>(frameCount, 1), std::max(widthPixels, 1));
    ViewZoom zoom;
    if (fitFrames > ViewSamplesPerColumn(sampleRate, MinViewScale))
        zoom.zoomedOutFramesPerColumn = fitFrames;
    return zoom;
}

ViewZoom ZoomInStep(const ViewZoom &zoom, std::int32_t sampleRate)
{
    ViewZoom next;
    if (zoom.ZoomedOut()) {
        // Halving goes on while the result is coarser than the lowest scale. If that scale has 441
        // frames per column, 1000 becomes 500, and the next step leaves the zoomed-out range.
        const std::int64_t halved = zoom.zoomedOutFramesPerColumn / 2;
        if (halved > ViewSamplesPerColumn(sampleRate, MinViewScale))
            next.zoomedOutFramesPerColumn = halved;
        return next;
    }
    next.scale = std::min(std::clamp(zoom.scale, MinViewScale, MaxViewScale) * 2, MaxViewScale);
    return next;
}

ViewZoom ZoomOutStep(const ViewZoom &zoom, std::int64_t frameCount, std::int32_t sampleRate,
                     int widthPixels)
{
    const ViewZoom fit = FitZoom(frameCount, sampleRate, widthPixels);
    ViewZoom next;
    if (!zoom.ZoomedOut() && zoom.scale > MinViewScale) {
        // Halving drops the remainder, so scale 5 goes to 2, and zooming in again from there gives
        // 4.
        next.scale = std::max(std::min(zoom.scale, MaxViewScale) / 2, MinViewScale);
        return next;
    }
    if (!fit.ZoomedOut())
        return next; // scale 1 shows the whole file already
    // FramesPerColumnOf serves both kinds of zoom, so the step from the lowest scale into the
    // zoomed-out range doubles as well, for instance from 441 to 882. The fit is the limit, and a
    // zoom already beyond it is brought back to it.
    const std::int64_t doubled = FramesPerColumnOf(zoom, sampleRate) * 2;
    next.zoomedOutFramesPerColumn = std::min(doubled, fit.zoomedOutFramesPerColumn);
    return next;
}

ZoomedRange ZoomToRange(std::int64_t startFrame, std::int64_t endFrame, std::int64_t frameCount,
                        std::int32_t sampleRate, int widthPixels)
{
    // An empty or reversed range counts as one frame. A tenth is added at both sides, so 1000
    // frames ask for 1200; below 10 frames the margin is 0.
    const std::int64_t length = std::max<std::int64_t>(endFrame - startFrame, 1);
    const std::int64_t margin = length / 10;
    const std::int64_t wanted = length + 2 * margin;
    const int width = std::max(widthPixels, 1);
    ZoomedRange result;
    result.firstFrame = std::max<std::int64_t>(startFrame - margin, 0);
    // The view can begin only at its scroll positions, up to one step before the range: the
    // view must hold that step too.
    for (std::int32_t scale = MaxViewScale; scale >= MinViewScale; --scale) {
        // Scales are tried from the finest down, so the first one that holds the range shows it as
        // large as possible.
        const std::int32_t perColumn = ViewSamplesPerColumn(sampleRate, scale);
        const ViewScrollRange range = ScrollRangeOf(frameCount, width, perColumn, false);
        const std::int64_t viewFrames = std::int64_t{width} * perColumn;
        // ScrollRangeOf gives 0 for scrolling in 1024ths, so the step is worked out here from the
        // hidden frames.
        const std::int64_t stepFrames =
            range.stepFrames > 0 ? range.stepFrames
                                 : std::max<std::int64_t>((frameCount - viewFrames) / 1024, 0);
        if (viewFrames >= wanted + stepFrames) {
            result.zoom.scale = scale;
            return result;
        }
    }
    const ViewZoom fit = FitZoom(frameCount, sampleRate, width);
    // Zoomed out, the view begins at a column's start: one column less holds the range.
    const std::int64_t framesPerColumn = CeilDivide(wanted, std::max(width - 1, 1));
    // The zoom goes no further out than the whole file needs. If the file fits at the lowest
    // scale, result.zoom stays as it was made.
    if (fit.ZoomedOut())
        result.zoom.zoomedOutFramesPerColumn =
            std::min<std::int64_t>(framesPerColumn, fit.zoomedOutFramesPerColumn);
    return result;
}

SegmentColumns ColumnsOfSegment(const ViewPlacement &placement, const Segment &segment)
{
    SegmentColumns columns;
    if (segment.end <= segment.start || placement.widthPixels <= 0)
        return columns;
    const std::int64_t perColumn = std::max<std::int64_t>(placement.samplesPerColumn, 1);
    const std::int64_t startOffset = segment.start - placement.firstFrame;
    const std::int64_t endOffset = segment.end - placement.firstFrame;

    // Column x begins at firstFrame + x * perColumn: the columns beginning inside the segment
    // are those from ceil(startOffset / perColumn) up to, not including, ceil(endOffset / ...).
    std::int64_t first = CeilDivide(startOffset, perColumn);
    // With 100 frames per column and the view at frame 0, a segment 150 to 420 gives first 2 and
    // last 5 - 1 = 4. A segment 110 to 150 gives first 2 and last 1, so no column begins inside it
    // and column 1 is taken instead.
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
    // Both flags need the columns before clipping; afterwards a segment cut off by the edge would
    // look like one that ends there.
    columns.beginsLeftOfView = first < 0;
    columns.endsRightOfView = last > lastInView;
    // Limited in 64 bits before the cast, since a segment far from the view can have column
    // numbers that an int does not hold.
    columns.firstColumn = static_cast<int>(std::max<std::int64_t>(first, 0));
    columns.lastColumn = static_cast<int>(std::min(last, lastInView));
    return columns;
}
