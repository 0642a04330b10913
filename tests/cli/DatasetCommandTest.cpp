// tondrel-cli split --dataset: each format's manifest read as that format's loader reads it,
// every file it lists checked with libsndfile (rate, channels, bits, length); the labels' texts
// carried through; the length bounds; and the options refused with --dataset.

#include "tests/cli/CliRunner.h"

#include "tests/support/DatasetReaders.h"
#include "tests/support/NamedCases.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using clitest::RunCli;
using testwav::Format;
using testwav::PrintTo;

// 10 s of stereo 16-bit sound at 8000 Hz, loud where the labels are.
const Format Source{1, 2, 8000, 16};
constexpr std::int32_t SourceFrames = 80000;

// start, end (seconds) and text of each label. The fourth is 0.3 s, 0.2 s after the third: it
// joins the third. The fifth is 0.3 s and 1.5 s from any other: it is left out.
struct LabelLine
{
    double startSeconds;
    double endSeconds;
    std::string text;
};
const std::vector<LabelLine> Labels{
    {0.5, 2.0, "one | two"},
    {2.5, 4.0, "a, \"quoted\" text"},
    {4.5, 6.0, "na\xC3\xAFve caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC"},
    {6.2, 6.5, "tail"},
    {8.0, 8.3, "lone"},
};

// What the dataset holds for those labels: each item's seconds and text (as '|' formats and
// the others give it).
struct ExpectedItem
{
    double seconds;
    std::string piped;
    std::string quoted;
};
const std::vector<ExpectedItem> ExpectedItems{
    {1.5, "one two", "one | two"},
    {1.5, "a, \"quoted\" text", "a, \"quoted\" text"},
    {2.0, "na\xC3\xAFve caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC tail",
     "na\xC3\xAFve caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC tail"},
};

// A folder with take.wav and labels.txt.
struct TakeFolder
{
    TakeFolder()
    {
        std::vector<clitest::FrameRange> bursts;
        std::ofstream labelFile(labels);
        for (const LabelLine &label : Labels) {
            bursts.emplace_back(static_cast<std::int32_t>(label.startSeconds * Source.sampleRate),
                                static_cast<std::int32_t>(label.endSeconds * Source.sampleRate));
            labelFile << label.startSeconds << '\t' << label.endSeconds << '\t' << label.text
                      << '\n';
        }
        input = folder.Write("take.wav", clitest::BurstWav(Source, SourceFrames, bursts));
    }

    testwav::TempDir folder;
    std::string labels = (folder.Path() / "labels.txt").string();
    std::string input;
    std::string out = (folder.Path() / "set").string();
};

// What libsndfile reads of the file at path.
struct SoundInfo
{
    bool opened = false;
    std::int32_t sampleRate = 0;
    std::int32_t channels = 0;
    std::int32_t subformat = 0;
    std::int64_t frames = 0;
};

SoundInfo InfoOf(const fs::path &path)
{
    SF_INFO info{};
    SNDFILE *sound = sf_open(path.c_str(), SFM_READ, &info);
    if (sound == nullptr)
        return {};
    sf_close(sound);
    return {true, info.samplerate, info.channels, info.format & SF_FORMAT_SUBMASK, info.frames};
}

struct FormatCase
{
    const char *name;
    std::vector<std::string> args;
    std::string manifestName;
    datasetreader::Manifest (*read)(const std::string &);
    bool pipeSeparated;
    std::int32_t sampleRate; // of the pieces
    std::int32_t subformat;  // libsndfile's
};

class DatasetFormats : public testing::TestWithParam<FormatCase>
{
};

