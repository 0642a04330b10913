// The coarse-to-fine warp against the literal one (every cell of the whole matrix), and the
// features' framing and normalisation.

#include "align/TimeWarp.h"
#include "align/SpeechFeatures.h"
#include "tests/support/NamedCases.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace {

// A track of frameCount frames whose coefficients wander smoothly, as speech's do.
FeatureTrack WanderingTrack(std::size_t frameCount, std::uint32_t seed)
{
    // A fixed seed repeats the same track on every run of a build, so a failure can be reproduced.
    std::mt19937 random(seed);
    std::normal_distribution<float> step(0.0f, 0.3f);
    FeatureTrack track;
    // Lives outside the frame loop because each frame starts from the values of the one before.
    std::vector<float> value(CoefficientCount, 0.0f);
    for (std::size_t frame = 0; frame < frameCount; ++frame)
        for (std::size_t coefficient = 0; coefficient < CoefficientCount; ++coefficient) {
            // The factor 0.9 pulls the value back towards 0, so it cannot drift off without bound,
            // while neighbouring frames stay alike. Values are stored frame by frame,
            // CoefficientCount of them to a frame.
            value[coefficient] = 0.9f * value[coefficient] + step(random);
            track.values.push_back(value[coefficient]);
        }
    return track;
}

// track played at a pace that changes along it (slower in the middle), with a little noise.
FeatureTrack Warped(const FeatureTrack &track, std::uint32_t seed)
{
    std::mt19937 random(seed);
    std::normal_distribution<float> noise(0.0f, 0.05f);
    FeatureTrack warped;
    const double frameCount = static_cast<double>(track.FrameCount());
    // Stops short of the last frame, so a track of one frame or none gives an empty result.
    for (double position = 0.0; position < frameCount - 1.0;) {
        const auto frame = static_cast<std::size_t>(position);
        for (std::size_t coefficient = 0; coefficient < CoefficientCount; ++coefficient)
            warped.values.push_back(track.Frame(frame)[coefficient] + noise(random));
        // The step is 1.4 frames at both ends and 0.6 in the middle, so frames are skipped near
        // the ends and repeated in the middle. Over the whole track this gives about 1.06 times as
        // many frames: 300 become roughly 318.
        position += 0.6 + 0.8 * std::fabs(position / frameCount - 0.5) * 2.0;
    }
    return warped;
}

// The least summed cost of a path, every cell of the matrix searched, by the same steps.
double LiteralCost(const FeatureTrack &first, const FeatureTrack &second)
{
    const std::size_t rows = first.FrameCount();
    const std::size_t columns = second.FrameCount();
    constexpr double Unreached = std::numeric_limits<double>::infinity();
    // One sum for each pair of frames, stored row by row; the cell of row r and column c is at r *
    // columns + c.
    std::vector<double> sums(rows * columns, Unreached);
    for (std::size_t row = 0; row < rows; ++row)
        for (std::size_t column = 0; column < columns; ++column) {
            const double distance = FrameDistance(first, row, second, column);
            // Only the first cell may start a path, and it pays its distance once. The others
            // begin as unreached and take the cheapest of the neighbours above, to the left and
            // diagonally between, which the loop order has already filled.
            double best = row == 0 && column == 0 ? distance : Unreached;
            if (row > 0 && column > 0)
                best = std::min(best, sums[(row - 1) * columns + column - 1] + 2.0 * distance);
            if (row > 0)
                best = std::min(best, sums[(row - 1) * columns + column] + distance);
            if (column > 0)
                best = std::min(best, sums[row * columns + column - 1] + distance);
            sums[row * columns + column] = best;
        }
    // The last cell pairs the two last frames, so its sum covers whole tracks. Both tracks need at
    // least one frame, or there is no last cell.
    return sums.back();
}

