// Files with hostile headers: cut short in every fixed field, a "data" tag at the very end,
// declared sizes beyond the file, channel counts of 0 and 65535, sample rates from the most
// negative to the largest. Each is either refused with its message or loaded and answered
// (SampleAt across the range, detection passes compared with the literal detector, segment
// files written and read back, the view drawn), and the address sanitizer build shows that no
// byte outside the file is read. tondrel-cli ends normally on each: exit 0 for a file it loads,
// 1 with the refusal for one it refuses, never a signal.

#include "tests/fuzz/HostileWav.h"
#include "tests/fuzz/InputExercise.h"
#include "tests/hardening/ChildProcess.h"
#include "tests/support/NamedCases.h"
#include "tests/support/TestWav.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iostream>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using hostile::WavLayout;
using testwav::Format;

constexpr std::int32_t Int32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t Int32Min = std::numeric_limits<std::int32_t>::min();

constexpr const char *NoRiff = "RIFF chunk not found";
constexpr const char *NoWaveFmt = "WAVEfmt chunk not found";
constexpr const char *Compressed = "Compressed files are not supported";
constexpr const char *BadDepth = "Only 8-, 16-, and 24-bit files supported";
constexpr const char *BadFloatDepth = "Only 32- and 64-bit float files supported";
constexpr const char *NoChannels = "Files with 0 channels are not supported";
constexpr const char *NoData = "DATA chunk not found";

const Format Stereo16{1, 2, 44100, 16};

struct HostileCase
{
    std::string name;
    std::function<Bytes()> build;
    std::string refusal;                          // empty: the file loads
    std::optional<std::int32_t> frameCount;       // when it loads
    DetectionParams params{};                     // the window's defaults unless given
    std::optional<std::vector<Segment>> segments; // of the first pass, when known
};

HostileCase Case(std::string name, std::function<Bytes()> build, std::string refusal,
                 std::optional<std::int32_t> frameCount, DetectionParams params = {},
                 std::optional<std::vector<Segment>> segments = {})
{
    return {std::move(name), std::move(build), std::move(refusal),
            frameCount,      params,           std::move(segments)};
}

using testwav::PrintTo;

// The frame counts and segments the loader and the detector must give are set by each case;
// the rest of what is checked comes from the bytes (see InputExercise.h).
hostile::ExerciseSettings SettingsFor(const HostileCase &hostileCase)
{
    hostile::ExerciseSettings settings;
    settings.params = hostileCase.params;
    settings.rangeStartFrame = 1;
    settings.rangeEndFrame = 3;
    settings.canvasWidthPixels = 96;
    settings.canvasHeightPixels = 24;
    // Enough to compare every pass of every case here, the largest file included.
    settings.maxLiteralFrameReads = std::int64_t{1} << 26;
    return settings;
}

Bytes Layout(const Format &format, Bytes sampleBytes, std::optional<std::uint32_t> declared = {})
{
    WavLayout layout;
    layout.format = format;
    layout.sampleBytes = std::move(sampleBytes);
    layout.declaredDataBytes = declared;
    return hostile::LayoutWav(layout);
}

// A file whose "data" tag stands in its last bytes, behind a LIST chunk, with sizeFieldBytes
// (0 to 4) of its size field present.
Bytes DataTagAtTheEnd(std::size_t sizeFieldBytes)
{
    WavLayout layout;
    layout.format = Stereo16;
    layout.extraChunkTag = "LIST";
    testwav::AppendText(layout.extraChunkBytes, "INFOISFTsome");
    layout.declaredDataBytes = 400;
    Bytes bytes = hostile::LayoutWav(layout);
    bytes.erase(bytes.end() - static_cast<std::ptrdiff_t>(4 - sizeFieldBytes), bytes.end());
    return bytes;
}

// One frame of channelCount channels, every sample the most negative value of the depth.
Bytes LoudestNegativeFrame(std::uint16_t channelCount, std::uint16_t bitsPerSample)
{
    const Format format{1, channelCount, 44100, bitsPerSample};
    Bytes sample;
    if (bitsPerSample == 8)
        sample = {0x00};
    else if (bitsPerSample == 16)
        sample = {0x00, 0x80};
    else
        sample = {0x00, 0x00, 0x80};
    Bytes samples;
    for (std::uint16_t channel = 0; channel < channelCount; ++channel)
        samples.insert(samples.end(), sample.begin(), sample.end());
    return Layout(format, samples);
}