TEST_P(DatasetFormats, LoaderFindsEveryPieceWithItsText)
{
    const FormatCase &row = GetParam();
    const TakeFolder take;
    std::vector<std::string> args{"split",     take.input, "--from-labels",
                                  take.labels, "--out",    take.out};
    args.insert(args.end(), row.args.begin(), row.args.end());

    const clitest::CliResult result = RunCli(args);

    ASSERT_EQ(result.exitCode, 0) << result.err;
    // The lone label is too short and has no neighbour within a second.
    EXPECT_EQ(result.err, "tondrel-cli: " + take.input +
                              ": 1 piece shorter than 1.000 s left out of the dataset (no "
                              "neighbour within a pause of 1.000 s to join): 8.000 s to 8.300 s\n");
    const fs::path manifestPath = fs::path(take.out) / row.manifestName;
    const datasetreader::Manifest manifest = row.read(clitest::ReadText(manifestPath));
    ASSERT_EQ(manifest.fault, "");
    ASSERT_EQ(manifest.items.size(), ExpectedItems.size());
    for (std::size_t index = 0; index < ExpectedItems.size(); ++index) {
        const datasetreader::Item &item = manifest.items[index];
        const ExpectedItem &expected = ExpectedItems[index];
        SCOPED_TRACE(item.audioPath);
        EXPECT_EQ(item.text, row.pipeSeparated ? expected.piped : expected.quoted);
        EXPECT_FALSE(fs::path(item.audioPath).is_absolute());
        const SoundInfo sound = InfoOf(manifestPath.parent_path() / item.audioPath);
        ASSERT_TRUE(sound.opened);
        EXPECT_EQ(sound.sampleRate, row.sampleRate);
        EXPECT_EQ(sound.channels, 1);
        EXPECT_EQ(sound.subformat, row.subformat);
        EXPECT_EQ(sound.frames, std::llround(expected.seconds * row.sampleRate));
        if (item.durationSeconds) {
            EXPECT_NEAR(*item.durationSeconds, static_cast<double>(sound.frames) / sound.sampleRate,
                        1e-6);
        }
    }
    // Standard output names every file written: the pieces, then the manifest.
    const std::vector<std::string> lines = clitest::Lines(result.out);
    ASSERT_EQ(lines.size(), ExpectedItems.size() + 1);
    EXPECT_EQ(lines.back(), manifestPath.string());
}

INSTANTIATE_TEST_SUITE_P(Table, DatasetFormats,
                         testing::Values(FormatCase{"LjSpeech",
                                                    {"--dataset", "ljspeech"},
                                                    "metadata.csv",
                                                    datasetreader::ReadLjSpeech,
                                                    true,
                                                    22050,
                                                    SF_FORMAT_PCM_16},
                                         FormatCase{"Nemo",
                                                    {"--dataset", "nemo"},
                                                    "manifest.json",
                                                    datasetreader::ReadNemo,
                                                    false,
                                                    16000,
                                                    SF_FORMAT_PCM_16},
                                         FormatCase{"AudioFolder",
                                                    {"--dataset", "audiofolder"},
                                                    "metadata.csv",
                                                    datasetreader::ReadAudioFolder,
                                                    false,
                                                    16000,
                                                    SF_FORMAT_PCM_16},
                                         FormatCase{"Piper",
                                                    {"--dataset", "piper"},
                                                    "metadata.csv",
                                                    datasetreader::ReadPiper,
                                                    true,
                                                    22050,
                                                    SF_FORMAT_PCM_16},
                                         // The conversions asked for replace the format's own.
                                         FormatCase{"NemoAt8000With24Bits",
                                                    {"--dataset", "nemo", "--rate", "8000",
                                                     "--bits", "24"},
                                                    "manifest.json",
                                                    datasetreader::ReadNemo,
                                                    false,
                                                    8000,
                                                    SF_FORMAT_PCM_24}),
                         testwav::CaseName);

// Detected pieces without texts, at 8000 Hz mono: a take of 5 s with a pause of 0.2 s in it
// (joined by --min-pause), a short burst 0.5 s before a longer one, a lone short burst, and
// 5 s of sound without a pause. With items of at most 3 s: the take is cut at its pause, the
// short burst joins its neighbour, the lone one is left out and named, and the 5 s are cut at
// their quietest 10 ms as --max-length cuts.
TEST(DatasetBounds, CutJoinedAndLeftOut)
{
    testwav::TempDir folder;
    const std::string input = folder.Write("take.wav", clitest::BurstWav({1, 1, 8000, 16}, 160000,
                                                                         {{4000, 24000},
                                                                          {25600, 44000},
                                                                          {56000, 58400},
                                                                          {62400, 76000},
                                                                          {96000, 97600},
                                                                          {112000, 152000}}));
    const std::string out = (folder.Path() / "set").string();

    const clitest::CliResult result = RunCli({"split", input, "--dataset", "ljspeech", "--out", out,
                                              "--max-length", "3", "--min-pause", "300"});

    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::vector<std::string> errors = clitest::Lines(result.err);
    ASSERT_EQ(errors.size(), 2u) << result.err;
    EXPECT_EQ(errors[0], "tondrel-cli: " + input +
                             ": 1 piece shorter than 1.000 s left out of the dataset (no "
                             "neighbour within a pause of 1.000 s to join): 11.999 s to 12.200 s");
    EXPECT_EQ(errors[1],
              "tondrel-cli: " + input +
                  ": no piece has a text (--script TEXT or --from-labels LABELS.txt gives "
                  "them); the text column is empty");
    const fs::path manifestPath = fs::path(out) / "metadata.csv";
    const datasetreader::Manifest manifest =
        datasetreader::ReadLjSpeech(clitest::ReadText(manifestPath));
    ASSERT_EQ(manifest.fault, "");
    std::vector<double> seconds;
    for (const datasetreader::Item &item : manifest.items) {
        EXPECT_EQ(item.text, "");
        const SoundInfo sound = InfoOf(manifestPath.parent_path() / item.audioPath);
        ASSERT_TRUE(sound.opened) << item.audioPath;
        seconds.push_back(static_cast<double>(sound.frames) / sound.sampleRate);
    }
    // The take's two parts (cut in its pause at 3.1 s), the joined pair, the 5 s in two.
    ASSERT_EQ(seconds.size(), 5u);
    EXPECT_NEAR(seconds[0], 2.6, 0.01);
    EXPECT_NEAR(seconds[1], 2.4, 0.01);
    EXPECT_NEAR(seconds[2], 2.5, 0.01);
    EXPECT_NEAR(seconds[3] + seconds[4], 5.0, 0.01);
    for (const double itemSeconds : seconds) {
        EXPECT_GE(itemSeconds, 1.0);
        EXPECT_LE(itemSeconds, 3.0);
    }
}

