#pragma once

#include "detect/SegmentTable.h"
#include "view/ViewCanvas.h"

#include <array>
#include <cstdint>

class WaveFile;

// Background of a column whose first frame lies in segment number j: SegmentColors[j % 4].
// Colours are 0x00BBGGRR: dark green, dark olive, dark teal, dark purple.
inline constexpr std::array<std::uint32_t, 4> SegmentColors = {0x00004000, 0x00004040, 0x00404000,
                                                               0x00400040};

// Added to a column's background on the time grid: every scale * 10 columns (a tenth of a
// second at rates that are a multiple of 100 * scale) and, in addition, every scale * 100
// columns (a second). No channel carries over: backgrounds stay at or below 64 per channel.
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

// Ranges of the two view positions: the display scale (columns per second / 100) and the
// scroll position (0: start of the file, 1024: as far toward its end as the view goes).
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
// frames. Worked out in 64 bits: a wide view at a very high rate can exceed 32 bits. The result
// lies in 0..max(frameCount, 0). scroll is expected in 0..1024; samplesPerColumn >= 1.
std::int32_t ViewFirstFrame(std::int32_t frameCount, std::int32_t widthPixels,
                            std::int32_t samplesPerColumn, std::int32_t scroll);

// Paints the whole canvas from scratch: for every column its background (the colour of the
// segment its first frame lies in, black otherwise, plus the time grid), over it a lime bar
// centred on row height / 2 whose half-height is height * (mean |SampleAt| of the column's
// frames) / 65536, and at last the label "Segments: " with table.segmentCount at (10, 10).
// Everything is drawn between one Lock and one Unlock of the canvas.
//
// scale (columns per second / 100) and scroll (place of the view in the file) come from the
// window's controls; values outside 1..16 and 0..1024 are clamped into those ranges. Only the
// first table.segmentCount entries of table are read (at most MaxSegments). The samples are
// SampleAt's values, decoded straight from the file's bytes (SumFrameLevels); frames past
// the file's end count 0. Never fails; a canvas of width or height 0 gets only the label.
void DrawWaveformView(ViewCanvas &canvas, const WaveFile &waveFile, const SegmentTable &table,
                      std::int32_t scale, std::int32_t scroll);
