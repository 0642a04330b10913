// Odd sample rates: the format chunk's rate field is unsigned, so 0x80000000 and 0xFFFFFFFF are
// rates past 2 GHz, never negative ones. Every such file loads and shows its rate as stored; what
// cannot work at a file's rate (--auto and times without a rate to count them with, FLAC past
// its range, the speech gate outside its) is refused once, before anything is written, with one
// line and exit status 1, never once a piece.

#include "tests/cli/CliRunner.h"

#include "tests/support/NamedCases.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using clitest::RunCli;

struct RateCase
{
    std::string name;
    std::uint32_t rateField;
    std::string duration; // info's duration of the 88200 frames
    // What each run says on standard error, after "tondrel-cli: FILE: "; empty where the run
    // writes its pieces.
    std::string autoRefusal;   // split --auto
    std::string flacRefusal;   // split --format flac
    std::string speechRefusal; // split --speech
};

const std::string SpeechRange = "--speech: the speech gate needs a sample rate from 8000 to "
                                "768000 Hz, and this file's is ";
const std::string FlacRange = "FLAC holds sample rates from 1 to 655350 Hz, and this file's "
                              "header gives ";
const std::string NoRate = " needs the file's sample rate, and its header gives ";
const std::string PastCountable = ", past the largest rate times are counted with (2147483647 Hz)";

const RateCase RateCases[] = {
    {"Zero", 0, "-", "--auto" + NoRate + "0 Hz", FlacRange + "0 Hz; write WAV pieces",
     SpeechRange + "0 Hz"},
    // 88200 s long: --auto counts its times in seconds as at any rate.
    {"One", 1, "88200.000000", "", "", SpeechRange + "1 Hz"},
    {"TopBitOnly", 0x80000000, "0.000041", "--auto" + NoRate + "2147483648 Hz" + PastCountable,
     FlacRange + "2147483648 Hz; write WAV pieces", SpeechRange + "2147483648 Hz"},
    {"AllOnes", 0xFFFFFFFF, "0.000021", "--auto" + NoRate + "4294967295 Hz" + PastCountable,
     FlacRange + "4294967295 Hz; write WAV pieces", SpeechRange + "4294967295 Hz"},
    {"Usual", 44100, "2.000000", "", "", ""},
};

class OddRate : public ::testing::TestWithParam<RateCase>
{
protected:
    // 16-bit mono, 88200 frames (2 s at 44.1 kHz) with three bursts, its rate field patched.
    std::string WriteInput() const
    {
        std::vector<std::uint8_t> bytes =
            clitest::BurstWav(testwav::Format{1, 1, 44100, 16}, 88200,
                              {{4410, 22050}, {35280, 52920}, {70560, 79380}});
        for (std::size_t byteIndex = 0; byteIndex < 4; ++byteIndex)
            bytes[24 + byteIndex] =
                static_cast<std::uint8_t>(GetParam().rateField >> (8 * byteIndex));
        return folder.Write("take.wav", bytes);
    }

    // Runs split with options into a folder of its own; checks the outcome against refusal (empty:
    // pieces written, nothing said).
    void ExpectSplit(const std::vector<std::string> &options, const std::string &refusal) const
    {
        const std::string path = WriteInput();
        const fs::path out = folder.Path() / "pieces";
        std::vector<std::string> args = {"split", path, "--out", out.string() + "/"};
        args.insert(args.end(), options.begin(), options.end());
        const clitest::CliResult result = RunCli(args);
        if (refusal.empty()) {
            EXPECT_EQ(result.exitCode, 0) << result.err;
            EXPECT_EQ(result.err, "");
            EXPECT_FALSE(clitest::FolderEntries(out).empty());
            return;
        }
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err, "tondrel-cli: " + path + ": " + refusal + "\n");
        EXPECT_EQ(result.out, "");
        EXPECT_FALSE(fs::exists(out)) << "a refused split made its folder or pieces";
    }

    testwav::TempDir folder;
};

// info shows the rate as stored and the duration at that rate; no rate is refused.
TEST_P(OddRate, InfoShowsTheRateAsStored)
{
    const RateCase &row = GetParam();
    const std::string path = WriteInput();
    const clitest::CliResult text = RunCli({"info", path});
    ASSERT_EQ(text.exitCode, 0) << text.err;
    EXPECT_EQ(text.err, "");
    EXPECT_NE(text.out.find("sample rate      " + std::to_string(row.rateField) + " Hz\n"),
              std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("duration         " + row.duration + " s\n"), std::string::npos)
        << text.out;

    const clitest::CliResult json = RunCli({"info", path, "--json"});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    EXPECT_EQ(nlohmann::json::parse(json.out).at("sampleRate").get<std::uint64_t>(), row.rateField);
}

