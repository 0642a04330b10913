/*
 * Aligns two feature tracks by dynamic time warping, from coarse to fine. WarpTracks averages both
 * tracks down until their grid of frame pairs is small enough and has WarpInBand search that grid
 * whole; at each finer level BandAround then turns the last path into a narrow band for the next
 * search. Rows are frames of the first track and columns frames of the second throughout.
 * PrefixMatchDistance stands apart: it scores how well one stretch matches the beginning of
 * another and gives no path. Both searches take their costs from FrameDistance and weigh steps
 * alike.
 */
#include "align/TimeWarp.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Each level divides both frame counts by this, leaving about a sixteenth of the cells: 10000 x
// 10000 becomes 2500 x 2500. Coarser and BandAround must share the factor, or a coarse path would
// be mapped to the wrong fine cells.
constexpr std::int32_t LevelFactor = 4;

// Steps kept in a cell: which neighbour the best sum came from.
enum : std::uint8_t
{
    FromDiagonal = 0,
    FromAbove = 1, // the first track moved on
    FromLeft = 2,  // the second track moved on
};

// track averaged over runs of LevelFactor frames (the last run may be shorter).
FeatureTrack Coarser(const FeatureTrack &track)
{
    FeatureTrack coarse;
    coarse.sampleRate = track.sampleRate;
    // The longer hop keeps HopSeconds() true for the averaged frames.
    coarse.hopSamples = track.hopSamples * LevelFactor;
    const std::size_t frameCount = track.FrameCount();
    // Rounds up so that no frame is lost: 10 frames give runs of 4, 4 and 2, the last divided by
    // 2. A track that has a frame never shrinks to none.
    const std::size_t coarseCount = (frameCount + LevelFactor - 1) / LevelFactor;
    coarse.values.assign(coarseCount * CoefficientCount, 0.0f);
    for (std::size_t frame = 0; frame < coarseCount; ++frame) {
        const std::size_t first = frame * LevelFactor;
        const std::size_t last = std::min(frameCount, first + LevelFactor);
        float *out = coarse.values.data() + frame * CoefficientCount;
        for (std::size_t source = first; source < last; ++source)
            for (std::size_t coefficient = 0; coefficient < CoefficientCount; ++coefficient)
                out[coefficient] += track.Frame(source)[coefficient];
        for (std::size_t coefficient = 0; coefficient < CoefficientCount; ++coefficient)
            out[coefficient] /= static_cast<float>(last - first);
    }
    return coarse;
}

// The columns searched in each row, lowest..highest inclusive.
struct Band
{
    std::vector<std::int32_t> lowest;
    std::vector<std::int32_t> highest;
};

// The band of a finer level of rowCount x columnCount around path, a path of the level above.
Band BandAround(const std::vector<WarpStep> &path, std::int32_t rowCount, std::int32_t columnCount,
                std::int32_t radius)
{
    const auto rows = static_cast<std::size_t>(rowCount);
    // These starting values give way to the first real column in min and max.
    std::vector<std::int32_t> lowest(rows, std::numeric_limits<std::int32_t>::max());
    std::vector<std::int32_t> highest(rows, -1);
    for (const WarpStep &step : path) {
        // One coarse step stands for a block of 4 x 4 fine cells: row 5, column 7 opens columns 28
        // to 31 in rows 20 to 23. Rows are cut at rowCount because the last coarse frame may stand
        // for fewer than 4.
        for (std::int32_t row = step.row * LevelFactor;
             row < std::min(rowCount, (step.row + 1) * LevelFactor); ++row) {
            const auto at = static_cast<std::size_t>(row);
            lowest[at] = std::min(lowest[at], step.column * LevelFactor);
            highest[at] = std::max(highest[at], step.column * LevelFactor + LevelFactor - 1);
        }
    }
    Band band;
    band.lowest.resize(rows);
    band.highest.resize(rows);
    for (std::int32_t row = 0; row < rowCount; ++row) {
        std::int32_t low = std::numeric_limits<std::int32_t>::max();
        std::int32_t high = -1;
        // A row takes the extremes of its neighbours up to radius rows away, then radius more
        // columns on each side, so the finer path has room to leave the coarse one.
        for (std::int32_t near = std::max(0, row - radius);
             near <= std::min(rowCount - 1, row + radius); ++near) {
            low = std::min(low, lowest[static_cast<std::size_t>(near)]);
            high = std::max(high, highest[static_cast<std::size_t>(near)]);
        }
        const auto at = static_cast<std::size_t>(row);
        // A block may run past the last column and the radius past either side, so the limits are
        // clamped to the grid.
        band.lowest[at] = std::clamp(low - radius, 0, columnCount - 1);
        band.highest[at] = std::clamp(high + radius, 0, columnCount - 1);
    }
    // Both ends of the path lie inside, whatever the rounding at the last coarse frames.
    band.lowest.front() = 0;
    // WarpInBand starts its sums at the first cell and its walk back at the last, so the band must
    // hold both.
    band.highest.back() = columnCount - 1;
    return band;
}

