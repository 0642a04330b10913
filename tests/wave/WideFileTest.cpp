// Recordings past 2 GiB and 4 GiB, made in the build tree as a header and a hole (zeros that take
// no disk space) with a short tone written near the end: RF64 and Wave64 past 4 GiB and 2^31
// frames, and a plain WAV past 2 GiB. Each is loaded, detected (the tone's segment found at its
// 64-bit frame) and split at its end (the piece holds the tone's bytes).
//
// The detector reads every byte of the file, the hole included, so each case takes a few
// seconds: the page cache hands it zero pages.

#include "detect/DetectionPass.h"
#include "detect/LevelCache.h"
#include "detect/SegmentTable.h"
#include "tests/support/NamedCases.h"
#include "tests/support/SparseWave.h"
#include "tests/support/TestWav.h"
#include "wave/read/WaveFile.h"
#include "wave/write/PieceWriter.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using testwav::PrintTo;

constexpr std::uint64_t GiB = std::uint64_t{1} << 30;
constexpr std::int32_t Rate = 48000;
constexpr std::int64_t StepFrames = Rate / 1000; // the detector's step at 48 kHz

struct WideCase
{
    std::string name;
    sparsewave::Layout layout;
    std::uint64_t dataByteCount; // 16-bit mono frames
    WaveLayout expectedLayout;
};

// The tone: half a second of a 16-bit square wave of +-8000, ending half a second before the end
// of the file.
constexpr std::int64_t ToneFrames = Rate / 2;
constexpr std::int16_t ToneLevel = 8000;

std::int16_t ToneSample(std::int64_t toneFrame)
{
    return toneFrame % 2 == 0 ? ToneLevel : static_cast<std::int16_t>(-ToneLevel);
}

Bytes ToneBytes()
{
    Bytes bytes;
    for (std::int64_t frame = 0; frame < ToneFrames; ++frame)
        testwav::AppendU16(bytes, static_cast<std::uint16_t>(ToneSample(frame)));
    return bytes;
}

class WideFile : public ::testing::TestWithParam<WideCase>
{
protected:
    void SetUp() override
    {
        const WideCase &row = GetParam();
        shape.layout = row.layout;
        shape.format = testwav::Format{1, 1, Rate, 16};
        shape.dataByteCount = row.dataByteCount;
        path = (folder.Path() / "long.wav").string();
        ASSERT_EQ(sparsewave::CreateSparseFile(path, shape), "");
        frameCount = static_cast<std::int64_t>(row.dataByteCount / 2);
        toneStart = frameCount - Rate;
        ASSERT_EQ(sparsewave::WriteFramesAt(path, shape, static_cast<std::uint64_t>(toneStart),
                                            ToneBytes()),
                  "");
    }

    testwav::TempDir folder{sparsewave::BuildScratchFolder()};
    sparsewave::FileShape shape;
    std::string path;
    std::int64_t frameCount = 0;
    std::int64_t toneStart = 0;
};

