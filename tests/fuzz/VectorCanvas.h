#pragma once

#include "view/ViewCanvas.h"

#include <cstdint>
#include <string>
#include <vector>

// A ViewCanvas that paints into a plain vector of pixels, with no toolkit behind it, and keeps
// what a test needs to judge a draw: the pixels, the texts put out, and whether every paint came
// between Lock and Unlock.
class VectorCanvas : public ViewCanvas
{
public:
    // No 24-bit colour has a top byte, so a pixel that still holds this was never painted.
    static constexpr std::uint32_t UnpaintedPixel = 0xFF000000;
    // Width of one character of a text cell; a cell is fontPixels high (points * 4 / 3).
    static constexpr int GlyphWidthPixels = 8;

    // A canvas of widthPixels x heightPixels (each 0 or more), every pixel UnpaintedPixel.
    VectorCanvas(int widthPixels, int heightPixels);

    int Width() const override { return widthPixels; }
    int Height() const override { return heightPixels; }
    void Lock() override;
    void Unlock() override;
    void SetBrushColor(std::uint32_t color) override { brushColor = color; }
    void FillRect(int left, int top, int right, int bottom) override;
    void SetFontColor(std::uint32_t color) override { fontColor = color; }
    void SetFontSize(int points) override { fontPoints = points; }
    // Fills the text's cell with the brush colour; glyphs are not drawn.
    void TextOut(int x, int y, const std::string &text) override;

    // Sets every pixel back to UnpaintedPixel and forgets the texts and the lock counts.
    void Reset();

    // The pixel at column x, row y (inside the canvas).
    std::uint32_t PixelAt(int x, int y) const;
    // Pixels that are still UnpaintedPixel.
    std::int64_t UnpaintedCount() const;

    const std::vector<std::string> &Texts() const { return texts; }
    int LockCount() const { return lockCount; }
    // Lock calls not yet matched by Unlock; below 0 when Unlock came first.
    int LockDepth() const { return lockDepth; }
    // Paints (FillRect, TextOut) made while the canvas was not locked.
    int UnlockedPaintCount() const { return unlockedPaintCount; }

private:
    void Fill(std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom,
              std::uint32_t color);

    int widthPixels;
    int heightPixels;
    std::vector<std::uint32_t> pixels;
    std::uint32_t brushColor = 0x00FFFFFF;
    std::uint32_t fontColor = 0;
    int fontPoints = 8;
    std::vector<std::string> texts;
    int lockCount = 0;
    int lockDepth = 0;
    int unlockedPaintCount = 0;
};
