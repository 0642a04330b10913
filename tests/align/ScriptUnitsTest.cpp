// A script cut into sentences, paragraphs and lines, and the first words that name a piece.

#include "align/ScriptUnits.h"
#include "tests/support/NamedCases.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks how a script's text is cut into pieces, how such pieces are named by their first words,
// and how bad input is refused. The cutting, refusing and naming tests are table driven: a row
// struct holds input and expected result, a fixture carries the row, and one test body runs for
// each row, with testwav::CaseName supplying the test's suffix. SplitScript, ReadScript and
// FirstWords are called directly, with no state kept between cases. Results come back as a Result,
// so Ok() is asserted before Value() is read and Reason() is searched on refusal.
struct UnitCase
{
    const char *name;
    std::string text;
    ScriptUnit unit;
    std::vector<std::string> units;
};
using testwav::PrintTo;

class ScriptUnitsTest : public testing::TestWithParam<UnitCase>
{
};

TEST_P(ScriptUnitsTest, CutsTheTextIntoItsUnits)
{
    const UnitCase &row = GetParam();
    const Result<std::vector<std::string>> units = SplitScript(row.text, row.unit);
    // An assertion, not an expectation: the test must stop here on failure, as there would be no
    // value to compare below.
    ASSERT_TRUE(units.Ok()) << units.Reason();
    EXPECT_EQ(units.Value(), row.units);
}

// Three rows cut this same text, so their differences come from the unit alone. It holds a single
// line break, a blank line, an indented line and a last line without an end mark.
const std::string TwoParagraphs = "It rained. The river rose!\nWould it stop?\n\n  Nobody knew.\n"
                                  "They waited\n";

// A mark ends a sentence where white space or the end of the text follows, after any closing quote
// or bracket: the point in "3.14" cuts nothing, while "?!" stays whole. A line holding just spaces
// and tabs counts as blank, so "a\r\n \t\r\nb" is two paragraphs.
INSTANTIATE_TEST_SUITE_P(
    Table, ScriptUnitsTest,
    testing::Values(
        UnitCase{
            "SentencesAtMarksAndBlankLines",
            TwoParagraphs,
            ScriptUnit::Sentence,
            {"It rained.", "The river rose!", "Would it stop?", "Nobody knew.", "They waited"}},
        UnitCase{"ParagraphsJoinTheirLines",
                 TwoParagraphs,
                 ScriptUnit::Paragraph,
                 {"It rained. The river rose! Would it stop?", "Nobody knew. They waited"}},
        UnitCase{"LinesAsWritten",
                 TwoParagraphs,
                 ScriptUnit::Line,
                 {"It rained. The river rose!", "Would it stop?", "Nobody knew.", "They waited"}},
        UnitCase{"ClosingQuotesStayWithTheirSentence",
                 "He said \"Go.\" She went.\u201D Then (quietly.) it ended.",
                 ScriptUnit::Sentence,
                 {"He said \"Go.\"", "She went.\u201D", "Then (quietly.)", "it ended."}},
        UnitCase{"MarksInsideWordsEndNothing",
                 "Pi is 3.14 at most... or so?! Yes",
                 ScriptUnit::Sentence,
                 {"Pi is 3.14 at most...", "or so?!", "Yes"}},
        UnitCase{"BlankLineEndsASentenceWithoutAMark",
                 "A heading\n\nThe text.",
                 ScriptUnit::Sentence,
                 {"A heading", "The text."}},
        UnitCase{"WhiteSpaceBecomesOneSpace",
                 "one\t two\r\n   three.",
                 ScriptUnit::Sentence,
                 {"one two three."}},
        UnitCase{"UnitsWithoutWordsAreDropped",
                 "Start.\n---\n...\n\nEnd.",
                 ScriptUnit::Line,
                 {"Start.", "End."}},
        UnitCase{"ByteOrderMarkAndOtherScripts",
                 "\xEF\xBB\xBF\u00C9t\u00E9. \u65E5\u672C.",
                 ScriptUnit::Sentence,
                 {"\u00C9t\u00E9.", "\u65E5\u672C."}},
        UnitCase{"CarriageReturnLinesAndBlankLinesWithSpaces",
                 "a\r\n \t\r\nb",
                 ScriptUnit::Paragraph,
                 {"a", "b"}}),
    testwav::CaseName);