// 8-bit mono at a rate whose step is stepFrames: stepCount steps of frames, silent but for
// the two steps from firstLoudStep on, which are at the most negative level.
Bytes TwoLoudSteps(std::int32_t sampleRate, std::int32_t stepFrames, std::int32_t stepCount,
                   std::int32_t firstLoudStep)
{
    const auto frames = [&](std::int32_t steps) {
        return static_cast<std::size_t>(steps) * static_cast<std::size_t>(stepFrames);
    };
    Bytes samples(frames(firstLoudStep), 128);
    samples.resize(frames(firstLoudStep + 2), 0);
    samples.resize(frames(stepCount), 128);
    return Layout(Format{1, 1, sampleRate, 8}, samples);
}

std::vector<HostileCase> HostileCases()
{
    const Bytes bursts16 = hostile::BurstSampleBytes(Stereo16, 200);
    const auto burstsAt = [](std::int32_t sampleRate) {
        const Format format{1, 1, sampleRate, 8};
        return [format] { return Layout(format, hostile::BurstSampleBytes(format, 1200)); };
    };
    const auto canonical = [](Format format, Bytes samples, std::optional<std::uint32_t> declared) {
        return [=] { return Layout(format, samples, declared); };
    };
    const auto firstBytes = [](const Bytes &bytes, std::size_t byteCount) {
        return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(byteCount));
    };
    const auto dataTagInListText = [=] {
        WavLayout layout;
        layout.format = Stereo16;
        layout.extraChunkTag = "LIST";
        testwav::AppendText(layout.extraChunkBytes, "INFOICMTraw data follows");
        layout.sampleBytes = bursts16;
        return hostile::LayoutWav(layout);
    };
    const Format threeChannels24{1, 3, 8000, 24};
    // Settings that open a segment at a window of a single loud frame.
    const DetectionParams sensitive{0, 1000, 1000, 2};
    const DetectionParams defaults{};

    return {
        Case("DataTagInTheLastFourBytes", [] { return DataTagAtTheEnd(0); }, NoData, {}),
        Case("DataTagWithHalfItsSizeField", [] { return DataTagAtTheEnd(2); }, NoData, {}),
        Case(
            "DataTagWithItsSizeFieldEndingTheFile", [] { return DataTagAtTheEnd(4); }, "", 0),
        Case("DeclaredSizeBeyondTheFile", canonical(Stereo16, firstBytes(bursts16, 40), 0x7FFFFFFF),
             "", 10),
        Case("DeclaredSizeBeyondTheFileEndingInAPartialFrame",
             canonical(Stereo16, firstBytes(bursts16, 42), 1000), "", 10),
        Case("DeclaredSizeSmallerThanTheFile", canonical(Stereo16, bursts16, 64), "", 16),
        // A size with its top bit set is a stream's: the data runs to the end of the file.
        Case("DeclaredSizeAllOnesEightBitMono",
             canonical(Format{1, 1, 8000, 8}, Bytes(100, 200), 0xFFFFFFFF), "", 100),
        Case("DeclaredSizeMostNegativeTwentyFourBitStereo",
             canonical(Format{1, 2, 8000, 24}, Bytes(60, 7), 0x80000000), "", 10),
        Case("ZeroChannels", canonical(Format{1, 0, 44100, 16}, Bytes(40, 1), {}), NoChannels, {}),
        Case(
            "Channels65535EightBit", [] { return LoudestNegativeFrame(65535, 8); }, "", 1,
            sensitive),
        Case(
            "Channels65535TwentyFourBit", [] { return LoudestNegativeFrame(65535, 24); }, "", 1,
            sensitive),
        Case("Channels65535SixteenBitLessThanOneFrame",
             canonical(Format{1, 65535, 44100, 16}, Bytes(1000, 9), {}), "", 0),
        Case("ThreeChannelsTwentyFourBit",
             canonical(threeChannels24, hostile::BurstSampleBytes(threeChannels24, 100), {}), "",
             100, sensitive),
        Case("RateZero", burstsAt(0), "", 1200, sensitive),
        Case("RateOne", burstsAt(1), "", 1200, sensitive),
        Case("Rate999", burstsAt(999), "", 1200, sensitive),
        Case("Rate1000", burstsAt(1000), "", 1200, sensitive),
        Case("RateMinusOne", burstsAt(-1), "", 1200, sensitive),
        Case("RateMostNegative", burstsAt(Int32Min), "", 1200, sensitive),
        // A step of 32767 frames is the largest whose window sums fit 32 bits, 32768 the
        // smallest that needs more: two full blocks at -32768 sum to 2^31. The loud window
        // lies among others, where the detector compares several windows at once.
        Case(
            "RateWithTheLargestNarrowStep", [] { return TwoLoudSteps(32767000, 32767, 24, 8); }, "",
            24 * 32767, DetectionParams{0, 2 * 32767 * 32768, 32767 * 32768, 0},
            std::vector<Segment>{{8 * 32767, 10 * 32767}}),
        Case(
            "RateWithTheSmallestWideStep", [] { return TwoLoudSteps(32768000, 32768, 24, 8); }, "",
            24 * 32768, DetectionParams{0, Int32Max, 32768 * 32768, 0},
            std::vector<Segment>{{8 * 32768, 10 * 32768}}),
        // Step 2147483: a window of loud frames sums to about 1.4e11, which 32 bits would wrap.
        Case(
            "RateLargestWithEnoughFrames", [] { return TwoLoudSteps(Int32Max, 2147483, 4, 0); }, "",
            4 * 2147483, DetectionParams{0, Int32Max, Int32Max, 0},
            std::vector<Segment>{{0, 2 * 2147483}}),
        Case("RateLargestWithFewFrames", burstsAt(Int32Max), "", 1200, sensitive),
        // The size field reads " fol", far beyond the file: every whole frame behind it counts,
        // the rest of the LIST text and the real data chunk's header included.
        Case("DataTagInsideListText", dataTagInListText, "", (4 + 8 + 800) / 4, defaults),
        Case("FormatTagExtensible", canonical(Format{0xFFFE, 2, 44100, 16}, bursts16, {}),
             Compressed, {}),
        // 32-bit integer samples load; 20-bit ones and 16-bit floats stay refused.
        Case("ThirtyTwoBitPcm", canonical(Format{1, 1, 44100, 32}, Bytes(40, 1), {}), "", 10),
        Case("TwentyBitPcm", canonical(Format{1, 1, 44100, 20}, Bytes(40, 1), {}), BadDepth, {}),
        Case("FloatOfSixteenBits", canonical(Format{3, 1, 44100, 16}, Bytes(40, 1), {}),
             BadFloatDepth, {}),
        // Every byte 0xFF: each float is a NaN, which counts as silence.
        Case("FloatAllNaN", canonical(Format{3, 2, 44100, 32}, Bytes(800, 0xFF), {}), "", 100,
             sensitive, std::vector<Segment>{}),
        // Every byte 0x7F: each double is about 1.4e306, far beyond full scale, clamped.
        Case("DoubleHuge", canonical(Format{3, 1, 1000, 64}, Bytes(800, 0x7F), {}), "", 100,
             defaults, std::vector<Segment>{{0, 100}}),
        Case("ZeroBitsPerSample", canonical(Format{1, 1, 44100, 0}, Bytes(40, 1), {}), BadDepth,
             {}),
    };
}

