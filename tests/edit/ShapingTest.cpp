// Shaping a detected table: pieces cut to a maximum length at their quietest stretch, tiling that
// covers the recording with cuts in the quietest 10 ms of each pause, and the order of the steps
// with the cut options, on recordings at 8000 Hz (steps of 8 frames, 80 frames in 10 ms) built
// from stretches of a steady level.

#include "edit/Shaping.h"

#include "tests/support/NamedCases.h"
#include "tests/support/SegmentPrinting.h"
#include "tests/support/TestWav.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

using testwav::PrintTo;

constexpr std::int32_t Rate = 8000;
constexpr std::int32_t FramesPerMs = Rate / 1000;

// A stretch of the recording, in milliseconds, at a steady level (the samples alternate +level
// and -level, so every frame's level is level).
struct Stretch
{
    std::int32_t startMs;
    std::int32_t endMs;
    std::int32_t level;
};

// A mono 16-bit recording of lengthMs at level baseLevel, the stretches laid over it in order.
class Recording
{
public:
    Recording(std::int32_t lengthMs, std::int32_t baseLevel, const std::vector<Stretch> &stretches)
    {
        std::vector<std::int32_t> samples(static_cast<std::size_t>(lengthMs * FramesPerMs),
                                          baseLevel);
        for (const Stretch &stretch : stretches)
            for (std::int32_t frame = stretch.startMs * FramesPerMs;
                 frame < stretch.endMs * FramesPerMs; ++frame)
                samples[static_cast<std::size_t>(frame)] = stretch.level;
        for (std::size_t frame = 1; frame < samples.size(); frame += 2)
            samples[frame] = -samples[frame];
        bytes = testwav::EncodeSamples({1, 1, Rate, 16}, samples);
        view.sampleBytes = bytes.data();
        view.frameCount = static_cast<std::int32_t>(samples.size());
        view.channels = 1;
        view.bitsPerSample = 16;
        view.sampleRate = Rate;
    }

    const SampleView &View() const { return view; }

private:
    std::vector<std::uint8_t> bytes;
    SampleView view;
};

constexpr std::int32_t Loud = 3000; // a window of 16 frames sums 48000: loud
constexpr std::int32_t Dip = 100;   // sums 1600: still above the default release level 1000
constexpr std::int32_t Murmur = 50; // a pause's noise, quieter than the release level

// Ten seconds of speech-like sound with pauses at 3.0-3.1 s and 6.0-6.3 s.
const std::vector<Stretch> Monologue = {{3000, 3100, 0}, {6000, 6300, 0}};

struct MaxLengthCase
{
    std::string name;
    std::int32_t lengthMs;
    std::int32_t baseLevel;
    std::vector<Stretch> stretches;
    SegmentList segments;
    CutOptions options;
    SegmentList expected;
};

CutOptions MaxLength(double seconds, double minLengthMs = 0, double padMs = 0)
{
    CutOptions options;
    options.maxLengthMs = seconds * 1000.0;
    options.minLengthMs = minLengthMs;
    options.padBeforeMs = padMs;
    options.padAfterMs = padMs;
    return options;
}

