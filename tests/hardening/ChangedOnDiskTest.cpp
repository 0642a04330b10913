// A loaded file truncated or rewritten by another program while it is held: reads that meet the
// lost bytes give zeros instead of ending the process, the object says the file changed, and
// no piece is written from bytes that are gone. Each case runs in a child process, so that a
// bus error shows as the child's signal rather than ending the test run.

#include "detect/DetectionPass.h"
#include "detect/LevelCache.h"
#include "tests/hardening/ChildProcess.h"
#include "tests/support/TestWav.h"
#include "wave/read/WaveFile.h"
#include "wave/write/PieceWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

using Bytes = std::vector<std::uint8_t>;
const testwav::Format Stereo16{1, 2, 44100, 16};

// frameCount frames of 16-bit stereo: half a second of loud noise, then half a second of
// silence, over and over, so that a pass finds a segment every second.
Bytes BurstSamples(std::int32_t frameCount)
{
    std::vector<std::int32_t> samples;
    samples.reserve(static_cast<std::size_t>(frameCount) * 2);
    std::uint32_t state = 12345;
    for (std::int32_t frame = 0; frame < frameCount; ++frame) {
        const bool loud = (frame / 22050) % 2 == 0;
        for (int channel = 0; channel < 2; ++channel) {
            state = state * 1664525u + 1013904223u;
            samples.push_back(loud ? static_cast<std::int32_t>(state >> 16) - 32768 : 0);
        }
    }
    return testwav::EncodeSamples(Stereo16, samples);
}

// Whether two tables hold the same segments.
bool SameSegments(const SegmentTable &left, const SegmentTable &right)
{
    if (left.segmentCount != right.segmentCount)
        return false;
    for (std::int32_t index = 0; index < left.segmentCount; ++index) {
        const auto entry = static_cast<std::size_t>(index);
        if (left.segments[entry].start != right.segments[entry].start ||
            left.segments[entry].end != right.segments[entry].end)
            return false;
    }
    return true;
}

class ChangedOnDisk : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fileBytes = testwav::CanonicalWav(Stereo16, BurstSamples(FrameCount));
        path = folder.Write("take.wav", fileBytes);
    }

    // The file as a reader of the truncated file sees it: the first keptBytes bytes, then
    // zeros to the old length.
    std::string WriteTruncatedView(std::size_t keptBytes) const
    {
        Bytes view = fileBytes;
        std::fill(view.begin() + static_cast<std::ptrdiff_t>(keptBytes), view.end(), 0);
        return folder.Write("view.wav", view);
    }

    static constexpr std::int32_t FrameCount = 44100 * 40;
    // A page boundary a little past a third of the samples.
    static constexpr std::size_t KeptBytes = std::size_t{4096} * 900;

    testwav::TempDir folder;
    Bytes fileBytes;
    std::string path;
};

// A pass runs over and over, its gate changing so that every pass decodes the samples, while
// another thread truncates the file. The passes after it see zeros where the lost bytes were.
TEST_F(ChangedOnDisk, TruncatedUnderARunningPassReadsZeros)
{
    const std::string viewPath = WriteTruncatedView(KeptBytes);
    const hardening::ChildOutcome outcome = hardening::RunInChild([&]() -> int {
        WaveFile waveFile;
        if (!waveFile.Load(path) || waveFile.GetFrameCount() != FrameCount)
            return 10;
        if (waveFile.ChangedOnDisk())
            return 11;
        LevelCache cache;
        auto table = std::make_unique<SegmentTable>();
        DetectionParams params;
        std::atomic<bool> truncated{false};
        std::thread truncator([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            std::filesystem::resize_file(path, KeptBytes);
            truncated = true;
        });
        int passesAfter = 0;
        for (int passIndex = 0; passesAfter < 2 && passIndex < 100000; ++passIndex) {
            const bool truncatedBefore = truncated;
            params.gateThreshold = passIndex % 2;
            RunDetectionPass(waveFile, params, cache, *table);
            if (truncatedBefore)
                ++passesAfter;
        }
        truncator.join();
        if (passesAfter < 2)
            return 12;
        if (!waveFile.ChangedOnDisk())
            return 13;

        WaveFile view;
        if (!view.Load(viewPath))
            return 14;
        LevelCache viewCache;
        auto viewTable = std::make_unique<SegmentTable>();
        RunDetectionPass(view, params, viewCache, *viewTable);
        if (!SameSegments(*table, *viewTable))
            return 15;
        for (std::int32_t frame = 0; frame < FrameCount; frame += 997)
            if (waveFile.SampleAt(frame) != view.SampleAt(frame))
                return 16;
        return 0;
    });
    ASSERT_TRUE(outcome.exited) << outcome.Describe();
    EXPECT_EQ(outcome.exitCode, 0) << outcome.Describe();
}

