// Load of the generated one-hour recording, against reading the same bytes into a buffer with
// one fread.

#include "bench/BenchRecording.h"
#include "wave/read/WaveFile.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>

#include <sys/types.h>

namespace {

// The fastest of the repetitions: on a machine shared with other work, the least disturbed.
double Fastest(const std::vector<double> &times)
{
    return *std::min_element(times.begin(), times.end());
}

void BM_Load(benchmark::State &state)
{
    const std::string &path = BenchRecordingPath();
    if (path.empty()) {
        state.SkipWithError("the recording could not be generated");
        return;
    }
    WaveFile file;
    for (auto _ : state) {
        if (!file.Load(path)) {
            state.SkipWithError("Load refused the recording");
            break;
        }
        benchmark::DoNotOptimize(file.GetFrameCount());
    }
    state.SetBytesProcessed(state.iterations() * BenchRecordingByteCount());
}
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Fastest);

// What Load cannot do with less: open, take the size, allocate without zeroing, one fread,
// close; and free the buffer, as the next Load frees the one before.
void BM_ReadWholeFile(benchmark::State &state)
{
    const std::string &path = BenchRecordingPath();
    if (path.empty()) {
        state.SkipWithError("the recording could not be generated");
        return;
    }
    for (auto _ : state) {
        std::FILE *file = std::fopen(path.c_str(), "rb");
        if (file == nullptr) {
            state.SkipWithError("the recording could not be opened");
            break;
        }
        fseeko(file, 0, SEEK_END);
        const auto byteCount = static_cast<std::size_t>(ftello(file));
        fseeko(file, 0, SEEK_SET);
        std::unique_ptr<std::uint8_t[]> bytes(new (std::nothrow) std::uint8_t[byteCount]);
        const std::size_t bytesRead = bytes ? std::fread(bytes.get(), 1, byteCount, file) : 0;
        std::fclose(file);
        if (bytesRead != byteCount) {
            state.SkipWithError("the recording could not be read whole");
            break;
        }
        benchmark::DoNotOptimize(bytes.get());
    }
    state.SetBytesProcessed(state.iterations() * BenchRecordingByteCount());
}
BENCHMARK(BM_ReadWholeFile)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Fastest);

} // namespace
