#pragma once

#include <cstdint>

// Conversions between the detector's raw settings and the units people tune by ear: levels in
// dBFS (a mean absolute level, 0 dBFS = 32768 on the signed 16-bit scale of SampleAt) and hold
// times in milliseconds. Raw window thresholds are sums over a window of 2s frames, with
// s = DetectionStepFrames(sampleRate), so one dB value gives the same cut at every rate.

// The gate for a level of dbfs: round(32768 * 10^(dbfs / 20)), limited to 0..INT32_MAX.
std::int32_t GateFromDbfs(double dbfs);

// The attack or release threshold for a mean level of dbfs over one window:
// round(2s * 32768 * 10^(dbfs / 20)), limited to 0..INT32_MAX.
std::int32_t WindowThresholdFromDbfs(double dbfs, std::int32_t sampleRate);

// The release speed (hold counter, in steps of s frames) for a hold of holdMs milliseconds,
// rounded to the nearest step and at least 0. A rate of 0 or below walks frame by frame and
// counts one step per millisecond.
std::int32_t ReleaseSpeedFromMs(double holdMs, std::int32_t sampleRate);

// The inverses, for showing a raw setting: the level in dBFS of a gate, and the mean level in
// dBFS over a window of a window threshold (-infinity for 0 and below); the hold time in
// milliseconds of a release speed.
double DbfsFromGate(std::int32_t gateThreshold);
double DbfsFromWindowThreshold(std::int32_t windowThreshold, std::int32_t sampleRate);
double MsFromReleaseSpeed(std::int32_t releaseSpeed, std::int32_t sampleRate);

// Duration of one detection step in milliseconds (s * 1000 / rate); 1 for a rate of 0 or below.
double StepMs(std::int32_t sampleRate);
