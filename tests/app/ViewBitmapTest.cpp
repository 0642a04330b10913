// The view's 24-bit bitmap on a real QImage: exact bytes of fills, clipping, the text cell, the
// lock count, and one whole view drawn into it.

#include "view/ViewBitmap.h"
#include "tests/app/OffscreenApplication.h"
#include "view/WaveformView.h"
#include "wave/read/WaveFile.h"

#include "tests/support/NamedCases.h"

#include <gtest/gtest.h>

#include <QImage>

#include <cstdint>
#include <ostream>
#include <string>

namespace {

using testwav::PrintTo;

using testwav::CaseName;

// Differs from the black and white used for text, so untouched pixels can be told from drawn ones.
// Its three channels are equal, so it cannot reveal swapped bytes; the colour tests do that.
constexpr std::uint32_t Grey = 0x00303030;

// Holds the channels as int so that a failed check prints numbers instead of characters.
struct Rgb
{
    int red;
    int green;
    int blue;
    bool operator==(const Rgb &) const = default;
};

// GoogleTest finds this by argument-dependent lookup when it prints an Rgb in a failed comparison.
std::ostream &operator<<(std::ostream &out, const Rgb &rgb)
{
    return out << '(' << rgb.red << ", " << rgb.green << ", " << rgb.blue << ')';
}

// The stored bytes of pixel (x, y), in the image's own order.
Rgb BytesAt(const QImage &image, int x, int y)
{
    // Three bytes per pixel holds only for Format_RGB888. Going through constScanLine matters
    // because QImage pads rows to 4 bytes: 939 pixels take 2817 bytes but a row occupies 2820. The
    // caller must keep x and y inside the image.
    const uchar *pixel = image.constScanLine(y) + 3 * x;
    return {pixel[0], pixel[1], pixel[2]};
}

// Takes red from the low byte, so 0x00302010 gives (16, 32, 48). The top byte is dropped:
// 0xFF123456 gives (86, 52, 18).
Rgb ToRgb(std::uint32_t color)
{
    return {static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF),
            static_cast<int>((color >> 16) & 0xFF)};
}

// Leaves color set as the brush, so a test that goes on to draw has to set its own brush
// afterwards.
void FillAll(ViewBitmap &bitmap, std::uint32_t color)
{
    bitmap.SetBrushColor(color);
    bitmap.FillRect(0, 0, bitmap.Width(), bitmap.Height());
}

TEST(ViewBitmapTest, SetSizeGivesABlack24BitImage)
{
    ViewBitmap bitmap;
    EXPECT_EQ(bitmap.Width(), 0);
    EXPECT_EQ(bitmap.Height(), 0);
    bitmap.SetSize(939, 289);
    EXPECT_EQ(bitmap.Width(), 939);
    EXPECT_EQ(bitmap.Height(), 289);
    EXPECT_EQ(bitmap.Width(), 939);
    EXPECT_EQ(bitmap.Height(), 289);
    EXPECT_EQ(bitmap.Image().format(), QImage::Format_RGB888);
    // The last pixel of the last row, which shows that the clearing reaches the far corner.
    EXPECT_EQ(BytesAt(bitmap.Image(), 938, 288), (Rgb{0, 0, 0}));

    bitmap.SetSize(1200, 289);
    EXPECT_EQ(bitmap.Width(), 1200);
    EXPECT_EQ(bitmap.Image().format(), QImage::Format_RGB888);
    // One side of zero empties the bitmap as a whole: the height reads 0 although 289 was asked
    // for. Negative sizes end the same way.
    bitmap.SetSize(0, 289);
    EXPECT_EQ(bitmap.Width(), 0);
    EXPECT_EQ(bitmap.Height(), 0);
    bitmap.SetSize(-3, -3);
    EXPECT_EQ(bitmap.Width(), 0);
    // Fills on an empty bitmap do nothing, and do not fault.
    FillAll(bitmap, Grey);
    bitmap.FillRect(0, 0, 10, 10);
}