// Labelled regions longer than the bound are never cut (their texts would be split): they are
// left out and named. The shorter ones stay, on their own with a least length of 0.2 s.
TEST(DatasetBounds, LongLabelledRegionIsNotCut)
{
    const TakeFolder take;
    const clitest::CliResult result =
        RunCli({"split", take.input, "--from-labels", take.labels, "--dataset", "piper", "--out",
                take.out, "--max-length", "1.4", "--min-length", "200"});

    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "tondrel-cli: " + take.input +
                              ": 3 pieces longer than 1.400 s left out of the dataset (a "
                              "labelled region is not cut): 0.500 s to 2.000 s, 2.500 s to "
                              "4.000 s, 4.500 s to 6.000 s\n");
    const datasetreader::Manifest manifest =
        datasetreader::ReadPiper(clitest::ReadText(fs::path(take.out) / "metadata.csv"));
    ASSERT_EQ(manifest.fault, "");
    std::vector<std::string> texts;
    for (const datasetreader::Item &item : manifest.items)
        texts.push_back(item.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"tail", "lone"}));
}

// Without --out the dataset goes to a folder named after the input and the format.
TEST(DatasetFolder, DefaultBesideTheInput)
{
    const TakeFolder take;
    const clitest::CliResult result =
        RunCli({"split", take.input, "--from-labels", take.labels, "--dataset", "nemo", "-q"});

    ASSERT_EQ(result.exitCode, 0) << result.err;
    const fs::path manifestPath = take.folder.Path() / "take_nemo" / "manifest.json";
    EXPECT_EQ(result.out, take.input + ": 3 of 3 items written to " + manifestPath.string() + "\n");
    EXPECT_EQ(datasetreader::ReadNemo(clitest::ReadText(manifestPath)).items.size(), 3u);
}

// A second run replaces the pieces and the manifest of the first; a WAV file in the audio folder
// that the manifest does not list is named, as some loaders take every file there.
TEST(DatasetFolder, RunAgainReplacesAndNamesStrayFiles)
{
    const TakeFolder take;
    const std::vector<std::string> args{"split",     take.input, "--from-labels", take.labels,
                                        "--dataset", "nemo",     "--out",         take.out};
    ASSERT_EQ(RunCli(args).exitCode, 0);
    const fs::path audio = fs::path(take.out) / "audio";
    fs::copy_file(audio / "take_0000.wav", audio / "take_0099.wav");
    std::ofstream(fs::path(take.out) / "manifest.json") << "stale\n";

    const clitest::CliResult result = RunCli(args);

    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.err.find("tondrel-cli: " + audio.string() +
                              ": 1 WAV file that the manifest does not list remains beside the "
                              "new pieces\n"),
              std::string::npos)
        << result.err;
    const datasetreader::Manifest manifest =
        datasetreader::ReadNemo(clitest::ReadText(fs::path(take.out) / "manifest.json"));
    EXPECT_EQ(manifest.fault, "");
    EXPECT_EQ(manifest.items.size(), 3u);
    EXPECT_EQ(clitest::FolderEntries(audio),
              (std::vector<std::string>{"take_0000.wav", "take_0001.wav", "take_0002.wav",
                                        "take_0099.wav"}));
}

