#pragma once

// Puts the bytes of one file, whatever they hold, through everything the program does with a
// file: the load (or its refusal, with the view redrawn while the refusal is being shown),
// SampleAt over the whole file and past both ends, detection passes, segment files written and
// read back, and the waveform view drawn. Every promise of the core that can be judged from the
// bytes alone is checked; a broken one is reported as a fault, never thrown or aborted on, so
// that the fuzz target and the regular tests share the checks.

#include "detect/SegmentTable.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace hostile {

// What to do with a file beyond loading it.
struct ExerciseSettings
{
    // The first detection pass. A second pass swaps the attack and release thresholds and
    // halves the release speed (the level sums are reused), a third raises the gate by one.
    DetectionParams params;
    // A WriteRange exactly as given: it must be refused unless 0 <= start <= end <= frames.
    // A range of the file derived from it (each bound taken modulo frames + 1) and the whole
    // file are written as well.
    std::int32_t rangeStartFrame = 0;
    std::int32_t rangeEndFrame = 0;
    // The view's positions, passed as given (the view clamps them), and its canvas.
    std::int32_t scale = 1;
    std::int32_t scroll = 0;
    int canvasWidthPixels = 64;
    int canvasHeightPixels = 16;
    // Each pass is compared with the literal detector when that would read at most this many
    // frames (it sums every window anew); 0 never compares.
    std::int64_t maxLiteralFrameReads = std::int64_t{1} << 22;
};

struct ExerciseReport
{
    bool loaded = false;
    std::vector<std::string> messages; // the refusal messages the load gave
    std::int64_t frameCount = 0;       // GetFrameCount after the load
    std::vector<Segment> segments;     // the segments of the first pass
    std::vector<std::string> faults;   // one line per broken promise; empty when all held
};

// The refusal the loader must give for a file of these bytes (the first failed test), or an
// empty string when the file must load. Judges the header alone: the file's size and memory are
// not at issue for the small files this is meant for.
std::string ExpectedRefusal(const std::uint8_t *bytes, std::size_t byteCount);

// The header parsed from the bytes in memory against an independent reading of them (the
// refusal due, or the format values and the frames present), and, for a file that parses, the
// level sums of its first frames decoded straight from the bytes against a reference decoding.
// Returns one line per broken promise.
std::vector<std::string> ExerciseHeaderBytes(const std::uint8_t *bytes, std::size_t byteCount,
                                             const ExerciseSettings &settings);

// Writes the bytes as a file into folder (which must exist and be writable; files named
// earlier.wav, input.wav and out_*.wav are made there and the out_*.wav removed again), loads
// it into a WaveFile that held another file, and checks everything listed above.
ExerciseReport ExerciseWaveBytes(const std::uint8_t *bytes, std::size_t byteCount,
                                 const ExerciseSettings &settings,
                                 const std::filesystem::path &folder);

} // namespace hostile
