// A chapter spoken by espeak-ng in one voice, at one speed and pitch, with pauses of known
// length and noise, aligned against its script spoken in another voice: every sentence is cut in
// the pauses around it and carries its text, and a script that does not match the recording
// says where.

#include "align/ScriptAlignment.h"
#include "align/SpokenScript.h"
#include "edit/Session.h"
#include "tests/support/SpokenChapter.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using spokenchapter::Chapter;
using spokenchapter::ChapterRecipe;

const std::vector<std::string> Sentences = {
    "The old lighthouse stood at the edge of the cliff for more than a century.",
    "Every evening the keeper climbed the narrow stairs to light the lamp.",
    "Ships passing in the night relied on its steady beam.",
    "One winter a terrible storm swept across the northern sea.",
    "Waves crashed against the rocks and the wind howled through the windows.",
    "The keeper worked through the night to keep the light burning.",
    "By morning the storm had passed and the sea was calm again.",
    "Three fishing boats returned safely to the harbour that day.",
};

// Not in the chapter: said in neither voice's recording.
const std::string UnreadSentence = "Purple elephants rarely dance upon frozen lakes at midnight.";

// How far a cut may stand inside the speech it borders: the detector's edge, not the warp.
constexpr std::int64_t EdgeToleranceFrames = 44100 * 40 / 1000;

// Speaking the chapter and detecting its segments happen once for the suite. The tests read the
// shared session and must leave it unchanged; one that applies a cut loads a session of its own.
class ScriptAlignmentTest : public testing::Test
{
protected:
    // Gives up quietly at each failure, because SetUp looks at what was left behind and turns it
    // into a skip or a failure of each test.
    static void SetUpTestSuite()
    {
        if (!spokenchapter::HaveSpeechProgram())
            return;
        ChapterRecipe recipe;
        recipe.sentences = Sentences;
        // Nine pauses go with eight sentences, so adding or removing a sentence means adding or
        // removing a pause as well.
        recipe.pauseMs = {400, 900, 700, 1100, 800, 1000, 650, 950, 500};
        chapter = spokenchapter::MakeChapter(recipe, TONDREL_CHAPTER_CACHE);
        if (!chapter)
            return;
        session = std::make_unique<Session>();
        if (!session->Load(chapter->path.string()).Ok())
            return;
        // The segments found here are the ones Align passes on as the detected table.
        session->DetectWith(CutOptions{}, true);
    }
    // Frees the session when the suite ends instead of at program exit, where statics are
    // otherwise destroyed.
    static void TearDownTestSuite() { session.reset(); }

    // A machine without the speech program skips the tests, but a program that is there and fails
    // to make the chapter fails them. The frame count comparison also catches a session that
    // exists without holding this recording.
    void SetUp() override
    {
        if (!spokenchapter::HaveSpeechProgram())
            GTEST_SKIP() << "espeak-ng is not installed";
        ASSERT_TRUE(chapter.has_value()) << "espeak-ng could not speak the chapter";
        ASSERT_TRUE(session != nullptr && session->File().GetFrameCount() == chapter->frameCount);
    }

    // Recording and detected segments stay the same for every call, so tests differ only in the
    // units and the voice they pass.
    static Result<ScriptPlacement> Align(const std::vector<std::string> &units,
                                         const std::string &voice = "en")
    {
        return AlignScript(session->File(), units, session->Segments(), FindSpeechProgram(), voice);
    }

    // Expects the segment for chapter sentence `sentence` to start in the pause before it and
    // end in the pause after it.
    static void ExpectInItsPauses(const Segment &segment, std::size_t sentence)
    {
        // The limits come from where the chapter's sentences were really placed, not from the
        // detector. The first sentence has the file's start as its lower limit and the last has
        // frameCount as its upper one.
        const auto &spoken = chapter->sentences;
        const std::int64_t pauseBefore = sentence == 0 ? 0 : spoken[sentence - 1].end;
        const std::int64_t pauseAfter =
            sentence + 1 < spoken.size() ? spoken[sentence + 1].start : chapter->frameCount;
        // The tolerance applies only towards the sentence's own speech. 44100 * 40 / 1000 is 1764
        // frames, so a segment may start up to 1764 frames into its sentence, but it may not reach
        // a single frame into the neighbouring one.
        EXPECT_GE(segment.start, pauseBefore) << "sentence " << sentence;
        EXPECT_LE(segment.start, spoken[sentence].start + EdgeToleranceFrames)
            << "sentence " << sentence;
        EXPECT_GE(segment.end, spoken[sentence].end - EdgeToleranceFrames)
            << "sentence " << sentence;
        EXPECT_LE(segment.end, pauseAfter) << "sentence " << sentence;
    }

