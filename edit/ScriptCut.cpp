/*
 * Turns the placement of a script's units in a recording into named segments, and reports what did
 * not match. CutToScript gets the placement from AlignScript; the other functions work on the
 * resulting ScriptCut alone. Its segments, names and retakes run in parallel, so a change to one
 * must be made to all three.
 */
#include "edit/ScriptCut.h"

#include "align/ScriptAlignment.h"
#include "align/ScriptUnits.h"
#include "wave/TimeText.h"

Result<ScriptCut> CutToScript(const WaveFile &file, const SegmentList &detected,
                              const std::vector<std::string> &units, const std::string &programPath,
                              const std::string &voice)
{
    const Result<ScriptPlacement> placed = AlignScript(file, units, detected, programPath, voice);
    if (!placed.Ok())
        return placed.Error();
    ScriptCut cut;
    cut.segments = placed->segments;
    // unitIndices holds one unit index per segment, in segment order, so names ends up matching
    // segments.
    for (const std::size_t unit : placed->unitIndices)
        cut.names.push_back(units[unit]);
    cut.retakes = placed->retakes;
    cut.missingUnits = placed->missingUnits;
    cut.untextedSpeech = placed->untextedSpeech;
    return cut;
}

SegmentNames RetakeMarkedNames(const ScriptCut &cut)
{
    SegmentNames marked = cut.names;
    // A segment without a retake flag keeps its plain name.
    for (std::size_t index = 0; index < marked.size() && index < cut.retakes.size(); ++index)
        if (cut.retakes[index])
            marked[index] = std::string(RetakeNamePrefix) + marked[index];
    return marked;
}

ScriptCut WithoutRetakes(ScriptCut cut)
{
    std::size_t kept = 0;
    // Kept entries slide down in place; kept never passes index, so nothing is overwritten before
    // it is read. With retakes true, false, false, entries 1 and 2 move to 0 and 1.
    for (std::size_t index = 0; index < cut.segments.size(); ++index) {
        if (index < cut.retakes.size() && cut.retakes[index])
            continue;
        cut.segments[kept] = cut.segments[index];
        cut.names[kept] = cut.names[index];
        ++kept;
    }
    cut.segments.resize(kept);
    cut.names.resize(kept);
    cut.retakes.assign(kept, false);
    return cut;
}

std::vector<std::string> ScriptMismatchLines(const ScriptCut &cut,
                                             const std::vector<std::string> &units,
                                             std::int32_t sampleRate)
{
    std::vector<std::string> lines;
    for (const std::size_t unit : cut.missingUnits) {
        // An index beyond units shows an empty text instead of reading out of range.
        const std::string &text = unit < units.size() ? units[unit] : std::string();
        const std::string shown = FirstWords(text, 8, 60);
        // Units count from 0 inside but from 1 for the user, so index 4 reads "unit 5"; the dots
        // appear only when words were left out.
        lines.push_back("unit " + std::to_string(unit + 1) + " is not in the recording: \"" +
                        shown + (shown.size() < text.size() ? " ..." : "") + "\"");
    }
    for (const Segment &stretch : cut.untextedSpeech)
        lines.push_back("speech with no text in the script at " +
                        SecondsText(stretch.start, sampleRate) + " s to " +
                        SecondsText(stretch.end, sampleRate) + " s");
    return lines;
}
