/*
 * Finds the ruler's intervals by trying round steps from the smallest upwards and taking the first
 * whose labels have room. The table serves up to half an hour, and doubled hours follow. A zoom
 * that is unusable, or for which nothing fits, returns the ticks as they were made, with no
 * intervals.
 */
#include "view/RulerTicks.h"

#include <array>
#include <cmath>
#include <utility>

namespace {

// Round intervals and their subdivisions, in milliseconds.
constexpr std::array<std::pair<std::int64_t, std::int64_t>, 15> RoundIntervals = {{
    {100, 20},
    {200, 50},
    {500, 100},
    {1000, 200},
    {2000, 500},
    {5000, 1000},
    {10000, 2000},
    {15000, 5000},
    {30000, 5000},
    {60000, 10000},
    {120000, 30000},
    {300000, 60000},
    {600000, 120000},
    {900000, 300000},
    {1800000, 300000},
}};

constexpr std::int64_t HourMilliseconds = 3600000;

} // namespace

RulerTicks ChooseRulerTicks(double secondsPerColumn, int clockLabelPixels, int tenthsLabelPixels)
{
    RulerTicks ticks;
    // Written as a negated comparison so that NaN, which compares false with everything, is turned
    // away too.
    if (!(secondsPerColumn > 0) || !std::isfinite(secondsPerColumn))
        return ticks;
    const double millisecondsPerColumn = secondsPerColumn * 1000.0;
    // At 0.01 s per column, 500 ms spans 50 columns, too few for a 60-pixel label and its 8-pixel
    // gap; 1000 ms spans 100, enough for 48 + 8.
    const auto fits = [&](std::int64_t interval, int labelPixels) {
        return static_cast<double>(interval) / millisecondsPerColumn >=
               static_cast<double>(labelPixels + RulerLabelGapPixels);
    };
    for (const auto &[major, minor] : RoundIntervals) {
        const bool tenths = major < 1000;
        if (fits(major, tenths ? tenthsLabelPixels : clockLabelPixels)) {
            ticks.majorMilliseconds = major;
            ticks.minorMilliseconds = minor;
            ticks.tenths = tenths;
            return ticks;
        }
    }
    // Whole hours beyond the table, doubling until the labels fit (a bound keeps a zoom too far
    // out to draw at all from looping long).
    for (std::int64_t hours = 1; hours <= (std::int64_t{1} << 40); hours *= 2) {
        if (fits(hours * HourMilliseconds, clockLabelPixels)) {
            ticks.majorMilliseconds = hours * HourMilliseconds;
            // One hour is split into ten-minute ticks, longer intervals into halves.
            ticks.minorMilliseconds = hours == 1 ? 600000 : hours * HourMilliseconds / 2;
            return ticks;
        }
    }
    return ticks;
}