// A rectangle to fill and the part expected to change. Right and bottom are exclusive on both, so
// 2, 3, 7, 5 covers columns 2 to 6 and rows 3 to 4, ten pixels.
struct FillCase
{
    // Becomes part of the test's name through CaseName, so it should keep to letters and digits
    // and be unique in the list.
    const char *name;
    int left;
    int top;
    int right;
    int bottom;
    // The part of the 20 x 10 bitmap that must change.
    int expectedLeft;
    // Rows that must change nothing have all four expected edges at 0, which makes the inside test
    // below false for every pixel.
    int expectedTop;
    int expectedRight;
    int expectedBottom;
};

class FillRectTest : public testing::TestWithParam<FillCase>
{
};

// Checks all 200 pixels against one of two colours, so a fill that spills over an edge fails just
// as one that falls short does.
TEST_P(FillRectTest, StoresTheExactColourInsideTheClippedRectangleOnly)
{
    const FillCase &row = GetParam();
    constexpr std::uint32_t Color = 0x00302010; // red 0x10, green 0x20, blue 0x30
    ViewBitmap bitmap;
    bitmap.SetSize(20, 10);
    FillAll(bitmap, Grey);
    bitmap.SetBrushColor(Color);
    bitmap.FillRect(row.left, row.top, row.right, row.bottom);

    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x) {
            const bool inside = x >= row.expectedLeft && x < row.expectedRight &&
                                y >= row.expectedTop && y < row.expectedBottom;
            // ASSERT rather than EXPECT: the first wrong pixel ends the case instead of up to 200
            // failures being listed.
            ASSERT_EQ(BytesAt(bitmap.Image(), x, y), ToRgb(inside ? Color : Grey))
                << x << ", " << y;
        }
    // Skipped for the cases with an empty expected part, whose corner would still be grey.
    if (row.expectedRight > row.expectedLeft) {
        // Qt reads the same colour back.
        EXPECT_EQ(bitmap.Image().pixel(row.expectedLeft, row.expectedTop), qRgb(0x10, 0x20, 0x30));
    }
}

// The clipped cases cross one or more edges: -5, -5, 3, 2 keeps only columns 0 to 2 and rows 0 to
// 1. An inverted rectangle must draw nothing rather than have its corners swapped.
INSTANTIATE_TEST_SUITE_P(
    Rectangles, FillRectTest,
    testing::Values(FillCase{"Inside", 2, 3, 7, 5, 2, 3, 7, 5},
                    FillCase{"OneColumn", 4, 0, 5, 10, 4, 0, 5, 10},
                    FillCase{"OnePixel", 19, 9, 20, 10, 19, 9, 20, 10},
                    FillCase{"Whole", 0, 0, 20, 10, 0, 0, 20, 10},
                    FillCase{"ClippedLeftTop", -5, -5, 3, 2, 0, 0, 3, 2},
                    FillCase{"ClippedRightBottom", 15, 8, 40, 30, 15, 8, 20, 10},
                    FillCase{"LargerThanBitmap", -100, -100, 100, 100, 0, 0, 20, 10},
                    FillCase{"EmptyWidth", 5, 0, 5, 10, 0, 0, 0, 0},
                    FillCase{"EmptyHeight", 0, 5, 20, 5, 0, 0, 0, 0},
                    FillCase{"Inverted", 7, 7, 3, 3, 0, 0, 0, 0},
                    FillCase{"LeftOfBitmap", -10, 0, 0, 10, 0, 0, 0, 0},
                    FillCase{"BelowBitmap", 0, 10, 20, 15, 0, 0, 0, 0}),
    CaseName);

class ColorBytesTest : public testing::TestWithParam<std::uint32_t>
{
};

