#pragma once

#include "detect/SegmentTable.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

class WaveFile;

// Detector settings chosen from a recording's own level distribution, so that speech over
// steady noise or hum is cut at its pauses without hand tuning.
//
// Levels are mean absolute levels in dBFS (0 dBFS = 32768 on SampleAt's signed 16-bit scale),
// the unit of detect/LevelUnits.h. Levels below MinLevelDbfs, silence (level 0) and a gate of 0
// included, are given as MinLevelDbfs, so that every field is a finite number.
inline constexpr double MinLevelDbfs = -120.0;

struct AutoSettings
{
    DetectionParams params;       // gate, attack and release chosen; releaseSpeed as given
    double noiseFloorDbfs = 0.0;  // measured noise floor (mean absolute level, dBFS)
    double speechLevelDbfs = 0.0; // measured level of the loud part
    double gateDbfs = 0.0;        // params.gateThreshold as a level
    double attackDbfs = 0.0;      // params.attackThreshold as a mean level over one window
    double releaseDbfs = 0.0;     // params.releaseThreshold as a mean level over one window
    double noisePeakDbfs = 0.0;   // the loudest the background gets over one window
    bool steady = false;          // no quieter stretches: the whole file is taken as background
    // The background's typical level: the median chunk level inside the pauses (the noise
    // floor for a steady recording). Where a word's edge is sought, the level leaves it.
    double backgroundDbfs = 0.0;
};

// The constants of the method, in dB, milliseconds and fractions. The defaults were measured on
// the accuracy corpus (bench/accuracy: speech over pink and brown noise and mains hum at 10 to
// 40 dB SNR, 8 to 48 kHz, 8 to 24 bits); tests and the corpus driver may vary them.
struct AutoMethod
{
    double chunkMs = 10.0;        // length of the chunks whose levels are ranked
    double floorQuantile = 0.10;  // the noise floor: this quantile of the chunk levels
    double speechQuantile = 0.95; // the speech level: this quantile of the chunk levels
    double minContrastDb = 8.0;   // less from floor to speech level: a steady recording

    // Pauses: runs of chunks below floor + pauseShare * contrast, at least pauseMs long, whose
    // median lies at most pauseMedianDb above the floor. Their ends are trimmed while they stand
    // more than pauseTrimDb above the run's median, and by pauseEdgeMs more.
    double pauseShare = 0.5;
    double pauseMs = 250.0;
    double pauseMedianDb = 6.0;
    double pauseTrimDb = 3.0;
    double pauseEdgeMs = 20.0;
    // The background's peak: this quantile of the pauses' loudest windows...
    double pausePeakQuantile = 0.6;
    // ...or, with fewer than minPauseRuns pauses, floorPeakQuantile of the loudest windows of
    // the chunks below floor + fallbackShare * contrast.
    std::size_t minPauseRuns = 3;
    double fallbackShare = 0.25;
    double floorPeakQuantile = 0.999;

    double releaseMarginDb = 1.0;  // release threshold above the background's peak
    double attackMarginDb = 4.5;   // attack threshold above the background's peak
    double speechHeadroomDb = 3.0; // the attack stays at least this far below the speech level
};

// Chooses the attack and release thresholds for file from one look at its levels and returns
// them with the levels measured; the gate is 0 and params.releaseSpeed is releaseSpeed as given.
//
// The file is read once as the detection pass sees it: the mean level of every chunk of about
// chunkMs milliseconds and of the loudest detection window within it. The noise floor and the
// speech level are a low and a high quantile of the chunk levels. The pauses (long runs of
// chunks near the floor) show how loud the background gets over one window, brown noise's
// swells and hum's crests included; the release threshold lies just above that, so that a
// pause lets the hold run out, and the attack threshold some dB higher, so that a word opens a
// segment at its first window that stands out of the noise and the next window, a step later,
// does not already count as quiet.
// A recording without level contrast (silence, a steady tone, noise alone) has no pauses: its
// thresholds lie above its own loudest window and a pass finds no segment in it.
// Chunks of exact zeros (digital silence) are left out of every measure: they say nothing of
// the background a take was recorded over. (Unless the other chunks alone show no contrast:
// then the zeros are the pauses, as in a clean synthetic recording, and count as background.) A
// file of nothing but zeros gives thresholds of 1 (nothing opens a segment) and every level at
// MinLevelDbfs.
//
// Never fails: a file without frames gives the default DetectionParams (with releaseSpeed) and
// every level at MinLevelDbfs. The dB values depend only on the levels, not on the sample rate
// or bit depth; the raw thresholds follow from them through detect/LevelUnits.h. Reads the
// file's sample bytes once and keeps about 12 bytes per chunk (4 MB for an hour).
AutoSettings SuggestSettings(const WaveFile &file, std::int32_t releaseSpeed);
AutoSettings SuggestSettings(const WaveFile &file, std::int32_t releaseSpeed,
                             const AutoMethod &method);

// The same choice, for callers that show progress and offer Cancel: keepGoing(blocksDone,
// blockCount) is asked before each stretch of about 65,536 detection steps (a minute at most) is
// read, blocksDone being the steps read so far out of blockCount (the file's); when it
// returns false the reading stops and nothing is returned. A file without frames is never
// asked.
std::optional<AutoSettings> SuggestSettings(
    const WaveFile &file, std::int32_t releaseSpeed, const AutoMethod &method,
    const std::function<bool(std::int64_t blocksDone, std::int64_t blockCount)> &keepGoing);

// The same choice from block sums already at hand: blockSums[b] is the level sum of step block
// b (DetectionStepFrames(sampleRate) frames, as SumBlockLevels gives it, or of a filtered
// signal), with one entry more than the file has blocks, holding 0. Fewer than 2 entries count
// as a file without frames.
AutoSettings SuggestSettingsFromSums(std::span<const std::int64_t> blockSums,
                                     std::int32_t sampleRate, std::int32_t releaseSpeed,
                                     const AutoMethod &method = AutoMethod{});
