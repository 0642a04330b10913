#pragma once

#include "detect/SegmentTable.h"
#include "view/ViewCanvas.h"
#include "view/ViewPlacement.h"

#include <array>
#include <cstdint>
#include <span>

class LevelSummary;
class WaveFile;

// Background of a column whose first frame lies in segment number j: SegmentColors[j % 4].
// Colours are 0x00BBGGRR: dark green, dark olive, dark teal, dark purple.
inline constexpr std::array<std::uint32_t, 4> SegmentColors = {0x00004000, 0x00004040, 0x00404000,
                                                               0x00400040};

// Added to a column's background on the time grid: every scale * 10 columns (a tenth of a
// second at rates that are a multiple of 100 * scale) and, in addition, every scale * 100
// columns (a second). Zoomed-out views mark the columns that hold a multiple of the time
// ruler's small interval and, in addition, of its labelled interval. No channel carries over:
// backgrounds stay at or below 64 per channel.
inline constexpr std::uint32_t TenthMarkIncrement = 0x00101010;
inline constexpr std::uint32_t SecondMarkIncrement = 0x00202020;

// The amplitude bar (lime).
inline constexpr std::uint32_t BarColor = 0x0000FF00;

// The segment count label in the top-left corner: white 12-point text on a black cell.
inline constexpr const char *SegmentsLabelPrefix = "Segments: ";
inline constexpr std::uint32_t LabelTextColor = 0x00FFFFFF;
inline constexpr std::uint32_t LabelBackgroundColor = 0x00000000;
inline constexpr int LabelFontPoints = 12;
inline constexpr int LabelLeft = 10;
inline constexpr int LabelTop = 10;

// Paints the whole canvas from scratch: for every column its background (the colour of the
// segment its first frame lies in, black otherwise, plus the time grid), over it a lime bar
// centred on row height / 2 whose half-height is height * (mean |SampleAt| of the column's
// frames) / 65536, and at last the label "Segments: " with the number of segments at (10, 10).
// Everything is drawn between one Lock and one Unlock of the canvas.
//
// segments: ascending, never overlapping (neighbours may touch), as a pass or the table shown
// gives them. scale (columns per second / 100) and scroll (place of the view in the file) come
// from the window's controls; values outside 1..16 and 0..1024 are clamped into those ranges.
// The samples are SampleAt's values, decoded straight from the file's bytes (SumFrameLevels);
// frames past the file's end count 0. Never fails; a canvas of width or height 0 gets only the
// label.
void DrawWaveformView(ViewCanvas &canvas, const WaveFile &waveFile,
                      std::span<const Segment> segments, std::int32_t scale, std::int32_t scroll);
// The same for the first table.segmentCount entries of table (at most MaxSegments).
void DrawWaveformView(ViewCanvas &canvas, const WaveFile &waveFile, const SegmentTable &table,
                      std::int32_t scale, std::int32_t scroll);

// The first table.segmentCount entries of table (none for a count below 0, MaxSegments for one
// above), as the view reads them.
std::span<const Segment> SegmentsIn(const SegmentTable &table);

// How DrawWaveformView draws beyond the placement.
struct ViewDrawOptions
{
    // The file's level summary: zoomed-out columns take their levels from it when it covers
    // the file drawn (every frame is decoded otherwise). Not used at the display scales.
    const LevelSummary *summary = nullptr;
    // Bars on a decibel scale: a mean level of 0 dBFS reaches the full half-height,
    // LevelsInDbRange below it or less draws no bar. Off: the half-height is proportional to
    // the mean level, as always.
    bool levelsInDb = false;
};

// The decibels below full scale that the decibel scale shows.
inline constexpr double LevelsInDbRange = 60.0;

// The bar's half-height in pixels for a column of samplesPerColumn frames whose levels add up
// to levelSum, on a canvas heightPixels high: heightPixels * (levelSum / samplesPerColumn) /
// 65536 on the linear scale, as above; on the decibel scale (heightPixels / 2) times
// 1 + dB / LevelsInDbRange, clamped to 0. Never above heightPixels / 2.
int BarHalfHeight(int heightPixels, std::int64_t levelSum, std::int64_t samplesPerColumn,
                  bool levelsInDb);

// The background (without the grid) of a zoomed-out column of frames firstFrame .. endFrame - 1:
// the colour of the segment that covers most of its frames within the file, when the segments
// cover at least half of them; black otherwise. segmentIndex is the walk's place in segments:
// start it at 0 and pass the columns from left to right.
std::uint32_t MostCoveringSegmentColor(std::span<const Segment> segments,
                                       std::int32_t &segmentIndex, std::int64_t firstFrame,
                                       std::int64_t endFrame, std::int64_t frameCount);
std::uint32_t MostCoveringSegmentColor(const SegmentTable &table, std::int32_t &segmentIndex,
                                       std::int64_t firstFrame, std::int64_t endFrame,
                                       std::int64_t frameCount);

// Paints the whole canvas for the view placed by placement (its width is the canvas's, not
// placement.widthPixels). At a display scale (placement.scale 1..16) every pixel is as the form
// above draws it for the same first frame, except with options.levelsInDb. Zoomed out
// (placement.scale 0) each column spans samplesPerColumn frames: its background is the colour
// of the segment that covers most of it, when segments cover at least half of it (black
// otherwise), plus the time grid; its bar is the mean level of its frames. The label as above.
// A column whose first frame equals one segment's end and another's start takes the second
// segment's colour.
void DrawWaveformView(ViewCanvas &canvas, const WaveFile &waveFile,
                      std::span<const Segment> segments, const ViewPlacement &placement,
                      const ViewDrawOptions &options = {});
void DrawWaveformView(ViewCanvas &canvas, const WaveFile &waveFile, const SegmentTable &table,
                      const ViewPlacement &placement, const ViewDrawOptions &options = {});
