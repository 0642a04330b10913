// The voice-activity gate on the generated one-hour recording: its cost per hour of audio, with
// the segments one detection pass finds (the detector hears them and their lead-ins only) and
// with the whole hour as one segment (every frame heard). The goal: under a second per hour.

#include "bench/BenchRecording.h"
#include "detect/DetectionPass.h"
#include "detect/LevelCache.h"
#include "detect/SpeechGate.h"
#include "edit/SegmentList.h"
#include "wave/read/WaveFile.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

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

void RunGate(benchmark::State &state, const WaveFile &file, const SegmentList &segments)
{
    std::size_t speechCount = 0;
    for (auto _ : state) {
        const SpeechGateResult result = FindSpeechSegments(file.Samples(), segments);
        if (!result.ok) {
            state.SkipWithError(result.reason.c_str());
            return;
        }
        speechCount = static_cast<std::size_t>(
            std::count(result.holdsSpeech.begin(), result.holdsSpeech.end(), true));
        benchmark::DoNotOptimize(speechCount);
    }
    const double hours = static_cast<double>(file.GetFrameCount()) / file.GetSampleRate() / 3600.0;
    state.counters["segments"] = static_cast<double>(segments.size());
    state.counters["speechSegments"] = static_cast<double>(speechCount);
    // Seconds of work per hour of audio: the time of one iteration divided by the hours.
    state.counters["secondsPerHour"] = benchmark::Counter(
        hours > 0 ? 1.0 / hours : 0.0,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_SpeechGateOverDetectedSegments(benchmark::State &state)
{
    const WaveFile *file = LoadedRecording();
    if (file == nullptr) {
        state.SkipWithError("the recording could not be generated and loaded");
        return;
    }
    LevelCache cache;
    auto table = std::make_unique<SegmentTable>();
    // A hold of about 300 ms, as for speech.
    RunDetectionPass(*file, {0, 32768, 1000, 300}, cache, *table);
    RunGate(state, *file, SegmentsOf(*table));
}
BENCHMARK(BM_SpeechGateOverDetectedSegments)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SpeechGateOverTheWholeHour(benchmark::State &state)
{
    const WaveFile *file = LoadedRecording();
    if (file == nullptr) {
        state.SkipWithError("the recording could not be generated and loaded");
        return;
    }
    RunGate(state, *file, {{0, file->GetFrameCount()}});
}
BENCHMARK(BM_SpeechGateOverTheWholeHour)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
