#pragma once

#include "view/ViewCanvas.h"

#include <QImage>

#include <cstdint>
#include <string>

// The view's bitmap: a QImage of 24 bits per pixel (QImage::Format_RGB888, bytes red, green,
// blue) that the waveform view paints through the ViewCanvas interface. The window's view widget
// shows it and tondrel-cli render saves it as a PNG. Colours are 0x00BBGGRR and the bytes stored
// are exactly those of the colour given. Starts empty (0 x 0).
//
// Fills need nothing but the image. Text needs fonts, and so a QGuiApplication must exist when
// TextOut is called; without one TextOut draws nothing.
class ViewBitmap : public ViewCanvas
{
public:
    ViewBitmap() = default;
    ViewBitmap(const ViewBitmap &) = delete;
    ViewBitmap &operator=(const ViewBitmap &) = delete;

    // Gives the bitmap widthPixels x heightPixels pixels, still 24 bits per pixel; the old
    // content does not survive a change of size (a new size starts black). A size with a side of
    // 0 or less, or one whose memory cannot be had, leaves an empty 0 x 0 bitmap.
    void SetSize(int widthPixels, int heightPixels);

    // The pixels, Format_RGB888 (a null image while the size is 0).
    const QImage &Image() const { return image; }

    int Width() const override { return image.width(); }
    int Height() const override { return image.height(); }

    // Lock and Unlock may nest; they only count. Whoever shows the bitmap repaints after a draw.
    void Lock() override { ++lockDepth; }
    void Unlock() override;
    int LockDepth() const { return lockDepth; }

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

private:
    QImage image;
    std::uint32_t brushColor = 0x00FFFFFF;
    std::uint32_t fontColor = 0x00000000;
    int fontPoints = 8;
    int lockDepth = 0;
};
