// tondrel-cli render, run as a program: the PNG it writes holds the view's exact pixels, and
// bad input gives the documented exit codes without leaving a PNG behind.

#include "tests/support/TestWav.h"

#include "tests/support/NamedCases.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QString>

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include <sys/wait.h>

namespace {

using testwav::PrintTo;

// Runs tondrel-cli with arguments (already quoted as needed); returns its exit code.
int RunCli(const std::string &arguments)
{
    const std::string command =
        std::string("'") + TONDREL_CLI_PATH + "' " + arguments + " >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Three seconds at 44100 Hz, mono: silence, one second of a +-10000 square wave from frame
// 44100 on, silence. The detector's defaults make one segment of it, from frame 44044 to
// 88220; with 441 frames per column that colours columns 100..200.
std::string WriteBurstFile(const testwav::TempDir &dir)
{
    testwav::Format format;
    format.channels = 1;
    std::vector<std::int32_t> samples(3 * 44100, 0);
    for (std::size_t frame = 44100; frame < 88200; ++frame)
        samples[frame] = frame % 50 < 25 ? 10000 : -10000;
    return dir.Write("burst.wav",
                     testwav::CanonicalWav(format, testwav::EncodeSamples(format, samples)));
}

struct PixelCase
{
    int x;
    int y;
    QRgb rgb;
};

struct RenderCase
{
    const char *name;
    std::string options;
    int widthPixels;
    int heightPixels;
    std::vector<PixelCase> pixels;
};

class RenderCommandTest : public testing::TestWithParam<RenderCase>
{
};

TEST_P(RenderCommandTest, PngHoldsTheViewsPixels)
{
    const RenderCase &row = GetParam();
    testwav::TempDir dir;
    const std::string wavPath = WriteBurstFile(dir);
    const std::filesystem::path pngPath = dir.Path() / "view.png";
    ASSERT_EQ(RunCli("render '" + wavPath + "' --png '" + pngPath.string() + "' " + row.options),
              0);

    const QImage image(QString::fromStdString(pngPath.string()));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.width(), row.widthPixels);
    EXPECT_EQ(image.height(), row.heightPixels);
    for (const PixelCase &pixel : row.pixels)
        EXPECT_EQ(image.pixel(pixel.x, pixel.y), pixel.rgb) << pixel.x << ", " << pixel.y;
    // Only the PNG: no temporary left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()),
                            std::filesystem::directory_iterator()),
              2);
}

const QRgb Black = qRgb(0, 0, 0);
const QRgb SecondMark = qRgb(48, 48, 48);
const QRgb Segment0 = qRgb(0, 64, 0);
const QRgb Segment0TenthMark = qRgb(16, 80, 16);
const QRgb Lime = qRgb(0, 255, 0);

INSTANTIATE_TEST_SUITE_P(Views, RenderCommandTest,
                         testing::Values(
                             // 289 * 10000 / 65536 = 44: the bar covers rows 100..187.
                             RenderCase{"Defaults",
                                        "",
                                        939,
                                        289,
                                        {{0, 0, SecondMark},
                                         {5, 144, Black},
                                         {99, 0, Black},
                                         {100, 0, qRgb(48, 112, 48)},
                                         {150, 0, Segment0TenthMark},
                                         {155, 0, Segment0},
                                         {155, 99, Segment0},
                                         {155, 100, Lime},
                                         {155, 187, Lime},
                                         {155, 188, Segment0},
                                         {201, 0, Black},
                                         {255, 144, Black},
                                         {300, 288, SecondMark},
                                         {10, 10, Black}}},
                             // 220 frames per column: the segment colours columns 201..401; a
                             // 100-pixel-high bar of 10000 has half-height 15, rows 35..64.
                             RenderCase{"SmallViewAtScale2",
                                        "--width 400 --height 100 --scale 2",
                                        400,
                                        100,
                                        {{200, 0, SecondMark},
                                         {201, 0, Segment0},
                                         {205, 35, Lime},
                                         {205, 34, Segment0},
                                         {205, 64, Lime},
                                         {205, 65, Segment0},
                                         {399, 0, Segment0}}},
                             // A release speed that never lets the segment close keeps it open
                             // to the end of the file (column 300), where it is closed and so
                             // coloured like any other: the silent columns after the burst too.
                             RenderCase{"OpenSegmentClosedAtTheEnd",
                                        "--release-speed 1000000",
                                        939,
                                        289,
                                        {{155, 0, Segment0},
                                         {155, 144, Lime},
                                         {255, 144, Segment0},
                                         {299, 0, Segment0},
                                         {300, 0, SecondMark},
                                         {305, 0, Black}}}),
                         testwav::CaseName);

struct FailureCase
{
    const char *name;
    std::string options;
    bool validInput;
    int exitCode;
};

class RenderFailureTest : public testing::TestWithParam<FailureCase>
{
};

TEST_P(RenderFailureTest, ExitsWithItsCodeAndWritesNoPng)
{
    const FailureCase &row = GetParam();
    testwav::TempDir dir;
    const std::string wavPath =
        row.validInput ? WriteBurstFile(dir) : (dir.Path() / "missing.wav").string();
    const std::filesystem::path pngPath = dir.Path() / "view.png";
    EXPECT_EQ(RunCli("render '" + wavPath + "' --png '" + pngPath.string() + "' " + row.options),
              row.exitCode);
    EXPECT_FALSE(std::filesystem::exists(pngPath));
}

INSTANTIATE_TEST_SUITE_P(Refusals, RenderFailureTest,
                         testing::Values(FailureCase{"MissingFile", "", false, 1},
                                         FailureCase{"ScaleZero", "--scale 0", true, 2},
                                         FailureCase{"Scale17", "--scale 17", true, 2},
                                         FailureCase{"ScrollNegative", "--scroll -1", true, 2},
                                         FailureCase{"Scroll1025", "--scroll 1025", true, 2},
                                         FailureCase{"WidthZero", "--width 0", true, 2},
                                         FailureCase{"HeightZero", "--height 0", true, 2},
                                         FailureCase{"WidthNotANumber", "--width wide", true, 2}),
                         testwav::CaseName);

TEST(RenderCommandTest, UnwritablePngIsAFailure)
{
    testwav::TempDir dir;
    const std::string wavPath = WriteBurstFile(dir);
    const std::filesystem::path pngPath = dir.Path() / "no-such-folder" / "view.png";
    EXPECT_EQ(RunCli("render '" + wavPath + "' --png '" + pngPath.string() + "'"), 1);
    EXPECT_FALSE(std::filesystem::exists(pngPath));
}

} // namespace
