#include "detect/AutoSettings.h"

#include "detect/BlockLevelSums.h"
#include "detect/LevelUnits.h"
#include "wave/read/WaveFile.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr double FullScale = 32768.0;

// Blocks whose sums are decoded at once: 512 KiB of 64-bit sums, whatever the file's length.
constexpr std::int64_t PieceBlocks = std::int64_t{1} << 16;

// A mean absolute level (16-bit scale) in dBFS, MinLevelDbfs for 0 and anything below it.
double DbfsOfMeanLevel(double meanLevel)
{
    if (!(meanLevel > 0.0))
        return MinLevelDbfs;
    return std::max(MinLevelDbfs, 20.0 * std::log10(meanLevel / FullScale));
}

double AtLeastFloor(double dbfs)
{
    return std::isfinite(dbfs) ? std::max(dbfs, MinLevelDbfs) : MinLevelDbfs;
}

// The value of rank fraction * (count - 1) among values (0 = lowest, 1 = highest); values is
// reordered. values must not be empty.
float Quantile(std::vector<float> &values, double fraction)
{
    const auto last = static_cast<double>(values.size() - 1);
    const auto rank =
        static_cast<std::ptrdiff_t>(std::lround(std::clamp(fraction, 0.0, 1.0) * last));
    std::nth_element(values.begin(), values.begin() + rank, values.end());
    return values[static_cast<std::size_t>(rank)];
}

// What one look at the file's levels gives, per chunk of chunkBlocks step blocks: its mean
// level and the level of its loudest detection window (both in dBFS), and whether every sample
// in it is exactly 0 (digital silence: a muted input, a gap filled by an editor).
struct ChunkLevels
{
    std::vector<float> meanDbfs;
    std::vector<float> peakWindowDbfs;
    std::vector<char> digitalSilence;
    bool cancelled = false; // the reading was stopped before the end: the levels are partial
};

// Chunk levels of blockCount blocks of stepFrames frames. sumsOfPiece(firstBlock, blockCount)
// gives the sums of blocks firstBlock .. firstBlock + blockCount (one more than asked: the
// window at a block also takes the next block), valid until its next call.
template<class SumsOfPiece>
ChunkLevels MeasureChunksWith(std::int64_t blockCount, std::int64_t stepFrames,
                              std::int64_t chunkBlocks, SumsOfPiece sumsOfPiece)
{
    const double windowFrames = 2.0 * static_cast<double>(stepFrames);
    const double chunkFrames = static_cast<double>(chunkBlocks * stepFrames);

    ChunkLevels chunks;
    const auto chunkCount = static_cast<std::size_t>((blockCount + chunkBlocks - 1) / chunkBlocks);
    chunks.meanDbfs.reserve(chunkCount);
    chunks.peakWindowDbfs.reserve(chunkCount);
    chunks.digitalSilence.reserve(chunkCount);

    std::int64_t chunkSum = 0;
    std::int64_t chunkPeakWindow = 0;
    std::int64_t blocksInChunk = 0;
    // Pieces hold whole chunks, so that a chunk never spans two of them.
    const std::int64_t piece = PieceBlocks / chunkBlocks * chunkBlocks;
    for (std::int64_t firstBlock = 0; firstBlock < blockCount; firstBlock += piece) {
        const std::int64_t pieceBlocks = std::min(piece, blockCount - firstBlock);
        const std::int64_t *sums = sumsOfPiece(firstBlock, pieceBlocks);
        if (sums == nullptr) {
            chunks.cancelled = true;
            break;
        }
        for (std::int64_t block = 0; block < pieceBlocks; ++block) {
            const auto at = static_cast<std::size_t>(block);
            chunkSum += sums[at];
            chunkPeakWindow = std::max(chunkPeakWindow, sums[at] + sums[at + 1]);
            if (++blocksInChunk == chunkBlocks || firstBlock + block + 1 == blockCount) {
                chunks.meanDbfs.push_back(static_cast<float>(
                    DbfsOfMeanLevel(static_cast<double>(chunkSum) / chunkFrames)));
                chunks.peakWindowDbfs.push_back(static_cast<float>(
                    DbfsOfMeanLevel(static_cast<double>(chunkPeakWindow) / windowFrames)));
                chunks.digitalSilence.push_back(chunkSum == 0 ? 1 : 0);
                chunkSum = 0;
                chunkPeakWindow = 0;
                blocksInChunk = 0;
            }
        }
    }
    return chunks;
}