TEST_P(WideFile, LoadsDetectsAndSplitsAtItsEnd)
{
    const WideCase &row = GetParam();
    WaveFile file;
    const LoadResult loaded = file.Load(path);
    ASSERT_TRUE(loaded.Ok()) << loaded.Reason();
    EXPECT_EQ(file.Layout(), row.expectedLayout);
    EXPECT_EQ(file.GetFrameCount(), frameCount);
    EXPECT_EQ(file.FileSize(),
              static_cast<std::int64_t>(sparsewave::Header(shape).size() + row.dataByteCount));
    EXPECT_EQ(file.LoadWarning(), "");
    for (const std::int64_t toneFrame : {std::int64_t{0}, std::int64_t{1}, ToneFrames - 1})
        EXPECT_EQ(file.SampleAt(toneStart + toneFrame), ToneSample(toneFrame)) << toneFrame;
    EXPECT_EQ(file.SampleAt(toneStart - 1), 0);
    EXPECT_EQ(file.SampleAt(toneStart + ToneFrames), 0);
    EXPECT_EQ(file.SampleAt(frameCount), 0);

    // The same tail as a small file of its own, from a step boundary well before the tone: the
    // pass over the whole file must find what the pass over the tail finds, moved by the
    // tail's first frame. A position cut to 32 bits would land elsewhere.
    const std::int64_t tailStart = (toneStart - 100 * StepFrames) / StepFrames * StepFrames;
    std::vector<std::int32_t> tailSamples(static_cast<std::size_t>(frameCount - tailStart), 0);
    for (std::int64_t toneFrame = 0; toneFrame < ToneFrames; ++toneFrame)
        tailSamples[static_cast<std::size_t>(toneStart - tailStart + toneFrame)] =
            ToneSample(toneFrame);
    testwav::TempDir smallFolder;
    const std::string tailPath = smallFolder.Write(
        "tail.wav",
        testwav::CanonicalWav(shape.format, testwav::EncodeSamples(shape.format, tailSamples)));
    WaveFile tail;
    ASSERT_TRUE(tail.Load(tailPath).Ok());

    LevelCache cache;
    auto table = std::make_unique<SegmentTable>();
    RunDetectionPass(file, DetectionParams{}, cache, *table);
    LevelCache tailCache;
    auto tailTable = std::make_unique<SegmentTable>();
    RunDetectionPass(tail, DetectionParams{}, tailCache, *tailTable);

    ASSERT_EQ(tailTable->segmentCount, 1);
    ASSERT_EQ(table->segmentCount, 1);
    EXPECT_EQ(table->stoppedAtFrame, -1);
    const Segment found = table->segments[0];
    EXPECT_EQ(found.start, tailTable->segments[0].start + tailStart);
    EXPECT_EQ(found.end, tailTable->segments[0].end + tailStart);
    // The window that reaches the tone opens the segment: at most two steps before it.
    EXPECT_LE(found.start, toneStart);
    EXPECT_GT(found.start, toneStart - 2 * StepFrames);
    EXPECT_GE(found.end, toneStart + ToneFrames);

    // The piece holds exactly the file's samples of the segment: the tone and the zeros
    // around it, behind a plain 44-byte header (the piece is small).
    const std::string piecePath = (smallFolder.Path() / "piece.wav").string();
    const Result<void> written = WriteRange(file, piecePath, found.start, found.end);
    ASSERT_TRUE(written) << written.Reason();
    const Bytes piece = testwav::ReadAll(piecePath);
    const auto pieceFrames = static_cast<std::size_t>(found.end - found.start);
    ASSERT_EQ(piece.size(), 44 + 2 * pieceFrames);
    EXPECT_EQ(std::string(piece.begin(), piece.begin() + 4), "RIFF");
    Bytes expected(2 * pieceFrames, 0);
    const Bytes tone = ToneBytes();
    std::copy(tone.begin(), tone.end(),
              expected.begin() + 2 * static_cast<std::ptrdiff_t>(toneStart - found.start));
    EXPECT_TRUE(std::equal(piece.begin() + 44, piece.end(), expected.begin(), expected.end()));

    // libsndfile reads the piece's frames as the tone.
    SF_INFO info{};
    SNDFILE *sound = sf_open(piecePath.c_str(), SFM_READ, &info);
    ASSERT_NE(sound, nullptr) << sf_strerror(nullptr);
    std::vector<short> frames(pieceFrames);
    EXPECT_EQ(sf_readf_short(sound, frames.data(), static_cast<sf_count_t>(pieceFrames)),
              static_cast<sf_count_t>(pieceFrames));
    sf_close(sound);
    EXPECT_EQ(info.samplerate, Rate);
    const auto toneOffset = static_cast<std::size_t>(toneStart - found.start);
    EXPECT_EQ(frames[toneOffset], ToneLevel);
    EXPECT_EQ(frames[toneOffset + 1], -ToneLevel);
    EXPECT_EQ(frames[toneOffset + ToneFrames - 1], -ToneLevel);
}

constexpr std::uint64_t FourGiBAndTwoSeconds = 4 * GiB + 2 * 2 * Rate;

INSTANTIATE_TEST_SUITE_P(Layouts, WideFile,
                         ::testing::Values(
                             // Past 4 GiB of samples and past 2^31 frames.
                             WideCase{"Rf64PastFourGiB", sparsewave::Layout::Rf64,
                                      FourGiBAndTwoSeconds, WaveLayout::Rf64},
                             WideCase{"Wave64PastFourGiB", sparsewave::Layout::Wave64,
                                      FourGiBAndTwoSeconds, WaveLayout::Wave64},
                             // A plain WAV of 3 GiB states its real data size with the top bit set.
                             WideCase{"PlainPastTwoGiB", sparsewave::Layout::Riff, 3 * GiB,
                                      WaveLayout::Canonical}),
                         testwav::CaseName);

} // namespace
