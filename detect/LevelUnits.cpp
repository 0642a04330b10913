/*
 * Turns decibels and milliseconds into the detector's integer settings and back. Levels pass
 * through a linear amplitude, multiplied by the window length for sums; only the inward direction
 * rounds and clamps, so a round trip can shift a value slightly.
 */
#include "detect/LevelUnits.h"

#include "detect/BlockLevelSums.h"

#include <cmath>
#include <limits>

namespace {

constexpr double FullScale = 32768.0;

// Rounds a non-negative amount into the 32-bit settings' range; NaN counts as 0.
std::int32_t RoundToSetting(double value)
{
    // Negated because comparisons with NaN are false, so NaN lands here too.
    if (!(value > 0.0))
        return 0;
    // Checked before the cast, which could not hold a larger value.
    if (value >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(std::lround(value));
}

double LevelOfDbfs(double dbfs)
{
    return FullScale * std::pow(10.0, dbfs / 20.0);
}

double DbfsOfLevel(double level)
{
    // A negative level would make log10 return NaN.
    if (level <= 0.0)
        return -std::numeric_limits<double>::infinity();
    return 20.0 * std::log10(level / FullScale);
}

} // namespace

std::int32_t GateFromDbfs(double dbfs)
{
    // -20 dBFS is 3276.8, stored as 3277.
    return RoundToSetting(LevelOfDbfs(dbfs));
}

std::int32_t WindowThresholdFromDbfs(double dbfs, std::int32_t sampleRate)
{
    const double windowFrames = 2.0 * DetectionStepFrames(sampleRate);
    return RoundToSetting(windowFrames * LevelOfDbfs(dbfs));
}

double StepMs(std::int32_t sampleRate)
{
    // A zero rate would otherwise be a divisor below.
    if (sampleRate <= 0)
        return 1.0;
    return DetectionStepFrames(sampleRate) * 1000.0 / sampleRate;
}

std::int32_t ReleaseSpeedFromMs(double holdMs, std::int32_t sampleRate)
{
    return RoundToSetting(holdMs / StepMs(sampleRate));
}

double DbfsFromGate(std::int32_t gateThreshold)
{
    return DbfsOfLevel(gateThreshold);
}

double DbfsFromWindowThreshold(std::int32_t windowThreshold, std::int32_t sampleRate)
{
    const double windowFrames = 2.0 * DetectionStepFrames(sampleRate);
    return DbfsOfLevel(windowThreshold / windowFrames);
}

double MsFromReleaseSpeed(std::int32_t releaseSpeed, std::int32_t sampleRate)
{
    return releaseSpeed * StepMs(sampleRate);
}