struct RefusalCase
{
    const char *name;
    std::string input;             // the recording given
    std::vector<std::string> args; // after "split INPUT --dataset ljspeech"
    std::string message;           // the one line on standard error, after "tondrel-cli: "
};

class DatasetRefusals : public testing::TestWithParam<RefusalCase>
{
};

TEST_P(DatasetRefusals, OneLineAndNothingWritten)
{
    const TakeFolder take;
    // A recording named like the manifest, to be given as an input.
    fs::create_directories(take.out);
    fs::copy_file(take.input, fs::path(take.out) / "metadata.csv");
    std::vector<std::string> args{"split", GetParam().input, "--dataset", "ljspeech"};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    const std::vector<std::string> before = clitest::FolderEntries(take.out);

    clitest::CliRunOptions options;
    options.workingDirectory = take.folder.Path();
    const clitest::CliResult result = RunCli(args, options);

    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.err, "tondrel-cli: " + GetParam().message + "\n");
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(clitest::FolderEntries(take.out), before);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DatasetRefusals,
    testing::Values(
        RefusalCase{"Flac",
                    "take.wav",
                    {"--out", "set", "--format", "flac"},
                    "--format with --dataset: writes other files; a dataset's pieces are WAV"},
        RefusalCase{"Manifest",
                    "take.wav",
                    {"--out", "set", "--manifest", "pieces.csv"},
                    "--manifest with --dataset: writes another manifest; the dataset's own is "
                    "written"},
        RefusalCase{"Cue",
                    "take.wav",
                    {"--out", "set", "--cue", "take.cue"},
                    "--cue with --dataset: describes the source; a dataset lists its pieces in "
                    "its manifest"},
        RefusalCase{"Labels",
                    "take.wav",
                    {"--out", "set", "--labels", "out.txt"},
                    "--labels with --dataset: writes label files; the dataset's manifest lists "
                    "its pieces"},
        RefusalCase{"Names",
                    "take.wav",
                    {"--out", "set", "--from-labels", "labels.txt", "--names"},
                    "--names with --dataset: puts texts in file names; a dataset's IDs are "
                    "numbers, its texts are in the manifest"},
        RefusalCase{"MaxBytes",
                    "take.wav",
                    {"--out", "set", "--max-bytes", "1M"},
                    "--max-bytes with --dataset: caps the bytes of pieces; a dataset's bounds "
                    "are its lengths (--min-length, --max-length)"},
        RefusalCase{"Tile",
                    "take.wav",
                    {"--out", "set", "--tile"},
                    "--tile with --dataset: would put the pauses in the items; a dataset's "
                    "pieces are the speech between them"},
        RefusalCase{"Loudness",
                    "take.wav",
                    {"--out", "set", "--loudness", "acx"},
                    "--loudness with --dataset: prepares pieces for an audiobook platform; a "
                    "dataset's pieces keep the recording's levels"},
        RefusalCase{"RoomTone",
                    "take.wav",
                    {"--out", "set", "--room-tone", "0.5,1"},
                    "--room-tone with --dataset: prepares pieces for an audiobook platform; a "
                    "dataset's pieces keep the recording's levels"},
        RefusalCase{"TwoFiles",
                    "take.wav",
                    {"--out", "set", "set/metadata.csv"},
                    "--dataset: writes the dataset of one recording, so it takes one FILE (2 "
                    "were given)"},
        RefusalCase{"MinPastTheDefaultMax",
                    "take.wav",
                    {"--out", "set", "--min-length", "16000"},
                    "--min-length with --dataset: must not pass the longest item (15000 ms; see "
                    "--max-length)"},
        RefusalCase{"MinPastMax",
                    "take.wav",
                    {"--out", "set", "--min-length", "2500", "--max-length", "2"},
                    "--min-length with --dataset: must not pass the longest item (2000 ms; see "
                    "--max-length)"},
        RefusalCase{"OutIsAFile",
                    "take.wav",
                    {"--out", "labels.txt"},
                    "--out labels.txt: is a file; with --dataset --out names the dataset's "
                    "folder"},
        RefusalCase{"LabelsAmongTheOutputs",
                    "take.wav",
                    {"--out", "set", "--from-labels", "set/metadata.csv"},
                    "the manifest set/metadata.csv would replace --from-labels set/metadata.csv; "
                    "nothing was written"},
        RefusalCase{"InputAmongTheOutputs",
                    "set/metadata.csv",
                    {"--out", "set"},
                    "the manifest set/metadata.csv would replace the input set/metadata.csv; "
                    "nothing was written"}),
    testwav::CaseName);

} // namespace