// keepGoing, when given, is asked before each piece of the file is read; false stops the
// reading (the result is then marked cancelled).
ChunkLevels MeasureChunks(const WaveFile &file, std::int64_t chunkBlocks,
                          const std::function<bool(std::int64_t, std::int64_t)> &keepGoing = {})
{
    std::vector<std::int64_t> sums(static_cast<std::size_t>(PieceBlocks + 1));
    const std::int64_t totalBlocks = BlockCountOf(file);
    return MeasureChunksWith(
        totalBlocks, DetectionStepFrames(file.GetSampleRate()), chunkBlocks,
        [&](std::int64_t firstBlock, std::int64_t blockCount) -> const std::int64_t * {
            if (keepGoing && !keepGoing(firstBlock, totalBlocks))
                return nullptr;
            SumBlockLevels(file, 0, firstBlock, blockCount + 1, sums.data());
            return sums.data();
        });
}

ChunkLevels MeasureChunks(std::span<const std::int64_t> blockSums, std::int64_t stepFrames,
                          std::int64_t chunkBlocks)
{
    const auto blockCount = static_cast<std::int64_t>(blockSums.size()) - 1;
    return MeasureChunksWith(
        blockCount, stepFrames, chunkBlocks,
        [&](std::int64_t firstBlock, std::int64_t) { return blockSums.data() + firstBlock; });
}

// The loudest windows of the chunks inside pauses: runs of at least pauseMs milliseconds whose
// chunks all stay below topDbfs. Within a pause the background is heard alone, its loud
// moments included (the swells of brown noise), while the short dips inside speech are left
// out. The ends of a run, where a word's tail or onset may still sound, are trimmed while they
// stand above the run's median by pauseTrimDb, and then by pauseEdgeMs more.
//
// Digital silence is no background: a chunk of exact zeros ends a run like a loud one. The
// levels of the chunks kept (after trimming) are appended to pauseLevels.
std::vector<float> PausePeaks(const ChunkLevels &chunks, double floorDbfs, double topDbfs,
                              const AutoMethod &method, double chunkMs,
                              std::vector<float> &pauseLevels)
{
    const auto minRunChunks =
        std::max<std::size_t>(1, static_cast<std::size_t>(std::ceil(method.pauseMs / chunkMs)));
    const auto edgeChunks = static_cast<std::size_t>(std::ceil(method.pauseEdgeMs / chunkMs));
    std::vector<float> peaks;
    std::vector<float> runLevels;
    const std::size_t chunkCount = chunks.meanDbfs.size();
    std::size_t runStart = 0;
    for (std::size_t chunk = 0; chunk <= chunkCount; ++chunk) {
        if (chunk < chunkCount && chunks.meanDbfs[chunk] <= topDbfs &&
            chunks.digitalSilence[chunk] == 0)
            continue;
        // Chunks runStart..chunk - 1 are quiet.
        if (chunk - runStart >= minRunChunks) {
            runLevels.assign(chunks.meanDbfs.begin() + static_cast<std::ptrdiff_t>(runStart),
                             chunks.meanDbfs.begin() + static_cast<std::ptrdiff_t>(chunk));
            const double runMedianDbfs = Quantile(runLevels, 0.5);
            // A pause is background throughout, its median near the floor; a long quiet
            // stretch inside speech (a held consonant) stands above it.
            if (runMedianDbfs > floorDbfs + method.pauseMedianDb) {
                runStart = chunk + 1;
                continue;
            }
            const double trimAboveDbfs = runMedianDbfs + method.pauseTrimDb;
            std::size_t first = runStart;
            std::size_t end = chunk;
            // The file's own ends are no word's edge.
            if (runStart > 0) {
                while (first < end && chunks.meanDbfs[first] > trimAboveDbfs)
                    ++first;
                first += edgeChunks;
            }
            if (chunk < chunkCount) {
                while (end > first && chunks.meanDbfs[end - 1] > trimAboveDbfs)
                    --end;
                end = end > first + edgeChunks ? end - edgeChunks : first;
            }
            if (first < end) {
                peaks.push_back(*std::max_element(
                    chunks.peakWindowDbfs.begin() + static_cast<std::ptrdiff_t>(first),
                    chunks.peakWindowDbfs.begin() + static_cast<std::ptrdiff_t>(end)));
                pauseLevels.insert(pauseLevels.end(),
                                   chunks.meanDbfs.begin() + static_cast<std::ptrdiff_t>(first),
                                   chunks.meanDbfs.begin() + static_cast<std::ptrdiff_t>(end));
            }
        }
        runStart = chunk + 1;
    }
    return peaks;
}