// reasonPart is looked for inside the reason, so the rest of the wording may change without
// breaking a row.
struct RefusalCase
{
    const char *name;
    std::string text;
    std::string reasonPart;
};

class ScriptRefusalTest : public testing::TestWithParam<RefusalCase>
{
};

TEST_P(ScriptRefusalTest, SaysWhatIsWrong)
{
    const RefusalCase &row = GetParam();
    // The refusal must not depend on the unit, so each text is tried with all three.
    for (const ScriptUnit unit : {ScriptUnit::Sentence, ScriptUnit::Paragraph, ScriptUnit::Line}) {
        const Result<std::vector<std::string>> units = SplitScript(row.text, unit);
        ASSERT_FALSE(units.Ok());
        EXPECT_NE(units.Reason().find(row.reasonPart), std::string::npos) << units.Reason();
    }
}

// The offset counts bytes from 0 and names the start of the bad sequence: in "ok " followed by E2
// 82 the lead byte is at 3, although the text breaks off at 5. "OnlyMarks" is valid UTF-8, yet no
// piece of it has a word.
INSTANTIATE_TEST_SUITE_P(Table, ScriptRefusalTest,
                         testing::Values(RefusalCase{"Empty", "", "holds no text"},
                                         RefusalCase{"OnlyMarks", " ...\n\n--- !", "holds no text"},
                                         RefusalCase{"LatinOne", "caf\xE9 au lait.",
                                                     "not UTF-8 text (a bad byte at offset 3)"},
                                         RefusalCase{"CutSequence", "ok \xE2\x82", "offset 3"},
                                         RefusalCase{"Surrogate", "\xED\xA0\x80", "offset 0"},
                                         RefusalCase{"Overlong", "a\xC0\xAF", "offset 1"}),
                         testwav::CaseName);

TEST(ScriptFileTest, UnreadableFileSaysWhy)
{
    const Result<std::vector<std::string>> units =
        ReadScript("/nonexistent/folder/script.txt", ScriptUnit::Sentence);
    ASSERT_FALSE(units.Ok());
    // The kind lets callers tell a file that did not open from a text that was refused; the reason
    // carries the system's own message.
    EXPECT_TRUE(units.Failed(FailureKind::CouldNotOpen));
    EXPECT_NE(units.Reason().find("No such file"), std::string::npos) << units.Reason();
}

TEST(ScriptUnitNamedTest, TakesTheThreeNamesOnly)
{
    EXPECT_EQ(ScriptUnitNamed("sentence"), ScriptUnit::Sentence);
    EXPECT_EQ(ScriptUnitNamed("paragraph"), ScriptUnit::Paragraph);
    EXPECT_EQ(ScriptUnitNamed("line"), ScriptUnit::Line);
    // Names are matched with their case, and an unknown one gives an empty optional instead of a
    // default unit.
    EXPECT_FALSE(ScriptUnitNamed("Sentence").has_value());
    EXPECT_FALSE(ScriptUnitNamed("word").has_value());
}

struct WordsCase
{
    const char *name;
    std::string text;
    std::size_t maxWords;
    std::size_t maxBytes;
    std::string words;
};

class FirstWordsTest : public testing::TestWithParam<WordsCase>
{
};

TEST_P(FirstWordsTest, CutsBetweenWords)
{
    const WordsCase &row = GetParam();
    EXPECT_EQ(FirstWords(row.text, row.maxWords, row.maxBytes), row.words);
}

// Both limits hold at once, and the tighter one decides. "alpha beta" takes 10 bytes and "gamma"
// would make it 16, over the 12 allowed. A first word that is too long is cut between characters:
// each é is 2 bytes, so a limit of 3 leaves one é, not half of the second.
INSTANTIATE_TEST_SUITE_P(
    Table, FirstWordsTest,
    testing::Values(WordsCase{"ShortTextWhole", "It rained.", 6, 40, "It rained."},
                    WordsCase{"WordLimit", "one two three four", 2, 40, "one two"},
                    WordsCase{"ByteLimitBeforeAWord", "alpha beta gamma", 6, 12, "alpha beta"},
                    WordsCase{"LongFirstWordCutAtACharacter", "\u00E9\u00E9\u00E9 x", 6, 3,
                              "\u00E9"},
                    WordsCase{"Empty", "", 6, 40, ""}),
    testwav::CaseName);

} // namespace
