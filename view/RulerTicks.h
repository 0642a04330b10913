#pragma once

#include <cstdint>

// The time ruler's ticks: which round interval gets a labelled tick and which the small ticks
// between, for a zoom given as seconds per pixel column. The labels' text is TickText of
// wave/TimeText.h. No Qt.

struct RulerTicks
{
    std::int64_t majorMilliseconds = 0; // a labelled tick at every multiple; 0: no ticks
    std::int64_t minorMilliseconds = 0; // a small tick at every multiple (divides the major one)
    bool tenths = false;                // labels show tenths of a second (h:mm:ss.t)
};

// The room the window's ruler gives a label, in pixels: its "h:mm:ss" and "h:mm:ss.t" labels are
// drawn no wider. The zoomed-out view's grid follows the same ticks.
inline constexpr int RulerClockLabelPixels = 48;
inline constexpr int RulerTenthsLabelPixels = 60;

// The gap, in pixels, that the ruler keeps between two labels at least.
inline constexpr int RulerLabelGapPixels = 8;

// The smallest round interval (0.1 s, 0.2 s, 0.5 s, 1 s, 2 s, 5 s, 10 s, 15 s, 30 s, 1 min,
// 2 min, 5 min, 10 min, 15 min, 30 min, 1 h, 2 h, ... ) whose labelled ticks lie at least the
// label's width plus RulerLabelGapPixels apart at secondsPerColumn seconds per pixel column, so
// that labels never overlap. clockLabelPixels is the width of an "h:mm:ss" label and
// tenthsLabelPixels that of an "h:mm:ss.t" label, used below one second. Nothing (all 0) for a
// secondsPerColumn that is not positive and finite.
RulerTicks ChooseRulerTicks(double secondsPerColumn, int clockLabelPixels, int tenthsLabelPixels);
