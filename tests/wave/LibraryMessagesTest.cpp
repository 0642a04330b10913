// What decoding libraries print on their own: caught while a capture lives, said in our words,
// and an MP3 whose Xing header misstates its length loads with the warning in the result rather
// than libmpg123's own line on the terminal.
#include "wave/decode/LibraryMessages.h"
#include "wave/read/WaveFile.h"

#include "tests/support/NamedCases.h"
#include "tests/support/TestWav.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct SaidCase
{
    std::string name;
    std::string printed;
    std::string said;
};

class LibraryMessages : public testing::TestWithParam<SaidCase>
{
};

TEST_P(LibraryMessages, AreSaidInOurWords)
{
    EXPECT_EQ(LibraryMessagesSaid(GetParam().printed), GetParam().said);
}

const std::string XingWords = "its Xing header states another length than its frames hold (the "
                              "frames were decoded; players that seek by the header may land off)";

INSTANTIATE_TEST_SUITE_P(
    Table, LibraryMessages,
    testing::Values(
        SaidCase{"Nothing", "", ""},
        SaidCase{"XingSize",
                 "Warning: Xing stream size off by more than 1%, fuzzy seeking may be even more "
                 "fuzzy than by design!\n",
                 XingWords},
        SaidCase{"SourcePositionAndErrorLeftOut",
                 "[src/libmpg123/layer3.c:1234] error: part2_3_length (3264) too large for "
                 "available bit count (3240)\n",
                 "the MP3 decoder reported: part2_3_length (3264) too large for available bit "
                 "count (3240)"},
        SaidCase{"SaidTwiceSaidOnce",
                 "Note: Illegal Audio-MPEG-Header 0x00000000 at offset 417.\nNote: Illegal "
                 "Audio-MPEG-Header 0x00000000 at offset 417.\n",
                 "the MP3 decoder reported: Illegal Audio-MPEG-Header 0x00000000 at offset 417"},
        SaidCase{"TheProgramsOwnLinesAreNotTheLibrarys",
                 "qt.qpa.xcb: could not connect to display\nWarning: Xing stream size off by more "
                 "than 1%\n",
                 XingWords}),
    testwav::CaseName);

TEST(LibraryMessageCapture, TakesWhatIsPrintedThroughTheCStreamWhileItLives)
{
    std::string outer;
    {
        const LibraryMessageCapture first;
        std::fprintf(stderr, "Warning: one\n");
        {
            const LibraryMessageCapture second;
            std::fprintf(stderr, "Note: two\n");
            EXPECT_EQ(second.Printed(), "Note: two\n");
        }
        outer = first.Printed();
    }
    EXPECT_EQ(outer, "Warning: one\nNote: two\n");
    // Once the last capture has ended, nothing is taken any more.
    const LibraryMessageCapture later;
    EXPECT_EQ(later.Printed(), "");
}

// An MP3 made by ffmpeg whose Xing header is made to state more frames and bytes than it holds.
TEST(LibraryMessageCapture, MisstatedXingLengthIsALoadWarning)
{
    testwav::TempDir folder;
    const std::string made = (folder.Path() / "made.mp3").string();
    if (std::system(("ffmpeg -v error -f lavfi -i sine=frequency=440:duration=2 -c:a libmp3lame "
                     "-b:a 128k '" +
                     made + "' >/dev/null 2>&1")
                        .c_str()) != 0)
        GTEST_SKIP() << "ffmpeg with libmp3lame is not installed";
    std::ifstream in(made, std::ios::binary);
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    const std::string text(bytes.begin(), bytes.end());
    std::size_t tag = text.find("Info");
    if (tag == std::string::npos)
        tag = text.find("Xing");
    ASSERT_NE(tag, std::string::npos);
    ASSERT_GE(bytes.size(), tag + 16);
    // The flags say frames and bytes follow; a hundred times the bytes there are.
    const auto bigEndian = [&bytes](std::size_t at, std::uint32_t value) {
        for (int index = 0; index < 4; ++index)
            bytes[at + static_cast<std::size_t>(index)] =
                static_cast<std::uint8_t>(value >> (24 - 8 * index));
    };
    bigEndian(tag + 12, static_cast<std::uint32_t>(bytes.size() * 100));
    const std::string path = folder.Write("misstated.mp3", bytes);

    WaveFile file;
    const LoadResult result = file.Load(path);
    ASSERT_TRUE(result.Ok()) << result.Reason();
    EXPECT_NE(result->decodeWarning.find(XingWords), std::string::npos) << result->decodeWarning;
}

} // namespace