// The canonical 16-bit stereo file cut after each of its first 45 bytes: too short for the
// RIFF tag (below 4), for the fixed fields of the format chunk (below 36), for the data tag
// and its whole size field (below 44), and at 44 whole with no sample present.
std::vector<HostileCase> TruncatedCases()
{
    const Bytes whole = Layout(Stereo16, hostile::BurstSampleBytes(Stereo16, 2));
    std::vector<HostileCase> cases;
    for (std::size_t byteCount = 0; byteCount <= 44; ++byteCount) {
        HostileCase truncated;
        truncated.name = "Length" + std::to_string(byteCount);
        truncated.build = [=] {
            return Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(byteCount));
        };
        truncated.refusal = byteCount < 4    ? NoRiff
                            : byteCount < 36 ? NoWaveFmt
                            : byteCount < 44 ? NoData
                                             : "";
        if (byteCount == 44)
            truncated.frameCount = 0;
        cases.push_back(truncated);
    }
    return cases;
}

class HostileHeader : public ::testing::TestWithParam<HostileCase>
{
};

TEST_P(HostileHeader, IsRefusedOrAnsweredWithinItsBytes)
{
    const HostileCase &hostileCase = GetParam();
    const Bytes bytes = hostileCase.build();
    // The case's own expectation agrees with the rules the checks judge by.
    ASSERT_EQ(hostile::ExpectedRefusal(bytes.data(), bytes.size()), hostileCase.refusal);

    testwav::TempDir folder;
    const hostile::ExerciseReport report = hostile::ExerciseWaveBytes(
        bytes.data(), bytes.size(), SettingsFor(hostileCase), folder.Path());
    for (const std::string &fault : report.faults)
        ADD_FAILURE() << fault;

    if (!hostileCase.refusal.empty()) {
        EXPECT_FALSE(report.loaded);
        EXPECT_EQ(report.messages, std::vector<std::string>{hostileCase.refusal});
        return;
    }
    EXPECT_TRUE(report.loaded);
    EXPECT_EQ(report.messages, std::vector<std::string>{});
    if (hostileCase.frameCount) {
        EXPECT_EQ(report.frameCount, *hostileCase.frameCount);
    }
    if (hostileCase.segments) {
        ASSERT_EQ(report.segments.size(), hostileCase.segments->size());
        for (std::size_t index = 0; index < report.segments.size(); ++index) {
            EXPECT_EQ(report.segments[index].start, (*hostileCase.segments)[index].start) << index;
            EXPECT_EQ(report.segments[index].end, (*hostileCase.segments)[index].end) << index;
        }
    }
}

