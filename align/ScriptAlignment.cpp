#include "align/ScriptAlignment.h"

#include "align/SpokenScript.h"
#include "wave/read/WaveFile.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace {

// A synthetic sample counts as speech above this magnitude (-60 dBFS): espeak-ng's own
// silence around a unit is digital silence or close to it.
constexpr float SpeechMagnitude = 0.001f;

// Shares of a stretch of speech and of a unit's span (see PlaceUnits).
constexpr double CoveredShare = 0.5;   // a unit covering this much of a stretch takes it
constexpr double SharedStretch = 0.25; // each of two units covering this much of a stretch...
constexpr double SharedUnitSpan = 0.5; // ...and this much of its own span shares it
// A stretch the warp crosses at less than this share of the recording's median pace was passed
// over: speech with no text.
constexpr double PassedOverPace = 0.3;
// A unit whose mean distance along the warp is more than this many times the units' median is
// not what was said; with fewer units than MinUnitsToCompare there is no median to trust.
constexpr double MismatchedDistance = 1.3;
constexpr std::size_t MinUnitsToCompare = 3;

std::int64_t Overlap(std::int64_t firstStart, std::int64_t firstEnd, std::int64_t secondStart,
                     std::int64_t secondEnd)
{
    return std::max<std::int64_t>(0, std::min(firstEnd, secondEnd) -
                                         std::max(firstStart, secondStart));
}

} // namespace

Result<SpokenScript> SpeakScript(const std::string &programPath,
                                 const std::vector<std::string> &units, const std::string &voice)
{
    SpokenScript spoken;
    std::optional<FeatureMaker> maker;
    std::int64_t samplesAdded = 0;
    std::int32_t spokenRate = 0;
    const Result<void> said =
        SpeakUnits(programPath, units, voice,
                   [&](std::size_t, std::span<const float> samples, std::int32_t sampleRate) {
                       if (!maker) {
                           spokenRate = sampleRate;
                           maker.emplace(sampleRate);
                           maker->AddSilence(SpokenGapSeconds);
                           samplesAdded += static_cast<std::int64_t>(SpokenGapSeconds * sampleRate);
                       }
                       // espeak-ng speaks every unit at the one rate of its voice.
                       if (sampleRate != spokenRate)
                           return false;
                       std::size_t first = 0;
                       std::size_t last = samples.size();
                       while (first < last && std::fabs(samples[first]) < SpeechMagnitude)
                           ++first;
                       while (last > first && std::fabs(samples[last - 1]) < SpeechMagnitude)
                           --last;
                       if (last == first) {
                           // Nothing audible (a unit of signs alone): all of it stands.
                           first = 0;
                           last = samples.size();
                       }
                       const std::span<const float> speech = samples.subspan(first, last - first);
                       maker->Add(speech);
                       const std::int64_t startSample = samplesAdded;
                       samplesAdded += static_cast<std::int64_t>(speech.size());
                       spoken.unitFrames.emplace_back(static_cast<std::size_t>(startSample),
                                                      static_cast<std::size_t>(samplesAdded));
                       maker->AddSilence(SpokenGapSeconds);
                       samplesAdded += static_cast<std::int64_t>(SpokenGapSeconds * sampleRate);
                       return true;
                   });
    if (!said.Ok()) {
        if (said.Failed(FailureKind::Cancelled) && maker)
            return Failure{std::string(SpeechProgramName) + " spoke units at different rates"};
        return said.Error();
    }
    spoken.features = maker->Finish();
    // Sample positions to frames: frame f is centred on sample f * hop.
    const std::int64_t hop = spoken.features.hopSamples;
    const std::size_t frameCount = spoken.features.FrameCount();
    for (auto &[first, last] : spoken.unitFrames) {
        const std::size_t firstFrame =
            std::min(frameCount - 1, first / static_cast<std::size_t>(hop));
        const std::size_t endFrame =
            std::clamp((last + static_cast<std::size_t>(hop) - 1) / static_cast<std::size_t>(hop),
                       firstFrame + 1, frameCount);
        first = firstFrame;
        last = endFrame;
    }
    return spoken;
}

