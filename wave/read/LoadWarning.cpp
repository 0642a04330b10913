/*
 * Turns a shortfall between declared and present frames into one sentence, trying durations first
 * and falling back to frame counts, which must differ once the early return is passed.
 */
#include "wave/read/LoadWarning.h"

#include "wave/TimeText.h"

std::string ShortDataWarning(std::int64_t declaredFrameCount, std::int64_t presentFrameCount,
                             std::int32_t sampleRate)
{
    if (declaredFrameCount < 0 || declaredFrameCount <= presentFrameCount)
        return {};
    if (sampleRate > 0) {
        const std::string declared = DurationText(declaredFrameCount, sampleRate);
        const std::string present = DurationText(presentFrameCount, sampleRate);
        // At 44100 Hz, 88199 declared and 44100 present frames both round down to 0:01, a text
        // that would show no difference.
        if (declared != present)
            return "data chunk says " + declared + ", the file holds " + present;
    }
    return "data chunk says " + std::to_string(declaredFrameCount) + " frames, the file holds " +
           std::to_string(presentFrameCount) + " frames";
}
