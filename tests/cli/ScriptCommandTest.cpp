// detect and split --script: a chapter spoken by espeak-ng in one voice, cut from its script as
// aligned through another voice; each segment carries its text in the JSON, the table, the
// label file, the piece names and the manifest, mismatches are named on standard error, and the
// earlier takes of a sentence read more than once are marked and left out of a split.

#include "tests/cli/CliRunner.h"
#include "tests/support/DatasetReaders.h"
#include "tests/support/NamedCases.h"
#include "tests/support/SpokenChapter.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

using clitest::CliResult;
using clitest::RunCli;
using spokenchapter::Chapter;

// These strings serve three ends: the speech espeak-ng is given, the script the command reads, and
// the text the tests expect back. Piece names in the split tests spell out the opening words by
// hand, so a changed sentence needs its names changed too. The CSV checks look for a comma
// followed by the bare sentence at the row's end, so a sentence holding a comma or a quote, which
// CSV puts in quotes, would not fit them.
const std::vector<std::string> Sentences = {
    "A small boat drifted slowly across the quiet bay.",
    "Its sail was torn and its oars were missing.",
    "The children on the beach watched it come closer.",
    "Nobody knew where it had come from or who had sailed it.",
    "At last the tide carried it onto the sand.",
    "Inside they found a wooden box with a brass lock.",
};

// The script as a person writes it: sentences run on in lines, a blank line between paragraphs.
const std::string ScriptText = "A small boat drifted slowly across the quiet bay. Its sail was\n"
                               "torn and its oars were missing.\n"
                               "The children on the beach watched it come closer.\n\n"
                               "Nobody knew where it had come from or who had sailed it. At last "
                               "the tide carried it onto the sand.\n"
                               "Inside they found a wooden box with a brass lock.\n";

// A cut may stand this far inside the speech it borders: the detector's edge.
constexpr std::int64_t EdgeToleranceFrames = 44100 * 40 / 1000;

// The chapter is spoken once for the suite and read by each test, while the folder and the script
// belong to one test, because googletest builds a new fixture object for each. A test may write
// freely in its folder but must leave the chapter as it is.
class ScriptCommandTest : public testing::Test
{
protected:
    // Runs once, before the suite's first test. The outcome is not judged here: an empty chapter
    // stays in the optional until SetUp turns it into a skip or a failure.
    static void SetUpTestSuite()
    {
        spokenchapter::ChapterRecipe recipe;
        recipe.sentences = Sentences;
        recipe.voice = "en-us";
        recipe.wordsPerMinute = 160;
        recipe.pitch = 30;
        // Milliseconds, one entry more than there are sentences: seven for six, which gives a
        // pause before the first, between neighbours and after the last. Read that way, the
        // longest, 1000, falls between the third and fourth sentences, where the script has its
        // paragraph break.
        recipe.pauseMs = {300, 800, 650, 1000, 700, 900, 400};
        chapter = spokenchapter::MakeChapter(recipe, TONDREL_CHAPTER_CACHE);
    }

    // The program is looked for first, so a machine without espeak-ng skips the test instead of
    // failing on an empty chapter. Both the skip and the failed assertion keep googletest from
    // running the test body, which is why the bodies use the chapter without checking it.
    void SetUp() override
    {
        if (!spokenchapter::HaveSpeechProgram())
            GTEST_SKIP() << "espeak-ng is not installed";
        ASSERT_TRUE(chapter.has_value()) << "espeak-ng could not speak the chapter";
        scriptPath = WriteText("script.txt", ScriptText);
    }

    std::string WriteText(const std::string &name, const std::string &text) const
    {
        const std::string path = (folder.Path() / name).string();
        // The stream is a temporary that ends with this statement, so the text is flushed and
        // closed before a command is given the path.
        std::ofstream(path) << text;
        return path;
    }

    // Expects frames start..end to run from the pause before `first` to the pause after `last`.
    static void ExpectInPauses(std::int64_t start, std::int64_t end, std::size_t first,
                               std::size_t last)
    {
        const auto &spoken = chapter->sentences;
        // The outer limits are exact and the inner ones have the tolerance: a segment may reach
        // through the pause up to its neighbour's speech, but may cut at most 1764 frames (40 ms
        // at 44100 Hz) into its own. For first 3 and last 5, the start lies between the end of
        // sentence 2 and 1764 frames into sentence 3.
        EXPECT_GE(start, first == 0 ? 0 : spoken[first - 1].end) << "sentence " << first;
        EXPECT_LE(start, spoken[first].start + EdgeToleranceFrames) << "sentence " << first;
        EXPECT_GE(end, spoken[last].end - EdgeToleranceFrames) << "sentence " << last;
        // The last sentence has no neighbour to stop at, so its end is held to the recording's
        // length instead.
        EXPECT_LE(end, last + 1 < spoken.size() ? spoken[last + 1].start : chapter->frameCount)
            << "sentence " << last;
    }

