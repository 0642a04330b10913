#pragma once

// A script's units placed in a recording: the units spoken by espeak-ng, the synthetic speech
// warped onto the recording (align/TimeWarp.h), and each unit's cuts moved into the pauses that
// a detection pass found, so that every piece runs from the pause before its unit to the pause
// after it. The result is a table of segments with their texts, shaped by edit/ like any other.

#include "align/SpeechFeatures.h"
#include "align/TimeWarp.h"
#include "detect/SegmentTable.h"
#include "wave/Result.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class WaveFile;

// The synthetic speech of a script as features, and where each unit lies in them.
struct SpokenScript
{
    FeatureTrack features;
    // Each unit's speech as frames first..last + 1 of features (its leading and trailing
    // silence left out).
    std::vector<std::pair<std::size_t, std::size_t>> unitFrames;
};

// Silence put before the first unit, between units and after the last, in seconds: the pauses
// the reader makes are then met by pauses in the synthetic speech.
inline constexpr double SpokenGapSeconds = 0.3;

// Speaks units with the espeak-ng program at programPath in voice (SpeakUnits) and makes their
// features. Fails as SpeakUnits does.
Result<SpokenScript> SpeakScript(const std::string &programPath,
                                 const std::vector<std::string> &units, const std::string &voice);

// Where a script's units were found.
struct ScriptPlacement
{
    // One segment per unit found, in the units' order, in frames of the recording: from the start
    // of the first stretch of speech of the unit to the end of its last one.
    std::vector<Segment> segments;
    // For each segment, the index of its unit in the script.
    std::vector<std::size_t> unitIndices;
    // For each segment, whether it is an earlier take of its unit (a false start, or a reading
    // said again): every take but a unit's last is one.
    std::vector<bool> retakes;
    // The units no speech was found for (a sentence not read, or read past recognition), in order.
    std::vector<std::size_t> missingUnits;
    // Stretches of speech, in frames of the recording, that no unit's text covers (words said
    // that are not in the script), in order; neighbouring stretches are joined.
    std::vector<Segment> untextedSpeech;
};

// Places the units of spoken in a recording given its features and the stretches of speech
// a detection pass found there (ascending, not overlapping, in frames), along path, the warp
// of spoken.features (rows) onto recording (columns). Each stretch of speech goes to the unit
// whose warped span covers most of it; a stretch that two or more units each cover for a large
// part (sentences read without a pause between them) is cut at the warped boundary between
// them; a stretch that no unit covers for at least half of it is speech with no text, unless it
// matches the start of the unit found before or after it as well as units match their speech:
// then it is a take of that unit of its own, and every take of a unit but the last is a retake.
ScriptPlacement PlaceUnits(const SpokenScript &spoken, const FeatureTrack &recording,
                           const std::vector<WarpStep> &path, const std::vector<Segment> &speech);

// The whole: units spoken, the file's features, the warp, the placement. speech is the table of
// a detection pass of file (the automatic mode's, so that the pauses are the reader's pauses
// between phrases). Fails when the program fails (see SpeakUnits), when the file has no frame
// or no usable sample rate, or when speech is empty ("no speech was found in the recording").
Result<ScriptPlacement> AlignScript(const WaveFile &file, const std::vector<std::string> &units,
                                    const std::vector<Segment> &speech,
                                    const std::string &programPath, const std::string &voice);
