/*
 * Turns frame counts and millisecond times into text. The clock, millisecond and CUE formats take
 * one path: a test of the rate, Split into whole seconds and a sub-second part, then snprintf into
 * a local buffer. SecondsText and DurationText divide for themselves, and TickText starts from
 * milliseconds and needs no rate. Nothing is kept between calls.
 */
#include "wave/TimeText.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace {

// frames at sampleRate (> 0) split into whole seconds and the rest in units of 1/perSecond
// second, both truncated toward zero: the same as frames * perSecond / sampleRate split at
// perSecond, without the product, which would overflow for long recordings.
struct SplitTime
{
    std::int64_t seconds;
    std::int64_t parts;
};

SplitTime Split(std::int64_t frames, std::int32_t sampleRate, std::int64_t perSecond)
{
    // The remainder is smaller in size than the rate, so its product with perSecond stays far
    // inside 64 bits. 100000 frames at 44100 Hz in thousandths: 2 s, 11800 frames left, 11800 *
    // 1000 / 44100 = 267.
    return {frames / sampleRate, frames % sampleRate * perSecond / sampleRate};
}

std::string FrameCountText(std::int64_t frames)
{
    return std::to_string(frames) + " frames";
}

} // namespace

std::string ClockText(std::int64_t frames, std::int32_t sampleRate)
{
    // Must come before Split, which divides by the rate.
    if (sampleRate <= 0)
        return FrameCountText(frames);
    const SplitTime time = Split(frames, sampleRate, 1000);
    char text[48];
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld.%03lld",
                  static_cast<long long>(time.seconds / 3600),
                  static_cast<long long>(time.seconds / 60 % 60),
                  static_cast<long long>(time.seconds % 60), static_cast<long long>(time.parts));
    return text;
}

std::string MillisecondsText(std::int64_t frames, std::int32_t sampleRate)
{
    if (sampleRate <= 0)
        return FrameCountText(frames);
    const SplitTime time = Split(frames, sampleRate, 1000);
    char text[48];
    std::snprintf(text, sizeof text, "%lld.%03lld s", static_cast<long long>(time.seconds),
                  static_cast<long long>(time.parts));
    return text;
}

std::string SecondsText(std::int64_t frames, std::int64_t sampleRate)
{
    if (sampleRate <= 0)
        return "-";
    // to_chars never looks at the locale.
    char digits[64];
    const double seconds = static_cast<double>(frames) / static_cast<double>(sampleRate);
    // A 64-bit count needs at most 19 digits, a sign, the point and six decimals, so the buffer
    // cannot run out. to_chars writes no terminating zero; result.ptr marks the end.
    const auto result =
        std::to_chars(digits, digits + sizeof digits, seconds, std::chars_format::fixed, 6);
    return std::string(digits, result.ptr);
}

std::string DurationText(std::int64_t frames, std::int64_t sampleRate)
{
    // The rate is tested first, so that a rate of 0 never reaches the division.
    const std::int64_t seconds =
        sampleRate > 0 ? std::max<std::int64_t>(frames, 0) / sampleRate : 0;
    char text[48];
    // 3599 s gives "59:59", 3600 s gives "1:00:00".
    if (seconds >= 3600)
        std::snprintf(
            text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
            static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                      static_cast<long long>(seconds % 60));
    return text;
}

std::string TickText(std::int64_t milliseconds, bool tenths)
{
    // Clamped before the split, so that no remainder below can be negative.
    milliseconds = std::max<std::int64_t>(milliseconds, 0);
    const std::int64_t seconds = milliseconds / 1000;
    char text[48];
    // 1290 ms: 1290 % 1000 / 100 = 2, hence "0:00:01.2".
    if (tenths)
        std::snprintf(
            text, sizeof text, "%lld:%02lld:%02lld.%lld", static_cast<long long>(seconds / 3600),
            static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60),
            static_cast<long long>(milliseconds % 1000 / 100));
    else
        std::snprintf(
            text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
            static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    return text;
}

std::string CueTimeText(std::int64_t frames, std::int32_t sampleRate)
{
    if (sampleRate <= 0)
        return "-";
    // 60.5 s at 44100 Hz leaves 22050 frames: 22050 * 75 / 44100 = 37, so parts stays within 0 to
    // 74 for counts from 0 up.
    const SplitTime time = Split(frames, sampleRate, 75);
    char text[48];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld",
                  static_cast<long long>(time.seconds / 60),
                  static_cast<long long>(time.seconds % 60), static_cast<long long>(time.parts));
    return text;
}
