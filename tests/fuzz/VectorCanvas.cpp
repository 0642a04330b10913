/*
 * Stands in for a real drawing surface by painting into memory and recording how it was used.
 * FillRect and TextOut both end in Fill, which clips to the canvas and counts paints made outside
 * Lock and Unlock but still carries them out, so a test can judge pixels and locking separately.
 */
#include "tests/fuzz/VectorCanvas.h"

#include <algorithm>

// Negative sizes become 0. The pixel count reads the clamped members, so they must stay declared
// before pixels.
VectorCanvas::VectorCanvas(int widthPixels_, int heightPixels_)
    : widthPixels(std::max(widthPixels_, 0))
    , heightPixels(std::max(heightPixels_, 0))
    , pixels(static_cast<std::size_t>(widthPixels) * static_cast<std::size_t>(heightPixels),
             UnpaintedPixel)
{}

void VectorCanvas::Lock()
{
    ++lockCount;
    ++lockDepth;
}

void VectorCanvas::Unlock()
{
    --lockDepth;
}

void VectorCanvas::Fill(std::int64_t left, std::int64_t top, std::int64_t right,
                        std::int64_t bottom, std::uint32_t color)
{
    if (lockDepth <= 0)
        ++unlockedPaintCount;
    // 64 bits: a caller's right or bottom may be anything an int holds, plus a text's width.
    left = std::max<std::int64_t>(left, 0);
    top = std::max<std::int64_t>(top, 0);
    right = std::min<std::int64_t>(right, widthPixels);
    bottom = std::min<std::int64_t>(bottom, heightPixels);
    // A reversed or wholly outside rectangle leaves these loops empty.
    for (std::int64_t y = top; y < bottom; ++y)
        for (std::int64_t x = left; x < right; ++x)
            pixels[static_cast<std::size_t>(y * widthPixels + x)] = color;
}

void VectorCanvas::FillRect(int left, int top, int right, int bottom)
{
    Fill(left, top, right, bottom, brushColor);
}

void VectorCanvas::TextOut(int x, int y, const std::string &text)
{
    texts.push_back(text);
    const std::int64_t cellWidth = static_cast<std::int64_t>(text.size()) * GlyphWidthPixels;
    // Whole pixels, rounded down: 8 points give 32 / 3 = 10.
    const std::int64_t cellHeight = std::int64_t{fontPoints} * 4 / 3;
    Fill(x, y, x + cellWidth, y + cellHeight, brushColor);
}

void VectorCanvas::Reset()
{
    // Brush, font colour and font size survive a reset.
    std::fill(pixels.begin(), pixels.end(), UnpaintedPixel);
    texts.clear();
    lockCount = 0;
    lockDepth = 0;
    unlockedPaintCount = 0;
}

std::uint32_t VectorCanvas::PixelAt(int x, int y) const
{
    return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(widthPixels) +
                  static_cast<std::size_t>(x)];
}

std::int64_t VectorCanvas::UnpaintedCount() const
{
    return std::count(pixels.begin(), pixels.end(), UnpaintedPixel);
}