// The summed cost of path by the same steps, after checking that it is a path.
double PathCost(const FeatureTrack &first, const FeatureTrack &second,
                const std::vector<WarpStep> &path)
{
    // Expectations are used since the fatal assertions need a function that returns void. The path
    // must have at least one step before its ends are read.
    EXPECT_EQ(path.front().row, 0);
    EXPECT_EQ(path.front().column, 0);
    EXPECT_EQ(static_cast<std::size_t>(path.back().row), first.FrameCount() - 1);
    EXPECT_EQ(static_cast<std::size_t>(path.back().column), second.FrameCount() - 1);
    double cost = FrameDistance(first, 0, second, 0);
    for (std::size_t index = 1; index < path.size(); ++index) {
        const std::int32_t rowStep = path[index].row - path[index - 1].row;
        const std::int32_t columnStep = path[index].column - path[index - 1].column;
        // A step moves on by one row, one column or both, never backwards and never standing
        // still.
        EXPECT_TRUE((rowStep == 0 || rowStep == 1) && (columnStep == 0 || columnStep == 1) &&
                    rowStep + columnStep > 0)
            << "step " << index;
        const double distance = FrameDistance(first, static_cast<std::size_t>(path[index].row),
                                              second, static_cast<std::size_t>(path[index].column));
        // The weights must match those in LiteralCost, or the two costs could not be compared. A
        // diagonal step counts double so that it is no cheaper than going round the corner: with
        // distances of 1, it costs 2, as does one row step followed by one column step.
        cost += rowStep + columnStep == 2 ? 2.0 * distance : distance;
    }
    return cost;
}

// One size of problem with the cell limit that sets how coarse the search starts, and how far from
// the best cost its result may end.
struct WarpCase
{
    const char *name;
    std::size_t frameCount;
    std::int64_t coarseCellLimit;
    double allowedExcess; // the share by which the path may cost more than the best one
};

class TimeWarpTest : public testing::TestWithParam<WarpCase>
{
};

TEST_P(TimeWarpTest, CostsAtMostTheAllowedShareAboveTheLiteralWarp)
{
    const WarpCase &row = GetParam();
    for (std::uint32_t seed = 1; seed <= 3; ++seed) {
        const FeatureTrack first = WanderingTrack(row.frameCount, seed);
        // A different seed keeps the noise from repeating the random sequence that made the track
        // itself.
        const FeatureTrack second = Warped(first, seed + 100);
        WarpLimits limits;
        limits.coarseCellLimit = row.coarseCellLimit;
        const Result<std::vector<WarpStep>> path = WarpTracks(first, second, limits);
        ASSERT_TRUE(path.Ok()) << path.Reason();
        const double best = LiteralCost(first, second);
        const double found = PathCost(first, second, path.Value());
        // No valid path can cost less than the least cost, so a lower figure would mean that the
        // two calculations disagree. The tiny share allows for rounding.
        EXPECT_GE(found, best * (1.0 - 1e-9)) << "seed " << seed;
        // With an allowed excess of 0.01, a best cost of 500 accepts a path of up to 505.
        EXPECT_LE(found, best * (1.0 + row.allowedExcess)) << "seed " << seed;
    }
}