    // Static, since it must outlive the fixture object of a single test; inline lets it be defined
    // inside the class.
    static inline std::optional<Chapter> chapter;
    testwav::TempDir folder;
    std::string scriptPath;
};

TEST_F(ScriptCommandTest, DetectJsonGivesEverySentenceInItsPausesWithItsText)
{
    const CliResult result =
        RunCli({"detect", chapter->path.string(), "--script", scriptPath, "--json"});
    // Stops the test here on failure, since parsing output that is not JSON would throw and hide
    // the message in err.
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const nlohmann::json segments = nlohmann::json::parse(result.out).at("segments");
    // Must be an assertion that ends the test: indexing a const JSON array past its end, as the
    // loop would with too few segments, is undefined behaviour.
    ASSERT_EQ(segments.size(), Sentences.size()) << result.out;
    for (std::size_t index = 0; index < Sentences.size(); ++index) {
        // The script breaks the second sentence over two lines after "was", so equality here also
        // requires the line break to come back as a single space.
        EXPECT_EQ(segments[index].at("text"), Sentences[index]);
        ExpectInPauses(segments[index].at("start").get<std::int64_t>(),
                       segments[index].at("end").get<std::int64_t>(), index, index);
    }
}

// The script's blank line parts sentences 0 to 2 from 3 to 5, so two segments are expected. Single
// line breaks inside a paragraph must not divide it, and its text is its sentences joined by
// single spaces.
TEST_F(ScriptCommandTest, ParagraphUnitsRunFromTheirFirstSentenceToTheirLast)
{
    const CliResult result = RunCli({"detect", chapter->path.string(), "--script", scriptPath,
                                     "--script-unit", "paragraph", "--json"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const nlohmann::json segments = nlohmann::json::parse(result.out).at("segments");
    ASSERT_EQ(segments.size(), 2u) << result.out;
    EXPECT_EQ(segments[0].at("text"), Sentences[0] + " " + Sentences[1] + " " + Sentences[2]);
    ExpectInPauses(segments[0].at("start"), segments[0].at("end"), 0, 2);
    ExpectInPauses(segments[1].at("start"), segments[1].at("end"), 3, 5);
}

TEST_F(ScriptCommandTest, LabelsAndTheTableCarryTheTexts)
{
    const std::string labelPath = (folder.Path() / "labels.txt").string();
    const CliResult result =
        RunCli({"detect", chapter->path.string(), "--script", scriptPath, "--labels", labelPath});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::vector<std::string> labels = clitest::Lines(clitest::ReadText(labelPath));
    ASSERT_EQ(labels.size(), Sentences.size());
    for (std::size_t index = 0; index < Sentences.size(); ++index) {
        // Finds the second tab, after which the text begins. In a line such as "0.30\t2.90\tA
        // small boat" the tabs are at 4 and 9, so the text starts at 10. With no tab at all, npos
        // + 1 wraps to 0 and the second search fails as well, so the assertion below catches both
        // a line without tabs and one with a single tab.
        const std::size_t textStart = labels[index].find('\t', labels[index].find('\t') + 1);
        ASSERT_NE(textStart, std::string::npos) << labels[index];
        EXPECT_EQ(labels[index].substr(textStart + 1), Sentences[index]);
        // The two spaces before and the line break after hold the table to the whole sentence: a
        // shortened text, or something printed behind it, would not match.
        EXPECT_NE(result.out.find("  " + Sentences[index] + "\n"), std::string::npos) << result.out;
    }
}

TEST_F(ScriptCommandTest, SplitNamesPiecesByTheirFirstWordsAndTheManifestHasTheText)
{
    const std::string outFolder = (folder.Path() / "pieces").string() + "/";
    // The manifest goes beside the pieces folder, not into it, so the exact list of the folder's
    // entries below holds nothing but pieces.
    const std::string csvPath = (folder.Path() / "pieces.csv").string();
    const CliResult result = RunCli({"split", chapter->path.string(), "--script", scriptPath,
                                     "--out", outFolder, "--manifest", csvPath});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::string base = chapter->path.stem().string();
    // Each name is the recording's stem, a two-digit number counted from 00, and the first six
    // words of the sentence joined by underscores. The comparison covers the whole folder, so a
    // surplus file fails it just as a missing one does.
    const std::vector<std::string> expectedNames = {
        base + "_00_A_small_boat_drifted_slowly_across.wav",
        base + "_01_Its_sail_was_torn_and_its.wav",
        base + "_02_The_children_on_the_beach_watched.wav",
        base + "_03_Nobody_knew_where_it_had_come.wav",
        base + "_04_At_last_the_tide_carried_it.wav",
        base + "_05_Inside_they_found_a_wooden_box.wav",
    };
    EXPECT_EQ(clitest::FolderEntries(outFolder), expectedNames);

    const std::vector<std::string> rows = clitest::Lines(clitest::ReadText(csvPath));
    // One row more than there are sentences, for the header; sentence 0 is therefore in rows[1].
    ASSERT_EQ(rows.size(), Sentences.size() + 1);
    EXPECT_TRUE(rows[0].ends_with(",label,text")) << rows[0];
    for (std::size_t index = 0; index < Sentences.size(); ++index)
        EXPECT_TRUE(rows[index + 1].ends_with("," + Sentences[index])) << rows[index + 1];
}

// A speech dataset from a script: one item a sentence, its text the sentence's, as NeMo's
// loader reads the manifest.
TEST_F(ScriptCommandTest, DatasetItemsAreTheSentencesWithTheirTexts)
{
    const std::string outFolder = (folder.Path() / "set").string();
    const CliResult result = RunCli({"split", chapter->path.string(), "--script", scriptPath,
                                     "--dataset", "nemo", "--out", outFolder, "--quiet"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const datasetreader::Manifest manifest = datasetreader::ReadNemo(
        clitest::ReadText((std::filesystem::path(outFolder) / "manifest.json").string()));
    ASSERT_EQ(manifest.fault, "");
    ASSERT_EQ(manifest.items.size(), Sentences.size());
    for (std::size_t index = 0; index < Sentences.size(); ++index) {
        EXPECT_EQ(manifest.items[index].text, Sentences[index]);
        // The cast makes this a floating-point division, so fractions of a second are kept.
        const double spokenSeconds =
            static_cast<double>(chapter->sentences[index].end - chapter->sentences[index].start) /
            chapter->sampleRate;
        ASSERT_TRUE(manifest.items[index].durationSeconds.has_value());
        // The sentence's speech and no more than the pauses around it.
        EXPECT_GE(*manifest.items[index].durationSeconds, spokenSeconds - 0.1);
        // Read in order, the recipe's widest pair of pauses around one sentence is 1000 + 700 ms,
        // at the fourth. That is 1.7 s of silence at most, so 2.1 leaves some slack, and longer
        // recipe pauses would need a larger limit.
        EXPECT_LE(*manifest.items[index].durationSeconds, spokenSeconds + 2.1);
    }
}

// In contrast to the CSV there is no header: each line is a JSON object of its own, so the row
// count equals the sentence count and rows[index] belongs to sentence index.
TEST_F(ScriptCommandTest, JsonLinesManifestHasTheText)
{
    const std::string jsonPath = (folder.Path() / "pieces.jsonl").string();
    const CliResult result =
        RunCli({"split", chapter->path.string(), "--script", scriptPath, "--out",
                (folder.Path() / "p").string() + "/", "--manifest", jsonPath, "--format", "flac"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::vector<std::string> rows = clitest::Lines(clitest::ReadText(jsonPath));
    ASSERT_EQ(rows.size(), Sentences.size());
    for (std::size_t index = 0; index < Sentences.size(); ++index)
        EXPECT_EQ(nlohmann::json::parse(rows[index]).at("text"), Sentences[index]);
}

TEST_F(ScriptCommandTest, MismatchesAreNamedOnStandardError)
{
    // The fourth sentence left out of the script, and one the reader never said put in.
    const std::string mismatched =
        WriteText("mismatched.txt", Sentences[0] + "\n" + Sentences[1] + "\n" + Sentences[2] +
                                        "\nPurple elephants rarely dance upon frozen lakes at "
                                        "midnight.\n" +
                                        Sentences[4] + "\n" + Sentences[5] + "\n");
    // Mismatches are reported but do not fail the run: the exit status stays 0 and the JSON on
    // standard output stays parseable, because the messages go to standard error.
    const CliResult result =
        RunCli({"detect", chapter->path.string(), "--script", mismatched, "--json"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::vector<std::string> lines = clitest::Lines(result.err);
    // Exactly two messages, one for each kind of mismatch: script text that was never spoken, then
    // speech the script lacks. Units are counted from 1 in messages, so the sentence at index 3 is
    // unit 4.
    ASSERT_EQ(lines.size(), 2u) << result.err;
    EXPECT_NE(lines[0].find("unit 4 is not in the recording: \"Purple elephants"),
              std::string::npos)
        << lines[0];
    EXPECT_NE(lines[1].find("speech with no text in the script at "), std::string::npos)
        << lines[1];
    const nlohmann::json segments = nlohmann::json::parse(result.out).at("segments");
    // Six units less the one never spoken leave five segments, and the unscripted fourth sentence
    // gets none of its own. Index 3 therefore holds Sentences[4], directly after Sentences[2].
    ASSERT_EQ(segments.size(), Sentences.size() - 1);
    EXPECT_EQ(segments[3].at("text"), Sentences[4]);
}

// A reading with a false start of the second sentence and the fourth said twice.
class RetakeCommandTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        spokenchapter::ChapterRecipe recipe;
        // Seven utterances for a script of five sentences. The false start is the first five words
        // of Sentences[1], so it can be matched to that unit, and the doubled Sentences[3] gives
        // two complete takes.
        recipe.sentences = {Sentences[0], "Its sail was torn and",
                            Sentences[1], Sentences[2],
                            Sentences[3], Sentences[3],
                            Sentences[4]};
        recipe.voice = "en-us";
        recipe.wordsPerMinute = 160;
        recipe.pitch = 30;
        recipe.pauseMs = {300, 900, 700, 800, 1000, 750, 850, 400};
        chapter = spokenchapter::MakeChapter(recipe, TONDREL_CHAPTER_CACHE);
    }

    // Follows the same order as the other fixture: skip without the program, then fail on an empty
    // chapter, so the tests can rely on both the chapter and the script.
    void SetUp() override
    {
        if (!spokenchapter::HaveSpeechProgram())
            GTEST_SKIP() << "espeak-ng is not installed";
        ASSERT_TRUE(chapter.has_value()) << "espeak-ng could not speak the chapter";
        scriptPath = (folder.Path() / "script.txt").string();
        // A local stream, closed when SetUp returns and so before the test body runs a command on
        // the file.
        std::ofstream script(scriptPath);
        // The sixth sentence is left out because this chapter does not speak it; in the script it
        // would be reported as not in the recording, and the test that expects an empty err would
        // fail.
        for (std::size_t index = 0; index < 5; ++index)
            script << Sentences[index] << "\n";
    }

    static inline std::optional<Chapter> chapter;
    testwav::TempDir folder;
    std::string scriptPath;
};

TEST_F(RetakeCommandTest, DetectMarksTheEarlierTakes)
{
    const std::string labelPath = (folder.Path() / "labels.txt").string();
    const CliResult result = RunCli({"detect", chapter->path.string(), "--script", scriptPath,
                                     "--json", "--labels", labelPath});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const nlohmann::json segments = nlohmann::json::parse(result.out).at("segments");
    // The script unit each segment belongs to, in the order spoken. Segments 1 and 2 are both unit
    // 1, segments 4 and 5 both unit 3; the earlier of each pair, 1 and 4, is the retake.
    const std::vector<std::size_t> units{0, 1, 1, 2, 3, 3, 4};
    ASSERT_EQ(segments.size(), units.size()) << result.out;
    const std::vector<std::string> labels = clitest::Lines(clitest::ReadText(labelPath));
    ASSERT_EQ(labels.size(), units.size());
    for (std::size_t index = 0; index < units.size(); ++index) {
        const bool retake = index == 1 || index == 4;
        // A retake carries the full text of its unit, even the false start, which speaks just five
        // of that sentence's words.
        EXPECT_EQ(segments[index].at("text"), Sentences[units[index]]) << index;
        // A missing key counts as false, so a last take may either leave "retake" out or give it
        // as false.
        EXPECT_EQ(segments[index].value("retake", false), retake) << index;
        // The tab is part of the expected ending, so a last take wrongly marked "retake: " fails
        // here too.
        EXPECT_TRUE(
            labels[index].ends_with((retake ? "\tretake: " : "\t") + Sentences[units[index]]))
            << labels[index];
        // Checked against the spoken neighbours, not the script's units: a segment must not reach
        // into the utterance before or after it, even where that is another take of the same
        // sentence.
        EXPECT_GE(segments[index].at("start").get<std::int64_t>(),
                  index == 0 ? 0 : chapter->sentences[index - 1].end);
        EXPECT_LE(segments[index].at("end").get<std::int64_t>(),
                  index + 1 < units.size() ? chapter->sentences[index + 1].start
                                           : chapter->frameCount);
    }
}

TEST_F(RetakeCommandTest, SplitWritesTheLastTakesUnlessAskedForAll)
{
    const std::string base = chapter->path.stem().string();
    const std::string lastOnly = (folder.Path() / "last").string() + "/";
    const CliResult last =
        RunCli({"split", chapter->path.string(), "--script", scriptPath, "--out", lastOnly});
    ASSERT_EQ(last.exitCode, 0) << last.err;
    // Pieces are numbered after the retakes are dropped: segments 0, 2, 3, 5 and 6 become 00 to 04
    // without gaps.
    EXPECT_EQ(clitest::FolderEntries(lastOnly),
              (std::vector<std::string>{base + "_00_A_small_boat_drifted_slowly_across.wav",
                                        base + "_01_Its_sail_was_torn_and_its.wav",
                                        base + "_02_The_children_on_the_beach_watched.wav",
                                        base + "_03_Nobody_knew_where_it_had_come.wav",
                                        base + "_04_At_last_the_tide_carried_it.wav"}));

    const std::string every = (folder.Path() / "every").string() + "/";
    const std::string csvPath = (folder.Path() / "every.csv").string();
    const CliResult all = RunCli({"split", chapter->path.string(), "--script", scriptPath, "--out",
                                  every, "--keep-retakes", "--manifest", csvPath});
    ASSERT_EQ(all.exitCode, 0) << all.err;
    // With the retakes kept, the numbers run through all seven segments. The word "retake" takes
    // one of the six places in a name, so "01_retake" is followed by five words of the sentence
    // where "02" has six.
    EXPECT_EQ(clitest::FolderEntries(every),
              (std::vector<std::string>{base + "_00_A_small_boat_drifted_slowly_across.wav",
                                        base + "_01_retake_Its_sail_was_torn_and.wav",
                                        base + "_02_Its_sail_was_torn_and_its.wav",
                                        base + "_03_The_children_on_the_beach_watched.wav",
                                        base + "_04_retake_Nobody_knew_where_it_had.wav",
                                        base + "_05_Nobody_knew_where_it_had_come.wav",
                                        base + "_06_At_last_the_tide_carried_it.wav"}));
    // The manifest's text is the unit's, the label marks the retake.
    const std::vector<std::string> rows = clitest::Lines(clitest::ReadText(csvPath));
    // The header and seven pieces. rows[2] is therefore piece 01, the false start.
    ASSERT_EQ(rows.size(), 8u);
    EXPECT_TRUE(rows[2].ends_with(",retake: " + Sentences[1] + "," + Sentences[1])) << rows[2];
}

// Needs no espeak-ng and so has no skip: the option is refused as a usage error, status 2, and the
// message must name both the option and the one it depends on.
TEST(KeepRetakesOption, NeedsAScript)
{
    testwav::TempDir folder;
    const std::string take =
        folder.Write("take.wav", clitest::MonoWav(8000, std::vector<std::int32_t>(800, 0)));
    const CliResult result = RunCli({"split", take, "--keep-retakes", "--dry-run"});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.err.find("--keep-retakes"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("needs --script"), std::string::npos) << result.err;
}

struct RefusalCase
{
    const char *name;
    std::vector<std::string> arguments; // after "detect take.wav"; SCRIPT stands for a script
    std::string scriptText;
    // In this table 2 goes with options that are wrong or do not fit together, and 1 with a script
    // or recording whose content cannot be used.
    int exitCode;
    std::string errorPart;
};
using testwav::PrintTo;

// Keeps no state: each row makes its own folder in the test body, so no row sees another's files.
class ScriptRefusals : public testing::TestWithParam<RefusalCase>
{
};

TEST_P(ScriptRefusals, SayWhatIsWrong)
{
    const RefusalCase &row = GetParam();
    // A missing program is itself refused with status 2, which would hide the refusal a row is
    // about, so the whole table is skipped without it.
    if (!spokenchapter::HaveSpeechProgram())
        GTEST_SKIP() << "espeak-ng is not installed";
    testwav::TempDir folder;
    const std::string take =
        folder.Write("take.wav", clitest::MonoWav(8000, std::vector<std::int32_t>(800, 0)));
    const std::string script = (folder.Path() / "script.txt").string();
    std::ofstream(script) << row.scriptText;
    // The row's first argument is the command, and the recording is put straight after it.
    // {"detect", "--script", "SCRIPT"} becomes detect, the path of take.wav, --script, the path of
    // script.txt.
    std::vector<std::string> arguments{row.arguments.front(), take};
    for (std::size_t index = 1; index < row.arguments.size(); ++index)
        arguments.push_back(row.arguments[index] == "SCRIPT" ? script : row.arguments[index]);
    const CliResult result = RunCli(arguments);
    EXPECT_EQ(result.exitCode, row.exitCode) << result.err;
    EXPECT_NE(result.err.find(row.errorPart), std::string::npos) << result.err;
}

// SCRIPT is replaced wherever it stands, which two rows depend on: in SeveralFiles the second one
// becomes an extra FILE, and in LabelsOverTheScript the label file is the script itself. In
// NotUtf8 the byte E9 opens a three-byte UTF-8 sequence, but a full stop follows where a
// continuation byte is required. The recording is 800 zero samples, which is what the Silence row
// relies on.
INSTANTIATE_TEST_SUITE_P(
    Table, ScriptRefusals,
    testing::Values(
        RefusalCase{"UnknownUnit",
                    {"detect", "--script", "SCRIPT", "--script-unit", "word"},
                    "Hi.",
                    2,
                    "--script-unit"},
        RefusalCase{
            "SeveralFiles", {"detect", "--script", "SCRIPT", "SCRIPT"}, "Hi.", 2, "takes one FILE"},
        RefusalCase{"SplitFromLabelsToo",
                    {"split", "--script", "SCRIPT", "--from-labels", "SCRIPT"},
                    "Hi.",
                    2,
                    "cannot take the cuts of --from-labels"},
        RefusalCase{"LabelsOverTheScript",
                    {"detect", "--script", "SCRIPT", "--labels", "SCRIPT"},
                    "Hi.",
                    2,
                    "would replace"},
        RefusalCase{"NotUtf8", {"detect", "--script", "SCRIPT"}, "caf\xE9.", 1, "not UTF-8"},
        RefusalCase{"NoText", {"detect", "--script", "SCRIPT"}, "...\n", 1, "holds no text"},
        RefusalCase{
            "Silence", {"detect", "--script", "SCRIPT"}, "Hi there.", 1, "no speech was found"}),
    testwav::CaseName);

TEST(ScriptWithoutSpeechProgram, SaysToInstallIt)
{
    testwav::TempDir folder;
    const std::string take =
        folder.Write("take.wav", clitest::MonoWav(8000, std::vector<std::int32_t>(800, 0)));
    const std::string script = (folder.Path() / "script.txt").string();
    std::ofstream(script) << "Hello there.";
    // A PATH that holds no espeak-ng: the child finds none, wherever the machine has one.
    const char *savedPath = std::getenv("PATH");
    // Copied into a string because setenv may invalidate the pointer getenv returned.
    const std::string kept = savedPath != nullptr ? savedPath : "";
    setenv("PATH", folder.Path().c_str(), 1);
    // Both runs finish before PATH is put back, and the checks wait until after that, so a failing
    // check cannot leave the changed PATH to later tests in this process.
    const CliResult detect = RunCli({"detect", take, "--script", script});
    const CliResult split = RunCli({"split", take, "--script", script, "--dry-run"});
    setenv("PATH", kept.c_str(), 1);
    for (const CliResult &result : {detect, split}) {
        // Status 2 and the same complete message are expected from both commands, with nothing on
        // standard output.
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_EQ(result.err, "tondrel-cli: --script: needs the espeak-ng program to speak the "
                              "script, and it was not found on PATH; install it (on Debian and "
                              "Ubuntu: apt-get install espeak-ng)\n");
        EXPECT_EQ(result.out, "");
    }
}

} // namespace
