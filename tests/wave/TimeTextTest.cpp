// Times as text: each form against known texts at zero, within a second, at and just before
// minute and hour boundaries, past a day and past 2^31 frames, for rates of 0 and below, and with
// a locale whose decimal mark is a comma.

#include "wave/TimeText.h"
#include "tests/support/NamedCases.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <limits>
#include <locale>
#include <string>
#include <vector>

namespace {

using testwav::CaseName;
using testwav::PrintTo;

constexpr std::int64_t MaxFrames = std::numeric_limits<std::int64_t>::max();
// The first count that no longer fits a signed 32-bit integer. The 1 is made 64 bits wide before
// the shift, since the result would not fit an int.
constexpr std::int64_t Frames2To31 = std::int64_t{1} << 31;

// A time of frames at a rate, and its text.
struct FramesCase
{
    // Shared by the clock, milliseconds, seconds and cue tables. A sampleRate of 0 or below is a
    // valid row and selects each function's fallback text.
    const char *name;
    std::int64_t frames;
    std::int32_t sampleRate;
    const char *text;
};

class ClockTextTest : public testing::TestWithParam<FramesCase>
{
};

TEST_P(ClockTextTest, HoursMinutesSecondsMilliseconds)
{
    EXPECT_EQ(ClockText(GetParam().frames, GetParam().sampleRate), GetParam().text);
}

// Milliseconds are cut, not rounded: 44099 frames at 44100 are 999.98 ms and must stay .999, as
// rounding would carry into the next second. Hours are unpadded and never turn into days. For
// MaxFrames, frames * 1000 would overflow 64 bits, so those rows need the whole seconds split off
// before the remainder is scaled. The LL suffix matters in 26 * 3600LL * 48000, whose product
// exceeds 32 bits.
const std::vector<FramesCase> ClockCases = {
    {"Zero", 0, 44100, "0:00:00.000"},
    {"HalfASecond", 22050, 44100, "0:00:00.500"},
    {"MillisecondsRoundedDown", 44099, 44100, "0:00:00.999"},
    {"OneFrameIsUnderAMillisecond", 1, 44100, "0:00:00.000"},
    {"JustBeforeAMinute", 60 * 48000 - 1, 48000, "0:00:59.999"},
    {"AMinute", 60 * 48000, 48000, "0:01:00.000"},
    {"AMinuteAndABit", 62345, 1000, "0:01:02.345"},
    {"JustBeforeAnHour", 3600LL * 44100 - 1, 44100, "0:59:59.999"},
    {"AnHour", 3600LL * 44100, 44100, "1:00:00.000"},
    {"HourAndAQuarterSecond", 3600LL * 48000 + 12000, 48000, "1:00:00.250"},
    {"PastAnHour", 3723004, 1000, "1:02:03.004"},
    {"PastADay", 26 * 3600LL * 48000, 48000, "26:00:00.000"},
    {"Past2To31Frames", Frames2To31, 44100, "13:31:35.774"},
    {"LargestCount", MaxFrames, 48000, "53375995583:39:01.162"},
    {"LargestCountAtOneHertz", MaxFrames, 1, "2562047788015215:30:07.000"},
    {"RateZero", 77, 0, "77 frames"},
    {"RateZeroLargeCount", Frames2To31, 0, "2147483648 frames"},
    {"NegativeRate", 5, -44100, "5 frames"},
};

// The prefix joins the suite and case in the full test name, such as
// Times/ClockTextTest.HoursMinutesSecondsMilliseconds/Zero when CaseName yields the row's name,
// which is what a test filter has to match.
INSTANTIATE_TEST_SUITE_P(Times, ClockTextTest, testing::ValuesIn(ClockCases), CaseName);

class MillisecondsTextTest : public testing::TestWithParam<FramesCase>
{
};

TEST_P(MillisecondsTextTest, SecondsWithMilliseconds)
{
    EXPECT_EQ(MillisecondsText(GetParam().frames, GetParam().sampleRate), GetParam().text);
}

// Seconds are not split into minutes, so 62345 frames at 1000 read 62.345 s. The LargestCount row
// needs integer arithmetic: a double cannot hold 9223372036854775807 and would end in 808.
const std::vector<FramesCase> MillisecondsCases = {
    {"Zero", 0, 44100, "0.000 s"},
    {"HalfASecond", 22050, 44100, "0.500 s"},
    {"MillisecondsRoundedDown", 44099, 44100, "0.999 s"},
    {"AMinuteAndABit", 62345, 1000, "62.345 s"},
    {"AnHour", 3600LL * 8000, 8000, "3600.000 s"},
    {"PastADay", 90000LL * 48000, 48000, "90000.000 s"},
    {"Past2To31Frames", Frames2To31, 44100, "48695.774 s"},
    {"LargestCount", MaxFrames, 1, "9223372036854775807.000 s"},
    {"RateZero", 12, 0, "12 frames"},
    {"NegativeRate", 12, -1, "12 frames"},
};

INSTANTIATE_TEST_SUITE_P(Times, MillisecondsTextTest, testing::ValuesIn(MillisecondsCases),
                         CaseName);

class SecondsTextTest : public testing::TestWithParam<FramesCase>
{
};

TEST_P(SecondsTextTest, SixDecimals)
{
    EXPECT_EQ(SecondsText(GetParam().frames, GetParam().sampleRate), GetParam().text);
}

// Past2To31Frames is 48695 whole seconds and 34148 frames over, and 34148 / 44100 gives .774331. A
// rate of 0 or below gives a dash here, not the frame count that the clock and milliseconds texts
// fall back to.
const std::vector<FramesCase> SecondsCases = {
    {"Zero", 0, 44100, "0.000000"},
    {"HalfASecond", 22050, 44100, "0.500000"},
    {"OneFrameAt8k", 1, 8000, "0.000125"},
    // Six decimals are rounded to the nearest, not truncated.
    {"OneFrameRoundsUp", 1, 44100, "0.000023"},
    {"JustBeforeASecond", 44099, 44100, "0.999977"},
    {"AMinute", 60 * 48000, 48000, "60.000000"},
    {"AnHour", 3600LL * 44100, 44100, "3600.000000"},
    {"PastADay", 90000LL * 48000, 48000, "90000.000000"},
    {"Past2To31Frames", Frames2To31, 44100, "48695.774331"},
    {"Past2To31FramesAt8k", Frames2To31 + 4000, 8000, "268435.956000"},
    {"RateZero", 100, 0, "-"},
    {"NegativeRate", 100, -8000, "-"},
};

INSTANTIATE_TEST_SUITE_P(Times, SecondsTextTest, testing::ValuesIn(SecondsCases), CaseName);

// A duration, with a 64-bit rate as decoders give it.
struct DurationCase
{
    const char *name;
    std::int64_t frames;
    std::int64_t sampleRate;
    const char *text;
};

class DurationTextTest : public testing::TestWithParam<DurationCase>
{
};

TEST_P(DurationTextTest, MinutesAndSecondsOrHoursFromAnHourOn)
{
    EXPECT_EQ(DurationText(GetParam().frames, GetParam().sampleRate), GetParam().text);
}

// The form changes at exactly 3600 seconds: one frame less reads 59:59, and the full hour reads
// 1:00:00. Part seconds are dropped, so the 300 extra frames in MinutesAndSeconds leave 41:07
// unchanged. A negative count or an unusable rate reads as zero time.
const std::vector<DurationCase> DurationCases = {
    {"Zero", 0, 44100, "0:00"},
    {"JustUnderASecond", 44099, 44100, "0:00"},
    {"JustBeforeAMinute", 60 * 48000 - 1, 48000, "0:59"},
    {"AMinute", 60 * 48000, 48000, "1:00"},
    {"MinutesAndSeconds", (41 * 60 + 7) * 44100 + 300, 44100, "41:07"},
    {"JustBeforeAnHour", 3600LL * 8000 - 1, 8000, "59:59"},
    {"AnHour", 3600LL * 8000, 8000, "1:00:00"},
    {"AnHourAndMore", (3600 + 2 * 60 + 3) * 48000LL, 48000, "1:02:03"},
    {"PastADay", 100 * 3600LL * 1000, 1000, "100:00:00"},
    {"Past2To31Frames", Frames2To31, 44100, "13:31:35"},
    {"LargestCount", MaxFrames, 1, "2562047788015215:30:07"},
    {"NegativeCount", -44100, 44100, "0:00"},
    {"RateZero", 1000, 0, "0:00"},
    {"NegativeRate", 1000, -1000, "0:00"},
};

INSTANTIATE_TEST_SUITE_P(Times, DurationTextTest, testing::ValuesIn(DurationCases), CaseName);

struct TickCase
{
    const char *name;
    // Already a time, so no sample rate is involved and there is no fallback for a bad rate.
    std::int64_t milliseconds;
    bool tenths;
    const char *text;
};

class TickTextTest : public testing::TestWithParam<TickCase>
{
};

TEST_P(TickTextTest, HoursMinutesSecondsAndTenths)
{
    EXPECT_EQ(TickText(GetParam().milliseconds, GetParam().tenths), GetParam().text);
}

// Tenths are cut from the milliseconds, so 1290 gives .2 and not .3. 2^31 ms is 2147483 s and 648
// ms, hence 596:31:23.6. Negative times are held at zero, with the tenths digit still shown when
// it is asked for.
const std::vector<TickCase> TickCases = {
    {"Zero", 0, false, "0:00:00"},
    {"ZeroWithTenths", 0, true, "0:00:00.0"},
    {"TenthsTruncated", 1290, true, "0:00:01.2"},
    {"JustBeforeASecond", 999, true, "0:00:00.9"},
    {"SecondsWithoutTenthsTruncated", 1999, false, "0:00:01"},
    {"MinutesCarry", 61000, false, "0:01:01"},
    {"AnHour", 3600000, false, "1:00:00"},
    {"Hours", 3723400, true, "1:02:03.4"},
    {"PastADay", 25 * 3600000LL, false, "25:00:00"},
    {"Past2To31Milliseconds", Frames2To31, true, "596:31:23.6"},
    {"Negative", -5, false, "0:00:00"},
    {"NegativeWithTenths", -1500, true, "0:00:00.0"},
};

INSTANTIATE_TEST_SUITE_P(Times, TickTextTest, testing::ValuesIn(TickCases), CaseName);

class CueTimeTextTest : public testing::TestWithParam<FramesCase>
{
};

TEST_P(CueTimeTextTest, CountSeventyFiveFramesASecond)
{
    EXPECT_EQ(CueTimeText(GetParam().frames, GetParam().sampleRate), GetParam().text);
}

// The last field counts 75ths of a second, rounded down: at 44100 one of them is 588 frames, so
// 587 still reads 00, and half a second is 37.5, which reads 37. Minutes are padded to two digits
// but may grow past 99, because the form has no hours field.
const std::vector<FramesCase> CueTimeCases = {
    {"Start", 0, 44100, "00:00:00"},
    {"OneCdFrame", 588, 44100, "00:00:01"},
    {"JustBeforeACdFrameRoundsDown", 587, 44100, "00:00:00"},
    {"LastCdFrameOfASecond", 44100 - 1, 44100, "00:00:74"},
    {"OneSecond", 44100, 44100, "00:01:00"},
    {"JustBeforeAMinute", 60 * 48000 - 1, 48000, "00:59:74"},
    {"OneMinuteAndAHalfSecond", 48000 * 60 + 24000, 48000, "01:00:37"},
    {"PastNinetyNineMinutes", 8000LL * 60 * 125, 8000, "125:00:00"},
    {"PastADay", 25 * 3600LL * 8000, 8000, "1500:00:00"},
    {"Past2To31Frames", Frames2To31, 44100, "811:35:58"},
    {"LargestCount", MaxFrames, 1, "153722867280912930:07:00"},
    {"RateZero", 588, 0, "-"},
    {"NegativeRate", 588, -44100, "-"},
};

INSTANTIATE_TEST_SUITE_P(Times, CueTimeTextTest, testing::ValuesIn(CueTimeCases), CaseName);

// Writes ',' as the decimal mark and groups thousands with '.'.
class CommaNumbers : public std::numpunct<char>
{
protected:
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    // The string holds the character with value 3, not the digit: groups of three that repeat, so
    // a stream using this facet writes 1234567 as 1.234.567.
    std::string do_grouping() const override { return "\3"; }
};

// The global C++ locale and, where the system has one, a C locale that write numbers with a
// comma, restored afterwards.
class TimeTextCommaLocale : public testing::Test
{
protected:
    void SetUp() override
    {
        // The new locale takes ownership of the facet and deletes it with its last reference. The
        // call returns the previous global locale, which is kept for TearDown.
        savedCppLocale = std::locale::global(std::locale(std::locale::classic(), new CommaNumbers));
        // A null name only queries. The result is copied into a string because later setlocale
        // calls may overwrite the buffer it points to.
        savedCLocale = std::setlocale(LC_NUMERIC, nullptr);
        // Locale names differ between systems. A name that is not installed returns null and
        // leaves the locale as it was, so the loop can try the next one and stop at the first that
        // works.
        for (const char *name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"}) {
            if (std::setlocale(LC_NUMERIC, name) != nullptr) {
                commaCLocale = true;
                break;
            }
        }
    }

