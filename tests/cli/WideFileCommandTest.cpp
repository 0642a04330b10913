// detect's table, JSON and label file for a recording past 2^31 frames: an 8-bit mono RF64 file
// of 2^31 + 16000 frames at 8 kHz, made in the build tree as a header and a hole. Its zeros are
// 8-bit full scale (the middle is 128), so the file sounds throughout except for one second of
// 128s written past frame 2^31: the detector finds two segments whose edges lie past 2^31.

#include "tests/cli/CliRunner.h"
#include "tests/support/SparseWave.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using clitest::RunCli;

constexpr std::int32_t Rate = 8000;
constexpr std::int64_t TwoTo31 = std::int64_t{1} << 31;
constexpr std::int64_t FrameCount = TwoTo31 + 16000;
// The quiet second: a multiple of the step (8 frames at 8 kHz), 4000 frames past 2^31.
constexpr std::int64_t QuietStart = TwoTo31 + 4000;
constexpr std::int64_t QuietFrames = Rate;

// With the default settings (attack 32768, release 1000, release speed 0; windows of 16 frames
// in steps of 8) a full-scale frame sums 32768: the first window wholly in the quiet closes the
// first segment (at QuietStart), and the first window that reaches a loud frame again, eight
// loud frames in, opens the second, which the end of the file closes.
constexpr std::int64_t FirstEnd = QuietStart;
constexpr std::int64_t SecondStart = QuietStart + QuietFrames - 8;

std::string Seconds(std::int64_t frame)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.6f", static_cast<double>(frame) / Rate);
    return text;
}

TEST(WideFileCommand, DetectPrintsFramesPastTwoTo31)
{
    testwav::TempDir folder{sparsewave::BuildScratchFolder()};
    const std::string path = (folder.Path() / "long.wav").string();
    sparsewave::FileShape shape;
    shape.layout = sparsewave::Layout::Rf64;
    shape.format = testwav::Format{1, 1, Rate, 8};
    shape.dataByteCount = static_cast<std::uint64_t>(FrameCount);
    ASSERT_EQ(sparsewave::CreateSparseFile(path, shape), "");
    ASSERT_EQ(sparsewave::WriteFramesAt(path, shape, static_cast<std::uint64_t>(QuietStart),
                                        std::vector<std::uint8_t>(QuietFrames, 128)),
              "");
    const std::string labelPath = (folder.Path() / "long.txt").string();

    // One run gives the JSON and the label file: the file is read once.
    const clitest::CliResult result = RunCli({"detect", path, "--json", "--labels", labelPath});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const nlohmann::json json = nlohmann::json::parse(result.out);
    EXPECT_EQ(json.at("sampleRate").get<std::int64_t>(), Rate);
    EXPECT_EQ(json.at("frameCount").get<std::int64_t>(), FrameCount);
    const nlohmann::json &segments = json.at("segments");
    ASSERT_EQ(segments.size(), 2u) << result.out;
    EXPECT_EQ(segments[0].at("start").get<std::int64_t>(), 0);
    EXPECT_EQ(segments[0].at("end").get<std::int64_t>(), FirstEnd);
    EXPECT_EQ(segments[1].at("start").get<std::int64_t>(), SecondStart);
    EXPECT_EQ(segments[1].at("end").get<std::int64_t>(), FrameCount);

    // Audacity's label format: seconds with six decimals, the number as the text.
    const std::vector<std::string> labels = clitest::Lines(clitest::ReadText(labelPath));
    ASSERT_EQ(labels.size(), 2u);
    EXPECT_EQ(labels[0], "0.000000\t" + Seconds(FirstEnd) + "\t00");
    EXPECT_EQ(labels[1], Seconds(SecondStart) + "\t" + Seconds(FrameCount) + "\t01");
    EXPECT_EQ(Seconds(FirstEnd), "268435.956000"); // 2^31 frames alone are 268435.456 s
}

} // namespace
