#pragma once

// Cuts from a script: the units of a script placed in the recording (align/ScriptAlignment.h)
// become the segment table, each segment named with its unit's text, so that labels, piece
// names and manifests carry the text as they carry any segment's name.

#include "edit/SegmentList.h"
#include "edit/SegmentNames.h"
#include "wave/Result.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class WaveFile;

// A script's cut of one recording.
struct ScriptCut
{
    SegmentList segments;                  // one per unit found, from its pause to the next
    SegmentNames names;                    // each segment's unit text
    std::vector<bool> retakes;             // each segment: an earlier take of its unit
    std::vector<std::size_t> missingUnits; // units not found in the recording, from 0
    SegmentList untextedSpeech;            // stretches of speech that no unit's text covers
};

// units (a script's, see align/ScriptUnits.h) aligned to file, the units' speech made by the
// espeak-ng program at programPath in voice, each unit's segment made of the stretches of
// detected (a detection pass of file, ascending: the automatic mode's, whose pauses are the
// reader's pauses between phrases) that it covers. Fails with the reason when the program fails
// (an unknown voice, say), the file holds no sound or detected is empty.
Result<ScriptCut> CutToScript(const WaveFile &file, const SegmentList &detected,
                              const std::vector<std::string> &units, const std::string &programPath,
                              const std::string &voice);

// What names an earlier take of a unit: "retake: " and the unit's text.
inline constexpr std::string_view RetakeNamePrefix = "retake: ";

// The texts of cut's segments as labels show them: a retake's as "retake: <text>".
SegmentNames RetakeMarkedNames(const ScriptCut &cut);

// cut without its retakes: only the last take of each unit.
ScriptCut WithoutRetakes(ScriptCut cut);

// The mismatches of cut in words, one line each, for a user: "unit 5 is not in the recording:
// \"The keeper worked through ...\"" for each unit not found, then "speech with no text in the
// script at 12.340 s to 15.120 s" for each stretch no text covers. sampleRate: 1 Hz or more.
std::vector<std::string> ScriptMismatchLines(const ScriptCut &cut,
                                             const std::vector<std::string> &units,
                                             std::int32_t sampleRate);
