#include "detect/AutoSettings.h"

#include "detect/BlockLevelSums.h"
#include "detect/LevelUnits.h"
#include "wave/WaveFile.h"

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
// level and the level of its loudest detection window (both in dBFS).
struct ChunkLevels
{
    std::vector<float> meanDbfs;
    std::vector<float> peakWindowDbfs;
};

ChunkLevels MeasureChunks(const WaveFile &file, std::int64_t chunkBlocks)
{
    const std::int64_t stepFrames = DetectionStepFrames(file.GetSampleRate());
    const std::int64_t blockCount = BlockCountOf(file);
    const double windowFrames = 2.0 * static_cast<double>(stepFrames);
    const double chunkFrames = static_cast<double>(chunkBlocks * stepFrames);

    ChunkLevels chunks;
    const auto chunkCount = static_cast<std::size_t>((blockCount + chunkBlocks - 1) / chunkBlocks);
    chunks.meanDbfs.reserve(chunkCount);
    chunks.peakWindowDbfs.reserve(chunkCount);

    // One entry more than a piece: the window at a block also takes the next block.
    std::vector<std::int64_t> sums(static_cast<std::size_t>(PieceBlocks + 1));
    std::int64_t chunkSum = 0;
    std::int64_t chunkPeakWindow = 0;
    std::int64_t blocksInChunk = 0;
    // Pieces hold whole chunks, so that a chunk never spans two of them.
    const std::int64_t piece = PieceBlocks / chunkBlocks * chunkBlocks;
    for (std::int64_t firstBlock = 0; firstBlock < blockCount; firstBlock += piece) {
        const std::int64_t pieceBlocks = std::min(piece, blockCount - firstBlock);
        SumBlockLevels(file, 0, firstBlock, pieceBlocks + 1, sums.data());
        for (std::int64_t block = 0; block < pieceBlocks; ++block) {
            const auto at = static_cast<std::size_t>(block);
            chunkSum += sums[at];
            chunkPeakWindow = std::max(chunkPeakWindow, sums[at] + sums[at + 1]);
            if (++blocksInChunk == chunkBlocks || firstBlock + block + 1 == blockCount) {
                chunks.meanDbfs.push_back(static_cast<float>(
                    DbfsOfMeanLevel(static_cast<double>(chunkSum) / chunkFrames)));
                chunks.peakWindowDbfs.push_back(static_cast<float>(
                    DbfsOfMeanLevel(static_cast<double>(chunkPeakWindow) / windowFrames)));
                chunkSum = 0;
                chunkPeakWindow = 0;
                blocksInChunk = 0;
            }
        }
    }
    return chunks;
}

// The loudest windows of the chunks inside pauses: runs of at least pauseMs milliseconds whose
// chunks all stay below topDbfs. Within a pause the background is heard alone, its loud
// moments included (the swells of brown noise), while the short dips inside speech are left
// out. The ends of a run, where a word's tail or onset may still sound, are trimmed while they
// stand above the run's median by pauseTrimDb, and then by pauseEdgeMs more.
std::vector<float> PausePeaks(const ChunkLevels &chunks, double floorDbfs, double topDbfs,
                              const AutoMethod &method, double chunkMs)
{
    const auto minRunChunks =
        std::max<std::size_t>(1, static_cast<std::size_t>(std::ceil(method.pauseMs / chunkMs)));
    const auto edgeChunks = static_cast<std::size_t>(std::ceil(method.pauseEdgeMs / chunkMs));
    std::vector<float> peaks;
    std::vector<float> runLevels;
    const std::size_t chunkCount = chunks.meanDbfs.size();
    std::size_t runStart = 0;
    for (std::size_t chunk = 0; chunk <= chunkCount; ++chunk) {
        if (chunk < chunkCount && chunks.meanDbfs[chunk] <= topDbfs)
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
            if (first < end)
                peaks.push_back(*std::max_element(
                    chunks.peakWindowDbfs.begin() + static_cast<std::ptrdiff_t>(first),
                    chunks.peakWindowDbfs.begin() + static_cast<std::ptrdiff_t>(end)));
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

AutoSettings SuggestSettings(const WaveFile &file, std::int32_t releaseSpeed,
                             const AutoMethod &method)
{
    AutoSettings settings;
    settings.params.releaseSpeed = releaseSpeed;
    const std::int32_t sampleRate = file.GetSampleRate();
    if (file.GetFrameCount() < 1) {
        settings.noiseFloorDbfs = MinLevelDbfs;
        settings.speechLevelDbfs = MinLevelDbfs;
        settings.noisePeakDbfs = MinLevelDbfs;
        settings.steady = true;
        settings.gateDbfs = AtLeastFloor(DbfsFromGate(settings.params.gateThreshold));
        settings.attackDbfs =
            AtLeastFloor(DbfsFromWindowThreshold(settings.params.attackThreshold, sampleRate));
        settings.releaseDbfs =
            AtLeastFloor(DbfsFromWindowThreshold(settings.params.releaseThreshold, sampleRate));
        return settings;
    }

    const double stepMs = StepMs(sampleRate);
    const auto chunkBlocks = std::max<std::int64_t>(1, std::llround(method.chunkMs / stepMs));
    ChunkLevels chunks = MeasureChunks(file, chunkBlocks);

    std::vector<float> ranked = chunks.meanDbfs;
    const double floorDbfs = Quantile(ranked, method.floorQuantile);
    const double speechDbfs = Quantile(ranked, method.speechQuantile);
    settings.noiseFloorDbfs = floorDbfs;
    settings.speechLevelDbfs = speechDbfs;
    const double contrastDb = speechDbfs - floorDbfs;

    settings.steady = contrastDb < method.minContrastDb;
    double noisePeakDbfs = 0.0;
    if (settings.steady) {
        // A steady recording has nothing above its background: the thresholds go above its
        // loudest window so that nothing in it opens a segment.
        noisePeakDbfs =
            *std::max_element(chunks.peakWindowDbfs.begin(), chunks.peakWindowDbfs.end());
    } else {
        std::vector<float> backgroundPeaks =
            PausePeaks(chunks, floorDbfs, floorDbfs + method.pauseShare * contrastDb, method,
                       static_cast<double>(chunkBlocks) * stepMs);
        if (backgroundPeaks.size() < method.minPauseRuns) {
            // No pause long enough to be sure of: the chunks near the floor stand for it.
            backgroundPeaks.clear();
            const double backgroundTopDbfs = floorDbfs + method.fallbackShare * contrastDb;
            for (std::size_t chunk = 0; chunk < chunks.meanDbfs.size(); ++chunk) {
                if (chunks.meanDbfs[chunk] <= backgroundTopDbfs)
                    backgroundPeaks.push_back(chunks.peakWindowDbfs[chunk]);
            }
            noisePeakDbfs = Quantile(backgroundPeaks, method.floorPeakQuantile);
        } else {
            noisePeakDbfs = Quantile(backgroundPeaks, method.pausePeakQuantile);
        }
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
