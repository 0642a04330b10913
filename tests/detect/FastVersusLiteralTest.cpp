// The fast detection pass against the literal reference on random speech-like signals, random
// settings and every sample format, and on the limits: full table, files whose level sums are
// decoded piece by piece, steps too long for 32-bit sums.

#include "detect/DetectionPass.h"
#include "tests/detect/DetectTestSupport.h"
#include "tests/detect/LiteralDetector.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <tuple>

namespace {

// What a comparison met, so that a test can show its random cases are not all trivial.
struct Coverage
{
    int passes = 0;
    int withSeveralSegments = 0;
    int withSegmentAtTheEnd = 0; // the last segment closed by the end of the file
};

// Both passes over file with params, from tables holding the same markers: every entry must
// match, including the entries neither pass reached.
void ExpectSameTables(const WaveFile &file, const DetectionParams &params, LevelCache &cache,
                      Coverage *coverage = nullptr)
{
    SCOPED_TRACE(::testing::Message()
                 << "gate " << params.gateThreshold << ", attack " << params.attackThreshold
                 << ", release " << params.releaseThreshold << ", release speed "
                 << params.releaseSpeed);
    const auto fastTable = std::make_unique<SegmentTable>();
    const auto literalTable = std::make_unique<SegmentTable>();
    detecttest::FillWithMarkers(*fastTable);
    detecttest::FillWithMarkers(*literalTable);
    RunDetectionPass(file, params, cache, *fastTable);
    RunLiteralDetection(file, params, *literalTable);
    ASSERT_EQ(fastTable->segmentCount, literalTable->segmentCount);
    for (std::size_t entry = 0; entry < fastTable->segments.size(); ++entry)
        ASSERT_EQ(fastTable->segments[entry], literalTable->segments[entry]) << "entry " << entry;
    if (coverage != nullptr) {
        ++coverage->passes;
        coverage->withSeveralSegments += literalTable->segmentCount >= 2 ? 1 : 0;
        const std::int32_t count = literalTable->segmentCount;
        coverage->withSegmentAtTheEnd +=
            count > 0 && literalTable->segments[static_cast<std::size_t>(count - 1)].end ==
                             file.GetFrameCount()
                ? 1
                : 0;
    }
}

// Settings drawn around the levels a window of 2s frames can reach, so that segments open and
// close often; now and then the sliders' full ranges and values outside them.
DetectionParams RandomParams(std::mt19937 &random, std::int64_t stepFrames)
{
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double maxWindowSum = 2.0 * static_cast<double>(stepFrames) * 32768.0;
    const auto aroundLevels = [&](double share) {
        return static_cast<std::int32_t>(
            std::min(2147483647.0, std::pow(unit(random), 3.0) * share * maxWindowSum));
    };
    DetectionParams params;
    const double kind = unit(random);
    if (kind < 0.8) {
        params.gateThreshold =
            unit(random) < 0.5 ? 0 : static_cast<std::int32_t>(unit(random) * 12000);
        params.attackThreshold = aroundLevels(0.6);
        params.releaseThreshold = aroundLevels(0.3);
        params.releaseSpeed = static_cast<std::int32_t>(std::pow(unit(random), 2.0) * 60);
    } else if (kind < 0.95) {
        params.gateThreshold = static_cast<std::int32_t>(unit(random) * 8192);
        params.attackThreshold = static_cast<std::int32_t>(unit(random) * 64000);
        params.releaseThreshold = static_cast<std::int32_t>(unit(random) * 2000);
        params.releaseSpeed = static_cast<std::int32_t>(unit(random) * 1000);
    } else {
        std::uniform_int_distribution<std::int32_t> anyValue(-100000, 100000);
        params.gateThreshold = unit(random) < 0.5 ? anyValue(random) : 32769;
        params.attackThreshold = anyValue(random);
        params.releaseThreshold = anyValue(random);
        params.releaseSpeed = unit(random) < 0.5 ? anyValue(random) : 2147483647;
    }
    return params;
}

using FormatCase = std::tuple<std::uint16_t, std::uint16_t>; // bits per sample, channels

class FastVersusLiteralTest : public ::testing::TestWithParam<FormatCase>
{
};

// Several files per rate, loaded one after the other into the same WaveFile and scanned with
// one cache, as the window does: the cache must notice every new file and every gate change.
TEST_P(FastVersusLiteralTest, RandomSignalsAndSettings)
{
    const auto [bitsPerSample, channels] = GetParam();
    std::mt19937 random(1000u * bitsPerSample + channels);
    testwav::TempDir folder;
    WaveFile file;
    LevelCache cache;
    Coverage coverage;
    for (const std::int32_t sampleRate : {44100, 48000, 22050, 8000, 999, 1000, 2999}) {
        for (int fileIndex = 0; fileIndex < 3; ++fileIndex) {
            testwav::Format format;
            format.channels = channels;
            format.bitsPerSample = bitsPerSample;
            format.sampleRate = sampleRate;
            const std::int64_t stepFrames = std::max(1, sampleRate / 1000);
            std::uniform_int_distribution<std::int64_t> frameCounts(1, stepFrames * 1500);
            // Frame counts that are not whole steps make the last windows partial.
            const std::int64_t frameCount =
                fileIndex == 0 ? 1 + stepFrames * 700 : frameCounts(random);
            const bool endsLoud = fileIndex != 1;
            const std::vector<std::int32_t> samples =
                detecttest::RandomSignal(random, format, frameCount, endsLoud);
            SCOPED_TRACE(::testing::Message() << "rate " << sampleRate << ", " << frameCount
                                              << " frames, file " << fileIndex);
            ASSERT_TRUE(detecttest::WriteAndLoad(folder, "random.wav", file, format, samples));
            ASSERT_EQ(file.GetFrameCount(), frameCount);
            // The defaults first, then random settings.
            ExpectSameTables(file, DetectionParams{}, cache, &coverage);
            for (int paramsIndex = 0; paramsIndex < 12; ++paramsIndex)
                ExpectSameTables(file, RandomParams(random, stepFrames), cache, &coverage);
        }
    }
    EXPECT_GE(coverage.withSeveralSegments, coverage.passes / 4);
    EXPECT_GE(coverage.withSegmentAtTheEnd, coverage.passes / 20);
    RecordProperty("passes", coverage.passes);
    RecordProperty("withSeveralSegments", coverage.withSeveralSegments);
    RecordProperty("withSegmentAtTheEnd", coverage.withSegmentAtTheEnd);
}

// A data size field beyond the end of the file, and a partial frame after the last whole one:
// both passes see the same whole frames.
TEST_P(FastVersusLiteralTest, DeclaredDataSizeLargerThanTheFile)
{
    const auto [bitsPerSample, channels] = GetParam();
    std::mt19937 random(7u * bitsPerSample + channels);
    testwav::Format format;
    format.channels = channels;
    format.bitsPerSample = bitsPerSample;
    format.sampleRate = 44100;
    const std::int64_t frameCount = 44 * 300 + 17;
    std::vector<std::int32_t> samples = detecttest::RandomSignal(random, format, frameCount, true);
    // One sample more: with several channels, a frame that is not whole.
    samples.push_back(samples.back());
    testwav::TempDir folder;
    WaveFile file;
    const auto declared = static_cast<std::uint32_t>(samples.size() * bitsPerSample / 8 * 4);
    ASSERT_TRUE(detecttest::WriteAndLoad(folder, "long.wav", file, format, samples, declared));
    ASSERT_EQ(file.GetFrameCount(), static_cast<std::int64_t>(samples.size()) / channels);
    LevelCache cache;
    ExpectSameTables(file, DetectionParams{}, cache);
    for (int paramsIndex = 0; paramsIndex < 20; ++paramsIndex)
        ExpectSameTables(file, RandomParams(random, 44), cache);
}

INSTANTIATE_TEST_SUITE_P(Formats, FastVersusLiteralTest,
                         ::testing::Combine(::testing::Values<std::uint16_t>(8, 16, 24),
                                            ::testing::Values<std::uint16_t>(1, 2, 3, 6)),
                         [](const ::testing::TestParamInfo<FormatCase> &paramInfo) {
                             return "Bits" + std::to_string(std::get<0>(paramInfo.param)) +
                                    "Channels" + std::to_string(std::get<1>(paramInfo.param));
                         });

// Short bursts and gaps at step 1 close more than MaxSegments segments: both passes must stop
// at the same window, with the same entries, whatever the settings.
TEST(FastVersusLiteralLimitsTest, FullTable)
{
    std::mt19937 random(65536);
    std::vector<std::int32_t> values;
    while (values.size() < 400000) {
        const std::int32_t level = static_cast<std::int32_t>(random() % 30000);
        values.insert(values.end(), 1 + random() % 3, level);
        values.insert(values.end(), 1 + random() % 3, static_cast<std::int32_t>(random() % 50));
    }
    testwav::TempDir folder;
    WaveFile file;
    ASSERT_TRUE(detecttest::LoadMono16(folder, file, 1000, values));
    LevelCache cache;
    for (const DetectionParams &params :
         {DetectionParams{0, 1000, 200, 0}, DetectionParams{0, 0, 1, 0},
          DetectionParams{20, 500, 100, 1}, DetectionParams{0, 0, 40000, 2}}) {
        ExpectSameTables(file, params, cache);
    }
    const auto table = std::make_unique<SegmentTable>();
    RunDetectionPass(file, DetectionParams{0, 1000, 200, 0}, cache, *table);
    EXPECT_EQ(table->segmentCount, MaxSegments);
}

// 8-bit mono at rate 1000 has a block per byte: the sums of this 600000-frame file would take
// four times the file's size, so they are decoded piece by piece on every pass. Segments and
// hold counts run across the pieces.
TEST(FastVersusLiteralLimitsTest, SumsDecodedPieceByPiece)
{
    std::mt19937 random(8000);
    testwav::Format format;
    format.channels = 1;
    format.bitsPerSample = 8;
    format.sampleRate = 1000;
    const std::vector<std::int32_t> samples =
        detecttest::RandomSignal(random, format, 600000, true);
    testwav::TempDir folder;
    WaveFile file;
    ASSERT_TRUE(detecttest::WriteAndLoad(folder, "pieces.wav", file, format, samples));
    LevelCache cache;
    ExpectSameTables(file, DetectionParams{}, cache);
    EXPECT_FALSE(cache.KeepsWhole());
    EXPECT_LE(cache.MemoryBytes(), LevelCache::MinBudgetBytes);
    for (int paramsIndex = 0; paramsIndex < 30; ++paramsIndex)
        ExpectSameTables(file, RandomParams(random, 1), cache);
    // Long holds that run over the end of one piece into the next.
    for (const std::int32_t releaseSpeed : {1000, 70000, 200000})
        ExpectSameTables(file, DetectionParams{0, 300, 20000, releaseSpeed}, cache);
}

// At 40 MHz a step is 40000 frames; full-scale windows sum to 80000 * 32768, beyond 32 bits.
TEST(FastVersusLiteralLimitsTest, StepsTooLongForThirtyTwoBitSums)
{
    std::mt19937 random(40);
    testwav::Format format;
    format.channels = 2;
    format.bitsPerSample = 16;
    format.sampleRate = 40000000;
    std::vector<std::int32_t> samples = detecttest::RandomSignal(random, format, 700000, false);
    // Two full-scale stretches a few blocks long.
    std::fill(samples.begin() + 2 * 100000, samples.begin() + 2 * 260000, -32768);
    std::fill(samples.begin() + 2 * 400000, samples.begin() + 2 * 500000, 32767);
    testwav::TempDir folder;
    WaveFile file;
    ASSERT_TRUE(detecttest::WriteAndLoad(folder, "fast.wav", file, format, samples));
    LevelCache cache;
    for (const DetectionParams &params :
         {DetectionParams{}, DetectionParams{0, 2147483647, 0, 0},
          DetectionParams{0, 2000000000, 2147483647, 1}, DetectionParams{32768, 1, 1, 1}}) {
        ExpectSameTables(file, params, cache);
    }
    for (int paramsIndex = 0; paramsIndex < 20; ++paramsIndex)
        ExpectSameTables(file, RandomParams(random, 40000), cache);
    const auto table = std::make_unique<SegmentTable>();
    RunDetectionPass(file, DetectionParams{0, 2147483647, 0, 0}, cache, *table);
    EXPECT_EQ(table->segments[0].start, 120000) << "a window of two full-scale blocks opens";
}

} // namespace