    // Both locales belong to the whole process, so leaving them changed would affect later tests.
    // GoogleTest runs this even after an expectation in the test has failed.
    void TearDown() override
    {
        std::setlocale(LC_NUMERIC, savedCLocale.c_str());
        std::locale::global(savedCppLocale);
    }

    std::locale savedCppLocale;
    std::string savedCLocale;
    bool commaCLocale = false;
};

TEST_F(TimeTextCommaLocale, NumbersKeepAPointAndNoGrouping)
{
    // Without an installed comma locale the test still runs, but only the C++ locale is changed;
    // the recorded property shows which of the two a run covered.
    RecordProperty("CommaCLocale", commaCLocale ? "yes" : "not installed");
    // This is 1 h 2 min 3.5 s. The half second puts a decimal mark into the texts that show
    // fractions, and gives 37 in the last field of the cue time, whose minutes are 62.
    const std::int64_t frames = 3723LL * 48000 + 24000;
    EXPECT_EQ(ClockText(frames, 48000), "1:02:03.500");
    EXPECT_EQ(MillisecondsText(frames, 48000), "3723.500 s");
    EXPECT_EQ(SecondsText(frames, 48000), "3723.500000");
    EXPECT_EQ(DurationText(frames, 48000), "1:02:03");
    EXPECT_EQ(TickText(3723500, true), "1:02:03.5");
    EXPECT_EQ(CueTimeText(frames, 48000), "62:03:37");
    // A rate of 0 prints the bare count, the one text here with a number long enough for the facet
    // to group as 1.234.567.
    EXPECT_EQ(ClockText(1234567, 0), "1234567 frames");
}

} // namespace
