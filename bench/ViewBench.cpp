// The waveform view drawn into the window's 24-bit bitmap, as on every timer tick: goal at
// most 2 ms per draw for the 939 x 289 view at scale 1 of a 44.1 kHz 16-bit stereo file; the
// fitted (zoomed-out) view and the level summary it reads, for information.

#include "detect/DetectionPass.h"
#include "detect/LevelCache.h"
#include "detect/SegmentTable.h"
#include "tests/support/TestWav.h"
#include "view/LevelSummary.h"
#include "view/ViewBitmap.h"
#include "view/WaveformView.h"
#include "wave/read/WaveFile.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

constexpr std::int32_t SampleRate = 44100;
constexpr std::uint16_t Channels = 2;
constexpr std::int32_t Seconds = 180;
constexpr std::int32_t FrameCount = SampleRate * Seconds;

// Three minutes of tone bursts (0.3 to 1.2 s, at changing levels) between pauses of 0.2 to
// 0.8 s, as a 16-bit stereo file; the lengths follow a fixed pattern so every run draws the
// same picture.
std::vector<std::uint8_t> BurstRecording()
{
    const std::uint32_t dataBytes = static_cast<std::uint32_t>(FrameCount) * Channels * 2;
    std::vector<std::uint8_t> bytes =
        testwav::CanonicalHeader({1, Channels, SampleRate, 16}, dataBytes);
    bytes.reserve(44 + dataBytes);

    std::int32_t frame = 0;
    for (std::int32_t burst = 0; frame < FrameCount; ++burst) {
        const std::int32_t burstFrames = SampleRate * (3 + burst % 10) / 10;
        const std::int32_t pauseFrames = SampleRate * (2 + burst % 7) / 10;
        const double level = 2000.0 + 3000.0 * (burst % 9);
        for (std::int32_t index = 0; index < burstFrames + pauseFrames && frame < FrameCount;
             ++index, ++frame) {
            const double value =
                index < burstFrames
                    ? level * std::sin(2.0 * std::numbers::pi * 220.0 * index / SampleRate)
                    : 0.0;
            for (std::int32_t channel = 0; channel < Channels; ++channel)
                testwav::AppendU16(bytes,
                                   static_cast<std::uint32_t>(static_cast<std::int32_t>(value)));
        }
    }
    return bytes;
}

// The file loaded and its segments detected with the window's default settings, once.
struct LoadedRecording
{
    WaveFile file;
    SegmentTable table;
};

const LoadedRecording &Recording()
{
    static const std::unique_ptr<LoadedRecording> shared = [] {
        auto recording = std::make_unique<LoadedRecording>();
        const std::filesystem::path path =
            std::filesystem::temp_directory_path() /
            ("tondrel-view-bench-" + std::to_string(getpid()) + ".wav");
        const std::vector<std::uint8_t> bytes = BurstRecording();
        std::FILE *out = std::fopen(path.c_str(), "wb");
        if (out == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size()) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            std::exit(1);
        }
        std::fclose(out);
        const bool loaded = recording->file.Load(path.string()).Ok();
        std::filesystem::remove(path);
        if (!loaded) {
            std::fprintf(stderr, "cannot load the generated recording\n");
            std::exit(1);
        }
        LevelCache cache;
        RunDetectionPass(recording->file, DetectionParams{}, cache, recording->table);
        return recording;
    }();
    return *shared;
}

// Arguments: width in pixels, scale, scroll.
void BM_DrawWaveformView(benchmark::State &state)
{
    const LoadedRecording &recording = Recording();
    ViewBitmap bitmap;
    bitmap.SetSize(static_cast<int>(state.range(0)), 289);
    const auto scale = static_cast<std::int32_t>(state.range(1));
    const auto scroll = static_cast<std::int32_t>(state.range(2));
    for (auto _ : state) {
        DrawWaveformView(bitmap, recording.file, recording.table, scale, scroll);
        benchmark::DoNotOptimize(bitmap.Image().constBits());
        benchmark::ClobberMemory();
    }
    state.counters["segments"] = recording.table.segmentCount;
    state.counters["frames/draw"] =
        static_cast<double>(state.range(0) * ViewSamplesPerColumn(SampleRate, scale));
}

BENCHMARK(BM_DrawWaveformView)
    ->ArgNames({"width", "scale", "scroll"})
    ->Args({939, 1, 512})  // the window's starting view: goal <= 2 ms
    ->Args({939, 16, 512}) // for information
    ->Args({1920, 1, 512}) // a maximised window on a wide screen, for information
    ->Unit(benchmark::kMillisecond);

// The recording fitted into the view (zoomed out): each column's level from the level summary
// (argument 1) or decoded frame by frame (0), for information beside the window's bench.
void BM_DrawFittedView(benchmark::State &state)
{
    const LoadedRecording &recording = Recording();
    ViewBitmap bitmap;
    bitmap.SetSize(939, 289);
    LevelSummary summary;
    if (!summary.Update(recording.file)) {
        state.SkipWithError("no memory for the summary");
        return;
    }
    const ViewPlacement placement = PlaceZoomedView(
        recording.file.GetFrameCount(), recording.file.GetSampleRate(), 939,
        FitZoom(recording.file.GetFrameCount(), recording.file.GetSampleRate(), 939), 0);
    const ViewDrawOptions options{state.range(0) != 0 ? &summary : nullptr, false};
    for (auto _ : state) {
        DrawWaveformView(bitmap, recording.file, recording.table, placement, options);
        benchmark::DoNotOptimize(bitmap.Image().constBits());
        benchmark::ClobberMemory();
    }
    state.counters["summary bytes"] = static_cast<double>(summary.MemoryBytes());
}

BENCHMARK(BM_DrawFittedView)->ArgNames({"summary"})->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// Building the level summary once per loaded file.
void BM_BuildLevelSummary(benchmark::State &state)
{
    const LoadedRecording &recording = Recording();
    for (auto _ : state) {
        LevelSummary summary;
        benchmark::DoNotOptimize(summary.Update(recording.file));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * FrameCount * Channels *
                            2);
}

BENCHMARK(BM_BuildLevelSummary)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // The label's text needs fonts, and so the application object; no display is needed.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
