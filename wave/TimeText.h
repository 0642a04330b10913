#pragma once

// Times as text, as the window, the command line and the files they write show them. Standard
// C++ only: numbers are written with integers or std::to_chars, so the decimal mark is '.'
// whatever the locale. Times are truncated, never rounded up: a frame just before a boundary
// shows the time before it. Every function works for any frame count (no overflow, also past
// 2^31 frames and 24 hours) and gives a text, never a failure, for a sample rate of 0 or less.

#include <cstdint>
#include <string>

// frames at sampleRate as h:mm:ss.mmm, truncated to the millisecond ("0:02:05.250",
// "26:00:00.000"), as the segment list and the status bar show times. A rate of 0 or less gives
// "<frames> frames".
std::string ClockText(std::int64_t frames, std::int32_t sampleRate);

// frames at sampleRate as seconds with milliseconds and a unit, truncated to the millisecond
// ("12.345 s", "3725.000 s"), as the status bar shows times within a file shorter than an hour.
// A rate of 0 or less gives "<frames> frames".
std::string MillisecondsText(std::int64_t frames, std::int32_t sampleRate);

// frames / sampleRate seconds with six decimals ("1.500000"), rounded to the nearest
// microsecond, as label files, manifests and the command line's tables write times; any rate a
// header can state (up to 4294967295 Hz). "-" when sampleRate is 0 or below (frames then have
// no duration).
std::string SecondsText(std::int64_t frames, std::int64_t sampleRate);

// frames at sampleRate as a short duration: m:ss, or h:mm:ss from an hour on, truncated to the
// second ("41:07", "2:05:09"), as load warnings and decoding messages give lengths. A negative
// count and a rate of 0 or less give "0:00".
std::string DurationText(std::int64_t frames, std::int64_t sampleRate);

// A time ruler's label: milliseconds as h:mm:ss, or with tenths as h:mm:ss.t, truncated ("1:02:03",
// "0:00:01.2"). Negative times count as 0.
std::string TickText(std::int64_t milliseconds, bool tenths);

// frames at sampleRate as a CUE sheet's time mm:ss:ff, in CD frames of 1/75 s, truncated
// ("01:00:37"); minutes go past 99 ("125:00:00"). "-" when sampleRate is 0 or below.
std::string CueTimeText(std::int64_t frames, std::int32_t sampleRate);
