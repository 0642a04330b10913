// Detection pass on the generated one-hour recording: after a threshold change (level sums
// cached), after a gate change (the blocks it leaves in doubt decoded), the first pass over a
// loaded file, the literal pass it must beat, and one plain scan of the sample bytes that the
// decoding is held against.

#include "bench/BenchRecording.h"
#include "detect/BandLevelSums.h"
#include "detect/DetectionPass.h"
#include "detect/DetectionRules.h"
#include "detect/LevelCache.h"
#include "tests/detect/LiteralDetector.h"
#include "tests/support/SparseWave.h"
#include "wave/read/WaveFile.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include <array>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

namespace {

// The fastest of the repetitions: on a machine shared with other work, the least disturbed.
double Fastest(const std::vector<double> &times)
{
    return *std::min_element(times.begin(), times.end());
}

// The recording, loaded once for all the benchmarks of the process.
const WaveFile *LoadedRecording()
{
    static const std::unique_ptr<WaveFile> file = [] {
        auto loaded = std::make_unique<WaveFile>();
        if (BenchRecordingPath().empty() || !loaded->Load(BenchRecordingPath()))
            loaded.reset();
        return loaded;
    }();
    return file.get();
}

// The recording, or nullptr after marking state as skipped when it could not be had.
const WaveFile *RecordingOrSkip(benchmark::State &state)
{
    const WaveFile *file = LoadedRecording();
    if (file == nullptr)
        state.SkipWithError("the recording could not be generated and loaded");
    return file;
}

// Settings as a user would step through them: each differs from the one before in the attack
// threshold, the release threshold or the release speed only.
constexpr std::array<DetectionParams, 4> ThresholdSteps = {{
    {0, 32768, 1000, 0},
    {0, 33000, 1000, 0},
    {0, 33000, 1200, 0},
    {0, 33000, 1200, 150},
}};

void ReportMemory(benchmark::State &state, const WaveFile &file, const LevelCache &cache,
                  const SegmentTable &table)
{
    state.counters["segments"] = table.segmentCount;
    state.counters["cacheBytes"] = static_cast<double>(cache.MemoryBytes());
    state.counters["fileBytes"] = static_cast<double>(file.FileSize());
    state.counters["cachePerFileByte"] =
        static_cast<double>(cache.MemoryBytes()) / static_cast<double>(file.FileSize());
}

void BM_PassAfterThresholdChange(benchmark::State &state)
{
    const WaveFile *file = RecordingOrSkip(state);
    if (file == nullptr)
        return;
    LevelCache cache;
    const auto table = std::make_unique<SegmentTable>();
    RunDetectionPass(*file, ThresholdSteps[0], cache, *table);
    const std::uint64_t computeCount = cache.ComputeCount();
    std::size_t stepIndex = 0;
    for (auto _ : state) {
        stepIndex = (stepIndex + 1) % ThresholdSteps.size();
        RunDetectionPass(*file, ThresholdSteps[stepIndex], cache, *table);
        benchmark::DoNotOptimize(table->segmentCount);
    }
    if (cache.ComputeCount() != computeCount)
        state.SkipWithError("a threshold change decoded the samples again");
    ReportMemory(state, *file, cache, *table);
}
BENCHMARK(BM_PassAfterThresholdChange)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", Fastest);

// A gate change from 0 to gate: (timed) and back (not timed), as the slider's End and Home keys
// move it, at the default thresholds. The cache decodes only the blocks whose windows the new
// gate leaves in doubt (decodedShare: of all blocks, per step to gate:, the step back to 0
// decodes none), from the mapping while it is cold (warm: 0), and once it has been walked whole
// as the window does after Load (warm: 1).
void BM_PassAfterGateChange(benchmark::State &state)
{
    const WaveFile *file = RecordingOrSkip(state);
    if (file == nullptr)
        return;
    if (state.range(1) != 0) {
        const std::atomic<bool> never{false};
        file->WarmMapping(never);
        if (!file->Samples().mappingWarm) {
            state.SkipWithError("the mapping could not be warmed");
            return;
        }
    }
    LevelCache cache;
    const auto table = std::make_unique<SegmentTable>();
    DetectionParams params;
    RunDetectionPass(*file, params, cache, *table);
    const std::uint64_t computeCount = cache.ComputeCount();
    const std::uint64_t gatedBefore = cache.GatedBlockCount();
    const auto gate = static_cast<std::int32_t>(state.range(0));
    DetectionParams open = params;
    params.gateThreshold = gate;
    for (auto _ : state) {
        RunDetectionPass(*file, params, cache, *table);
        benchmark::DoNotOptimize(table->segmentCount);
        state.PauseTiming();
        RunDetectionPass(*file, open, cache, *table);
        state.ResumeTiming();
    }
    if (cache.ComputeCount() != computeCount || !cache.BoundsGates())
        state.SkipWithError("a gate change decoded the whole file again");
    ReportMemory(state, *file, cache, *table);
    state.counters["decodedShare"] =
        static_cast<double>(cache.GatedBlockCount() - gatedBefore) /
        (static_cast<double>(state.iterations()) * static_cast<double>(BlockCountOf(*file)));
}
BENCHMARK(BM_PassAfterGateChange)
    ->ArgNames({"gate", "warm"})
    ->ArgsProduct({{60, 1000, 8192}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->ComputeStatistics("min", Fastest);

// The first pass over a loaded file: the ungated sums and the blocks' highest levels read from
// every sample (through the mapping, which the benchmarks before have warmed), then the scan.
void BM_FirstPass(benchmark::State &state)
{
    const WaveFile *file = RecordingOrSkip(state);
    if (file == nullptr)
        return;
    const auto table = std::make_unique<SegmentTable>();
    for (auto _ : state) {
        LevelCache cache;
        RunDetectionPass(*file, DetectionParams{}, cache, *table);
        benchmark::DoNotOptimize(table->segmentCount);
    }
    state.SetBytesProcessed(state.iterations() * (file->FileSize() - file->DataOffset()));
}
BENCHMARK(BM_FirstPass)->Unit(benchmark::kMillisecond)->UseRealTime();

// The automatic pass as `detect --auto` runs it over a loaded file: the speech band's sums,
// the thresholds and the hold chosen from them, the scan and the refined edges. Held against
// BM_FirstPass, the plain pass over the same file.
void BM_AutoPass(benchmark::State &state)
{
    const WaveFile *file = RecordingOrSkip(state);
    if (file == nullptr)
        return;
    DetectionRules rules;
    rules.automatic = true;
    rules.chooseHold = true;
    rules.band = LevelBand::Speech;
    const auto table = std::make_unique<SegmentTable>();
    for (auto _ : state) {
        LevelCache cache;
        const RuledPassReport report = RunRuledPass(*file, DetectionParams{}, rules, cache, *table);
        benchmark::DoNotOptimize(report.params.releaseSpeed);
        benchmark::DoNotOptimize(table->segmentCount);
    }
    state.SetBytesProcessed(state.iterations() * (file->FileSize() - file->DataOffset()));
}
BENCHMARK(BM_AutoPass)->Unit(benchmark::kMillisecond)->UseRealTime();

// The speech band's block sums alone, the part of BM_AutoPass that reads the samples.
void BM_SpeechBandSums(benchmark::State &state)
{
    const WaveFile *file = RecordingOrSkip(state);
    if (file == nullptr)
        return;
    for (auto _ : state) {
        const std::vector<std::int64_t> sums = BandBlockLevelSums(*file, 0, LevelBand::Speech);
        benchmark::DoNotOptimize(sums.data());
    }
    state.SetBytesProcessed(state.iterations() * (file->FileSize() - file->DataOffset()));
}
BENCHMARK(BM_SpeechBandSums)->Unit(benchmark::kMillisecond)->UseRealTime();

// The automatic pass after a change of the hold, as the window runs it (the hold of its slider,
// not chosen): the speech band's sums are kept in the level cache from the first pass, so only
// the thresholds, the scan and the edges are worked out again.
void BM_AutoPassAfterHoldChange(benchmark::State &state)
{
    const WaveFile *file = RecordingOrSkip(state);
    if (file == nullptr)
        return;
    DetectionRules rules;
    rules.automatic = true;
    rules.band = LevelBand::Speech;
    LevelCache cache;
    const auto table = std::make_unique<SegmentTable>();
    DetectionParams params;
    RunRuledPass(*file, params, rules, cache, *table);
    const std::uint64_t computeCount = cache.BandComputeCount();
    for (auto _ : state) {
        params.releaseSpeed = params.releaseSpeed == 100 ? 300 : 100;
        const RuledPassReport report = RunRuledPass(*file, params, rules, cache, *table);
        benchmark::DoNotOptimize(report.params.attackThreshold);
        benchmark::DoNotOptimize(table->segmentCount);
    }
    if (cache.BandComputeCount() != computeCount)
        state.SkipWithError("a hold change read the samples again");
    state.counters["segments"] = table->segmentCount;
}
BENCHMARK(BM_AutoPassAfterHoldChange)->Unit(benchmark::kMillisecond);

// The process's anonymous resident memory (RssAnon in /proc/self/status) in bytes: the heap and
// the stacks, not the mapped file. 0 where the system does not tell.
double RssAnonBytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("RssAnon:", 0) == 0)
            return std::stod(line.substr(8)) * 1024.0;
    }
    return 0.0;
}