// Cut with thresholds of its own, which need no rate, a file splits at any rate.
TEST_P(OddRate, SplitsWithRawThresholds)
{
    ExpectSplit({"--attack", "1000", "--release", "500"}, "");
}

TEST_P(OddRate, AutoIsRefusedOnceWithoutARate)
{
    ExpectSplit({"--auto"}, GetParam().autoRefusal);
}

TEST_P(OddRate, FlacIsRefusedOnceOutsideItsRates)
{
    ExpectSplit({"--attack", "1000", "--release", "500", "--format", "flac"},
                GetParam().flacRefusal);
}

TEST_P(OddRate, SpeechGateIsRefusedOnceOutsideItsRates)
{
    // The gate may find no speech in the bursts: a run that is not refused writes what it keeps.
    const RateCase &row = GetParam();
    if (!row.speechRefusal.empty()) {
        ExpectSplit({"--attack", "1000", "--release", "500", "--speech"}, row.speechRefusal);
        return;
    }
    const clitest::CliResult result =
        RunCli({"split", WriteInput(), "--out", (folder.Path() / "pieces").string() + "/",
                "--attack", "1000", "--release", "500", "--speech"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
}

INSTANTIATE_TEST_SUITE_P(Rates, OddRate, ::testing::ValuesIn(RateCases), testwav::CaseName);

// The times given in milliseconds and the files of times need a rate too: each is refused by
// name, once, at a file whose header gives none.
struct TimedOptionCase
{
    std::string name;
    std::vector<std::string> args; // FILE and OUT stand for the input and a new file beside it
    std::string refusedOption;
};

class TimedOptionWithoutRate : public ::testing::TestWithParam<TimedOptionCase>
{
};

TEST_P(TimedOptionWithoutRate, IsRefusedByName)
{
    const TimedOptionCase &row = GetParam();
    testwav::TempDir folder;
    std::vector<std::uint8_t> bytes =
        clitest::BurstWav(testwav::Format{1, 1, 44100, 16}, 8820, {{441, 2205}});
    for (std::size_t byteIndex = 24; byteIndex < 28; ++byteIndex)
        bytes[byteIndex] = 0;
    const std::string path = folder.Write("take.wav", bytes);
    const std::string labelsPath = folder.Write("labels.txt", {'0', '\t', '1', '\n'});
    std::vector<std::string> args = row.args;
    for (std::string &arg : args) {
        if (arg == "FILE")
            arg = path;
        else if (arg == "OUT")
            arg = (folder.Path() / "out.txt").string();
        else if (arg == "LABELS")
            arg = labelsPath;
    }
    const clitest::CliResult result = RunCli(args);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "tondrel-cli: " + path + ": " + row.refusedOption +
                              " needs the file's sample rate, and its header gives 0 Hz\n");
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(clitest::FolderEntries(folder.Path()),
              (std::vector<std::string>{"labels.txt", "take.wav"}));
}

INSTANTIATE_TEST_SUITE_P(
    Options, TimedOptionWithoutRate,
    ::testing::Values(
        TimedOptionCase{"HoldMs", {"split", "FILE", "--hold-ms", "300"}, "--hold-ms"},
        TimedOptionCase{"PadBefore", {"split", "FILE", "--pad-before", "10"}, "--pad-before"},
        TimedOptionCase{"MaxLength", {"split", "FILE", "--max-length", "1"}, "--max-length"},
        TimedOptionCase{
            "FromLabels", {"split", "FILE", "--from-labels", "LABELS"}, "--from-labels"},
        TimedOptionCase{"Cue", {"split", "FILE", "--cue", "OUT"}, "--cue"},
        TimedOptionCase{"DetectAuto", {"detect", "FILE", "--auto"}, "--auto"},
        TimedOptionCase{"Suggest", {"suggest", "FILE"}, "suggest"},
        TimedOptionCase{"SweepMinLength",
                        {"sweep", "FILE", "--vary", "attack", "--from", "1", "--to", "2", "--by",
                         "1", "--min-length", "5"},
                        "--min-length"}),
    testwav::CaseName);

} // namespace