// Checks the centre pixel of a 3 x 3 bitmap, which has neighbours on all sides and lies past the
// first row and column, so a wrong offset is less likely to go unseen.
TEST_P(ColorBytesTest, RedIsTheLowByteAndTheTopByteIsIgnored)
{
    ViewBitmap bitmap;
    bitmap.SetSize(3, 3);
    FillAll(bitmap, GetParam());
    EXPECT_EQ(BytesAt(bitmap.Image(), 1, 1), ToRgb(GetParam()));
}

// Single channels and pairs of them show up a swapped order; the last value is the only one with
// its top byte set.
INSTANTIATE_TEST_SUITE_P(Colors, ColorBytesTest,
                         testing::Values(0x00004000u, 0x00004040u, 0x00404000u, 0x00400040u,
                                         0x00307030u, 0x0000FF00u, 0x00FFFFFFu, 0x000000FFu,
                                         0x00FF0000u, 0xFF123456u));

// Only the count is checked here: two locks need two unlocks before it returns to 0.
TEST(ViewBitmapTest, LockAndUnlockNest)
{
    ViewBitmap bitmap;
    bitmap.SetSize(4, 4);
    bitmap.Lock();
    bitmap.Lock();
    EXPECT_EQ(bitmap.LockDepth(), 2);
    bitmap.Unlock();
    EXPECT_EQ(bitmap.LockDepth(), 1);
    bitmap.Unlock();
    EXPECT_EQ(bitmap.LockDepth(), 0);
    // One Unlock too many leaves the count at 0.
    bitmap.Unlock();
    EXPECT_EQ(bitmap.LockDepth(), 0);
}

// The box of pixels that differ from background.
QRect ChangedBox(const QImage &image, std::uint32_t background)
{
    // A default QRect is null, and uniting a null rectangle with another gives the other, so the
    // first differing pixel starts the box. If nothing differs the box stays empty, which callers
    // can test with isEmpty.
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (BytesAt(image, x, y) != ToRgb(background))
                box |= QRect(x, y, 1, 1);
    return box;
}

// The grey background makes both the black cell and the white glyphs count as changed, so the
// changed box is the whole cell and not just the letters.
TEST(ViewBitmapTextTest, TextOutDrawsPureWhiteTextOnABlackCellAtItsTopLeft)
{
    ViewBitmap bitmap;
    bitmap.SetSize(200, 60);
    FillAll(bitmap, Grey);
    ViewBitmap &canvas = bitmap;
    canvas.SetBrushColor(0x00000000);
    canvas.SetFontColor(0x00FFFFFF);
    canvas.SetFontSize(12);
    canvas.TextOut(10, 10, "Segments: 0");

    const QRect cell = ChangedBox(bitmap.Image(), Grey);
    ASSERT_FALSE(cell.isEmpty());
    EXPECT_EQ(cell.left(), 10);
    EXPECT_EQ(cell.top(), 10);
    // 16-pixel characters: a line is at least that tall, and eleven of them are wide.
    EXPECT_GE(cell.height(), 16);
    EXPECT_LE(cell.height(), 24);
    EXPECT_GE(cell.width(), 60);
    int whitePixels = 0;
    for (int y = cell.top(); y <= cell.bottom(); ++y)
        for (int x = cell.left(); x <= cell.right(); ++x) {
            const Rgb rgb = BytesAt(bitmap.Image(), x, y);
            // No shade between is allowed, so smoothed glyph edges would fail here.
            ASSERT_TRUE(rgb == (Rgb{0, 0, 0}) || rgb == (Rgb{255, 255, 255}))
                << "pixel " << x << ", " << y << " is " << rgb;
            whitePixels += rgb == Rgb{255, 255, 255} ? 1 : 0;
        }
    // Without this count a plain black cell with no text in it would pass.
    EXPECT_GT(whitePixels, 50);
    EXPECT_EQ(BytesAt(bitmap.Image(), 10, 10), (Rgb{0, 0, 0}));
}

