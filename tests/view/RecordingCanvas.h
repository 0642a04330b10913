#pragma once

// A ViewCanvas for the tests: keeps every call in order, and the pixels the fills give, so that
// a test can ask for the exact colour of any pixel and for the bar drawn in any column.

#include "view/ViewCanvas.h"

#include <cstdint>
#include <string>
#include <vector>

namespace viewtest {

// Value of a pixel no fill has reached (not a colour: the top byte is set).
inline constexpr std::uint32_t Unpainted = 0xFF000000;

struct FillCall
{
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    std::uint32_t color = 0;
    bool insideLock = false;
};

struct TextCall
{
    int x = 0;
    int y = 0;
    std::string text;
    std::uint32_t brushColor = 0;
    std::uint32_t fontColor = 0;
    int fontPoints = 0;
    bool insideLock = false;
    std::size_t fillsBefore = 0; // fills made before this text
};

class RecordingCanvas : public ViewCanvas
{
public:
    // A canvas of widthPixels x heightPixels. keepPixels false keeps only the calls (for tall
    // canvases whose pixels would not fit); PixelAt then replays the fills.
    RecordingCanvas(int widthPixels, int heightPixels, bool keepPixels = true);

    int Width() const override { return widthPixels; }
    int Height() const override { return heightPixels; }
    void Lock() override;
    void Unlock() override;
    void SetBrushColor(std::uint32_t color) override { brushColor = color; }
    void FillRect(int left, int top, int right, int bottom) override;
    void SetFontColor(std::uint32_t color) override { fontColor = color; }
    void SetFontSize(int points) override { fontPoints = points; }
    // Recorded only: the text's pixels are the real bitmap's business.
    void TextOut(int x, int y, const std::string &text) override;

    // The colour the fills left at (x, y), or Unpainted.
    std::uint32_t PixelAt(int x, int y) const;

    // Half the height of the lime bar filled in column x (0 when its fill is empty), or -1
    // when column x got no bar fill, or more than one. Adds a test failure when the bar is not
    // centred on row height / 2.
    int BarHalfHeight(int x) const;

    // Forgets the calls (not the pixels), for a second draw on the same canvas.
    void ClearCalls();

    std::vector<FillCall> fills;
    std::vector<TextCall> texts;
    int lockCount = 0;
    int unlockCount = 0;

private:
    int widthPixels;
    int heightPixels;
    bool keepPixels;
    std::vector<std::uint32_t> pixels;
    std::uint32_t brushColor = 0x00FFFFFF;
    std::uint32_t fontColor = 0;
    int fontPoints = 0;
    int lockDepth = 0;
};

} // namespace viewtest