// The best path through the cells of band.
std::vector<WarpStep> WarpInBand(const FeatureTrack &first, const FeatureTrack &second,
                                 const Band &band)
{
    const std::size_t rowCount = first.FrameCount();
    // Rows differ in width, so this holds where each one's cells begin in steps, with the total at
    // the end. One byte per cell is kept for the walk back, while the sums need only two rows.
    std::vector<std::int64_t> rowStart(rowCount + 1, 0);
    for (std::size_t row = 0; row < rowCount; ++row)
        rowStart[row + 1] = rowStart[row] + (band.highest[row] - band.lowest[row] + 1);
    std::vector<std::uint8_t> steps(static_cast<std::size_t>(rowStart[rowCount]));

    constexpr double Unreached = std::numeric_limits<double>::infinity();
    std::vector<double> previous;
    std::vector<double> current;
    // An empty range, so that the first row finds everything above it unreached.
    std::int32_t previousLowest = 0;
    std::int32_t previousHighest = -1;
    for (std::size_t row = 0; row < rowCount; ++row) {
        const std::int32_t lowest = band.lowest[row];
        const std::int32_t highest = band.highest[row];
        current.assign(static_cast<std::size_t>(highest - lowest + 1), Unreached);
        // Looks a sum up by its column in the grid, since two rows may start at different columns.
        // Anything outside the previous row's band, column -1 included, is infinite and cannot
        // win.
        const auto previousAt = [&](std::int32_t column) {
            return column >= previousLowest && column <= previousHighest
                       ? previous[static_cast<std::size_t>(column - previousLowest)]
                       : Unreached;
        };
        std::uint8_t *rowSteps = steps.data() + rowStart[row];
        for (std::int32_t column = lowest; column <= highest; ++column) {
            const auto at = static_cast<std::size_t>(column - lowest);
            const double distance =
                FrameDistance(first, row, second, static_cast<std::size_t>(column));
            if (row == 0 && column == 0) {
                current[at] = distance;
                rowSteps[at] = FromDiagonal;
                continue;
            }
            // A diagonal step counts its distance twice because it moves on in both tracks. Each
            // path to a cell then carries the same weight, row + column + 1, and gains nothing by
            // taking fewer steps. On a tie the diagonal stays, as the others must be strictly
            // less.
            double best = previousAt(column - 1) + 2.0 * distance;
            std::uint8_t from = FromDiagonal;
            const double above = previousAt(column) + distance;
            if (above < best) {
                best = above;
                from = FromAbove;
            }
            if (column > lowest && current[at - 1] + distance < best) {
                best = current[at - 1] + distance;
                from = FromLeft;
            }
            current[at] = best;
            rowSteps[at] = from;
        }
        // The limits must move along with the sums, or previousAt would read the wrong columns.
        std::swap(previous, current);
        previousLowest = lowest;
        previousHighest = highest;
    }

    std::vector<WarpStep> path;
    // The walk goes from the last pair of frames back along the recorded steps. It needs at least
    // one frame in each track, which WarpTracks ensures.
    auto row = static_cast<std::int32_t>(rowCount) - 1;
    std::int32_t column = static_cast<std::int32_t>(second.FrameCount()) - 1;
    while (true) {
        path.push_back({row, column});
        if (row == 0 && column == 0)
            break;
        const auto at = static_cast<std::size_t>(row);
        const std::uint8_t from =
            steps[static_cast<std::size_t>(rowStart[at] + (column - band.lowest[at]))];
        if (from == FromDiagonal) {
            --row;
            --column;
        } else if (from == FromAbove) {
            --row;
        } else {
            --column;
        }
        // Cells at the band's edge may only be reached from outside it when the band is
        // broken; stepping back out of it ends the walk at the origin's row.
        if (row < 0 || column < 0)
            break;
        // Keeps the column within this row's own cells, so that the next look into steps does not
        // land in another row's.
        const auto next = static_cast<std::size_t>(row);
        if (column < band.lowest[next] || column > band.highest[next])
            column = std::clamp(column, band.lowest[next], band.highest[next]);
    }
    std::reverse(path.begin(), path.end());
    return path;
}

} // namespace

float FrameDistance(const FeatureTrack &first, std::size_t row, const FeatureTrack &second,
                    std::size_t column)
{
    // The Euclidean distance between two frames. Frame() checks no range, so row and column must
    // lie below their tracks' frame counts.
    const float *a = first.Frame(row);
    const float *b = second.Frame(column);
    float sum = 0.0f;
    for (std::size_t coefficient = 0; coefficient < CoefficientCount; ++coefficient) {
        const float difference = a[coefficient] - b[coefficient];
        sum += difference * difference;
    }
    return std::sqrt(sum);
}