// The window walks the whole mapping once on a thread of its own (WarmMapping); a file truncated
// before or during that walk meets the bus-error guard there too: zeros, the change seen, and
// the passes after it, now reading the mapped bytes directly, find what the truncated file holds.
TEST_F(ChangedOnDisk, TruncatedUnderTheWalkThatWarmsTheMappingReadsZeros)
{
    const std::string viewPath = WriteTruncatedView(KeptBytes);
    const hardening::ChildOutcome outcome = hardening::RunInChild([&]() -> int {
        WaveFile waveFile;
        if (!waveFile.Load(path) || waveFile.GetFrameCount() != FrameCount)
            return 10;
        std::thread truncator([&] { std::filesystem::resize_file(path, KeptBytes); });
        const std::atomic<bool> never{false};
        for (int walk = 0; walk < 50; ++walk)
            waveFile.WarmMapping(never);
        truncator.join();
        waveFile.WarmMapping(never);
        if (!waveFile.Samples().mappingWarm)
            return 11;
        if (!waveFile.ChangedOnDisk())
            return 12;
        LevelCache cache;
        auto table = std::make_unique<SegmentTable>();
        DetectionParams params;
        RunDetectionPass(waveFile, params, cache, *table);

        WaveFile view;
        if (!view.Load(viewPath))
            return 13;
        LevelCache viewCache;
        auto viewTable = std::make_unique<SegmentTable>();
        RunDetectionPass(view, params, viewCache, *viewTable);
        if (!SameSegments(*table, *viewTable))
            return 14;
        return 0;
    });
    ASSERT_TRUE(outcome.exited) << outcome.Describe();
    EXPECT_EQ(outcome.exitCode, 0) << outcome.Describe();
}

// After a truncation no piece is written: neither one from the lost bytes (which would be
// zeros) nor one from the bytes kept (the file is no longer the one that was cut).
TEST_F(ChangedOnDisk, TruncatedFileWritesNoPiece)
{
    const hardening::ChildOutcome outcome = hardening::RunInChild([&]() -> int {
        WaveFile waveFile;
        if (!waveFile.Load(path))
            return 10;
        const std::string beforePath = (folder.Path() / "before.wav").string();
        if (!WriteRange(waveFile, beforePath, 0, 1000))
            return 11;
        std::filesystem::resize_file(path, KeptBytes);
        // The frames past the cut read as silence, not as a fault.
        if (waveFile.SampleAt(FrameCount - 1) != 0)
            return 12;
        if (!waveFile.ChangedOnDisk())
            return 13;
        const std::vector<Result<void>> results = WriteRanges(
            waveFile,
            {PieceRange{(folder.Path() / "lost.wav").string(), FrameCount - 1000, FrameCount},
             PieceRange{(folder.Path() / "kept.wav").string(), 0, 1000}});
        for (const Result<void> &result : results)
            if (result.Ok() || result.Reason() != FileChangedMessage)
                return 14;
        return 0;
    });
    ASSERT_TRUE(outcome.exited) << outcome.Describe();
    EXPECT_EQ(outcome.exitCode, 0) << outcome.Describe();
    EXPECT_EQ(testwav::FolderEntries(folder.Path()),
              (std::vector<std::string>{"before.wav", "take.wav"}));
}

// Rewritten in place, at the same length: nothing is lost to read, but it is another file now.
TEST_F(ChangedOnDisk, RewrittenInPlaceIsSeen)
{
    WaveFile waveFile;
    ASSERT_TRUE(waveFile.Load(path));
    EXPECT_FALSE(waveFile.ChangedOnDisk());
    // File times have the kernel clock's coarse grain: let it move on.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    {
        std::FILE *file = std::fopen(path.c_str(), "r+b");
        ASSERT_NE(file, nullptr);
        std::fseek(file, 1000, SEEK_SET);
        std::fputc(0x55, file);
        std::fclose(file);
    }
    EXPECT_TRUE(waveFile.ChangedOnDisk());
    const Result<void> result = WriteRange(waveFile, (folder.Path() / "piece.wav").string(), 0, 10);
    EXPECT_FALSE(result);
    EXPECT_EQ(result.Reason(), FileChangedMessage);

    // A new load takes the file as it is now.
    ASSERT_TRUE(waveFile.Load(path));
    EXPECT_FALSE(waveFile.ChangedOnDisk());
}

// tondrel-cli detect on a file that another program truncates while it runs, at several
// moments: it never ends through a signal. The file is four minutes long, so that the pass may
// still be running at some of those moments.
TEST_F(ChangedOnDisk, TruncatedUnderTondrelCliDetectNeverEndsItThroughASignal)
{
    const Bytes sampleBytes(fileBytes.begin() + 44, fileBytes.end());
    Bytes longSamples;
    for (int copy = 0; copy < 6; ++copy)
        longSamples.insert(longSamples.end(), sampleBytes.begin(), sampleBytes.end());
    const Bytes longFile = testwav::CanonicalWav(Stereo16, longSamples);
    for (const int delayMilliseconds : {5, 10, 20, 40}) {
        const std::string runPath = folder.Write("run.wav", longFile);
        std::thread truncator([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMilliseconds));
            std::filesystem::resize_file(runPath, KeptBytes);
        });
        const hardening::ChildOutcome outcome =
            hardening::RunProgram(TONDREL_CLI_PATH, {"detect", runPath, "--json"});
        truncator.join();
        ASSERT_TRUE(outcome.exited)
            << "truncated after " << delayMilliseconds << " ms: " << outcome.Describe();
        EXPECT_TRUE(
            outcome.exitCode == 0 ||
            (outcome.exitCode == 1 && outcome.err.find(FileChangedMessage) != std::string::npos))
            << "truncated after " << delayMilliseconds << " ms: " << outcome.Describe();
    }
}

} // namespace