// In the first row, 300 frames against about 318 make some 95,000 cells, well under its limit, so
// the result must equal the literal one but for rounding. The other two have about 381,000 and
// 858,000 cells, far over their limits, and are given some slack.
INSTANTIATE_TEST_SUITE_P(Table, TimeWarpTest,
                         testing::Values(WarpCase{"OneLevelIsTheLiteralWarp", 300, 1'000'000, 1e-9},
                                         WarpCase{"TwoLevels", 600, 60'000, 0.01},
                                         WarpCase{"ThreeLevels", 900, 4'000, 0.02}),
                         testwav::CaseName);

// An empty track has no first or last frame for a path to join. Each side is tried, since either
// argument may be the empty one.
TEST(TimeWarpRefusals, EmptyTrackIsRefused)
{
    const FeatureTrack empty;
    const FeatureTrack some = WanderingTrack(10, 1);
    EXPECT_FALSE(WarpTracks(empty, some).Ok());
    EXPECT_FALSE(WarpTracks(some, empty).Ok());
}

// The prefix match finds a reading cut short at the start of its text, and not at another text.
TEST(PrefixMatchDistance, AReadingCutShortMatchesTheStartOfItsText)
{
    const FeatureTrack text = WanderingTrack(400, 7);
    const FeatureTrack other = WanderingTrack(400, 8);
    const FeatureTrack reading = Warped(text, 9);
    // A third of the warped reading, about 140 frames, is matched against the full 400 of each
    // text, so the end of the text must be allowed to stay unmatched.
    const std::size_t cutShort = reading.FrameCount() / 3;
    const double own = PrefixMatchDistance(reading, 0, cutShort, text, 0, text.FrameCount());
    const double foreign = PrefixMatchDistance(reading, 0, cutShort, other, 0, other.FrameCount());
    // The right text has to win by more than a factor of two, not by a hair, for the distance to
    // tell texts apart.
    EXPECT_LT(own * 2.0, foreign);
}

struct FramingCase
{
    const char *name;
    std::int32_t sampleRate;
};

class FeatureFramingTest : public testing::TestWithParam<FramingCase>
{
};

// A frame every 10 ms (within the rounding of a whole number of samples), one for each hop of the
// samples given, and every coefficient brought to mean 0 and variance 1.
TEST_P(FeatureFramingTest, FramesEveryHopNormalised)
{
    const std::int32_t sampleRate = GetParam().sampleRate;
    FeatureMaker maker(sampleRate);
    // Two seconds of sound at any rate; the second of silence added below brings the total to 3 s.
    std::vector<float> samples(static_cast<std::size_t>(sampleRate) * 2);
    std::mt19937 random(3);
    std::uniform_real_distribution<float> noise(-0.1f, 0.1f);
    // A tone whose pitch rises through the two seconds, with noise on top, so that the
    // coefficients vary over time and have a variance to normalise.
    for (std::size_t index = 0; index < samples.size(); ++index)
        samples[index] =
            static_cast<float>(0.5 * std::sin(static_cast<double>(index) * 0.05 *
                                              (1.0 + static_cast<double>(index) /
                                                         static_cast<double>(samples.size())))) +
            noise(random);
    maker.Add(samples);
    maker.AddSilence(1.0);
    // Mean and variance depend on all frames, so the track is taken after the sound and the
    // silence have both been added.
    const FeatureTrack track = maker.Finish();
    EXPECT_NEAR(track.HopSeconds(), NominalHopSeconds, 0.0005);
    // Uses the real hop, not the nominal one: at 22050 Hz, 10 ms is 220.5 samples, which no whole
    // hop can match. Three seconds give about 300 frames, with two spare for the edges.
    const double expectedFrames = 3.0 / track.HopSeconds();
    EXPECT_NEAR(static_cast<double>(track.FrameCount()), expectedFrames, 2.0);
    for (std::size_t coefficient = 0; coefficient < CoefficientCount; ++coefficient) {
        double sum = 0.0;
        double squares = 0.0;
        for (std::size_t frame = 0; frame < track.FrameCount(); ++frame) {
            sum += track.Frame(frame)[coefficient];
            squares += track.Frame(frame)[coefficient] * track.Frame(frame)[coefficient];
        }
        const double mean = sum / static_cast<double>(track.FrameCount());
        EXPECT_NEAR(mean, 0.0, 1e-3) << coefficient;
        // The variance is taken as the mean of the squares less the square of the mean.
        EXPECT_NEAR(squares / static_cast<double>(track.FrameCount()) - mean * mean, 1.0, 1e-2)
            << coefficient;
    }
    // The silence at the end is the track's lowest level.
    EXPECT_LT(track.Frame(track.FrameCount() - 5)[0], track.Frame(track.FrameCount() / 3)[0]);
}

// 22050 Hz is the rate here where 10 ms is not a whole number of samples; the others give 80, 441
// and 480.
INSTANTIATE_TEST_SUITE_P(Rates, FeatureFramingTest,
                         testing::Values(FramingCase{"Hz8000", 8000}, FramingCase{"Hz22050", 22050},
                                         FramingCase{"Hz44100", 44100},
                                         FramingCase{"Hz48000", 48000}),
                         testwav::CaseName);

} // namespace
