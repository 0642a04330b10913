/*
 * Paints a waveform view column by column onto a canvas: a background from the segments and time
 * grid, a level bar over it, and at last the segment count label. The overloads taking a table or
 * a scale and scroll turn these into a span of segments and a ViewPlacement, then hand on to the
 * one form that draws. That form steps a running frame from left to right and carries one segment
 * index along with it, so segments must be in ascending order. Zoomed-out columns choose their
 * colour by coverage, the others by their first frame.
 */
#include "view/WaveformView.h"

#include "detect/BlockLevelSums.h"
#include "view/LevelSummary.h"
#include "view/RulerTicks.h"
#include "wave/read/WaveFile.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace {

// Some multiple of intervalFrames (> 0) lies in firstFrame .. firstFrame + frames - 1.
bool HoldsMultiple(std::int64_t firstFrame, std::int64_t frames, std::int64_t intervalFrames)
{
    const std::int64_t lastFrame = firstFrame + frames - 1;
    // Rounds firstFrame up to the next multiple: for frames 950..1049 and an interval of 500 this
    // is (950 + 499) / 500 * 500 = 1000, which lies in the column. A start at or before 0 takes 0
    // as its multiple.
    const std::int64_t firstMultiple =
        firstFrame <= 0 ? 0 : (firstFrame + intervalFrames - 1) / intervalFrames * intervalFrames;
    return firstMultiple <= lastFrame;
}

// How many of segments the walks over them index (std::int32_t): all of any list that fits in
// memory.
std::int32_t WalkedCount(std::span<const Segment> segments)
{
    return static_cast<std::int32_t>(
        std::min<std::size_t>(segments.size(), std::numeric_limits<std::int32_t>::max()));
}

void DrawLabel(ViewCanvas &canvas, std::size_t segmentCount)
{
    // The columns leave the brush at the bar's colour, so the label must set its own before
    // writing.
    canvas.SetBrushColor(LabelBackgroundColor);
    canvas.SetFontColor(LabelTextColor);
    canvas.SetFontSize(LabelFontPoints);
    canvas.TextOut(LabelLeft, LabelTop, SegmentsLabelPrefix + std::to_string(segmentCount));
}

} // namespace

int BarHalfHeight(int heightPixels, std::int64_t levelSum, std::int64_t samplesPerColumn,
                  bool levelsInDb)
{
    const std::int64_t perColumn = std::max<std::int64_t>(samplesPerColumn, 1);
    // Whole-number division drops the fraction here; the decibel branch divides again in floating
    // point. On the linear scale a height of 200 and an average of 16384 give 200 * 16384 / 65536
    // = 50 rows.
    const std::int64_t averageAmplitude = levelSum / perColumn;
    if (!levelsInDb) {
        // averageAmplitude is at most 32768, so the half-height is at most height / 2.
        return static_cast<int>((std::int64_t{heightPixels} * averageAmplitude) / 65536);
    }
    const double meanLevel = static_cast<double>(levelSum) / static_cast<double>(perColumn);
    // Silence has no logarithm, so it leaves with no bar before log10 is reached.
    if (meanLevel <= 0)
        return 0;
    const double dbfs = 20.0 * std::log10(meanLevel / 32768.0);
    // Maps -LevelsInDbRange..0 dB onto 0..1. A mean of 3276.8 is -20 dB, so the fraction is 1 - 20
    // / 60, about 0.67, and a canvas 200 high gets a half-height of 66.
    const double fraction = std::clamp(1.0 + dbfs / LevelsInDbRange, 0.0, 1.0);
    return static_cast<int>(fraction * (heightPixels / 2));
}

std::span<const Segment> SegmentsIn(const SegmentTable &table)
{
    // The count is clamped before the cast, since a negative one would become a huge unsigned
    // length. The span points into table and must not outlive it.
    return std::span<const Segment>(table.segments)
        .first(static_cast<std::size_t>(std::clamp(table.segmentCount, 0, MaxSegments)));
}

std::uint32_t MostCoveringSegmentColor(const SegmentTable &table, std::int32_t &segmentIndex,
                                       std::int64_t firstFrame, std::int64_t endFrame,
                                       std::int64_t frameCount)
{
    return MostCoveringSegmentColor(SegmentsIn(table), segmentIndex, firstFrame, endFrame,
                                    frameCount);
}