// Sets the raw thresholds for the levels chosen, and the dB fields to what the raw values stand
// for after rounding. The gate stays 0: every level counts in full. (A gate above the floor
// removes much of a hiss from the window sums, but just as much of a word's soft onset, and
// the corpus cut no better with one.)
void SetThresholds(AutoSettings &settings, std::int32_t sampleRate, double attackDbfs,
                   double releaseDbfs)
{
    settings.params.gateThreshold = 0;
    // At least 1: a threshold of 0 would take silence for sound (attack) or never let a segment
    // close (release).
    settings.params.attackThreshold = std::max(1, WindowThresholdFromDbfs(attackDbfs, sampleRate));
    settings.params.releaseThreshold =
        std::max(1, WindowThresholdFromDbfs(releaseDbfs, sampleRate));
    settings.gateDbfs = MinLevelDbfs;
    settings.attackDbfs =
        AtLeastFloor(DbfsFromWindowThreshold(settings.params.attackThreshold, sampleRate));
    settings.releaseDbfs =
        AtLeastFloor(DbfsFromWindowThreshold(settings.params.releaseThreshold, sampleRate));
}

} // namespace

AutoSettings SuggestSettings(const WaveFile &file, std::int32_t releaseSpeed)
{
    return SuggestSettings(file, releaseSpeed, AutoMethod{});
}

namespace {

// Every level at MinLevelDbfs and the thresholds as params holds them: nothing to measure.
void SetNothingMeasured(AutoSettings &settings, std::int32_t sampleRate)
{
    settings.noiseFloorDbfs = MinLevelDbfs;
    settings.speechLevelDbfs = MinLevelDbfs;
    settings.noisePeakDbfs = MinLevelDbfs;
    settings.backgroundDbfs = MinLevelDbfs;
    settings.steady = true;
    settings.gateDbfs = AtLeastFloor(DbfsFromGate(settings.params.gateThreshold));
    settings.attackDbfs =
        AtLeastFloor(DbfsFromWindowThreshold(settings.params.attackThreshold, sampleRate));
    settings.releaseDbfs =
        AtLeastFloor(DbfsFromWindowThreshold(settings.params.releaseThreshold, sampleRate));
}

AutoSettings SuggestFromChunks(ChunkLevels &chunks, std::int32_t sampleRate,
                               std::int32_t releaseSpeed, const AutoMethod &method, double chunkMs)
{
    AutoSettings settings;
    settings.params.releaseSpeed = releaseSpeed;

    // Digital silence says nothing of the background a take was recorded over: a minute of
    // zeros before it would otherwise put the floor at MinLevelDbfs. Only where the rest has no
    // contrast of its own are the zeros the pauses themselves (a clean synthetic recording).
    std::vector<float> ranked;
    ranked.reserve(chunks.meanDbfs.size());
    for (std::size_t chunk = 0; chunk < chunks.meanDbfs.size(); ++chunk) {
        if (chunks.digitalSilence[chunk] == 0)
            ranked.push_back(chunks.meanDbfs[chunk]);
    }
    if (ranked.empty()) {
        // Nothing but zeros: nothing opens a segment, whatever the thresholds.
        SetNothingMeasured(settings, sampleRate);
        SetThresholds(settings, sampleRate, MinLevelDbfs, MinLevelDbfs);
        return settings;
    }
    double floorDbfs = Quantile(ranked, method.floorQuantile);
    double speechDbfs = Quantile(ranked, method.speechQuantile);
    if (speechDbfs - floorDbfs < method.minContrastDb && ranked.size() < chunks.meanDbfs.size()) {
        std::fill(chunks.digitalSilence.begin(), chunks.digitalSilence.end(), 0);
        ranked = chunks.meanDbfs;
        floorDbfs = Quantile(ranked, method.floorQuantile);
        speechDbfs = Quantile(ranked, method.speechQuantile);
    }
    settings.noiseFloorDbfs = floorDbfs;
    settings.speechLevelDbfs = speechDbfs;
    settings.backgroundDbfs = floorDbfs;
    const double contrastDb = speechDbfs - floorDbfs;

    settings.steady = contrastDb < method.minContrastDb;
    double noisePeakDbfs = 0.0;
    if (settings.steady) {
        // A steady recording has nothing above its background: the thresholds go above its
        // loudest window so that nothing in it opens a segment.
        noisePeakDbfs =
            *std::max_element(chunks.peakWindowDbfs.begin(), chunks.peakWindowDbfs.end());
    } else {
        std::vector<float> pauseLevels;
        std::vector<float> backgroundPeaks =
            PausePeaks(chunks, floorDbfs, floorDbfs + method.pauseShare * contrastDb, method,
                       chunkMs, pauseLevels);
        if (backgroundPeaks.size() < method.minPauseRuns) {
            // No pause long enough to be sure of: the chunks near the floor stand for it.
            backgroundPeaks.clear();
            pauseLevels.clear();
            const double backgroundTopDbfs = floorDbfs + method.fallbackShare * contrastDb;
            for (std::size_t chunk = 0; chunk < chunks.meanDbfs.size(); ++chunk) {
                if (chunks.meanDbfs[chunk] <= backgroundTopDbfs &&
                    chunks.digitalSilence[chunk] == 0) {
                    backgroundPeaks.push_back(chunks.peakWindowDbfs[chunk]);
                    pauseLevels.push_back(chunks.meanDbfs[chunk]);
                }
            }
            noisePeakDbfs = Quantile(backgroundPeaks, method.floorPeakQuantile);
        } else {
            noisePeakDbfs = Quantile(backgroundPeaks, method.pausePeakQuantile);
        }
        settings.backgroundDbfs = Quantile(pauseLevels, 0.5);
    }
    settings.noisePeakDbfs = noisePeakDbfs;

    double attackDbfs = noisePeakDbfs + method.attackMarginDb;
    double releaseDbfs = noisePeakDbfs + method.releaseMarginDb;
    if (!settings.steady) {
        attackDbfs = std::min(attackDbfs, speechDbfs - method.speechHeadroomDb);
        releaseDbfs = std::min(releaseDbfs, attackDbfs);
    }
    SetThresholds(settings, sampleRate, attackDbfs, releaseDbfs);
    return settings;
}

std::int64_t ChunkBlocksFor(std::int32_t sampleRate, const AutoMethod &method)
{
    return std::max<std::int64_t>(1, std::llround(method.chunkMs / StepMs(sampleRate)));
}

} // namespace

