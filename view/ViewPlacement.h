#pragma once

#include "detect/SegmentTable.h"

#include <cstdint>

// Where the waveform view's columns stand in the file: the one place that maps frames to view
// columns and back, at the display scales 1..16 and at zoomed-out levels, and how the scroll
// bar's positions move the view. No Qt.

// Ranges of the two view positions at the display scales: the scale (columns per second / 100)
// and the scroll position (0: start of the file, 1024: as far toward its end as the view goes).
inline constexpr std::int32_t MinViewScale = 1;
inline constexpr std::int32_t MaxViewScale = 16;
inline constexpr std::int32_t MinViewScroll = 0;
inline constexpr std::int32_t MaxViewScroll = 1024;

// Frames shown in one pixel column: sampleRate / (100 * scale), at least 1, so that a rate
// below 100 * scale (0 and negative rates included) shows one frame per column. scale is
// taken as given (1..16 expected).
std::int32_t ViewSamplesPerColumn(std::int32_t sampleRate, std::int32_t scale);

// The frame at which column 0 begins for a view of widthPixels columns: 0 when the whole file
// fits (span = frameCount - widthPixels * samplesPerColumn <= 0), otherwise
// (span / 1024) * scroll, so that scroll 1024 stops short of the file's end by span % 1024
// frames. Worked out in 64 bits, as frame positions are. The result lies in 0..max(frameCount, 0).
// scroll is expected in 0..1024; samplesPerColumn >= 1.
std::int64_t ViewFirstFrame(std::int64_t frameCount, std::int32_t widthPixels,
                            std::int64_t samplesPerColumn, std::int32_t scroll);

// Where a view places its columns: column x begins at frame firstFrame + x * samplesPerColumn.
// scale is the display scale (1..16) the placement stands for, or 0 for a zoomed-out view; the
// time grid follows it.
struct ViewPlacement
{
    std::int64_t firstFrame = 0;
    std::int64_t samplesPerColumn = 1;
    int widthPixels = 0;
    std::int32_t scale = 1;
};

// How far the view is zoomed: one of the display scales 1..16 (zoomedOutFramesPerColumn 0), or
// zoomed out to zoomedOutFramesPerColumn frames per column (> 0; scale is then not used).
struct ViewZoom
{
    std::int32_t scale = 1;
    std::int64_t zoomedOutFramesPerColumn = 0;

    bool ZoomedOut() const { return zoomedOutFramesPerColumn > 0; }
    bool operator==(const ViewZoom &) const = default;
};

// How the scroll bar's positions 0..maximum map to the view's first frame. stepFrames 0 is the
// display scales' 1/1024 mapping (ViewFirstFrame, maximum 1024); otherwise position p shows the
// view from frame min(p * stepFrames, span), and maximum is the first position that reaches
// span (0 when the whole file fits).
struct ViewScrollRange
{
    int maximum = MaxViewScroll;
    std::int64_t stepFrames = 0;
};

// The frames per column of zoom at sampleRate (scale clamped into 1..16), at least 1.
std::int64_t FramesPerColumnOf(const ViewZoom &zoom, std::int32_t sampleRate);

// The scroll range of a view of widthPixels columns of samplesPerColumn frames each over
// frameCount frames. At a display scale the 1/1024 mapping is kept while one of its steps is no
// wider than the view; where it is wider (long files at high scales) the range is finer, one
// position per column, so that every part of the file can be shown. Zoomed-out views always
// have one position per column.
ViewScrollRange ScrollRangeOf(std::int64_t frameCount, int widthPixels,
                              std::int64_t samplesPerColumn, bool zoomedOut);

// The placement of a view of widthPixels columns of a file of frameCount frames at sampleRate,
// zoomed to zoom and scrolled to scroll (clamped into 0..ScrollRangeOf(...).maximum). At the
// display scales with the 1/1024 mapping it is exactly PlaceView's.
ViewPlacement PlaceZoomedView(std::int64_t frameCount, std::int32_t sampleRate, int widthPixels,
                              const ViewZoom &zoom, int scroll);

// The scroll position, in the range of the placement's zoom (its scale, 0 for zoomed out, its
// width and frames per column), whose view begins nearest at or before targetFirstFrame: the
// first of the positions that show that view (0 for a target before the file).
int ScrollPositionFor(std::int64_t frameCount, const ViewPlacement &placement,
                      std::int64_t targetFirstFrame);

// The placement the display scales use: PlaceZoomedView at scale with the 1/1024 mapping
// (scale and scroll clamped into 1..16 and 0..1024), as the seed view always placed itself.
ViewPlacement PlaceView(std::int64_t frameCount, std::int32_t sampleRate, int widthPixels,
                        std::int32_t scale, std::int32_t scroll);

// The first frame of column x (x may lie outside the view; the result is not clamped to the
// file). Worked out in 64 bits.
std::int64_t FirstFrameOfColumn(const ViewPlacement &placement, int x);

// The column that holds frame (rounded toward minus infinity; may lie outside 0..width - 1).
std::int64_t ColumnOfFrame(const ViewPlacement &placement, std::int64_t frame);

// The zoom that shows the whole file in widthPixels columns: scale 1 when it fits there
// already, otherwise zoomed out to ceil(frameCount / widthPixels) frames per column.
ViewZoom FitZoom(std::int64_t frameCount, std::int32_t sampleRate, int widthPixels);

// One step in: a zoomed-out view halves its frames per column (down to scale 1); a display
// scale doubles (up to 16).
ViewZoom ZoomInStep(const ViewZoom &zoom, std::int32_t sampleRate);
// One step out: a display scale halves; scale 1 and zoomed-out views double their frames per
// column; never beyond FitZoom.
ViewZoom ZoomOutStep(const ViewZoom &zoom, std::int64_t frameCount, std::int32_t sampleRate,
                     int widthPixels);

// The zoom and first frame that show frames startFrame..endFrame - 1 with a tenth of their
// length either side: the highest display scale that holds it, or a zoomed-out level.
struct ZoomedRange
{
    ViewZoom zoom;
    std::int64_t firstFrame = 0;
};
ZoomedRange ZoomToRange(std::int64_t startFrame, std::int64_t endFrame, std::int64_t frameCount,
                        std::int32_t sampleRate, int widthPixels);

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