// The highest RssAnon while work runs, sampled every millisecond by a thread of its own, and
// the level before it.
struct RssAnonPeak
{
    double beforeBytes = 0.0;
    double peakBytes = 0.0;
};

template<class Work> RssAnonPeak PeakRssAnon(const Work &work)
{
    RssAnonPeak measured;
    measured.beforeBytes = RssAnonBytes();
    std::atomic<bool> done{false};
    double peak = measured.beforeBytes;
    std::thread sampler([&] {
        while (!done.load()) {
            peak = std::max(peak, RssAnonBytes());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    work();
    done = true;
    sampler.join();
    measured.peakBytes = std::max(peak, RssAnonBytes());
    return measured;
}

// A recording of hours of 44.1 kHz 16-bit stereo silence as a hole in a file (no disk taken):
// long enough to show how the automatic pass's memory grows with the length.
const WaveFile *SparseRecording(std::int64_t hours)
{
    static testwav::TempDir folder(sparsewave::BuildScratchFolder());
    static std::array<std::unique_ptr<WaveFile>, 8> files;
    auto &loaded = files[static_cast<std::size_t>(hours)];
    if (loaded)
        return loaded.get();
    sparsewave::FileShape shape;
    shape.format = testwav::Format{1, 2, 44100, 16};
    shape.dataByteCount = static_cast<std::uint64_t>(hours) * 3600u * 44100u * 4u;
    const std::string path = (folder.Path() / ("hours" + std::to_string(hours) + ".wav")).string();
    if (!sparsewave::CreateSparseFile(path, shape).empty())
        return nullptr;
    auto file = std::make_unique<WaveFile>();
    if (!file->Load(path))
        return nullptr;
    loaded = std::move(file);
    return loaded.get();
}

// The memory of the automatic pass as `detect --auto` runs it (one cache, the hold chosen), on
// the generated hour (hours: 1) and on hours of silence in a sparse file (hours: 5; the memory
// depends on the length, not on what is heard). peakMiB is the process's highest RssAnon during
// the pass, ownMiB how far it rose above the level before. Memory that earlier benchmarks
// freed may stay with the allocator and be taken again here, so run this one alone
// (--benchmark_filter=BM_AutoPassMemory) for ownMiB to tell the pass's own memory.
void BM_AutoPassMemory(benchmark::State &state)
{
    const std::int64_t hours = state.range(0);
    const WaveFile *file = hours == 1 ? LoadedRecording() : SparseRecording(hours);
    if (file == nullptr) {
        state.SkipWithError("the recording could not be made and loaded");
        return;
    }
    DetectionRules rules;
    rules.automatic = true;
    rules.chooseHold = true;
    rules.band = LevelBand::Speech;
    const auto table = std::make_unique<SegmentTable>();
    RssAnonPeak highest;
    for (auto _ : state) {
        const RssAnonPeak measured = PeakRssAnon([&] {
            LevelCache cache(LevelCache::OnePassBytes);
            const RuledPassReport report =
                RunRuledPass(*file, DetectionParams{}, rules, cache, *table);
            benchmark::DoNotOptimize(report.params.releaseSpeed);
        });
        if (measured.peakBytes - measured.beforeBytes >= highest.peakBytes - highest.beforeBytes)
            highest = measured;
    }
    constexpr double MiB = 1024.0 * 1024.0;
    state.counters["ownMiB"] = (highest.peakBytes - highest.beforeBytes) / MiB;
    state.counters["peakMiB"] = highest.peakBytes / MiB;
    state.counters["segments"] = table->segmentCount;
}
BENCHMARK(BM_AutoPassMemory)
    ->ArgName("hours")
    ->Arg(1)
    ->Arg(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

// One pass over every sample byte, adding them up as 64-bit words: the least any decoding of
// the samples must cost.
void BM_ScanSampleBytes(benchmark::State &state)
{
    const WaveFile *file = RecordingOrSkip(state);
    if (file == nullptr)
        return;
    const std::uint8_t *bytes = file->Bytes().get() + file->DataOffset();
    const auto wordCount = static_cast<std::size_t>(file->FileSize() - file->DataOffset()) / 8;
    for (auto _ : state) {
        std::uint64_t total = 0;
        for (std::size_t wordIndex = 0; wordIndex < wordCount; ++wordIndex) {
            std::uint64_t word;
            std::memcpy(&word, bytes + wordIndex * 8, 8);
            total += word;
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(wordCount * 8));
}
BENCHMARK(BM_ScanSampleBytes)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Fastest);

// The literal pass: every window summed anew through SampleAt. Its result is checked against
// the fast pass on the same settings.
void BM_LiteralPass(benchmark::State &state)
{
    const WaveFile *file = RecordingOrSkip(state);
    if (file == nullptr)
        return;
    const auto table = std::make_unique<SegmentTable>();
    for (auto _ : state) {
        RunLiteralDetection(*file, ThresholdSteps[0], *table);
        benchmark::DoNotOptimize(table->segmentCount);
    }
    LevelCache cache;
    const auto fastTable = std::make_unique<SegmentTable>();
    RunDetectionPass(*file, ThresholdSteps[0], cache, *fastTable);
    const auto validBytes = static_cast<std::size_t>(table->segmentCount) * sizeof(Segment);
    if (fastTable->segmentCount != table->segmentCount ||
        std::memcmp(fastTable->segments.data(), table->segments.data(), validBytes) != 0)
        state.SkipWithError("the fast pass differs from the literal one");
    state.counters["segments"] = table->segmentCount;
}
BENCHMARK(BM_LiteralPass)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace
