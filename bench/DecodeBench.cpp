// A FLAC hour (examples/speech.wav repeated to 3606 s at 44.1 kHz, 16-bit stereo, by sox):
// Load, which decodes it into the cache file, until the segments are found, beside the ffmpeg
// program decoding the same file to a WAV file in the same folder. Goal: at most 1.3 times
// ffmpeg's time. bench/DecodeVsFfmpeg.sh measures the same with tondrel-cli, and its peak
// anonymous memory.

#include "detect/DetectionPass.h"
#include "detect/LevelCache.h"
#include "wave/read/WaveFile.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The fastest of the repetitions: on a machine shared with other work, the least disturbed.
double Fastest(const std::vector<double> &times)
{
    return *std::min_element(times.begin(), times.end());
}

// The folder of the FLAC hour and of both decodes, removed when the process ends.
class HourFolder
{
public:
    HourFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "tondrel-decode-bench.XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            return;
        folder = pattern;
        setenv("XDG_CACHE_HOME", (folder / "cache").c_str(), 1);
        const std::string command = "sox " TONDREL_SPEECH_PATH " -r 44100 -c 2 -b 16 " +
                                    FlacPath() + " repeat 276 >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0)
            folder.clear();
    }
    ~HourFolder()
    {
        if (!folder.empty())
            fs::remove_all(folder);
    }
    HourFolder(const HourFolder &) = delete;
    HourFolder &operator=(const HourFolder &) = delete;

    bool Ready() const { return !folder.empty(); }
    std::string FlacPath() const { return (folder / "hour.flac").string(); }
    std::string WavPath() const { return (folder / "hour.wav").string(); }

private:
    fs::path folder;
};

const HourFolder &Hour()
{
    static const HourFolder hour;
    return hour;
}

void BM_LoadFlacHourUntilSegments(benchmark::State &state)
{
    if (!Hour().Ready()) {
        state.SkipWithError("the FLAC hour could not be made with sox");
        return;
    }
    const DetectionParams params{0, 32768, 1000, 300};
    for (auto _ : state) {
        WaveFile file;
        const LoadResult result = file.Load(Hour().FlacPath());
        if (!result.Ok()) {
            state.SkipWithError(result.Reason().c_str());
            break;
        }
        LevelCache cache;
        auto table = std::make_unique<SegmentTable>();
        RunDetectionPass(file, params, cache, *table);
        benchmark::DoNotOptimize(table->segmentCount);
        state.counters["segments"] = table->segmentCount;
    }
}
BENCHMARK(BM_LoadFlacHourUntilSegments)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->ComputeStatistics("min", Fastest);

void BM_FfmpegFlacHourToWav(benchmark::State &state)
{
    if (!Hour().Ready()) {
        state.SkipWithError("the FLAC hour could not be made with sox");
        return;
    }
    const std::string command = "ffmpeg -hide_banner -nostats -y -i " + Hour().FlacPath() + " " +
                                Hour().WavPath() + " >/dev/null 2>&1";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("ffmpeg failed");
            break;
        }
    }
    fs::remove(Hour().WavPath());
}
BENCHMARK(BM_FfmpegFlacHourToWav)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->ComputeStatistics("min", Fastest);

} // namespace
