#include "tests/cli/CliRunner.h"

#include "wave/WaveFile.h"

#include "tests/support/NamedCases.h"

#include <gtest/gtest.h>

namespace {

using clitest::FrameRange;
using clitest::RunCli;
using testwav::Format;

// Three bursts at 8000 Hz; the default settings find them as these segments (see the detect
// tests for why).
const std::vector<FrameRange> Bursts{{800, 1600}, {2400, 3200}, {4000, 4800}};
const std::vector<FrameRange> BurstSegments{{792, 1600}, {2392, 3200}, {3992, 4800}};
constexpr std::int32_t BurstFrameCount = 5600;

std::vector<std::string> Paths(const std::filesystem::path &folder,
                               const std::vector<std::string> &names)
{
    std::vector<std::string> paths;
    for (const std::string &name : names)
        paths.push_back((folder / name).string());
    return paths;
}

struct FormatCase
{
    const char *name;
    Format format;
};

// Test names in listings show the case name, not the bytes of the case.
void PrintTo(const FormatCase &row, std::ostream *out)
{
    *out << row.name;
}

class SplitFormats : public testing::TestWithParam<FormatCase>
{
};

// Each piece is the input's sample bytes for its range behind a canonical header (built here by
// the test support's own writer), and reads back with the input's values.
TEST_P(SplitFormats, PiecesHoldTheInputsBytesAndReloadAlike)
{
    const Format format = GetParam().format;
    testwav::TempDir folder;
    const std::vector<std::int32_t> samples =
        clitest::BurstSamples(format, BurstFrameCount, Bursts);
    const std::vector<std::uint8_t> sampleBytes = testwav::EncodeSamples(format, samples);
    const std::string inputPath =
        folder.Write("take.wav", testwav::CanonicalWav(format, sampleBytes));
    // An earlier file of the same name is replaced.
    folder.Write("take_00.wav", {'o', 'l', 'd'});

    const clitest::CliResult result = RunCli({"split", inputPath});

    ASSERT_EQ(result.exitCode, 0) << result.err;
    // Standard error is no terminal here, so no progress line.
    EXPECT_EQ(result.err, "");
    const std::vector<std::string> expectedPaths =
        Paths(folder.Path(), {"take_00.wav", "take_01.wav", "take_02.wav"});
    ASSERT_EQ(clitest::Lines(result.out), expectedPaths);

    WaveFile input;
    ASSERT_TRUE(input.Load(inputPath));
    const std::size_t bytesPerFrame = sampleBytes.size() / BurstFrameCount;
    for (std::size_t index = 0; index < BurstSegments.size(); ++index) {
        SCOPED_TRACE(expectedPaths[index]);
        const auto [startFrame, endFrame] = BurstSegments[index];
        const std::vector<std::uint8_t> rangeBytes(
            sampleBytes.begin() + static_cast<std::ptrdiff_t>(startFrame * bytesPerFrame),
            sampleBytes.begin() + static_cast<std::ptrdiff_t>(endFrame * bytesPerFrame));
        EXPECT_EQ(testwav::ReadAll(expectedPaths[index]),
                  testwav::CanonicalWav(format, rangeBytes));

        WaveFile piece;
        ASSERT_TRUE(piece.Load(expectedPaths[index]));
        ASSERT_EQ(piece.GetFrameCount(), endFrame - startFrame);
        EXPECT_EQ(piece.GetSampleRate(), format.sampleRate);
        for (std::int32_t frame = 0; frame < piece.GetFrameCount(); ++frame)
            ASSERT_EQ(piece.SampleAt(frame), input.SampleAt(startFrame + frame)) << frame;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, SplitFormats,
                         testing::Values(FormatCase{"Mono16", {1, 1, 8000, 16}},
                                         FormatCase{"Stereo16", {1, 2, 8000, 16}},
                                         FormatCase{"Mono8", {1, 1, 8000, 8}},
                                         FormatCase{"Stereo24", {1, 2, 8000, 24}}),
                         testwav::CaseName);

struct NamingCase
{
    const char *name;
    std::vector<std::string> folders;   // made inside the test folder first
    std::vector<std::string> outOption; // relative to the test folder; empty: no --out
    bool relativeInput;                 // run inside the test folder, naming the input "take.wav"
    std::vector<std::string> expected;  // printed names, relative to the test folder
};

// Test names in listings show the case name, not the bytes of the case.
void PrintTo(const NamingCase &row, std::ostream *out)
{
    *out << row.name;
}

class SplitNaming : public testing::TestWithParam<NamingCase>
{
};

TEST_P(SplitNaming, NamesFollowTheChosenPath)
{
    const NamingCase &naming = GetParam();
    testwav::TempDir folder;
    for (const std::string &subfolder : naming.folders)
        std::filesystem::create_directories(folder.Path() / subfolder);
    const std::string inputPath =
        folder.Write("take.wav", clitest::BurstWav({1, 1, 8000, 16}, BurstFrameCount, Bursts));

    std::vector<std::string> args{"split", naming.relativeInput ? "take.wav" : inputPath};
    for (const std::string &out : naming.outOption)
        args.insert(args.end(), {"--out", (folder.Path() / out).string()});
    clitest::CliRunOptions options;
    if (naming.relativeInput)
        options.workingDirectory = folder.Path();

    const clitest::CliResult result = RunCli(args, options);

    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::vector<std::string> printed =
        naming.relativeInput ? naming.expected : Paths(folder.Path(), naming.expected);
    EXPECT_EQ(clitest::Lines(result.out), printed);
    for (const std::string &name : naming.expected)
        EXPECT_TRUE(std::filesystem::is_regular_file(folder.Path() / name)) << name;
}

INSTANTIATE_TEST_SUITE_P(
    Table, SplitNaming,
    testing::Values(
        NamingCase{
            "DefaultBesideInput", {}, {}, false, {"take_00.wav", "take_01.wav", "take_02.wav"}},
        NamingCase{"RelativeInput", {}, {}, true, {"take_00.wav", "take_01.wav", "take_02.wav"}},
        NamingCase{"OutWithWavExtension",
                   {},
                   {"pieces.wav"},
                   false,
                   {"pieces_00.wav", "pieces_01.wav", "pieces_02.wav"}},
        NamingCase{"OutWithoutExtension",
                   {},
                   {"pieces"},
                   false,
                   {"pieces_00.wav", "pieces_01.wav", "pieces_02.wav"}},
        NamingCase{"OutOtherExtension",
                   {},
                   {"pieces.aiff"},
                   false,
                   {"pieces_00.wav", "pieces_01.wav", "pieces_02.wav"}},
        NamingCase{"OutTwoDots",
                   {},
                   {"take.alt.wav"},
                   false,
                   {"take.alt_00.wav", "take.alt_01.wav", "take.alt_02.wav"}},
        NamingCase{"DotOnlyInFolderName",
                   {"rec.d"},
                   {"rec.d/take"},
                   false,
                   {"rec.d/take_00.wav", "rec.d/take_01.wav", "rec.d/take_02.wav"}}),
    testwav::CaseName);

TEST(SplitNumbering, GoesPast99WithThreeDigits)
{
    testwav::TempDir folder;
    // Silence with attack 0 and release 1 gives 125 one-frame segments at 1000 Hz.
    const std::string inputPath =
        folder.Write("take.wav", clitest::MonoWav(1000, std::vector<std::int32_t>(250, 0)));

    const clitest::CliResult result =
        RunCli({"split", inputPath, "--attack", "0", "--release", "1"});

    ASSERT_EQ(result.exitCode, 0) << result.err;
    std::vector<std::string> expected;
    for (int index = 0; index < 125; ++index) {
        char name[32];
        std::snprintf(name, sizeof name, "take_%02d.wav", index);
        expected.push_back(name);
    }
    EXPECT_EQ(clitest::Lines(result.out), Paths(folder.Path(), expected));
    EXPECT_EQ(testwav::ReadAll(folder.Path() / "take_124.wav").size(), 44u + 2u);
}

TEST(SplitDryRun, PrintsTheNamesAndWritesNothing)
{
    testwav::TempDir folder;
    const std::string inputPath =
        folder.Write("take.wav", clitest::BurstWav({1, 2, 8000, 16}, BurstFrameCount, Bursts));
    const std::string labelPath = (folder.Path() / "labels.txt").string();

    const clitest::CliResult result =
        RunCli({"split", inputPath, "--dry-run", "--out", (folder.Path() / "x.wav").string(),
                "--labels", labelPath});

    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(clitest::Lines(result.out),
              Paths(folder.Path(), {"x_00.wav", "x_01.wav", "x_02.wav"}));
    EXPECT_EQ(clitest::FolderEntries(folder.Path()), std::vector<std::string>{"take.wav"});
}

TEST(SplitNothingFound, WritesNothingAndSucceeds)
{
    testwav::TempDir folder;
    const std::string inputPath =
        folder.Write("take.wav", clitest::BurstWav({1, 1, 8000, 16}, 800, {}));

    const clitest::CliResult result = RunCli({"split", inputPath});

    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(clitest::FolderEntries(folder.Path()), std::vector<std::string>{"take.wav"});
}

// A folder standing where piece 01 should go: that piece fails, the others are still written,
// and the exit code tells the script.
TEST(SplitWriteFailure, NamesTheFileTriesTheRestAndExitsOne)
{
    testwav::TempDir folder;
    const Format format{1, 1, 8000, 16};
    const std::string inputPath =
        folder.Write("take.wav", clitest::BurstWav(format, BurstFrameCount, Bursts));
    const std::filesystem::path blocked = folder.Path() / "take_01.wav";
    std::filesystem::create_directory(blocked);

    const clitest::CliResult result = RunCli({"split", inputPath});

    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "tondrel-cli: " + blocked.string() + ": Is a directory\n");
    EXPECT_EQ(clitest::Lines(result.out), Paths(folder.Path(), {"take_00.wav", "take_02.wav"}));
    EXPECT_TRUE(std::filesystem::is_directory(blocked));
    for (const auto &[name, segment] :
         {std::pair{"take_00.wav", BurstSegments[0]}, std::pair{"take_02.wav", BurstSegments[2]}}) {
        WaveFile piece;
        ASSERT_TRUE(piece.Load((folder.Path() / name).string())) << name;
        EXPECT_EQ(piece.GetFrameCount(), segment.second - segment.first) << name;
    }
    EXPECT_EQ(clitest::FolderEntries(folder.Path()),
              (std::vector<std::string>{"take.wav", "take_00.wav", "take_01.wav", "take_02.wav"}));
}

TEST(SplitWriteFailure, SeveralFailuresNameEachWithItsReasonAndCountThem)
{
    testwav::TempDir folder;
    const std::string inputPath =
        folder.Write("take.wav", clitest::BurstWav({1, 1, 8000, 16}, BurstFrameCount, Bursts));
    const std::string missingFolder = (folder.Path() / "missing" / "x.wav").string();

    const clitest::CliResult result = RunCli({"split", inputPath, "--out", missingFolder});

    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "");
    const std::string missing = (folder.Path() / "missing").string();
    EXPECT_EQ(clitest::Lines(result.err),
              (std::vector<std::string>{
                  "tondrel-cli: " + missing + "/x_00.wav: No such file or directory",
                  "tondrel-cli: " + missing + "/x_01.wav: No such file or directory",
                  "tondrel-cli: " + missing + "/x_02.wav: No such file or directory",
                  "tondrel-cli: " + inputPath + ": 3 of 3 segment files could not be written"}));
}

TEST(SplitLabels, MatchDetectsLabels)
{
    testwav::TempDir folder;
    const std::string inputPath =
        folder.Write("take.wav", clitest::BurstWav({1, 1, 8000, 24}, BurstFrameCount, Bursts));
    const std::string splitLabels = (folder.Path() / "split.txt").string();
    const std::string detectLabels = (folder.Path() / "detect.txt").string();

    ASSERT_EQ(RunCli({"split", inputPath, "--labels", splitLabels}).exitCode, 0);
    ASSERT_EQ(RunCli({"detect", inputPath, "--labels", detectLabels}).exitCode, 0);

    EXPECT_EQ(clitest::Lines(clitest::ReadText(splitLabels)).size(), 3u);
    EXPECT_EQ(clitest::ReadText(splitLabels), clitest::ReadText(detectLabels));
}

} // namespace
