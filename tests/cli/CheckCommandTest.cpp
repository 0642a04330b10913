// tondrel-cli check --acx: a header and one row a file in the order given, the verdict last, and
// exit 1 when any file fails or cannot be read.
#include "tests/cli/CliRunner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace {

using clitest::Lines;
using clitest::RunCli;

// Half a second of a quiet room (-69 dBFS), then four seconds of a 1 kHz tone of amplitude
// amplitude, as 16-bit mono at rate.
std::vector<std::uint8_t> TakeWav(double amplitude, std::int32_t rate)
{
    std::vector<std::int32_t> samples;
    // At 44100 Hz this makes 198450 frames, the first 22050 of them the quiet part. Both sines
    // take their phase from frame 0 of the file, so the count does not restart where the tone
    // begins.
    for (int frame = 0; frame < rate * 9 / 2; ++frame) {
        const double level = frame < rate / 2 ? 0.0005 : amplitude;
        const double hertz = frame < rate / 2 ? 440.0 : 1000.0;
        samples.push_back(static_cast<std::int32_t>(std::lround(
            32767.0 * level * std::sin(2.0 * std::numbers::pi * hertz * frame / rate))));
    }
    testwav::Format format;
    format.channels = 1;
    format.sampleRate = rate;
    return testwav::CanonicalWav(format, testwav::EncodeSamples(format, samples));
}

TEST(CheckCommand, OneRowAFileWithItsVerdictAndExit1WhenAnyFails)
{
    testwav::TempDir folder;
    // A sine's RMS is its peak divided by the square root of 2, so a tone of 0.14 lies near -20
    // dBFS and one of 0.05 near -29 dBFS. That puts quiet.wav under the -23 its verdict must name,
    // while at48k.wav keeps the good level and differs in its rate alone.
    const std::string good = folder.Write("good.wav", TakeWav(0.14, 44100));
    const std::string quiet = folder.Write("quiet.wav", TakeWav(0.05, 44100));
    const std::string at48k = folder.Write("at48k.wav", TakeWav(0.14, 48000));
    // Only the path is built and nothing is written there, which makes this the row that cannot be
    // read.
    const std::string missing = (folder.Path() / "missing.wav").string();

    const clitest::CliResult passing = RunCli({"check", "--acx", good});
    EXPECT_EQ(passing.exitCode, 0) << passing.err;
    ASSERT_EQ(Lines(passing.out).size(), 2U) << passing.out;
    EXPECT_EQ(Lines(passing.out)[1].substr(Lines(passing.out)[1].rfind('\t') + 1), "pass");

    const clitest::CliResult all = RunCli({"check", "--acx", good, quiet, at48k, missing});
    EXPECT_EQ(all.exitCode, 1);
    const std::vector<std::string> rows = Lines(all.out);
    // One header and four files; an ASSERT, because the rows are indexed up to 4 below.
    ASSERT_EQ(rows.size(), 5U) << all.out;
    EXPECT_EQ(rows[0].substr(0, 5), "file\t");
    const auto verdict = [](const std::string &row) { return row.substr(row.rfind('\t') + 1); };
    EXPECT_EQ(rows[1].substr(0, good.size()), good);
    EXPECT_EQ(verdict(rows[1]), "pass");
    EXPECT_EQ(verdict(rows[2]).substr(0, 5), "fail:");
    EXPECT_NE(verdict(rows[2]).find("below -23"), std::string::npos) << rows[2];
    EXPECT_NE(verdict(rows[3]).find("rate 48000 Hz"), std::string::npos) << rows[3];
    EXPECT_EQ(verdict(rows[4]).substr(0, 15), "cannot be read:");
}

TEST(CheckCommand, RefusesToRunWithoutACheckNamed)
{
    testwav::TempDir folder;
    const std::string good = folder.Write("good.wav", TakeWav(0.14, 44100));
    // The recording is one that passes the check above, so exit 2 comes from the absent --acx and
    // not from the file.
    const clitest::CliResult result = RunCli({"check", good});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.err.find("--acx"), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "");
}

} // namespace
