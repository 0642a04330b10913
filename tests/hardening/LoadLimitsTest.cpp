// Files whose memory cannot be had, from 64 MiB to past 4 GiB (sizes are 64-bit, so none is
// refused for its size alone, nor cut to 32 bits). Each load runs in a child whose address
// space is capped a little above what it already uses, so the file's mapping cannot be had;
// after the refusal the child goes on using the object.

#include "detect/DetectionPass.h"
#include "detect/LevelCache.h"
#include "tests/fuzz/VectorCanvas.h"
#include "tests/hardening/ChildProcess.h"
#include "tests/support/NamedCases.h"
#include "tests/support/TestWav.h"
#include "view/WaveformView.h"
#include "wave/read/WaveFile.h"
#include "wave/write/PieceWriter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define TONDREL_HARDENING_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TONDREL_HARDENING_ASAN 1
#endif
#endif

#ifdef TONDREL_HARDENING_ASAN
// Under the address sanitizer a failed allocation ends the process unless the allocator may
// give null, as a plain nothrow new does; the loader relies on that answer.
extern "C" const char *__asan_default_options()
{
    return "allocator_may_return_null=1";
}
#endif

namespace {

using Bytes = std::vector<std::uint8_t>;

const testwav::Format Stereo16{1, 2, 44100, 16};
constexpr std::uintmax_t MiB = std::uintmax_t{1} << 20;

// Address space the cap leaves above what the child uses when it is set: enough for the small
// allocations of the calls after the refusal, far too little for the files below.
constexpr std::uintmax_t HeadroomBytes = 32 * MiB;

constexpr const char *NoMemory = "Not enough memory to load the file";

// Bytes of address space the process uses now (the sanitizers' reserved shadow included).
std::uintmax_t AddressSpaceBytes()
{
    std::ifstream statm("/proc/self/statm");
    std::uintmax_t pageCount = 0;
    statm >> pageCount;
    return pageCount * static_cast<std::uintmax_t>(sysconf(_SC_PAGESIZE));
}

struct LimitCase
{
    std::string name;
    std::uintmax_t byteCount; // size of the file: a valid header, then a hole
    std::string message;      // the refusal due
};

using testwav::PrintTo;

class LoadUnderCappedMemory : public ::testing::TestWithParam<LimitCase>
{
};

// The checks run in the child; each failed one is printed on standard error and the exit code
// counts them.
TEST_P(LoadUnderCappedMemory, IsRefusedAndTheObjectGoesOn)
{
    const LimitCase &limitCase = GetParam();
    testwav::TempDir folder;
    Bytes goodSamples(400);
    for (std::size_t index = 0; index < goodSamples.size(); ++index)
        goodSamples[index] = static_cast<std::uint8_t>(index * 7);
    const std::string goodPath =
        folder.Write("good.wav", testwav::CanonicalWav(Stereo16, goodSamples));
    // A file of the size wanted that takes no disk space: a header, then a hole.
    const std::string largePath =
        folder.Write("large.wav", testwav::CanonicalWav(Stereo16, Bytes(400)));
    std::filesystem::resize_file(largePath, limitCase.byteCount);

    WaveFile waveFile;
    ASSERT_TRUE(waveFile.Load(goodPath));
    const std::int64_t goodFrameCount = waveFile.GetFrameCount();
    ASSERT_EQ(goodFrameCount, 100);
    std::vector<std::int32_t> goodSamplesRead;
    for (std::int32_t frame = 0; frame < goodFrameCount; ++frame)
        goodSamplesRead.push_back(waveFile.SampleAt(frame));

    const hardening::ChildOutcome outcome = hardening::RunInChild([&]() -> int {
        int failed = 0;
        const auto check = [&](bool held, const std::string &what) {
            if (!held) {
                std::fprintf(stderr, "%s\n", what.c_str());
                ++failed;
            }
        };
        const auto cap = static_cast<rlim_t>(AddressSpaceBytes() + HeadroomBytes);
        const rlimit limit{cap, cap};
        if (setrlimit(RLIMIT_AS, &limit) != 0) {
            std::perror("setrlimit");
            return 100;
        }
        const LoadResult result = waveFile.Load(largePath);
        check(!result.Ok(), "the file loaded");
        check(result.Failed(FailureKind::Refused) && result.Reason() == limitCase.message,
              "the refusal is not \"" + limitCase.message + "\": " +
                  (result.Reason().empty() ? std::string("no message")
                                           : "\"" + result.Reason() + "\""));
        // Nothing of the earlier file, whose bytes are gone, may be read any more.
        check(waveFile.Bytes() == nullptr, "bytes are still held");
        check(waveFile.GetFrameCount() == 0, "frames are still counted");
        for (std::int32_t frame = -1; frame <= goodFrameCount; ++frame)
            check(waveFile.SampleAt(frame) == 0,
                  "SampleAt(" + std::to_string(frame) + ") is not 0");

        // The rest of the program goes on with the empty object.
        LevelCache cache;
        auto table = std::make_unique<SegmentTable>();
        table->segmentCount = 3;
        RunDetectionPass(waveFile, DetectionParams{}, cache, *table);
        check(table->segmentCount == 0, "a pass over the refused file found segments");
        check(!WriteRange(waveFile, (folder.Path() / "out.wav").string(), 0, 0),
              "WriteRange wrote from the refused file");
        VectorCanvas canvas(64, 16);
        DrawWaveformView(canvas, waveFile, *table, 1, 0);
        check(canvas.UnpaintedCount() == 0, "the view was not drawn whole");

        // And a file that fits loads again, under the same cap.
        const LoadResult again = waveFile.Load(goodPath);
        check(again.Ok(), "the small file did not load again: " + again.Reason());
        check(waveFile.GetFrameCount() == goodFrameCount, "the small file has other frames");
        for (std::int32_t frame = 0; frame < goodFrameCount; ++frame)
            check(waveFile.SampleAt(frame) == goodSamplesRead[static_cast<std::size_t>(frame)],
                  "SampleAt(" + std::to_string(frame) + ") of the small file differs");
        RunDetectionPass(waveFile, DetectionParams{}, cache, *table);
        return failed;
    });

    ASSERT_TRUE(outcome.exited) << outcome.Describe();
    EXPECT_EQ(outcome.exitCode, 0) << outcome.Describe();
}

INSTANTIATE_TEST_SUITE_P(
    Files, LoadUnderCappedMemory,
    ::testing::Values(
        LimitCase{"SixtyFourMiB", 64 * MiB, NoMemory},
        LimitCase{"OneByteBelowTwoGiB", (std::uintmax_t{1} << 31) - 1, NoMemory},
        LimitCase{"ExactlyTwoGiB", std::uintmax_t{1} << 31, NoMemory},
        // Cut to 32 bits this size would read as a 44-byte file, which the cap would allow.
        LimitCase{"FourGiBAndFortyFour", (std::uintmax_t{1} << 32) + 44, NoMemory}),
    testwav::CaseName);

} // namespace