    // Static because googletest builds a new fixture object for each test, and the chapter and
    // session have to outlive them all.
    static inline std::optional<Chapter> chapter;
    static inline std::unique_ptr<Session> session;
};

TEST_F(ScriptAlignmentTest, EverySentenceIsCutInThePausesAroundIt)
{
    const Result<ScriptPlacement> placed = Align(Sentences);
    ASSERT_TRUE(placed.Ok()) << placed.Reason();
    // Stops the test on a wrong count, as the loop below indexes segments by sentence.
    ASSERT_EQ(placed->segments.size(), Sentences.size());
    for (std::size_t index = 0; index < Sentences.size(); ++index) {
        EXPECT_EQ(placed->unitIndices[index], index);
        ExpectInItsPauses(placed->segments[index], index);
    }
    // With both lists empty, no unit went unplaced and no speech was left over, so the match is
    // complete in both directions.
    EXPECT_TRUE(placed->missingUnits.empty());
    EXPECT_TRUE(placed->untextedSpeech.empty());
}

TEST_F(ScriptAlignmentTest, ASentenceNotReadIsMissingAndTheOthersStayInPlace)
{
    std::vector<std::string> units = Sentences;
    // Sentences 0 to 3 keep their unit numbers and 4 to 7 become units 5 to 8, which leaves unit 4
    // as the one never spoken.
    units.insert(units.begin() + 4, UnreadSentence);
    const Result<ScriptPlacement> placed = Align(units);
    ASSERT_TRUE(placed.Ok()) << placed.Reason();
    EXPECT_EQ(placed->missingUnits, std::vector<std::size_t>{4});
    // The unread unit gets no segment, not even an empty one, so there are still eight segments
    // for nine units.
    ASSERT_EQ(placed->segments.size(), Sentences.size());
    for (std::size_t index = 0; index < Sentences.size(); ++index) {
        // Segments are numbered by what was spoken and units by the script. Segment 4 holds
        // sentence 4, which is now unit 5.
        EXPECT_EQ(placed->unitIndices[index], index < 4 ? index : index + 1);
        ExpectInItsPauses(placed->segments[index], index);
    }
}

TEST_F(ScriptAlignmentTest, SpeechWithoutTextIsReported)
{
    std::vector<std::string> units = Sentences;
    // The recording still holds sentence 5, but no unit has its text any more; the seven units
    // left are all spoken.
    units.erase(units.begin() + 5);
    const Result<ScriptPlacement> placed = Align(units);
    ASSERT_TRUE(placed.Ok()) << placed.Reason();
    ASSERT_EQ(placed->untextedSpeech.size(), 1u);
    const auto &unsaid = chapter->sentences[5];
    const Segment &stretch = placed->untextedSpeech.front();
    // The first two checks make the stretch cover the whole sentence apart from the tolerance; the
    // next two keep it inside the pauses on either side, so it takes in no speech of sentences 4
    // or 6.
    EXPECT_LE(stretch.start, unsaid.start + EdgeToleranceFrames);
    EXPECT_GE(stretch.end, unsaid.end - EdgeToleranceFrames);
    EXPECT_GE(stretch.start, chapter->sentences[4].end);
    EXPECT_LE(stretch.end, chapter->sentences[6].start);
    ASSERT_EQ(placed->segments.size(), units.size());
    // Unit 5 is now the text of sentence 6, so from there on the segment is checked against the
    // sentence one further along.
    for (std::size_t index = 0; index < units.size(); ++index)
        ExpectInItsPauses(placed->segments[index], index < 5 ? index : index + 1);
}

