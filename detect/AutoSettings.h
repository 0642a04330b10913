#pragma once

#include "detect/SegmentTable.h"

#include <cstddef>
#include <cstdint>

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
};

// The constants of the method, in dB and as fractions; the defaults are the ones measured on
// the accuracy corpus (bench/accuracy). Tests and the corpus driver may vary them.
struct AutoMethod
{
    double chunkMs = 10.0;            // length of the chunks whose levels are ranked
    double floorQuantile = 0.10;      // the noise floor: this quantile of the chunk levels
    double speechQuantile = 0.95;     // the speech level: this quantile of the chunk levels
    double minContrastDb = 8.0;       // less between floor and speech: a steady recording
    double pauseShare = 0.5;          // pauses: chunks below floor + share * contrast...
    double pauseMs = 150.0;           // ...for at least this long
    double pauseTrimDb = 3.0;         // a pause's ends are trimmed while this far above its median
    double pauseEdgeMs = 20.0;        // and then by this much more
    std::size_t minPauseChunks = 20;  // fewer pause chunks: those near the floor are taken
    double fallbackShare = 0.25;      // near the floor: below floor + share * contrast
    double noisePeakQuantile = 0.999; // of the background chunks' loudest windows
    double releaseMarginDb = 2.0;     // release threshold above the background's peak
    double attackMarginDb = 4.0;      // attack threshold above the background's peak
    double speechHeadroomDb = 3.0;    // the attack stays at least this far below speech level
};

// Chooses the gate, attack and release thresholds for file from one look at its levels and
// returns them with the levels measured; params.releaseSpeed is releaseSpeed as given.
//
// The level of every window of the detection pass and of every chunk of about chunkMs
// milliseconds is measured; the noise floor and the speech level are low and high quantiles of
// the chunk levels. Chunks near the floor are background; the attack and release thresholds
// are placed above the loudest windows of the background, so that the pass opens a segment at
// the first window that stands out of the noise and holds it while speech stays above it.
// A recording without level contrast (silence, a steady tone, noise alone) has no pauses: its
// thresholds lie above its own level and a pass finds no segment in it.
//
// Never fails: a file without frames gives the default DetectionParams (with releaseSpeed) and
// every level at MinLevelDbfs. The chosen dB values depend only on the levels, not on the
// sample rate or bit depth; the raw thresholds follow from them through detect/LevelUnits.h.
AutoSettings SuggestSettings(const WaveFile &file, std::int32_t releaseSpeed);
AutoSettings SuggestSettings(const WaveFile &file, std::int32_t releaseSpeed,
                             const AutoMethod &method);