AutoSettings SuggestSettings(const WaveFile &file, std::int32_t releaseSpeed,
                             const AutoMethod &method)
{
    const std::int32_t sampleRate = file.GetSampleRate();
    if (file.GetFrameCount() < 1) {
        AutoSettings settings;
        settings.params.releaseSpeed = releaseSpeed;
        SetNothingMeasured(settings, sampleRate);
        return settings;
    }
    const std::int64_t chunkBlocks = ChunkBlocksFor(sampleRate, method);
    ChunkLevels chunks = MeasureChunks(file, chunkBlocks);
    return SuggestFromChunks(chunks, sampleRate, releaseSpeed, method,
                             static_cast<double>(chunkBlocks) * StepMs(sampleRate));
}

std::optional<AutoSettings>
SuggestSettings(const WaveFile &file, std::int32_t releaseSpeed, const AutoMethod &method,
                const std::function<bool(std::int64_t, std::int64_t)> &keepGoing)
{
    const std::int32_t sampleRate = file.GetSampleRate();
    if (file.GetFrameCount() < 1)
        return SuggestSettings(file, releaseSpeed, method);
    const std::int64_t chunkBlocks = ChunkBlocksFor(sampleRate, method);
    ChunkLevels chunks = MeasureChunks(file, chunkBlocks, keepGoing);
    if (chunks.cancelled)
        return std::nullopt;
    return SuggestFromChunks(chunks, sampleRate, releaseSpeed, method,
                             static_cast<double>(chunkBlocks) * StepMs(sampleRate));
}

AutoSettings SuggestSettingsFromSums(std::span<const std::int64_t> blockSums,
                                     std::int32_t sampleRate, std::int32_t releaseSpeed,
                                     const AutoMethod &method)
{
    if (blockSums.size() < 2) {
        AutoSettings settings;
        settings.params.releaseSpeed = releaseSpeed;
        SetNothingMeasured(settings, sampleRate);
        return settings;
    }
    const std::int64_t chunkBlocks = ChunkBlocksFor(sampleRate, method);
    ChunkLevels chunks = MeasureChunks(blockSums, DetectionStepFrames(sampleRate), chunkBlocks);
    return SuggestFromChunks(chunks, sampleRate, releaseSpeed, method,
                             static_cast<double>(chunkBlocks) * StepMs(sampleRate));
}
