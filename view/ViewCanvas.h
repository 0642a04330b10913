#pragma once

#include <cstdint>
#include <string>

// The drawing surface the waveform view paints on: a bitmap of 24 bits per pixel. The window's
// bitmap implements it, and so does the bitmap that tondrel-cli renders to a PNG.
// Colours are 0x00BBGGRR values (red in the low byte); the pixels stored are exactly the
// colours given.
class ViewCanvas
{
public:
    virtual ~ViewCanvas() = default;

    // Size of the bitmap in pixels.
    virtual int Width() const = 0;
    virtual int Height() const = 0;

    // Enclose one whole draw.
    virtual void Lock() = 0;
    virtual void Unlock() = 0;

    // Solid colour used by FillRect and behind text.
    virtual void SetBrushColor(std::uint32_t color) = 0;

    // Fills columns left..right - 1 of rows top..bottom - 1 (clipped to the bitmap); nothing
    // when right <= left or bottom <= top.
    virtual void FillRect(int left, int top, int right, int bottom) = 0;

    // Text colour, and text size in points at 96 pixels per inch (12 points: 16 pixels high).
    virtual void SetFontColor(std::uint32_t color) = 0;
    virtual void SetFontSize(int points) = 0;

    // Draws text in one line with the top-left corner of its cell at (x, y), the cell first
    // filled with the brush colour.
    virtual void TextOut(int x, int y, const std::string &text) = 0;
};
