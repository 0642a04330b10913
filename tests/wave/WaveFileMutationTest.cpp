// Load over damaged files: valid files of every depth with bytes overwritten, cut short or
// lengthened at random (fixed seeds). Whatever the bytes, Load either refuses with exactly one
// message and holds nothing, or accepts and its fields describe bytes that are really held;
// SampleAt stays on the 16-bit scale and a written copy of every frame loads back the same.

#include "tests/support/TestWav.h"
#include "tests/wave/WaveTestBytes.h"
#include "wave/read/WaveFile.h"
#include "wave/write/PieceWriter.h"

#include "tests/support/NamedCases.h"

#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using testwav::Format;

// One damaged copy of original: a few bytes overwritten (mostly in the header, where they
// matter), and sometimes the end cut off or junk appended.
Bytes Damaged(const Bytes &original, std::mt19937 &random)
{
    Bytes bytes = original;
    std::uniform_int_distribution<int> anyByte(0, 255);
    std::uniform_int_distribution<int> editCount(1, 4);
    const int edits = editCount(random);
    for (int edit = 0; edit < edits; ++edit) {
        const std::size_t span =
            random() % 2 == 0 ? std::min<std::size_t>(bytes.size(), 48) : bytes.size();
        if (span == 0)
            break;
        const std::size_t byteOffset = random() % span;
        // Tags and field values that the parser looks for are more likely than noise to lead
        // somewhere new.
        switch (random() % 4) {
        case 0:
            bytes[byteOffset] = static_cast<std::uint8_t>(anyByte(random));
            break;
        case 1:
            bytes = wavetest::WithText(bytes, std::min(byteOffset, bytes.size() - 4), "data");
            break;
        case 2:
            bytes[byteOffset] = 0xFF;
            break;
        default:
            bytes[byteOffset] = 0;
            break;
        }
    }
    switch (random() % 4) {
    case 0:
        bytes.resize(random() % (bytes.size() + 1));
        break;
    case 1:
        for (int extra = static_cast<int>(random() % 9); extra > 0; --extra)
            bytes.push_back(static_cast<std::uint8_t>(anyByte(random)));
        break;
    default:
        break;
    }
    return bytes;
}

struct SeedCase
{
    std::string name;
    Format format;
    std::uint32_t seed;
};

void PrintTo(const SeedCase &value, std::ostream *out)
{
    *out << value.name;
}

class LoadDamaged : public ::testing::TestWithParam<SeedCase>
{
};

TEST_P(LoadDamaged, RefusesCleanlyOrDescribesTheBytesHeld)
{
    const SeedCase &seedCase = GetParam();
    const Bytes original = testwav::CanonicalWav(
        seedCase.format,
        testwav::EncodeSamples(seedCase.format,
                               wavetest::PatternSamples(seedCase.format, 40, seedCase.seed)));
    std::mt19937 random(seedCase.seed);
    testwav::TempDir folder;
    int acceptedCount = 0;
    int refusedCount = 0;

    for (int round = 0; round < 200; ++round) {
        const Bytes bytes = Damaged(original, random);
        const std::string path = folder.Write("damaged.wav", bytes);
        WaveFile waveFile;
        const LoadResult result = waveFile.Load(path);
        const bool loaded = result.Ok();
        SCOPED_TRACE("round " + std::to_string(round));

        if (!loaded) {
            ++refusedCount;
            ASSERT_TRUE(result.Failed(FailureKind::Refused));
            ASSERT_FALSE(result.Reason().empty());
            ASSERT_EQ(waveFile.Bytes(), nullptr);
            ASSERT_EQ(waveFile.GetFrameCount(), 0);
            continue;
        }
        ++acceptedCount;
        ASSERT_TRUE(result->decodeWarning.empty());
        ASSERT_NE(waveFile.Bytes(), nullptr);
        ASSERT_EQ(waveFile.FileSize(), static_cast<std::int32_t>(bytes.size()));
        ASSERT_TRUE(waveFile.BitsPerSample() == 8 || waveFile.BitsPerSample() == 16 ||
                    waveFile.BitsPerSample() == 24);
        ASSERT_GE(waveFile.Channels(), 1);
        ASSERT_GE(waveFile.DataOffset(), 44);
        ASSERT_LE(waveFile.DataOffset(), waveFile.FileSize());
        const std::int64_t heldFrames =
            (waveFile.FileSize() - waveFile.DataOffset()) /
            (static_cast<std::int64_t>(waveFile.BitsPerSample() / 8) * waveFile.Channels());
        ASSERT_LE(waveFile.GetFrameCount(), heldFrames);

        std::vector<std::int32_t> samples;
        for (std::int64_t frame = -1; frame <= std::max<std::int64_t>(waveFile.GetFrameCount(), 0);
             ++frame) {
            const std::int32_t sample = waveFile.SampleAt(frame);
            ASSERT_GE(sample, -32768);
            ASSERT_LE(sample, 32767);
            if (frame >= 0 && frame < waveFile.GetFrameCount())
                samples.push_back(sample);
        }
        if (waveFile.GetFrameCount() < 0)
            continue;

        const std::string copyPath = (folder.Path() / "copy.wav").string();
        ASSERT_TRUE(WriteRange(waveFile, copyPath, 0, waveFile.GetFrameCount()));
        WaveFile copy;
        ASSERT_TRUE(copy.Load(copyPath));
        ASSERT_EQ(copy.GetFrameCount(), waveFile.GetFrameCount());
        std::vector<std::int32_t> copySamples;
        for (std::int32_t frame = 0; frame < copy.GetFrameCount(); ++frame)
            copySamples.push_back(copy.SampleAt(frame));
        ASSERT_EQ(copySamples, samples);
    }
    // The damage is mild enough that both outcomes are seen many times.
    EXPECT_GT(acceptedCount, 20);
    EXPECT_GT(refusedCount, 20);
}

INSTANTIATE_TEST_SUITE_P(Seeds, LoadDamaged,
                         ::testing::Values(SeedCase{"Mono8", {1, 1, 8000, 8}, 1},
                                           SeedCase{"Stereo8", {1, 2, 8000, 8}, 2},
                                           SeedCase{"Mono16", {1, 1, 44100, 16}, 3},
                                           SeedCase{"Stereo16", {1, 2, 44100, 16}, 4},
                                           SeedCase{"Three16", {1, 3, 44100, 16}, 5},
                                           SeedCase{"Mono24", {1, 1, 48000, 24}, 6},
                                           SeedCase{"Stereo24", {1, 2, 48000, 24}, 7},
                                           SeedCase{"Three24", {1, 3, 48000, 24}, 8}),
                         testwav::CaseName);

} // namespace