// Whether this tondrel-cli has the render subcommand (it needs the GUI libraries).
bool CliRenders()
{
    static const bool renders =
        hardening::RunProgram(TONDREL_CLI_PATH, {"render", "--help"}).exitCode == 0;
    return renders;
}

TEST_P(HostileHeader, CliEndsNormally)
{
    const HostileCase &hostileCase = GetParam();
    testwav::TempDir folder;
    const std::string input = folder.Write("input.wav", hostileCase.build());
    const std::string detectorOptions[] = {
        "--gate",          std::to_string(hostileCase.params.gateThreshold),
        "--attack",        std::to_string(hostileCase.params.attackThreshold),
        "--release",       std::to_string(hostileCase.params.releaseThreshold),
        "--release-speed", std::to_string(hostileCase.params.releaseSpeed)};
    const auto withDetector = [&](std::vector<std::string> args) {
        args.insert(args.end(), std::begin(detectorOptions), std::end(detectorOptions));
        return args;
    };
    std::vector<std::vector<std::string>> commands = {
        {"info", input},
        withDetector({"detect", input}),
        withDetector({"split", input, "--out", (folder.Path() / "take.wav").string()}),
    };
    if (CliRenders())
        commands.push_back(
            withDetector({"render", input, "--png", (folder.Path() / "view.png").string(),
                          "--width", "200", "--height", "60"}));
    else
        std::cout << "tondrel-cli has no render subcommand in this build; render "
                     "is not run\n";

    const int expectedExitCode = hostileCase.refusal.empty() ? 0 : 1;
    for (const std::vector<std::string> &args : commands) {
        hardening::ChildOptions options;
        options.environment = {{"QT_QPA_PLATFORM", "offscreen"}};
        const hardening::ChildOutcome outcome =
            hardening::RunProgram(TONDREL_CLI_PATH, args, options);
        ASSERT_TRUE(outcome.exited) << args[0] << ": " << outcome.Describe();
        EXPECT_EQ(outcome.exitCode, expectedExitCode) << args[0] << ": " << outcome.Describe();
        if (!hostileCase.refusal.empty()) {
            EXPECT_NE(outcome.err.find(hostileCase.refusal), std::string::npos)
                << args[0] << ": " << outcome.err;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Headers, HostileHeader, ::testing::ValuesIn(HostileCases()),
                         testwav::CaseName);
INSTANTIATE_TEST_SUITE_P(Truncated, HostileHeader, ::testing::ValuesIn(TruncatedCases()),
                         testwav::CaseName);

} // namespace