ScriptPlacement PlaceUnits(const SpokenScript &spoken, const FeatureTrack &recording,
                           const std::vector<WarpStep> &path, const std::vector<Segment> &speech)
{
    ScriptPlacement placement;
    const std::size_t unitCount = spoken.unitFrames.size();
    if (unitCount == 0 || path.empty())
        return placement;

    // Each synthetic frame's first and last recording frame on the path.
    const std::size_t rowCount = spoken.features.FrameCount();
    std::vector<std::int32_t> firstColumn(rowCount, std::numeric_limits<std::int32_t>::max());
    std::vector<std::int32_t> lastColumn(rowCount, -1);
    for (const WarpStep &step : path) {
        const auto row = static_cast<std::size_t>(step.row);
        firstColumn[row] = std::min(firstColumn[row], step.column);
        lastColumn[row] = std::max(lastColumn[row], step.column);
    }
    // Each unit's span in the recording, in frames of the recording.
    const std::int64_t hop = recording.hopSamples;
    std::vector<std::pair<std::int64_t, std::int64_t>> spans(unitCount);
    for (std::size_t unit = 0; unit < unitCount; ++unit) {
        const auto [firstRow, endRow] = spoken.unitFrames[unit];
        spans[unit] = {std::int64_t{firstColumn[firstRow]} * hop,
                       (std::int64_t{lastColumn[endRow - 1]} + 1) * hop};
    }

    // How much synthetic speech the warp spends on each stretch, per second of the stretch. Words
    // that the script lacks are passed over: the warp crosses them in a frame or two of the
    // synthetic speech, far below the pace of the rest.
    std::vector<double> pace(speech.size(), 0.0);
    std::size_t stepIndex = 0;
    for (std::size_t index = 0; index < speech.size(); ++index) {
        const Segment &stretch = speech[index];
        while (stepIndex < path.size() &&
               std::int64_t{path[stepIndex].column} * hop < stretch.start)
            ++stepIndex;
        std::int32_t firstRow = -1;
        std::int32_t lastRow = -1;
        for (std::size_t step = stepIndex;
             step < path.size() && std::int64_t{path[step].column} * hop < stretch.end; ++step) {
            if (firstRow < 0)
                firstRow = path[step].row;
            lastRow = path[step].row;
        }
        const double seconds =
            static_cast<double>(stretch.end - stretch.start) / recording.sampleRate;
        if (firstRow >= 0 && seconds > 0)
            pace[index] = (lastRow - firstRow + 1) * spoken.features.HopSeconds() / seconds;
    }
    std::vector<double> sortedPace = pace;
    std::sort(sortedPace.begin(), sortedPace.end());
    const double medianPace = sortedPace.empty() ? 0.0 : sortedPace[sortedPace.size() / 2];

    // Each stretch of speech, or part of one, with its unit (or none).
    constexpr std::size_t NoUnit = std::numeric_limits<std::size_t>::max();
    std::vector<std::pair<Segment, std::size_t>> parts;
    std::size_t lastUnit = 0;
    for (std::size_t stretchIndex = 0; stretchIndex < speech.size(); ++stretchIndex) {
        const Segment &stretch = speech[stretchIndex];
        const std::int64_t length = stretch.end - stretch.start;
        if (length <= 0)
            continue;
        if (pace[stretchIndex] < PassedOverPace * medianPace) {
            parts.push_back({stretch, NoUnit});
            continue;
        }
        std::vector<std::size_t> sharing;
        std::size_t best = NoUnit;
        std::int64_t bestOverlap = 0;
        for (std::size_t unit = 0; unit < unitCount; ++unit) {
            const auto [spanStart, spanEnd] = spans[unit];
            if (spanStart >= stretch.end)
                break;
            const std::int64_t overlap = Overlap(stretch.start, stretch.end, spanStart, spanEnd);
            if (overlap == 0)
                continue;
            if (overlap > bestOverlap) {
                bestOverlap = overlap;
                best = unit;
            }
            if (static_cast<double>(overlap) >= SharedStretch * static_cast<double>(length) &&
                static_cast<double>(overlap) >=
                    SharedUnitSpan * static_cast<double>(spanEnd - spanStart))
                sharing.push_back(unit);
        }
        if (sharing.size() >= 2) {
            // Cut between the units, halfway between one's warped end and the next's start.
            std::int64_t partStart = stretch.start;
            for (std::size_t index = 0; index + 1 < sharing.size(); ++index) {
                const std::int64_t cut =
                    std::clamp((spans[sharing[index]].second + spans[sharing[index + 1]].first) / 2,
                               partStart + 1, stretch.end - 1);
                parts.push_back({{partStart, cut}, sharing[index]});
                partStart = cut;
            }
            parts.push_back({{partStart, stretch.end}, sharing.back()});
            lastUnit = sharing.back();
            continue;
        }
        if (best == NoUnit ||
            static_cast<double>(bestOverlap) < CoveredShare * static_cast<double>(length)) {
            parts.push_back({stretch, NoUnit});
            continue;
        }
        // Units follow in the order of the script: a stretch never goes back to an earlier one.
        best = std::max(best, lastUnit);
        parts.push_back({stretch, best});
        lastUnit = best;
    }

    // A unit whose speech matches what the warp laid it on far worse than the others match theirs
    // was not said there: another sentence stood in its place. Its stretches are speech with no
    // text, and the unit is missing.
    // Only the cells over the unit's own stretches count: a stretch passed over is laid on a frame
    // or two of a neighbour, and would count against it.
    std::vector<double> distanceSum(unitCount, 0.0);
    std::vector<std::size_t> cellCount(unitCount, 0);
    std::size_t firstStep = 0;
    for (const auto &[part, unit] : parts) {
        while (firstStep < path.size() && std::int64_t{path[firstStep].column} * hop < part.start)
            ++firstStep;
        if (unit == NoUnit)
            continue;
        const auto [firstRow, endRow] = spoken.unitFrames[unit];
        for (std::size_t step = firstStep;
             step < path.size() && std::int64_t{path[step].column} * hop < part.end; ++step) {
            const auto row = static_cast<std::size_t>(path[step].row);
            if (row < firstRow || row >= endRow)
                continue;
            distanceSum[unit] += FrameDistance(spoken.features, row, recording,
                                               static_cast<std::size_t>(path[step].column));
            ++cellCount[unit];
        }
    }
    std::vector<double> meanDistance(unitCount, 0.0);
    for (std::size_t unit = 0; unit < unitCount; ++unit)
        meanDistance[unit] =
            cellCount[unit] > 0 ? distanceSum[unit] / static_cast<double>(cellCount[unit]) : 0.0;
    std::vector<double> sortedDistance;
    for (std::size_t unit = 0; unit < unitCount; ++unit)
        if (cellCount[unit] > 0)
            sortedDistance.push_back(meanDistance[unit]);
    std::sort(sortedDistance.begin(), sortedDistance.end());
    if (sortedDistance.size() >= MinUnitsToCompare)
        for (auto &[part, unit] : parts)
            if (unit != NoUnit &&
                meanDistance[unit] > MismatchedDistance * sortedDistance[sortedDistance.size() / 2])
                unit = NoUnit;

    const double typicalDistance =
        sortedDistance.empty() ? 0.0 : sortedDistance[sortedDistance.size() / 2];

    // A stretch without text that matches the unit next to it as well as units match is another
    // take of that unit: a false start before it, or the unit said again after it.
    const auto recordingFrame = [&](std::int64_t frame) {
        return std::min(recording.FrameCount(),
                        static_cast<std::size_t>(std::max<std::int64_t>(0, frame / hop)));
    };
    std::vector<bool> separateTake(parts.size(), false);
    for (std::size_t index = 0; index < parts.size(); ++index) {
        if (parts[index].second != NoUnit || sortedDistance.size() < MinUnitsToCompare)
            continue;
        const std::size_t firstFrame = recordingFrame(parts[index].first.start);
        const std::size_t endFrame = recordingFrame(parts[index].first.end);
        if (endFrame <= firstFrame)
            continue;
        // The units it may be a take of: from the unit found before it to the one found after
        // it, those left without speech between them included.
        std::size_t lowestUnit = 0;
        for (std::size_t before = index; before-- > 0;)
            if (parts[before].second != NoUnit) {
                lowestUnit = parts[before].second;
                break;
            }
        std::size_t highestUnit = unitCount - 1;
        for (std::size_t after = index + 1; after < parts.size(); ++after)
            if (parts[after].second != NoUnit) {
                highestUnit = parts[after].second;
                break;
            }
        std::size_t bestUnit = NoUnit;
        double bestDistance = MismatchedDistance * typicalDistance;
        for (std::size_t unit = lowestUnit; unit <= highestUnit && unit < unitCount; ++unit) {
            const double distance =
                PrefixMatchDistance(recording, firstFrame, endFrame, spoken.features,
                                    spoken.unitFrames[unit].first, spoken.unitFrames[unit].second);
            if (distance < bestDistance) {
                bestDistance = distance;
                bestUnit = unit;
            }
        }
        if (bestUnit != NoUnit) {
            parts[index].second = bestUnit;
            separateTake[index] = true;
        }
    }

    // A unit whose speech comes in several stretches was begun again when a later stretch matches
    // its start as well as units match: a false start, then the whole.
    for (std::size_t index = 1; index < parts.size() && sortedDistance.size() >= MinUnitsToCompare;
         ++index) {
        const std::size_t unit = parts[index].second;
        if (unit == NoUnit || separateTake[index] || parts[index - 1].second != unit)
            continue;
        const std::size_t firstFrame = recordingFrame(parts[index].first.start);
        const std::size_t endFrame = recordingFrame(parts[index].first.end);
        if (endFrame > firstFrame &&
            PrefixMatchDistance(recording, firstFrame, endFrame, spoken.features,
                                spoken.unitFrames[unit].first, spoken.unitFrames[unit].second) <
                MismatchedDistance * typicalDistance)
            separateTake[index] = true;
    }

    std::vector<bool> found(unitCount, false);
    for (std::size_t index = 0; index < parts.size(); ++index) {
        const auto &[part, unit] = parts[index];
        if (unit == NoUnit) {
            if (!placement.untextedSpeech.empty() &&
                placement.untextedSpeech.back().end >= part.start)
                placement.untextedSpeech.back().end = part.end;
            else
                placement.untextedSpeech.push_back(part);
            continue;
        }
        // The stretches of one take join; a take of its own stands apart from the others.
        if (!placement.unitIndices.empty() && placement.unitIndices.back() == unit &&
            !separateTake[index]) {
            placement.segments.back().end = part.end;
            continue;
        }
        placement.segments.push_back(part);
        placement.unitIndices.push_back(unit);
        found[unit] = true;
    }
    // Every take of a unit but its last is a retake.
    placement.retakes.assign(placement.segments.size(), false);
    for (std::size_t index = 0; index + 1 < placement.segments.size(); ++index)
        for (std::size_t later = index + 1; later < placement.segments.size(); ++later)
            if (placement.unitIndices[later] == placement.unitIndices[index]) {
                placement.retakes[index] = true;
                break;
            }
    for (std::size_t unit = 0; unit < unitCount; ++unit)
        if (!found[unit])
            placement.missingUnits.push_back(unit);
    return placement;
}

Result<ScriptPlacement> AlignScript(const WaveFile &file, const std::vector<std::string> &units,
                                    const std::vector<Segment> &speech,
                                    const std::string &programPath, const std::string &voice)
{
    if (file.GetFrameCount() <= 0)
        return Failure{"the recording holds no sound to align the script with"};
    if (file.GetSampleRate() <= 0)
        return Failure{"the recording's sample rate is not usable to align a script"};
    if (speech.empty())
        return Failure{"no speech was found in the recording"};
    Result<SpokenScript> spoken = SpeakScript(programPath, units, voice);
    if (!spoken.Ok())
        return spoken.Error();
    const FeatureTrack recording = RecordingFeatures(file);
    const Result<std::vector<WarpStep>> path = WarpTracks(spoken->features, recording);
    if (!path.Ok())
        return path.Error();
    return PlaceUnits(spoken.Value(), recording, path.Value(), speech);
}