TEST_F(ScriptAlignmentTest, ASentenceReadInPlaceOfAnotherIsReportedBothWays)
{
    std::vector<std::string> units = Sentences;
    // Replacing instead of inserting keeps unit and sentence numbers equal, so the same 5 is
    // expected as the missing unit and as the sentence without text.
    units[5] = UnreadSentence;
    const Result<ScriptPlacement> placed = Align(units);
    ASSERT_TRUE(placed.Ok()) << placed.Reason();
    EXPECT_EQ(placed->missingUnits, std::vector<std::size_t>{5});
    ASSERT_EQ(placed->untextedSpeech.size(), 1u);
    EXPECT_LE(placed->untextedSpeech.front().start,
              chapter->sentences[5].start + EdgeToleranceFrames);
    EXPECT_GE(placed->untextedSpeech.front().end, chapter->sentences[5].end - EdgeToleranceFrames);
    // The two halves of the mismatch are not paired up: the unread text must not be laid over the
    // unknown speech, which leaves seven segments for eight units.
    ASSERT_EQ(placed->segments.size(), units.size() - 1);
    for (std::size_t index = 0; index < placed->segments.size(); ++index) {
        // Segment 5 skips the mismatch and belongs to sentence 6, which is also unit 6.
        const std::size_t sentence = index < 5 ? index : index + 1;
        EXPECT_EQ(placed->unitIndices[index], sentence);
        ExpectInItsPauses(placed->segments[index], sentence);
    }
}

// What the window does: the cut measured without a change, then taken as one change of the table.
TEST_F(ScriptAlignmentTest, TheSessionTakesTheCutWithTheTextsAsNames)
{
    // Applying a cut changes names and segments, so this test works on its own session and not on
    // the suite's.
    Session fresh;
    ASSERT_TRUE(fresh.Load(chapter->path.string()).Ok());
    const SessionState before = fresh.State();
    const std::int64_t passesBefore = fresh.PassCount();

    // The refused cut comes first so that the state comparison further down covers it too: neither
    // measuring it nor trying to apply it may leave a trace.
    const Result<ScriptCut> refused =
        fresh.MeasureScriptCut(Sentences, FindSpeechProgram(), "qqq-none");
    EXPECT_FALSE(refused.Ok());
    EXPECT_FALSE(fresh.ApplyScriptCut(refused));
    const Result<ScriptCut> cut = fresh.MeasureScriptCut(Sentences, FindSpeechProgram(), "en");
    ASSERT_TRUE(cut.Ok()) << cut.Reason();
    // Measuring changes nothing, and runs no pass of the session's own.
    EXPECT_TRUE(fresh.State() == before);
    // PassCount is compared on its own, since a pass that ended in the same table would not show
    // in the state.
    EXPECT_EQ(fresh.PassCount(), passesBefore);

    ASSERT_TRUE(fresh.ApplyScriptCut(cut));
    // Compares the whole list, so the order and number of the names are checked along with their
    // texts.
    EXPECT_EQ(fresh.Names(), Sentences);
    // A script cut counts as a hand edit once applied.
    EXPECT_TRUE(fresh.EditedByHand());
    ASSERT_EQ(fresh.Segments().size(), Sentences.size());
    for (std::size_t index = 0; index < Sentences.size(); ++index)
        ExpectInItsPauses(fresh.Segments()[index], index);
}

TEST_F(ScriptAlignmentTest, AnUnknownVoiceIsRefusedWithTheProgramsWords)
{
    const Result<ScriptPlacement> placed = Align(Sentences, "qqq-none");
    ASSERT_FALSE(placed.Ok());
    // The reason has to carry the voice that was asked for and the unit at which it failed. With
    // eight units in the script, "unit 1" cannot match a longer number such as 10.
    EXPECT_NE(placed.Reason().find("qqq-none"), std::string::npos) << placed.Reason();
    EXPECT_NE(placed.Reason().find("unit 1"), std::string::npos) << placed.Reason();
}

// A reading with a false start (the first words of a sentence, then the whole of it) and a
// sentence said twice: every take is a segment of its own, and all but a unit's last are
// retakes.
class RetakeTest : public testing::Test
{
protected:
    // Same steps as the other suite, with a reading that does not follow the script one to one.
    static void SetUpTestSuite()
    {
        if (!spokenchapter::HaveSpeechProgram())
            return;
        ChapterRecipe recipe;
        // Eight takes of six sentences: takes 2 and 3 are the false start and the full reading of
        // Sentences[2], and takes 5 and 6 are both Sentences[4].
        recipe.sentences = {Sentences[0], Sentences[1], "Ships passing in the night",
                            Sentences[2], Sentences[3], Sentences[4],
                            Sentences[4], Sentences[5]};
        recipe.pauseMs = {400, 800, 700, 900, 750, 1000, 850, 700, 500};
        chapter = spokenchapter::MakeChapter(recipe, TONDREL_CHAPTER_CACHE);
        if (!chapter)
            return;
        session = std::make_unique<Session>();
        if (!session->Load(chapter->path.string()).Ok())
            return;
        session->DetectWith(CutOptions{}, true);
    }
    static void TearDownTestSuite() { session.reset(); }