std::uint32_t MostCoveringSegmentColor(std::span<const Segment> segments,
                                       std::int32_t &segmentIndex, std::int64_t firstFrame,
                                       std::int64_t endFrame, std::int64_t frameCount)
{
    const std::int32_t segmentCount = WalkedCount(segments);
    // The index belongs to the caller, so it is brought into range before it is used to read an
    // entry.
    segmentIndex = std::clamp(segmentIndex, 0, segmentCount);
    while (segmentIndex < segmentCount &&
           firstFrame >= segments[static_cast<std::size_t>(segmentIndex)].end)
        ++segmentIndex;
    // Frames after the file's end count neither as covered nor as uncovered, so the last, partly
    // filled column is judged by its real frames alone.
    const std::int64_t coveredEnd = std::min<std::int64_t>(endFrame, frameCount);
    std::int64_t covered = 0;
    std::int64_t bestOverlap = 0;
    std::int32_t bestIndex = -1;
    // Walks on with its own index: a segment reaching past this column must still be found by the
    // next one, so segmentIndex stays at the first segment not yet ended.
    for (std::int32_t index = segmentIndex; index < segmentCount; ++index) {
        const Segment &segment = segments[static_cast<std::size_t>(index)];
        if (segment.start >= coveredEnd)
            break;
        const std::int64_t overlap = std::min<std::int64_t>(segment.end, coveredEnd) -
                                     std::max<std::int64_t>(segment.start, firstFrame);
        // Passes over empty segments, and over everything when the column begins at or after the
        // file's end.
        if (overlap <= 0)
            continue;
        covered += overlap;
        // The strict comparison lets the earlier segment win a tie.
        if (overlap > bestOverlap) {
            bestOverlap = overlap;
            bestIndex = index;
        }
    }
    // The half is measured over all segments together, not the best one. In a column of frames
    // 1000..1099, overlaps of 30 and 20 make covered 50; 2 * 50 is not below 100, so the column
    // takes the colour of the segment with 30.
    if (bestIndex < 0 || 2 * covered < coveredEnd - firstFrame)
        return 0;
    return SegmentColors[static_cast<std::size_t>(bestIndex % 4)];
}

void DrawWaveformView(ViewCanvas &canvas, const WaveFile &waveFile, const SegmentTable &table,
                      std::int32_t scale, std::int32_t scroll)
{
    DrawWaveformView(canvas, waveFile, SegmentsIn(table), scale, scroll);
}

void DrawWaveformView(ViewCanvas &canvas, const WaveFile &waveFile,
                      std::span<const Segment> segments, std::int32_t scale, std::int32_t scroll)
{
    // PlaceView clamps scale and scroll, so they are passed on as given.
    DrawWaveformView(canvas, waveFile, segments,
                     PlaceView(waveFile.GetFrameCount(), waveFile.GetSampleRate(), canvas.Width(),
                               scale, scroll));
}

void DrawWaveformView(ViewCanvas &canvas, const WaveFile &waveFile, const SegmentTable &table,
                      const ViewPlacement &placement, const ViewDrawOptions &options)
{
    DrawWaveformView(canvas, waveFile, SegmentsIn(table), placement, options);
}

