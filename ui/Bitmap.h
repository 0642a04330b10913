#pragma once

#include "view/ViewCanvas.h"

#include <QImage>

#include <cstdint>
#include <functional>
#include <string>

// The drawing surface of a TBitmap: fills and text on a QImage of 24 bits per pixel
// (QImage::Format_RGB888, bytes red, green, blue). Colours are 0x00BBGGRR and the bytes stored
// are exactly those of the colour given.
//
// Fills need nothing but the image. Text needs fonts, and so a QGuiApplication must exist when
// TextOut is called; without one TextOut draws nothing.
class TCanvas : public ViewCanvas
{
public:
    explicit TCanvas(QImage &image);
    TCanvas(const TCanvas &) = delete;
    TCanvas &operator=(const TCanvas &) = delete;

    int Width() const override { return image.width(); }
    int Height() const override { return image.height(); }

    // Lock and Unlock may nest. Every Unlock calls the change callback, if one is set, so that
    // whoever shows the image can repaint it.
    void Lock() override;
    void Unlock() override;

    // The colour (0x00BBGGRR; the top byte is ignored) of fills and of the cell behind text.
    void SetBrushColor(std::uint32_t color) override { brushColor = color; }

    // Writes the brush colour into columns left..right - 1 of rows top..bottom - 1, clipped to
    // the image; nothing when right <= left or bottom <= top.
    void FillRect(int left, int top, int right, int bottom) override;

    // Text colour (0x00BBGGRR) and size in points at 96 pixels per inch, rounded to whole
    // pixels (12 points: 16 pixels; 8 points: 11 pixels). Sizes below 1 point count as 1.
    void SetFontColor(std::uint32_t color) override { fontColor = color; }
    void SetFontSize(int points) override { fontPoints = points; }

    // Fills the text's cell (its advance width by the font's line height) with the brush colour
    // and draws the text in the font colour over it, its cell's top-left corner at (x, y), in
    // the default typeface without antialiasing, so that every text pixel has exactly the font
    // colour. text is UTF-8. Clipped to the image.
    void TextOut(int x, int y, const std::string &text) override;

    // Called after every Unlock (may be empty).
    void SetChangeCallback(std::function<void()> callback) { onChange = std::move(callback); }

private:
    QImage &image;
    std::uint32_t brushColor = 0x00FFFFFF;
    std::uint32_t fontColor = 0x00000000;
    int fontPoints = 8;
    int lockDepth = 0;
    std::function<void()> onChange;
};

// A bitmap of 24 bits per pixel with its canvas, as the window's image control shows it and
// as tondrel-cli saves it. Starts empty (0 x 0).
class TBitmap
{
public:
    TBitmap();
    TBitmap(const TBitmap &) = delete;
    TBitmap &operator=(const TBitmap &) = delete;

    int Width() const { return image.width(); }
    int Height() const { return image.height(); }

    // Gives the bitmap widthPixels x heightPixels pixels, still 24 bits per pixel; the old
    // content need not survive (a new size starts black). A size with a side of 0 or less, or
    // one whose memory cannot be had, leaves an empty 0 x 0 bitmap.
    void SetSize(int widthPixels, int heightPixels);

    // The drawing surface; the same object for the bitmap's whole life, whatever its size.
    TCanvas &Canvas() { return canvas; }

    // The pixels, Format_RGB888 (a null image while the size is 0).
    const QImage &Image() const { return image; }

    // Called after every Unlock of the canvas: a finished draw. May be left empty.
    std::function<void()> OnChange;

private:
    QImage image;
    TCanvas canvas;
};
