/*
 * Words the warning for a data chunk that declares more frames than the file holds, as durations
 * where these differ and as frame counts otherwise.
 */
#include "wave/LoadWarning.h"

#include <cstdio>

namespace {

// frameCount at sampleRate (> 0) as m:ss, or h:mm:ss from an hour on, seconds rounded down.
std::string Duration(std::int64_t frameCount, std::int32_t sampleRate)
{
    // At 48000 Hz, 180000000 frames are 3750 seconds, written 1:02:30.
    const std::int64_t seconds = frameCount / sampleRate;
    char text[48];
    if (seconds >= 3600)
        std::snprintf(
            text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
            static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                      static_cast<long long>(seconds % 60));
    return text;
}

} // namespace

std::string ShortDataWarning(std::int64_t declaredFrameCount, std::int64_t presentFrameCount,
                             std::int32_t sampleRate)
{
    // A negative declared count gives no warning, and neither does a file holding at least what
    // was declared.
    if (declaredFrameCount < 0 || declaredFrameCount <= presentFrameCount)
        return {};
    if (sampleRate > 0) {
        const std::string declared = Duration(declaredFrameCount, sampleRate);
        const std::string present = Duration(presentFrameCount, sampleRate);
        // Rounding can hide the gap: at 48000 Hz, 490000 and 481000 frames both read 0:10, so the
        // frame counts are given instead.
        if (declared != present)
            return "data chunk says " + declared + ", the file holds " + present;
    }
    return "data chunk says " + std::to_string(declaredFrameCount) + " frames, the file holds " +
           std::to_string(presentFrameCount) + " frames";
}
