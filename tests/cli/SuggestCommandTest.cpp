// suggest and --auto: the settings printed are those --auto cuts with, raw and in dBFS alike;
// the hold is taken as given, or else chosen from the pauses, one segment per phrase.

#include "tests/cli/CliRunner.h"

#include "tests/support/NamedCases.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <random>

namespace {

using clitest::RunCli;

// 16-bit mono at sampleRate: four tones of 200 ms between pauses of 300 ms, over noise about
// 50 dB below them.
std::vector<std::uint8_t> TonesOverNoise(std::int32_t sampleRate)
{
    std::mt19937 random(static_cast<std::uint32_t>(sampleRate));
    std::uniform_int_distribution<std::int32_t> noise(-60, 60);
    std::vector<std::int32_t> samples;
    const auto pause = [&] {
        for (std::int32_t frame = 0; frame < sampleRate * 3 / 10; ++frame)
            samples.push_back(noise(random));
    };
    pause();
    for (int tone = 0; tone < 4; ++tone) {
        for (std::int32_t frame = 0; frame < sampleRate / 5; ++frame)
            samples.push_back(
                static_cast<std::int32_t>(9000 * std::sin(2 * M_PI * 440.0 * frame / sampleRate)) +
                noise(random));
        pause();
    }
    return clitest::MonoWav(sampleRate, samples);
}

std::vector<std::pair<std::int32_t, std::int32_t>> Segments(const std::string &jsonText)
{
    std::vector<std::pair<std::int32_t, std::int32_t>> segments;
    const nlohmann::json parsed = nlohmann::json::parse(jsonText);
    for (const nlohmann::json &segment : parsed.at("segments"))
        segments.emplace_back(segment.at("start").get<std::int32_t>(),
                              segment.at("end").get<std::int32_t>());
    return segments;
}

class SuggestCommand : public testing::TestWithParam<std::int32_t>
{
};

// The raw values printed are the dB values converted for the file's step, and detect with
// them by hand and the edges refined cuts as detect --auto does over every frequency (the
// automatic mode's other rule, the opening window loading the hold, changes nothing for
// tones): the four tones, each found once.
TEST_P(SuggestCommand, PrintsTheSettingsAutoCutsWith)
{
    const std::int32_t sampleRate = GetParam();
    testwav::TempDir folder;
    const std::string path = folder.Write("take.wav", TonesOverNoise(sampleRate));

    const clitest::CliResult suggested = RunCli({"suggest", path, "--json", "--hold-ms", "100"});

    ASSERT_EQ(suggested.exitCode, 0) << suggested.err;
    EXPECT_EQ(suggested.err, "");
    const nlohmann::json values = nlohmann::json::parse(suggested.out);
    EXPECT_EQ(values.at("sampleRate"), sampleRate);
    EXPECT_FALSE(values.at("steady").get<bool>());
    const double windowFrames = 2.0 * std::max(1, sampleRate / 1000);
    const auto level = [&](const char *name) {
        return windowFrames * 32768.0 * std::pow(10.0, values.at(name).get<double>() / 20.0);
    };
    EXPECT_NEAR(values.at("attack").get<double>(), level("attackDbfs"),
                0.001 * level("attackDbfs") + 1);
    EXPECT_NEAR(values.at("release").get<double>(), level("releaseDbfs"),
                0.001 * level("releaseDbfs") + 1);
    EXPECT_LT(values.at("noiseFloorDbfs").get<double>(), values.at("releaseDbfs").get<double>());
    EXPECT_LT(values.at("attackDbfs").get<double>(), values.at("speechLevelDbfs").get<double>());
    EXPECT_NEAR(values.at("holdMs").get<double>(), 100.0, 0.6);

    const clitest::CliResult automatic =
        RunCli({"detect", path, "--json", "--auto", "--band", "full", "--hold-ms", "100"});
    const clitest::CliResult byHand =
        RunCli({"detect", path, "--json", "--gate", values.at("gate").dump(), "--attack",
                values.at("attack").dump(), "--release", values.at("release").dump(),
                "--release-speed", values.at("releaseSpeed").dump(), "--refine-edges"});
    ASSERT_EQ(automatic.exitCode, 0) << automatic.err;
    ASSERT_EQ(byHand.exitCode, 0) << byHand.err;
    EXPECT_EQ(Segments(automatic.out), Segments(byHand.out));
    const nlohmann::json used = nlohmann::json::parse(automatic.out);
    EXPECT_EQ(used.at("releaseSpeed"), values.at("releaseSpeed"));
    EXPECT_EQ(used.at("holdMs"), values.at("holdMs"));
    EXPECT_EQ(used.at("holdFrom"), "given");
    EXPECT_EQ(values.at("holdFrom"), "given");
    const auto segments = Segments(automatic.out);
    ASSERT_EQ(segments.size(), 4u) << automatic.out;
    for (std::size_t tone = 0; tone < segments.size(); ++tone) {
        const double toneStartSeconds = 0.3 + 0.5 * static_cast<double>(tone);
        // A refined start lies up to a 10 ms level window and a 5 ms guard before the tone.
        const double startSeconds = segments[tone].first / static_cast<double>(sampleRate);
        EXPECT_GE(startSeconds, toneStartSeconds - 0.02) << "tone " << tone;
        EXPECT_LE(startSeconds, toneStartSeconds + 0.01) << "tone " << tone;
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, SuggestCommand, testing::Values(8000, 44100, 48000),
                         [](const testing::TestParamInfo<std::int32_t> &paramInfo) {
                             return "Rate" + std::to_string(paramInfo.param);
                         });

TEST(SuggestText, ShowsEachValueRawAndInDbfsAndTheOptions)
{
    testwav::TempDir folder;
    const std::string path = folder.Write("take.wav", TonesOverNoise(16000));

    const clitest::CliResult text = RunCli({"suggest", path, "--release-speed", "250"});
    const clitest::CliResult json = RunCli({"suggest", path, "--json", "--release-speed", "250"});

    ASSERT_EQ(text.exitCode, 0) << text.err;
    ASSERT_EQ(json.exitCode, 0) << json.err;
    const nlohmann::json values = nlohmann::json::parse(json.out);
    const std::vector<std::string> lines = clitest::Lines(text.out);
    ASSERT_EQ(lines.size(), 7u) << text.out;
    const std::vector<std::string> labels{"noise floor", "speech level",  "gate",   "attack",
                                          "release",     "release speed", "options"};
    for (std::size_t index = 0; index < labels.size(); ++index)
        EXPECT_EQ(lines[index].rfind(labels[index] + " ", 0), 0u) << lines[index];
    EXPECT_EQ(clitest::Fields(lines[2])[1], values.at("gate").dump());
    EXPECT_EQ(clitest::Fields(lines[3])[1], values.at("attack").dump());
    EXPECT_EQ(lines[5], "release speed    250 (250.0 ms)");
    EXPECT_EQ(lines[6], "options          --gate " + values.at("gate").dump() + " --attack " +
                            values.at("attack").dump() + " --release " +
                            values.at("release").dump() + " --release-speed 250");
}

// 16-bit mono at sampleRate: three phrases of words (tones with a few harmonics, 250 ms each)
// with 60-140 ms between the words and 600-1200 ms between the phrases, over white noise 25 dB
// below the words; half a second before and after.
std::vector<std::uint8_t> PhrasesOverNoise(std::int32_t sampleRate)
{
    const std::vector<std::vector<double>> wordPausesMs{{80, 140}, {60, 100, 120}, {140, 70}};
    const std::vector<double> phrasePausesMs{1200, 600};
    std::mt19937 random(static_cast<std::uint32_t>(sampleRate));
    std::normal_distribution<double> noise(0.0, 0.1 * 32768.0 / std::pow(10.0, 25.0 / 20.0));
    std::vector<std::int32_t> samples;
    const auto quiet = [&](double ms) {
        for (std::int32_t frame = 0; frame < static_cast<std::int32_t>(ms * sampleRate / 1000);
             ++frame)
            samples.push_back(static_cast<std::int32_t>(std::lround(noise(random))));
    };
    const auto word = [&](double pitchHz) {
        for (std::int32_t frame = 0; frame < sampleRate / 4; ++frame) {
            const double t = static_cast<double>(frame) / sampleRate;
            const double ramp = std::min({1.0, t / 0.005, (0.25 - t) / 0.005});
            double value = 0.0;
            for (int harmonic = 1; harmonic <= 4; ++harmonic)
                value += std::sin(2 * M_PI * pitchHz * harmonic * t) / harmonic;
            samples.push_back(static_cast<std::int32_t>(
                std::lround(value * ramp * 0.1 * 32768.0 / 0.9 + noise(random))));
        }
    };
    quiet(500);
    for (std::size_t phrase = 0; phrase < wordPausesMs.size(); ++phrase) {
        if (phrase > 0)
            quiet(phrasePausesMs[phrase - 1]);
        word(150.0);
        for (const double pauseMs : wordPausesMs[phrase]) {
            quiet(pauseMs);
            word(150.0 + pauseMs);
        }
    }
    quiet(500);
    return clitest::MonoWav(sampleRate, samples);
}

class ChosenHold : public testing::TestWithParam<std::int32_t>
{
};

// --auto alone chooses a hold between the longest pause inside a phrase (140 ms) and the
// shortest between phrases (600 ms): one segment per phrase, and detect --json and suggest say
// where the hold came from. A hold given keeps its place, and splits the phrases at their words.
TEST_P(ChosenHold, OneSegmentPerPhrase)
{
    const std::int32_t sampleRate = GetParam();
    testwav::TempDir folder;
    const std::string path = folder.Write("phrases.wav", PhrasesOverNoise(sampleRate));

    const clitest::CliResult automatic = RunCli({"detect", path, "--json", "--auto"});
    const clitest::CliResult suggested = RunCli({"suggest", path, "--json"});
    const clitest::CliResult suggestedText = RunCli({"suggest", path});
    const clitest::CliResult given =
        RunCli({"detect", path, "--json", "--auto", "--hold-ms", "40"});

    ASSERT_EQ(automatic.exitCode, 0) << automatic.err;
    EXPECT_EQ(automatic.err, "");
    const nlohmann::json used = nlohmann::json::parse(automatic.out);
    EXPECT_EQ(Segments(automatic.out).size(), 3u) << automatic.out;
    EXPECT_EQ(used.at("holdFrom"), "pauses");
    EXPECT_GT(used.at("holdMs").get<double>(), 140.0);
    EXPECT_LT(used.at("holdMs").get<double>(), 600.0);

    ASSERT_EQ(suggested.exitCode, 0) << suggested.err;
    const nlohmann::json values = nlohmann::json::parse(suggested.out);
    EXPECT_EQ(values.at("holdFrom"), "pauses");
    EXPECT_GT(values.at("holdMs").get<double>(), 140.0);
    EXPECT_LT(values.at("holdMs").get<double>(), 600.0);
    ASSERT_EQ(suggestedText.exitCode, 0) << suggestedText.err;
    const std::vector<std::string> lines = clitest::Lines(suggestedText.out);
    ASSERT_GE(lines.size(), 6u);
    EXPECT_NE(lines[5].find("between the pauses inside and between phrases"), std::string::npos)
        << lines[5];

    ASSERT_EQ(given.exitCode, 0) << given.err;
    EXPECT_EQ(nlohmann::json::parse(given.out).at("holdFrom"), "given");
    EXPECT_GT(Segments(given.out).size(), 3u) << given.out;
}

INSTANTIATE_TEST_SUITE_P(Rates, ChosenHold, testing::Values(16000, 44100, 48000),
                         [](const testing::TestParamInfo<std::int32_t> &paramInfo) {
                             return "Rate" + std::to_string(paramInfo.param);
                         });

// Silence has no pauses to find: suggest says so, and --auto finds nothing.
TEST(SuggestText, SteadyFileSaysSo)
{
    testwav::TempDir folder;
    const std::string path =
        folder.Write("take.wav", clitest::MonoWav(8000, std::vector<std::int32_t>(8000, 0)));

    const clitest::CliResult text = RunCli({"suggest", path});
    const clitest::CliResult detected = RunCli({"detect", path, "--json", "--auto"});

    ASSERT_EQ(text.exitCode, 0) << text.err;
    EXPECT_EQ(clitest::Lines(text.out).back(), "The level hardly changes: no pauses to cut at.");
    ASSERT_EQ(detected.exitCode, 0) << detected.err;
    EXPECT_TRUE(Segments(detected.out).empty()) << detected.out;
}

} // namespace