const MaxLengthCase MaxLengthCases[] = {
    // The longest pause, 6.0-6.3 s (frames 48000-50400), is cut in its middle: both pieces fit.
    {"LongMonologueCutAtItsLongestPause",
     10000,
     Loud,
     Monologue,
     {{0, 80000}},
     MaxLength(7),
     {{0, 49200}, {49200, 80000}}},
    // 6.15 s still passes 4 s: that piece is cut again at its own pause, 3.0-3.1 s.
    {"CutAgainUntilEveryPieceFits",
     10000,
     Loud,
     Monologue,
     {{0, 80000}},
     MaxLength(4),
     {{0, 24400}, {24400, 49200}, {49200, 80000}}},
    {"SegmentThatFitsIsLeftAlone",
     10000,
     Loud,
     Monologue,
     {{0, 80000}},
     MaxLength(10),
     {{0, 80000}}},
    // No pause inside: a dip of 20 ms at 1.5 s is the quietest; the first 10 ms of it is cut in
    // its middle.
    {"NoPauseInsideCutAtTheQuietest10Ms",
     4000,
     Loud,
     {{1500, 1520, Dip}},
     {{0, 32000}},
     MaxLength(3),
     {{0, 12040}, {12040, 32000}}},
    // Silence at the segment's end is no inner pause and not cut into: the dip is.
    {"SilenceAtTheEdgeIsNotCutInto",
     4000,
     Loud,
     {{1500, 1520, Dip}, {3500, 4000, 0}},
     {{0, 32000}},
     MaxLength(3),
     {{0, 12040}, {12040, 32000}}},
    // The longest pause (1.0-1.5 s) would leave a 1 s piece: the cut goes to the other pause.
    {"MinLengthKeepsCutsAwayFromTheEnds",
     6000,
     Loud,
     {{1000, 1500, 0}, {3000, 3100, 0}},
     {{0, 48000}},
     MaxLength(5, 2000),
     {{0, 24400}, {24400, 48000}}},
    // Allowed cuts lie from 2 s to 3 s; the pause 3.0-3.1 s reaches in at its first frame only.
    {"CutAsNearTheQuietAsTheMinimumAllows",
     5000,
     Loud,
     {{1000, 1500, 0}, {3000, 3100, 0}},
     {{0, 40000}},
     MaxLength(4, 2000),
     {{0, 24000}, {24000, 40000}}},
    // Three seconds cannot become pieces of 2 s or more: left as it is, longer than the limit.
    {"NeverCutBelowTheMinimum",
     3000,
     Loud,
     {{1500, 1600, 0}},
     {{0, 24000}},
     MaxLength(1, 2000),
     {{0, 24000}}},
    // 6 s with 0.5 s of padding on each side leaves 5 s for the sound: 5.15 s is cut again, and
    // the padded pieces touch at the cuts.
    {"PaddingCountsInTheLimit",
     10000,
     Loud,
     Monologue,
     {{8000, 72000}},
     MaxLength(6, 0, 500),
     {{4000, 24400}, {24400, 49200}, {49200, 76000}}},
    // Only the long one of two segments is cut; a pause under the release level that is only
    // murmur counts as quiet.
    {"OnlyTheLongSegmentIsCut",
     10000,
     Loud,
     {{2000, 2500, Murmur}, {5000, 10000, 0}},
     {{0, 40000}, {40000, 48000}},
     MaxLength(3),
     {{0, 18000}, {18000, 40000}, {40000, 48000}}},
};

class MaxLengthTest : public ::testing::TestWithParam<MaxLengthCase>
{
};

