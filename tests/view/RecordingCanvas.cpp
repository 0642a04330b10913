/*
 * Records the drawing calls made on it and, when asked to, paints the fills into a pixel array.
 * Brush, font and lock state set by earlier calls is copied into each fill or text record, so a
 * record shows what held at that moment. The queries then work from the pixels or from the
 * recorded fills.
 */
#include "tests/view/RecordingCanvas.h"

#include "view/WaveformView.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace viewtest {

RecordingCanvas::RecordingCanvas(int width, int height, bool keep)
    : widthPixels(width)
    , heightPixels(height)
    , keepPixels(keep)
{
    if (keepPixels)
        pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height),
                      Unpainted);
}

void RecordingCanvas::Lock()
{
    ++lockCount;
    ++lockDepth;
}

void RecordingCanvas::Unlock()
{
    ++unlockCount;
    --lockDepth;
}

void RecordingCanvas::FillRect(int left, int top, int right, int bottom)
{
    // The record keeps the rectangle as passed, even past the edges; only the painting below is
    // clipped. Right and bottom are exclusive.
    fills.push_back({left, top, right, bottom, brushColor, lockDepth > 0});
    if (!keepPixels)
        return;
    for (int y = std::max(top, 0); y < std::min(bottom, heightPixels); ++y)
        for (int x = std::max(left, 0); x < std::min(right, widthPixels); ++x)
            pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(widthPixels) +
                   static_cast<std::size_t>(x)] = brushColor;
}

void RecordingCanvas::TextOut(int x, int y, const std::string &text)
{
    texts.push_back({x, y, text, brushColor, fontColor, fontPoints, lockDepth > 0, fills.size()});
}

std::uint32_t RecordingCanvas::PixelAt(int x, int y) const
{
    if (x < 0 || y < 0 || x >= widthPixels || y >= heightPixels)
        return Unpainted;
    if (keepPixels)
        return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(widthPixels) +
                      static_cast<std::size_t>(x)];
    // Later fills paint over earlier ones, so the last one covering the point gives the colour.
    std::uint32_t color = Unpainted;
    for (const FillCall &fill : fills)
        if (fill.left <= x && x < fill.right && fill.top <= y && y < fill.bottom)
            color = fill.color;
    return color;
}

int RecordingCanvas::BarHalfHeight(int x) const
{
    int halfHeight = -1;
    int barFills = 0;
    for (const FillCall &fill : fills) {
        // Only fills exactly one column wide in the bar colour count as bars.
        if (fill.color != BarColor || fill.left != x || fill.right != x + 1)
            continue;
        ++barFills;
        halfHeight = std::max(0, (fill.bottom - fill.top) / 2);
        if (fill.bottom > fill.top) {
            // At height 289 a bar from 100 to 188 has half-height 44, and 144 - 44 and 144 + 44
            // match its edges.
            EXPECT_EQ(fill.top, heightPixels / 2 - halfHeight) << "column " << x;
            EXPECT_EQ(fill.bottom, heightPixels / 2 + halfHeight) << "column " << x;
        }
    }
    return barFills == 1 ? halfHeight : -1;
}

// Brush, font and lock depth stay as they are. Without kept pixels, PixelAt has no fills left to
// replay and returns Unpainted.
void RecordingCanvas::ClearCalls()
{
    fills.clear();
    texts.clear();
    lockCount = 0;
    unlockCount = 0;
}

} // namespace viewtest
