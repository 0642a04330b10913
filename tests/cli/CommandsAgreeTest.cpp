// sweep, detect, split and render find their tables on one path: for every set of options, the
// count sweep prints for a hold is the count detect lists and the number of pieces split names
// with that hold.

#include "tests/cli/CliRunner.h"

#include "tests/support/NamedCases.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <set>

namespace {

using clitest::RunCli;
using testwav::PrintTo;

constexpr std::int32_t Rate = 16000;

// 16-bit mono at 16 kHz, about 22 s: phrases of harmonic "words" of different loudness, with
// pauses inside phrases of 50 to 180 ms and between them of 350 to 1500 ms, one long phrase of
// eleven words for --max-length, and a 100 Hz hum that the voice detector does not take for
// speech, all over a noise floor near -60 dBFS.
std::vector<std::uint8_t> Narration()
{
    std::mt19937 random(20261218u);
    std::normal_distribution<double> noise(0.0, 30.0);
    std::vector<std::int32_t> samples;
    const auto quiet = [&](double ms) {
        const auto frames = static_cast<std::int32_t>(ms * Rate / 1000.0);
        for (std::int32_t frame = 0; frame < frames; ++frame)
            samples.push_back(static_cast<std::int32_t>(std::lround(noise(random))));
    };
    // A word: harmonics of pitchHz, the first 60 % with the given number, the rest with four
    // times as many (a voice moves its energy between bands); hum keeps one.
    const auto sound = [&](double ms, double pitchHz, double amplitude, int firstHarmonics) {
        const double seconds = ms / 1000.0;
        const auto frames = static_cast<std::int32_t>(seconds * Rate);
        for (std::int32_t frame = 0; frame < frames; ++frame) {
            const double t = static_cast<double>(frame) / Rate;
            const double ramp = std::min({1.0, t / 0.01, (seconds - t) / 0.01});
            const int harmonics =
                firstHarmonics == 1 || t < 0.6 * seconds ? firstHarmonics : 4 * firstHarmonics;
            double value = 0.0;
            for (int harmonic = 1; harmonic <= harmonics; ++harmonic)
                value += std::sin(2.0 * std::numbers::pi * pitchHz * harmonic * t) / harmonic;
            samples.push_back(
                static_cast<std::int32_t>(std::lround(value * ramp * amplitude + noise(random))));
        }
    };
    // Each phrase: its words' lengths in ms, the pauses after all but the last word, its level.
    struct Phrase
    {
        std::vector<double> wordMs;
        std::vector<double> innerPauseMs;
        double amplitude;
        double pauseAfterMs;
    };
    const std::vector<Phrase> phrases{
        {{220, 310, 180}, {70, 150}, 6000, 900},
        {{260, 200, 340, 150}, {55, 120, 90}, 2500, 420},
        {{300, 240, 280, 190, 330, 260, 210, 300, 250, 280, 230},
         {80, 60, 170, 110, 50, 140, 90, 180, 70, 100},
         9000,
         1500},
        {{180, 260}, {160}, 1200, 350},
        {{240, 300, 220}, {100, 65}, 4000, 700},
    };
    quiet(400);
    std::size_t index = 0;
    for (const Phrase &phrase : phrases) {
        for (std::size_t word = 0; word < phrase.wordMs.size(); ++word) {
            sound(phrase.wordMs[word], 120.0 + 15.0 * static_cast<double>(index++ % 7),
                  phrase.amplitude, 6);
            if (word < phrase.innerPauseMs.size())
                quiet(phrase.innerPauseMs[word]);
        }
        quiet(phrase.pauseAfterMs);
        if (&phrase == &phrases[1]) {
            sound(700, 100.0, 3000, 1); // hum, then a pause
            quiet(800);
        }
    }
    quiet(300);
    return clitest::MonoWav(Rate, samples);
}

// How many segments detect --json lists.
std::size_t SegmentCount(const std::string &jsonText)
{
    return nlohmann::json::parse(jsonText).at("segments").size();
}

struct AgreementCase
{
    const char *name;
    std::vector<std::string> options; // given to sweep, detect and split alike
};

class CommandsAgree : public testing::TestWithParam<AgreementCase>
{
};

// The holds swept, as release speeds: 40, 240 and 440 windows (about 40, 240 and 440 ms).
constexpr std::int32_t FirstHold = 40;
constexpr std::int32_t LastHold = 440;
constexpr std::int32_t HoldStep = 200;

TEST_P(CommandsAgree, SweepCountsAreDetectAndSplitCounts)
{
    const AgreementCase &row = GetParam();
    testwav::TempDir folder;
    const std::string path = folder.Write("take.wav", Narration());

    std::vector<std::string> sweepArgs{"sweep",  path,
                                       "--vary", "release-speed",
                                       "--from", std::to_string(FirstHold),
                                       "--to",   std::to_string(LastHold),
                                       "--by",   std::to_string(HoldStep)};
    sweepArgs.insert(sweepArgs.end(), row.options.begin(), row.options.end());
    const clitest::CliResult swept = RunCli(sweepArgs);
    ASSERT_EQ(swept.exitCode, 0) << swept.err;
    const std::vector<std::string> lines = clitest::Lines(swept.out);
    ASSERT_EQ(lines.size(), 3u) << swept.out;

    std::set<std::size_t> detectCounts;
    for (std::size_t place = 0; place < lines.size(); ++place) {
        const std::string hold = std::to_string(FirstHold + HoldStep * static_cast<int>(place));
        const std::vector<std::string> fields = clitest::Fields(lines[place]);
        ASSERT_EQ(fields.size(), 2u) << lines[place];
        EXPECT_EQ(fields[0], hold);

        std::vector<std::string> detectArgs{"detect", path, "--json", "--release-speed", hold};
        detectArgs.insert(detectArgs.end(), row.options.begin(), row.options.end());
        const clitest::CliResult detected = RunCli(detectArgs);
        ASSERT_EQ(detected.exitCode, 0) << detected.err;
        const std::size_t count = SegmentCount(detected.out);
        detectCounts.insert(count);
        EXPECT_EQ(fields[1], std::to_string(count)) << "hold " << hold << "\n" << detected.out;

        std::vector<std::string> splitArgs{
            "split", path, "--out", folder.Path().string(), "--release-speed", hold, "--dry-run"};
        splitArgs.insert(splitArgs.end(), row.options.begin(), row.options.end());
        const clitest::CliResult split = RunCli(splitArgs);
        ASSERT_EQ(split.exitCode, 0) << split.err;
        EXPECT_EQ(clitest::Lines(split.out).size(), count) << "hold " << hold;
    }
    // Every set of options sees at least one phrase at the longest hold.
    EXPECT_GE(*detectCounts.rbegin(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CommandsAgree,
    testing::Values(AgreementCase{"Plain", {}}, AgreementCase{"Auto", {"--auto"}},
                    AgreementCase{"Speech", {"--speech"}},
                    AgreementCase{"AutoSpeech", {"--auto", "--speech"}},
                    AgreementCase{"MaxLength", {"--max-length", "1.2"}},
                    AgreementCase{"AutoMaxLength", {"--auto", "--max-length", "1.2"}},
                    AgreementCase{"MinPause", {"--min-pause", "300"}},
                    AgreementCase{"AutoMinPause", {"--auto", "--min-pause", "300"}},
                    AgreementCase{"AutoMinLength", {"--auto", "--min-length", "400"}},
                    AgreementCase{"Padding", {"--pad-before", "80", "--pad-after", "200"}},
                    AgreementCase{"AutoPaddingMaxLength",
                                  {"--auto", "--pad-before", "80", "--pad-after", "200",
                                   "--max-length", "1.5"}},
                    AgreementCase{"Tile", {"--tile"}},
                    AgreementCase{"AutoTileMaxLength", {"--auto", "--tile", "--max-length", "2"}}),
    testwav::CaseName);

// --auto alone chooses its hold; sweeping that one hold gives detect's count.
TEST(CommandsAgreeOnTheChosenHold, SweepAtTheHoldDetectChoseCountsAsDetect)
{
    testwav::TempDir folder;
    const std::string path = folder.Write("take.wav", Narration());
    const clitest::CliResult detected = RunCli({"detect", path, "--json", "--auto"});
    ASSERT_EQ(detected.exitCode, 0) << detected.err;
    const nlohmann::json used = nlohmann::json::parse(detected.out);
    EXPECT_NE(used.at("holdFrom"), "given") << detected.out;
    const std::string hold = std::to_string(used.at("releaseSpeed").get<std::int32_t>());

    const clitest::CliResult swept = RunCli({"sweep", path, "--auto", "--vary", "release-speed",
                                             "--from", hold, "--to", hold, "--by", "1"});
    ASSERT_EQ(swept.exitCode, 0) << swept.err;
    EXPECT_EQ(swept.out, hold + "\t" + std::to_string(SegmentCount(detected.out)) + "\n");
}

// --auto chooses gate, attack and release: sweeping one of them would print one count for every
// value, so it is refused as a usage error.
TEST(CommandsAgreeOnTheChosenHold, AutoSweepOfAThresholdIsRefused)
{
    testwav::TempDir folder;
    const std::string path = folder.Write("take.wav", Narration());
    for (const std::string varied : {"gate", "attack", "release"}) {
        const clitest::CliResult swept = RunCli(
            {"sweep", path, "--auto", "--vary", varied, "--from", "0", "--to", "10", "--by", "5"});
        EXPECT_EQ(swept.exitCode, 2) << varied;
        EXPECT_EQ(swept.out, "") << varied;
        EXPECT_NE(swept.err.find("only release-speed can be varied"), std::string::npos)
            << swept.err;
    }
}

} // namespace