void DrawWaveformView(ViewCanvas &canvas, const WaveFile &waveFile,
                      std::span<const Segment> segments, const ViewPlacement &placement,
                      const ViewDrawOptions &options)
{
    // A return added between here and the end must call Unlock first.
    canvas.Lock();

    const SampleView samples = waveFile.Samples();
    const std::int64_t frameCount = waveFile.GetFrameCount();
    const std::int32_t sampleRate = waveFile.GetSampleRate();
    const int widthPixels = canvas.Width();
    const int heightPixels = canvas.Height();
    // At least 1, because the column number below is found by dividing by it.
    const std::int64_t samplesPerColumn = std::max<std::int64_t>(placement.samplesPerColumn, 1);
    const bool zoomedOut = placement.scale <= 0;
    // A zoomed-out placement's 0 becomes 1 here, which keeps the mark spacings above zero; only
    // the display scales use them.
    const std::int32_t scale = std::clamp(placement.scale, MinViewScale, MaxViewScale);
    const std::int32_t tenthMarkColumns = scale * 10;
    const std::int32_t secondMarkColumns = scale * 100;
    const int centreRow = heightPixels / 2;
    const std::int32_t segmentCount = WalkedCount(segments);

    // The zoomed-out grid: the ruler's intervals in frames.
    std::int64_t minorGridFrames = 0;
    std::int64_t majorGridFrames = 0;
    if (zoomedOut && sampleRate > 0) {
        const RulerTicks ticks =
            ChooseRulerTicks(static_cast<double>(samplesPerColumn) / sampleRate,
                             RulerClockLabelPixels, RulerTenthsLabelPixels);
        // 100 ms at 44100 Hz would be 4410 frames. An interval shorter than one frame comes out as
        // 0, and the loop then draws no marks for it.
        minorGridFrames = ticks.minorMilliseconds * sampleRate / 1000;
        majorGridFrames = ticks.majorMilliseconds * sampleRate / 1000;
    }
    const bool summaryUsable =
        zoomedOut && options.summary != nullptr && options.summary->Covers(samples);

    std::int32_t segmentIndex = 0;
    // The running frame goes past frameCount, and for a very high rate past 32 bits, on the
    // columns after the file's end.
    std::int64_t frame = std::max<std::int64_t>(placement.firstFrame, 0);

    for (int x = 0; x < widthPixels; ++x) {
        const std::int64_t columnEnd = frame + samplesPerColumn;
        // The segments are in ascending order, so one forward walk per draw finds each
        // column's segment; the bound is tested before an entry is read. A segment ends before
        // its end frame, which may be the next one's start.
        while (segmentIndex < segmentCount &&
               frame >= segments[static_cast<std::size_t>(segmentIndex)].end)
            ++segmentIndex;

        std::uint32_t color = 0;
        if (!zoomedOut) {
            if (segmentIndex < segmentCount) {
                const Segment &segment = segments[static_cast<std::size_t>(segmentIndex)];
                if (segment.start <= frame && frame < segment.end)
                    color = SegmentColors[static_cast<std::size_t>(segmentIndex % 4)];
            }
            // The grid follows column numbers counted from the file's start, so it moves with
            // the waveform when the view scrolls.
            const std::int64_t columnNumber = frame / samplesPerColumn;
            // With 441 frames per column at scale 1, frame 4500 is in column 10 and gets a tenth
            // mark. Column 100 passes both tests and adds both increments.
            if (columnNumber % tenthMarkColumns == 0)
                color += TenthMarkIncrement;
            if (columnNumber % secondMarkColumns == 0)
                color += SecondMarkIncrement;
        } else {
            // Moves the same segmentIndex as the walk above, under the same condition, so the two
            // never disagree.
            color = MostCoveringSegmentColor(segments, segmentIndex, frame, columnEnd, frameCount);
            if (minorGridFrames > 0 && HoldsMultiple(frame, samplesPerColumn, minorGridFrames))
                color += TenthMarkIncrement;
            if (majorGridFrames > 0 && HoldsMultiple(frame, samplesPerColumn, majorGridFrames))
                color += SecondMarkIncrement;
        }

        canvas.SetBrushColor(color);
        canvas.FillRect(x, 0, x + 1, heightPixels);

        // The sum is later divided by the full samplesPerColumn, so a column that runs past the
        // file's end gets a lower bar.
        const std::int64_t amplitudeSum =
            summaryUsable ? options.summary->SumLevels(samples, frame, columnEnd)
                          : SumFrameLevels(samples, frame, columnEnd);
        frame = columnEnd;

        const int barHalfHeight =
            BarHalfHeight(heightPixels, amplitudeSum, samplesPerColumn, options.levelsInDb);
        canvas.SetBrushColor(BarColor);
        canvas.FillRect(x, centreRow - barHalfHeight, x + 1, centreRow + barHalfHeight);
    }

    // Drawn after the columns, which would otherwise paint over it.
    DrawLabel(canvas, segments.size());
    canvas.Unlock();
}