Result<std::vector<WarpStep>> WarpTracks(const FeatureTrack &first, const FeatureTrack &second,
                                         const WarpLimits &limits)
{
    // Rows and columns are 32-bit numbers from here on; the product of two such counts still fits
    // the 64 bits used below.
    constexpr auto Largest = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());
    if (first.FrameCount() == 0 || second.FrameCount() == 0)
        return Failure{"nothing to align: a recording without a frame of sound"};
    if (first.FrameCount() > Largest || second.FrameCount() > Largest)
        return Failure{"too long to align"};

    // The levels, finest first.
    std::vector<std::pair<FeatureTrack, FeatureTrack>> coarser;
    const FeatureTrack *levelFirst = &first;
    const FeatureTrack *levelSecond = &second;
    // The limit must be at least 1, for two tracks of one frame each shrink no further.
    while (static_cast<std::int64_t>(levelFirst->FrameCount()) *
               static_cast<std::int64_t>(levelSecond->FrameCount()) >
           limits.coarseCellLimit) {
        // Both coarser tracks are built before the vector grows, while the pointers still hold.
        // Growing may move its elements, so the pointers are then taken afresh.
        coarser.emplace_back(Coarser(*levelFirst), Coarser(*levelSecond));
        levelFirst = &coarser.back().first;
        levelSecond = &coarser.back().second;
    }

    // The coarsest level whole.
    Band whole;
    // When no coarser level was needed, this searches the tracks themselves and its path is the
    // result.
    whole.lowest.assign(levelFirst->FrameCount(), 0);
    whole.highest.assign(levelFirst->FrameCount(),
                         static_cast<std::int32_t>(levelSecond->FrameCount()) - 1);
    std::vector<WarpStep> path = WarpInBand(*levelFirst, *levelSecond, whole);
    // Then each finer level in a band around the path of the one above.
    for (std::size_t level = coarser.size(); level-- > 0;) {
        // path belongs to coarser[level] here, so the next finer pair is at level - 1, or is the
        // inputs at level 0. With two coarser levels the order is coarser[0], then the inputs.
        const FeatureTrack &finerFirst = level == 0 ? first : coarser[level - 1].first;
        const FeatureTrack &finerSecond = level == 0 ? second : coarser[level - 1].second;
        const Band band =
            BandAround(path, static_cast<std::int32_t>(finerFirst.FrameCount()),
                       static_cast<std::int32_t>(finerSecond.FrameCount()), limits.radius);
        path = WarpInBand(finerFirst, finerSecond, band);
    }
    return path;
}

double PrefixMatchDistance(const FeatureTrack &first, std::size_t firstBegin, std::size_t firstEnd,
                           const FeatureTrack &second, std::size_t secondBegin,
                           std::size_t secondEnd)
{
    // The ends are exclusive and must not lie before their begins, as the unsigned difference
    // would wrap.
    const std::size_t rowCount = firstEnd - firstBegin;
    const std::size_t columnCount = secondEnd - secondBegin;
    constexpr double Unreached = std::numeric_limits<double>::infinity();
    // Sums and the steps taken to reach each cell, two rows at a time.
    std::vector<double> previousSum(columnCount, Unreached);
    std::vector<double> currentSum(columnCount, Unreached);
    std::vector<std::int32_t> previousSteps(columnCount, 0);
    std::vector<std::int32_t> currentSteps(columnCount, 0);
    for (std::size_t row = 0; row < rowCount; ++row) {
        for (std::size_t column = 0; column < columnCount; ++column) {
            const double distance =
                FrameDistance(first, firstBegin + row, second, secondBegin + column);
            if (row == 0 && column == 0) {
                currentSum[0] = distance;
                // This counts weight, not moves: 1 for the first cell, 2 for a diagonal, 1 for the
                // other steps. The cell at row 9, column 19 thus has 9 + 19 + 1 = 29 by whichever
                // path.
                currentSteps[0] = 1;
                continue;
            }
            double best = Unreached;
            std::int32_t steps = 0;
            if (row > 0 && column > 0 && previousSum[column - 1] + 2.0 * distance < best) {
                best = previousSum[column - 1] + 2.0 * distance;
                steps = previousSteps[column - 1] + 2;
            }
            if (row > 0 && previousSum[column] + distance < best) {
                best = previousSum[column] + distance;
                steps = previousSteps[column] + 1;
            }
            // The entry to the left already belongs to this row, which is why columns must be
            // filled in rising order.
            if (column > 0 && currentSum[column - 1] + distance < best) {
                best = currentSum[column - 1] + distance;
                steps = currentSteps[column - 1] + 1;
            }
            currentSum[column] = best;
            currentSteps[column] = steps;
        }
        // After the last row this leaves its sums in the previous pair, where the end is chosen.
        std::swap(previousSum, currentSum);
        std::swap(previousSteps, currentSteps);
    }
    double bestMean = Unreached;
    // The first stretch must be used whole, but the second may end at any column from a quarter of
    // its length on: of 100 columns, 25 to 99. Very short beginnings thus cannot win. Dividing by
    // the weight makes ends at different columns comparable.
    for (std::size_t column = columnCount / 4; column < columnCount; ++column)
        if (previousSteps[column] > 0)
            bestMean = std::min(bestMean, previousSum[column] / previousSteps[column]);
    // Infinite when either stretch is empty, as no cell then has a step count above 0.
    return bestMean;
}