TEST_P(MaxLengthTest, CutsAtTheQuietestStretch)
{
    const MaxLengthCase &row = GetParam();
    const Recording recording(row.lengthMs, row.baseLevel, row.stretches);
    const Result<ShapedTable> result =
        ShapeSegments(recording.View(), row.segments, DetectionParams{}, row.options);
    ASSERT_TRUE(result.Ok()) << result.Reason();
    EXPECT_EQ(result->segments, row.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, MaxLengthTest, ::testing::ValuesIn(MaxLengthCases),
                         testwav::CaseName);

// Cuts that leave no sliver: every piece is at least a quarter of the limit (or --min-length
// when longer) and at most the limit, but for the pieces reported as past it; every cut (an end
// where two pieces touch) lies in one of the stretches the row names, the quietest ones a cut
// may reach.
struct QuarterCase
{
    std::string name;
    std::int32_t lengthMs;
    std::int32_t baseLevel;
    std::vector<Stretch> stretches;
    SegmentList segments;
    CutOptions options;
    std::vector<Stretch> cutStretches; // only the times count
    std::size_t cutCount;
    std::vector<std::size_t> overLimit;
};

CutOptions Tiled(double maxLengthSeconds)
{
    CutOptions options = MaxLength(maxLengthSeconds);
    options.tile = true;
    return options;
}

const QuarterCase QuarterCases[] = {
    // 4.01 s against 4 s: the quietest 10 ms, 3.990-4.000 s, would leave a 10 ms piece; the
    // quietest from 1 s to 3.01 s is the dip at 2 s.
    {"QuietestAtTheEdgeLeavesNoSliver",
     4010,
     Loud,
     {{2000, 2020, 200}, {3990, 4000, Dip}},
     {{0, 32080}},
     MaxLength(4),
     {{2000, 2020, 0}},
     1,
     {}},
    // The longest pause, 0.5-1.5 s, lies wholly within the first 2 s of the 8 s limit.
    {"LongPauseNearTheStartIsPassedBy",
     10000,
     Loud,
     {{500, 1500, 0}, {5000, 5200, 0}},
     {{0, 80000}},
     MaxLength(8),
     {{5000, 5200, 0}},
     1,
     {}},
    // No pause inside: the deepest dip (at 0.3 s) lies within the first 0.75 s; of the allowed
    // ones, the dip at 1.5 s is quieter than the one at 2.5 s.
    {"DeepestDipTheQuarterAllows",
     4000,
     Loud,
     {{300, 320, 70}, {1500, 1520, Dip}, {2500, 2520, 150}},
     {{0, 32000}},
     MaxLength(3),
     {{1500, 1520, 0}},
     1,
     {}},
    // 12 s against 5 s: the longest pause (3.0-3.4 s), then the longest in each piece left;
    // the short pause at 2 s is never needed.
    {"CutAgainAtTheLongestAllowedPauses",
     12000,
     Loud,
     {{2000, 2100, 0}, {3000, 3400, 0}, {6000, 6200, 0}, {9000, 9300, 0}},
     {{0, 96000}},
     MaxLength(5),
     {{3000, 3400, 0}, {6000, 6200, 0}, {9000, 9300, 0}},
     3,
     {}},
    // --min-length 2 s is above the quarter (1.25 s): the longest pause, 1.0-1.5 s, is out of
    // reach.
    {"MinLengthAboveTheQuarter",
     6000,
     Loud,
     {{1000, 1500, 0}, {3000, 3100, 0}},
     {{0, 48000}},
     MaxLength(5, 2000),
     {{3000, 3100, 0}},
     1,
     {}},
    // 5 s cannot give two pieces of 3 s: it stays whole and is reported.
    {"StaysWholeWhenNoCutIsAllowed",
     5000,
     Loud,
     {{2500, 2600, 0}},
     {{0, 40000}},
     MaxLength(4, 3000),
     {},
     0,
     {0}},
    // Of three segments, the one of 3 s fits, the one of 6 s is cut at its pause, and the one
    // of 5 s cannot be cut into pieces of 2.6 s: only the last piece is reported.
    {"OnlyTheUncuttablePieceIsReported",
     16000,
     Loud,
     {{6500, 6600, 0}, {12000, 12100, 0}},
     {{0, 24000}, {28000, 76000}, {84000, 124000}},
     MaxLength(4, 2600),
     {{6500, 6600, 0}},
     1,
     {3}},
    // 3 s with 0.8 s of padding on both sides leaves 1.4 s: 8 s of sound is cut at its short
    // pauses each second into pieces that, padded, still lie within 0.75..3 s.
    {"PaddedPiecesKeepTheQuarter",
     10000,
     Loud,
     {{2000, 2050, 0},
      {3000, 3050, 0},
      {4000, 4050, 0},
      {5000, 5050, 0},
      {6000, 6050, 0},
      {7000, 7050, 0},
      {8000, 8050, 0}},
     {{8000, 72000}},
     MaxLength(3, 0, 800),
     {{2000, 2050, 0},
      {3000, 3050, 0},
      {4000, 4050, 0},
      {5000, 5050, 0},
      {6000, 6050, 0},
      {7000, 7050, 0},
      {8000, 8050, 0}},
     7,
     {}},
    // 2 s with 0.6 s of padding on both sides leaves 0.8 s: 0.9 s of sound cannot give two
    // pieces of 0.5 s, so it stays whole, and padded it passes the limit.
    {"PaddingOverHalfTheLimitLeavesItWhole",
     4000,
     Loud,
     {{1900, 2000, 0}},
     {{12000, 19200}},
     MaxLength(2, 0, 600),
     {},
     0,
     {0}},
    // Tiled: the pause 2-3 s is cut, and the 6.5 s of sound at its pauses at 5 s and 7 s.
    {"TiledPiecesKeepTheQuarter",
     10000,
     0,
     {{1000, 2000, Loud}, {3000, 5000, Loud}, {5100, 7000, Loud}, {7050, 9500, Loud}},
     {{8000, 16000}, {24000, 76000}},
     Tiled(4),
     {{2000, 3000, 0}, {5000, 5100, 0}, {7000, 7050, 0}},
     3,
     {}},
};

class QuarterLimitTest : public ::testing::TestWithParam<QuarterCase>
{
};

TEST_P(QuarterLimitTest, PiecesKeepAQuarterOfTheLimit)
{
    const QuarterCase &row = GetParam();
    const Recording recording(row.lengthMs, row.baseLevel, row.stretches);
    const Result<ShapedTable> result =
        ShapeSegments(recording.View(), row.segments, DetectionParams{}, row.options);
    ASSERT_TRUE(result.Ok()) << result.Reason();
    EXPECT_EQ(result->overLimitPieces, row.overLimit);

    const std::int64_t limitFrames = FramesFromMs(row.options.maxLengthMs, Rate);
    const std::int64_t shortestFrames =
        std::max(limitFrames / 4, FramesFromMs(row.options.minLengthMs, Rate));
    EXPECT_EQ(ShortestCutPieceFrames(row.options, Rate), shortestFrames);
    for (std::size_t index = 0; index < result->segments.size(); ++index) {
        const Segment &piece = result->segments[index];
        const bool reported =
            std::find(row.overLimit.begin(), row.overLimit.end(), index) != row.overLimit.end();
        EXPECT_GE(piece.end - piece.start, shortestFrames) << "piece " << index;
        if (reported) {
            EXPECT_GT(piece.end - piece.start, limitFrames) << "piece " << index;
        } else {
            EXPECT_LE(piece.end - piece.start, limitFrames) << "piece " << index;
        }
    }
    std::size_t cutCount = 0;
    for (std::size_t index = 0; index + 1 < result->segments.size(); ++index) {
        const std::int64_t cut = result->segments[index].end;
        if (cut != result->segments[index + 1].start)
            continue;
        ++cutCount;
        const bool inQuietStretch =
            std::any_of(row.cutStretches.begin(), row.cutStretches.end(), [&](const Stretch &s) {
                return s.startMs * FramesPerMs <= cut && cut <= s.endMs * FramesPerMs;
            });
        EXPECT_TRUE(inQuietStretch) << "cut at frame " << cut;
    }
    EXPECT_EQ(cutCount, row.cutCount);
}

INSTANTIATE_TEST_SUITE_P(Cases, QuarterLimitTest, ::testing::ValuesIn(QuarterCases),
                         testwav::CaseName);

struct TileCase
{
    std::string name;
    std::int32_t baseLevel;
    std::vector<Stretch> stretches;
    SegmentList segments;
    SegmentList expected; // of a 6 s recording: 48000 frames
};

const TileCase TileCases[] = {
    // The pause 2-4 s murmurs but for 50 ms of silence at 3 s: the first 10 ms of it is cut.
    {"CutInTheQuietest10MsOfThePause",
     Murmur,
     {{1000, 2000, Loud}, {3000, 3050, 0}, {4000, 5000, Loud}},
     {{8000, 16000}, {32000, 40000}},
     {{0, 24040}, {24040, 48000}}},
    {"NoSegmentGivesTheWholeRecording", Murmur, {}, {}, {{0, 48000}}},
    {"OneSegmentGivesOnePiece", Murmur, {{1000, 2000, Loud}}, {{8000, 16000}}, {{0, 48000}}},
    // Touching segments share their edge as the cut; no empty piece.
    {"TouchingSegmentsCutAtTheirEdge",
     Murmur,
     {{1000, 3000, Loud}},
     {{8000, 16000}, {16000, 24000}},
     {{0, 16000}, {16000, 48000}}},
    // A pause of 5 ms has no whole 10 ms: its middle.
    {"ShortPauseCutInItsMiddle",
     Murmur,
     {{1000, 3000, Loud}},
     {{8000, 16000}, {16040, 24000}},
     {{0, 16020}, {16020, 48000}}},
    // Where the pause is louder at its start, the cut moves to its quiet end.
    {"LouderStartOfPauseIsPassedBy",
     0,
     {{1000, 2000, Loud}, {2000, 3500, 400}, {4000, 5000, Loud}},
     {{8000, 16000}, {32000, 40000}},
     {{0, 28040}, {28040, 48000}}},
};

class TileTest : public ::testing::TestWithParam<TileCase>
{
};

TEST_P(TileTest, CoversTheRecordingWithCutsInThePauses)
{
    const TileCase &row = GetParam();
    const Recording recording(6000, row.baseLevel, row.stretches);
    CutOptions options;
    options.tile = true;
    const Result<ShapedTable> result = ShapeSegments(recording.View(), row.segments, {}, options);
    ASSERT_TRUE(result.Ok()) << result.Reason();
    EXPECT_EQ(result->segments, row.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, TileTest, ::testing::ValuesIn(TileCases), testwav::CaseName);

// On random tables of random noise: the pieces start at 0, end at the frame count, touch one
// another, and every cut lies inside the pause it was made for.
TEST(TileRecording, RandomTablesAreCoveredWithoutGapOrOverlap)
{
    std::mt19937 random(20261215);
    for (int round = 0; round < 50; ++round) {
        std::vector<Stretch> stretches;
        for (std::int32_t ms = 0; ms < 6000; ms += 20)
            stretches.push_back({ms, ms + 20, static_cast<std::int32_t>(random() % 2000)});
        const Recording recording(6000, 0, stretches);
        SegmentList segments;
        std::int32_t frame = static_cast<std::int32_t>(random() % 2000);
        while (true) {
            const std::int32_t start = frame;
            const std::int32_t end = start + 1 + static_cast<std::int32_t>(random() % 4000);
            if (end > 48000)
                break;
            segments.push_back({start, end});
            frame = end + static_cast<std::int32_t>(random() % 3000);
        }
        const SegmentList pieces = TileRecording(recording.View(), segments);
        ASSERT_FALSE(pieces.empty());
        EXPECT_EQ(pieces.front().start, 0);
        EXPECT_EQ(pieces.back().end, 48000);
        for (std::size_t index = 0; index < pieces.size(); ++index) {
            EXPECT_LT(pieces[index].start, pieces[index].end);
            if (index + 1 < pieces.size()) {
                EXPECT_EQ(pieces[index].end, pieces[index + 1].start);
            }
        }
        // Each segment lies wholly inside one piece, so no cut falls inside a segment.
        for (const Segment &segment : segments) {
            const bool inOnePiece =
                std::any_of(pieces.begin(), pieces.end(), [&](const Segment &piece) {
                    return piece.start <= segment.start && segment.end <= piece.end;
                });
            EXPECT_TRUE(inOnePiece) << segment.start << ".." << segment.end;
        }
    }
}

// The steps in their order: merging first (so a merged segment may then be too long), then the
// maximum length; tiling leaves padding out; all options off give the table unchanged.
struct OrderCase
{
    std::string name;
    SegmentList segments;
    CutOptions options;
    SegmentList expected; // of the monologue
};

CutOptions Options(double minPauseMs, double maxLengthSeconds, bool tile, double padMs = 0)
{
    CutOptions options;
    options.minPauseMs = minPauseMs;
    options.maxLengthMs = maxLengthSeconds * 1000.0;
    options.tile = tile;
    options.padBeforeMs = padMs;
    options.padAfterMs = padMs;
    return options;
}

const OrderCase OrderCases[] = {
    {"AllOffLeavesTheTable", {{0, 24000}, {24800, 80000}}, {}, {{0, 24000}, {24800, 80000}}},
    // Merged into 0-10 s first, then cut at the longest pause again.
    {"MergeThenCut",
     {{0, 24000}, {24800, 80000}},
     Options(200, 7, false),
     {{0, 49200}, {49200, 80000}}},
    // The pause 3.0-3.1 s is silent throughout: its first 10 ms is cut.
    {"TileLeavesPaddingOut",
     {{8000, 24000}, {24800, 72000}},
     Options(0, 0, true, 300),
     {{0, 24040}, {24040, 80000}}},
    // Tiled, the second piece (3.005-10 s) passes 6 s with its share of the pauses: it is cut
    // again at its inner pause, and the pieces still cover the recording.
    {"TiledPiecesHeldToTheLimit",
     {{8000, 24000}, {24800, 72000}},
     Options(0, 6, true),
     {{0, 24040}, {24040, 49200}, {49200, 80000}}},
};

class ShapeOrderTest : public ::testing::TestWithParam<OrderCase>
{
};

TEST_P(ShapeOrderTest, StepsComeInTheirOrder)
{
    const Recording recording(10000, Loud, Monologue);
    const Result<ShapedTable> result =
        ShapeSegments(recording.View(), GetParam().segments, {}, GetParam().options);
    ASSERT_TRUE(result.Ok()) << result.Reason();
    EXPECT_EQ(result->segments, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ShapeOrderTest, ::testing::ValuesIn(OrderCases), testwav::CaseName);

} // namespace
