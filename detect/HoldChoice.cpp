/*
 * Derives a hold time from the silences in a recording. The file overload of ChooseHold gets block
 * level sums and hands them to the span overload, where PauseLengthsMs turns them into one length
 * per gap between sounds and ChooseHoldFromPauses looks for a boundary between short and long
 * gaps. Each early return there leaves the default hold in place with fromPauses false. No state
 * is kept between calls.
 */
#include "detect/HoldChoice.h"

#include "detect/BandLevelSums.h"
#include "detect/LevelUnits.h"
#include "wave/read/WaveFile.h"

#include <algorithm>
#include <cmath>

HoldChoice ChooseHoldFromPauses(std::vector<double> pauseLengthsMs, const HoldMethod &method)
{
    HoldChoice choice;
    choice.holdMs = method.defaultHoldMs;
    // The negated comparison also drops NaN, which would break the ordering std::sort relies on.
    std::erase_if(pauseLengthsMs, [&](double ms) { return !(ms >= method.shortestPauseMs); });
    std::sort(pauseLengthsMs.begin(), pauseLengthsMs.end());
    choice.pauseCount = pauseLengthsMs.size();
    const std::size_t count = pauseLengthsMs.size();
    if (count < 2)
        return choice;

    std::vector<double> logs(count);
    double total = 0.0;
    for (std::size_t index = 0; index < count; ++index) {
        logs[index] = std::log(pauseLengthsMs[index]);
        total += logs[index];
    }
    const double mean = total / static_cast<double>(count);
    double variance = 0.0;
    for (const double value : logs)
        variance += (value - mean) * (value - mean);
    variance /= static_cast<double>(count);
    // Equal lengths have no spread to explain, and the share computed further down divides by this
    // variance.
    if (!(variance > 0.0))
        return choice;

    // Between-group variance of every split of the ranked lengths whose hold would lie in the
    // range; the first best is kept. A split outside it parts other kinds than words and
    // phrases: the closures inside words from the pauses between them, say.
    double bestBetween = -1.0;
    std::size_t bestSplit = 0; // pauses 0..bestSplit - 1 are the short ones
    double shortSum = 0.0;
    for (std::size_t split = 1; split < count; ++split) {
        // Added before the range test, because a skipped split's pause still belongs to the short
        // group of every later split.
        shortSum += logs[split - 1];
        const double holdMs = std::sqrt(pauseLengthsMs[split - 1] * pauseLengthsMs[split]);
        // Equal neighbours cannot be parted, so a boundary falls only where the length rises.
        if (!(logs[split] > logs[split - 1]) || holdMs < method.minHoldMs ||
            holdMs > method.maxHoldMs)
            continue;
        const double shortShare = static_cast<double>(split) / static_cast<double>(count);
        const double shortMean = shortSum / static_cast<double>(split);
        const double longMean = (total - shortSum) / static_cast<double>(count - split);
        // For 100, 100, 800 and 800 ms, split 2 gives 0.5 * 0.5 * ln(8)^2, about 1.08. That equals
        // the whole variance, so the share is 1 and the hold is sqrt(100 * 800), about 283 ms.
        const double between =
            shortShare * (1.0 - shortShare) * (longMean - shortMean) * (longMean - shortMean);
        if (between > bestBetween) {
            bestBetween = between;
            bestSplit = split;
        }
    }
    if (bestSplit == 0)
        return choice;
    const double longestShortMs = pauseLengthsMs[bestSplit - 1];
    const double shortestLongMs = pauseLengthsMs[bestSplit];
    if (bestBetween / variance < method.minExplainedShare ||
        shortestLongMs < method.minLengthRatio * longestShortMs)
        return choice;
    choice.fromPauses = true;
    choice.longestShortMs = longestShortMs;
    choice.shortestLongMs = shortestLongMs;
    choice.holdMs = std::sqrt(longestShortMs * shortestLongMs);
    return choice;
}

std::vector<double> PauseLengthsMs(std::span<const std::int64_t> blockSums, std::int32_t sampleRate,
                                   const DetectionParams &params)
{
    std::vector<double> pauses;
    // An empty span would make the unsigned subtraction below wrap around.
    if (blockSums.size() < 2)
        return pauses;
    const double stepMs = StepMs(sampleRate);
    const std::size_t windowCount = blockSums.size() - 1;
    bool soundSeen = false;
    std::int64_t quietRun = 0;
    std::int64_t longestQuietRun = 0;
    for (std::size_t window = 0; window < windowCount; ++window) {
        // The window at a block takes the next block too, as the pass's windows do.
        const std::int64_t sum = blockSums[window] + blockSums[window + 1];
        if (sum >= params.attackThreshold) {
            if (soundSeen && longestQuietRun > 0)
                pauses.push_back(static_cast<double>(longestQuietRun) * stepMs);
            soundSeen = true;
            quietRun = 0;
            // Cleared at every loud window, so each gap is measured by itself and back-to-back
            // loud windows add no pause.
            longestQuietRun = 0;
        } else if (sum < params.releaseThreshold) {
            if (soundSeen)
                longestQuietRun = std::max(longestQuietRun, ++quietRun);
        } else {
            // Only the current run restarts; the longest is kept. Quiet runs of 5 and 3 windows
            // parted by a middling one count as 5.
            quietRun = 0;
        }
    }
    return pauses;
}

HoldChoice ChooseHold(std::span<const std::int64_t> blockSums, std::int32_t sampleRate,
                      const DetectionParams &params, const HoldMethod &method)
{
    return ChooseHoldFromPauses(PauseLengthsMs(blockSums, sampleRate, params), method);
}

HoldChoice ChooseHold(const WaveFile &file, const DetectionParams &params, const HoldMethod &method)
{
    // Gate 0 leaves the sums ungated, so of params only the attack and release thresholds matter
    // here.
    return ChooseHold(BandBlockLevelSums(file, 0, LevelBand::Full), file.GetSampleRate(), params,
                      method);
}