TEST(ViewBitmapTextTest, TextCellGrowsWithTheFontSize)
{
    int cellHeights[2] = {0, 0};
    const int sizes[2] = {12, 24};
    for (int index = 0; index < 2; ++index) {
        // A new bitmap for each size keeps the first text out of the second measurement.
        ViewBitmap bitmap;
        bitmap.SetSize(400, 100);
        FillAll(bitmap, Grey);
        bitmap.SetBrushColor(0x00000000);
        bitmap.SetFontColor(0x00FFFFFF);
        bitmap.SetFontSize(sizes[index]);
        bitmap.TextOut(0, 0, "Segments: 12");
        cellHeights[index] = ChangedBox(bitmap.Image(), Grey).height();
    }
    // Twice the font size should give about twice the height; the bounds allow a tenth either way
    // for rounding. A first cell of 17 rows accepts 30 to 37 for the second.
    EXPECT_GE(cellHeights[1], cellHeights[0] * 18 / 10);
    EXPECT_LE(cellHeights[1], cellHeights[0] * 22 / 10);
}

// The text starts at column 20 of 30 and row 2 of 8, leaving 10 columns and 6 rows for a longer
// text. The pixel left of the start must stay grey and the bitmap must not grow.
TEST(ViewBitmapTextTest, TextOutIsClippedToTheBitmap)
{
    ViewBitmap bitmap;
    bitmap.SetSize(30, 8);
    FillAll(bitmap, Grey);
    bitmap.SetBrushColor(0x00000000);
    bitmap.SetFontColor(0x00FFFFFF);
    bitmap.SetFontSize(12);
    bitmap.TextOut(20, 2, "Segments: 65536");
    EXPECT_EQ(BytesAt(bitmap.Image(), 19, 5), ToRgb(Grey));
    EXPECT_EQ(BytesAt(bitmap.Image(), 20, 2), (Rgb{0, 0, 0}));
    EXPECT_EQ(bitmap.Width(), 30);
}

TEST(ViewBitmapTest, WaveformViewOfAnEmptyFile)
{
    ViewBitmap bitmap;
    bitmap.SetSize(939, 289);
    WaveFile emptyFile;
    auto table = std::make_unique<SegmentTable>();
    DrawWaveformView(bitmap, emptyFile, *table, 1, 0);

    // Drawing has to give back each lock it takes, or the depth would stay above 0.
    EXPECT_EQ(bitmap.LockDepth(), 0);
    const QImage &image = bitmap.Image();
    // These points pin exact places of the drawing, so a change of layout or colours in
    // DrawWaveformView has to be followed here. 48 is the 0x30 of Grey.
    EXPECT_EQ(BytesAt(image, 0, 0), (Rgb{48, 48, 48}));
    EXPECT_EQ(BytesAt(image, 0, 288), (Rgb{48, 48, 48}));
    EXPECT_EQ(BytesAt(image, 100, 144), (Rgb{48, 48, 48}));
    EXPECT_EQ(BytesAt(image, 110, 200), (Rgb{16, 16, 16}));
    EXPECT_EQ(BytesAt(image, 5, 144), (Rgb{0, 0, 0}));
    EXPECT_EQ(BytesAt(image, 938, 288), (Rgb{0, 0, 0}));
    // The label's cell covers the tenth mark of column 10 from row 10 on.
    EXPECT_EQ(BytesAt(image, 10, 9), (Rgb{16, 16, 16}));
    EXPECT_EQ(BytesAt(image, 10, 10), (Rgb{0, 0, 0}));
    // Whether a glyph covers this point depends on the font, so either of the label's two colours
    // will do.
    const Rgb inLabel = BytesAt(image, 20, 20);
    EXPECT_TRUE(inLabel == (Rgb{0, 0, 0}) || inLabel == (Rgb{255, 255, 255})) << inLabel;
}

} // namespace

// GoogleTest goes first to take its own flags out of argv before the application reads it. The
// application lives until the tests have run, as Qt needs one for fonts and text.
int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    apptest::OffscreenApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
