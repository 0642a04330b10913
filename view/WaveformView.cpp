#include "view/WaveformView.h"

#include "detect/BlockLevelSums.h"
#include "wave/WaveFile.h"

#include <algorithm>
#include <string>

std::int32_t ViewSamplesPerColumn(std::int32_t sampleRate, std::int32_t scale)
{
    const std::int32_t columnsPerSecond = 100 * scale;
    if (columnsPerSecond <= 0)
        return 1;
    return std::max<std::int32_t>(1, sampleRate / columnsPerSecond);
}

std::int32_t ViewFirstFrame(std::int32_t frameCount, std::int32_t widthPixels,
                            std::int32_t samplesPerColumn, std::int32_t scroll)
{
    // widthPixels * samplesPerColumn passes 32 bits for a wide view of a file whose rate is in
    // the millions; in 64 bits span is exact, and a positive span is at most frameCount.
    const std::int64_t span =
        std::int64_t{frameCount} - std::int64_t{widthPixels} * std::int64_t{samplesPerColumn};
    const std::int64_t scrolled = std::max<std::int64_t>((span / 1024) * scroll, 0);
    return static_cast<std::int32_t>(std::min(std::max<std::int64_t>(span, 0), scrolled));
}

void DrawWaveformView(ViewCanvas &canvas, const WaveFile &waveFile, const SegmentTable &table,
                      std::int32_t scale, std::int32_t scroll)
{
    canvas.Lock();

    scale = std::clamp(scale, MinViewScale, MaxViewScale);
    scroll = std::clamp(scroll, MinViewScroll, MaxViewScroll);
    const SampleView samples = waveFile.Samples();
    const std::int32_t frameCount = waveFile.GetFrameCount();
    const int widthPixels = canvas.Width();
    const int heightPixels = canvas.Height();
    const std::int32_t samplesPerColumn = ViewSamplesPerColumn(waveFile.GetSampleRate(), scale);
    const std::int32_t tenthMarkColumns = scale * 10;
    const std::int32_t secondMarkColumns = scale * 100;
    const int centreRow = heightPixels / 2;
    const std::int32_t segmentCount = std::min(table.segmentCount, MaxSegments);

    std::int32_t segmentIndex = 0;
    // The running frame goes past frameCount, and for a very high rate past 32 bits, on the
    // columns after the file's end.
    std::int64_t frame = ViewFirstFrame(frameCount, widthPixels, samplesPerColumn, scroll);

    for (int x = 0; x < widthPixels; ++x) {
        // The segments are in ascending order, so one forward walk per draw finds each
        // column's segment; the bound is tested before an entry is read.
        while (segmentIndex < segmentCount &&
               frame > table.segments[static_cast<std::size_t>(segmentIndex)].end)
            ++segmentIndex;

        std::uint32_t color = 0;
        if (segmentIndex < segmentCount) {
            const Segment &segment = table.segments[static_cast<std::size_t>(segmentIndex)];
            if (segment.start <= frame && frame < segment.end)
                color = SegmentColors[static_cast<std::size_t>(segmentIndex % 4)];
        }

        // The grid follows column numbers counted from the file's start, so it moves with
        // the waveform when the view scrolls.
        const std::int64_t columnNumber = frame / samplesPerColumn;
        if (columnNumber % tenthMarkColumns == 0)
            color += TenthMarkIncrement;
        if (columnNumber % secondMarkColumns == 0)
            color += SecondMarkIncrement;

        canvas.SetBrushColor(color);
        canvas.FillRect(x, 0, x + 1, heightPixels);

        const std::int64_t columnEnd = frame + samplesPerColumn;
        const std::int64_t amplitudeSum = SumFrameLevels(samples, frame, columnEnd);
        frame = columnEnd;

        const std::int64_t averageAmplitude = amplitudeSum / samplesPerColumn;
        // averageAmplitude is at most 32768, so the bar's half-height is at most height / 2.
        const int barHalfHeight =
            static_cast<int>((std::int64_t{heightPixels} * averageAmplitude) / 65536);
        canvas.SetBrushColor(BarColor);
        canvas.FillRect(x, centreRow - barHalfHeight, x + 1, centreRow + barHalfHeight);
    }

    canvas.SetBrushColor(LabelBackgroundColor);
    canvas.SetFontColor(LabelTextColor);
    canvas.SetFontSize(LabelFontPoints);
    canvas.TextOut(LabelLeft, LabelTop, SegmentsLabelPrefix + std::to_string(table.segmentCount));

    canvas.Unlock();
}