    void SetUp() override
    {
        if (!spokenchapter::HaveSpeechProgram())
            GTEST_SKIP() << "espeak-ng is not installed";
        ASSERT_TRUE(chapter.has_value() && session != nullptr);
    }

    // Separate from the members of the same name in ScriptAlignmentTest, so neither suite can
    // replace the other's recording.
    static inline std::optional<Chapter> chapter;
    static inline std::unique_ptr<Session> session;
};

TEST_F(RetakeTest, EarlierTakesAreRetakesAndEachTakeIsItsOwnSegment)
{
    // Only the six sentences that were read; the last two of Sentences would otherwise come back
    // as missing units.
    const std::vector<std::string> script(Sentences.begin(), Sentences.begin() + 6);
    const Result<ScriptPlacement> placed =
        AlignScript(session->File(), script, session->Segments(), FindSpeechProgram(), "en");
    ASSERT_TRUE(placed.Ok()) << placed.Reason();
    // One entry per take, in spoken order. Unit 2 stands at positions 2 and 3 and unit 4 at 5 and
    // 6, and the flag below is true at 2 and 5, the earlier take of each pair.
    const std::vector<std::size_t> units{0, 1, 2, 2, 3, 4, 4, 5};
    const std::vector<bool> retakes{false, false, true, false, false, true, false, false};
    EXPECT_EQ(placed->unitIndices, units);
    EXPECT_EQ(placed->retakes, retakes);
    EXPECT_TRUE(placed->missingUnits.empty());
    EXPECT_TRUE(placed->untextedSpeech.empty());
    // One segment per take means segment and spoken sentence share an index, so no mapping is
    // needed in the loop.
    ASSERT_EQ(placed->segments.size(), chapter->sentences.size());
    for (std::size_t index = 0; index < placed->segments.size(); ++index) {
        const auto &spoken = chapter->sentences;
        const Segment &segment = placed->segments[index];
        // The limits of ExpectInItsPauses written out again, because that helper belongs to the
        // other fixture and reads the other chapter.
        EXPECT_GE(segment.start, index == 0 ? 0 : spoken[index - 1].end) << index;
        EXPECT_LE(segment.start, spoken[index].start + EdgeToleranceFrames) << index;
        EXPECT_GE(segment.end, spoken[index].end - EdgeToleranceFrames) << index;
        EXPECT_LE(segment.end,
                  index + 1 < spoken.size() ? spoken[index + 1].start : chapter->frameCount)
            << index;
    }
}

// The window takes the cut with each earlier take named as labels name it.
TEST_F(RetakeTest, TheSessionNamesEarlierTakesRetakes)
{
    const std::vector<std::string> script(Sentences.begin(), Sentences.begin() + 6);
    Session fresh;
    ASSERT_TRUE(fresh.Load(chapter->path.string()).Ok());
    const Result<ScriptCut> cut = fresh.MeasureScriptCut(script, FindSpeechProgram(), "en");
    ASSERT_TRUE(cut.Ok()) << cut.Reason();
    ASSERT_TRUE(fresh.ApplyScriptCut(cut));
    // Eight names for six units, as a retake keeps its own segment and name.
    ASSERT_EQ(fresh.Names().size(), 8u);
    // The false start is named with the full text of its unit, though only the first words were
    // spoken; the name comes from the script, not from what was heard.
    EXPECT_EQ(fresh.Names()[2], "retake: " + Sentences[2]);
    EXPECT_EQ(fresh.Names()[3], Sentences[2]);
    EXPECT_EQ(fresh.Names()[5], "retake: " + Sentences[4]);
    EXPECT_EQ(fresh.Names()[6], Sentences[4]);
}

} // namespace
