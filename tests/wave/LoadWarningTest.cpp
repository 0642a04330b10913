// The warning of a load whose data chunk declares more than the file holds: its text, and that
// WaveFile gives it for such a file in every layout, and not for others.

#include "wave/read/LoadWarning.h"
#include "tests/support/NamedCases.h"
#include "tests/support/TestWav.h"
#include "tests/wave/WaveTestBytes.h"
#include "wave/read/WaveFile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using testwav::Format;
using testwav::PrintTo;

// One row of the text table: the two lengths in sample frames, the rate that turns them into time,
// and the exact text expected. An empty text means that no warning is due.
struct WarningTextCase
{
    std::string name;
    // A declared count of -1 stands for a chunk that states no size, and expects no warning.
    std::int64_t declaredFrameCount;
    std::int64_t presentFrameCount;
    std::int32_t sampleRate;
    std::string warning;
};

class WarningText : public ::testing::TestWithParam<WarningTextCase>
{
};

TEST_P(WarningText, SaysWhatTheChunkDeclaresAndWhatTheFileHolds)
{
    const WarningTextCase &text = GetParam();
    EXPECT_EQ(ShortDataWarning(text.declaredFrameCount, text.presentFrameCount, text.sampleRate),
              text.warning);
}

// Each length is divided by the rate and formatted on its own, so hours appear only on a side that
// reaches one: 7509 s gives 2:05:09 beside 59:59 for 3599 s. Frame counts replace times when the
// times would read alike (220600 and 220500 frames at 44100 Hz are both 0:05) or when a rate of 0
// allows no division. A declared length equal to or below the present one gives no text.
INSTANTIATE_TEST_SUITE_P(
    Cases, WarningText,
    ::testing::Values(
        WarningTextCase{"MinutesAndSeconds", (41 * 60 + 7) * 44100LL, (40 * 60 + 55) * 44100LL,
                        44100, "data chunk says 41:07, the file holds 40:55"},
        // Seconds are rounded down: 2:59.99 is 2:59.
        WarningTextCase{"SecondsRoundedDown", 3 * 60 * 48000LL, 3 * 60 * 48000LL - 1, 48000,
                        "data chunk says 3:00, the file holds 2:59"},
        WarningTextCase{"AnHourOrMore", (2 * 3600 + 5 * 60 + 9) * 8000LL, (59 * 60 + 59) * 8000LL,
                        8000, "data chunk says 2:05:09, the file holds 59:59"},
        WarningTextCase{"BothPastAnHour", (10 * 3600) * 1000LL, (3600 + 1) * 1000LL, 1000,
                        "data chunk says 10:00:00, the file holds 1:00:01"},
        // The same second both ways: the frames tell the difference.
        WarningTextCase{"WithinOneSecond", 44100 * 5 + 100, 44100 * 5, 44100,
                        "data chunk says 220600 frames, the file holds 220500 frames"},
        WarningTextCase{"RateZero", 1000, 10, 0,
                        "data chunk says 1000 frames, the file holds 10 frames"},
        WarningTextCase{"NothingPresent", 16000 * 90LL, 0, 16000,
                        "data chunk says 1:30, the file holds 0:00"},
        WarningTextCase{"DeclaredAsHeld", 5000, 5000, 1000, ""},
        WarningTextCase{"DeclaredLess", 100, 5000, 1000, ""},
        WarningTextCase{"NoSizeDeclared", -1, 5000, 1000, ""}),
    testwav::CaseName);

// 16-bit stereo frames of silence.
Bytes Frames(std::int32_t frameCount)
{
    // Two channels of two bytes make 4 bytes a frame, so 65 * 1000 frames are 260000 bytes.
    return Bytes(static_cast<std::size_t>(frameCount) * 4, 0);
}

struct FileWarningCase
{
    std::string name;
    Bytes fileBytes;
    std::string warning;
};

std::vector<FileWarningCase> FileWarningCases()
{
    // At 1000 Hz and 4 bytes a frame, one second is 4000 bytes. The first row thus declares 125 *
    // 1000 * 4 = 500000 bytes, or 2:05, over 65 s of samples.
    const Format stereo16{1, 2, 1000, 16};
    // ds64 data size 90 s at 1000 Hz, 16-bit stereo, in an RF64 file holding 62 s.
    Bytes rf64;
    testwav::AppendText(rf64, "RF64");
    // In RF64 this value in a 32-bit size field says that the real size is in the ds64 chunk.
    testwav::AppendU32(rf64, 0xFFFFFFFF);
    testwav::AppendText(rf64, "WAVEds64");
    // The 28 bytes are three 64-bit values (RIFF size, data size, sample count) and a 32-bit table
    // length. The sizes are written low half first, and the resize below zeroes the last 12 bytes.
    testwav::AppendU32(rf64, 28);
    testwav::AppendU32(rf64, 0);
    testwav::AppendU32(rf64, 0);
    testwav::AppendU32(rf64, 90 * 1000 * 4);
    testwav::AppendU32(rf64, 0);
    rf64.resize(rf64.size() + 12, 0);
    return {
        {"CanonicalCutShort", testwav::CanonicalWav(stereo16, Frames(65 * 1000), 125 * 1000 * 4),
         "data chunk says 2:05, the file holds 1:05"},
        {"CanonicalWhole", testwav::CanonicalWav(stereo16, Frames(5000)), ""},
        {"CanonicalDeclaredLess", testwav::CanonicalWav(stereo16, Frames(5000), 4000), ""},
        {"CanonicalStreamedSize", testwav::CanonicalWav(stereo16, Frames(5000), 0xFFFFFFFF), ""},
        {"Rf64CutShort",
         [&] {
             Bytes bytes = rf64;
             // The format chunk's fields are the canonical header's bytes 20..35.
             bytes.insert(bytes.end(), {'f', 'm', 't', ' ', 16, 0, 0, 0});
             const Bytes canonical = testwav::CanonicalHeader(stereo16, 0);
             bytes.insert(bytes.end(), canonical.begin() + 20, canonical.begin() + 36);
             // The data chunk's own size defers to ds64, so the 360000 bytes stated there are
             // compared with the 248000 that follow: 90 s against 62 s.
             bytes.insert(bytes.end(), {'d', 'a', 't', 'a', 0xFF, 0xFF, 0xFF, 0xFF});
             const Bytes samples = Frames(62 * 1000);
             bytes.insert(bytes.end(), samples.begin(), samples.end());
             return bytes;
         }(),
         "data chunk says 1:30, the file holds 1:02"},
    };
}

class FileWarning : public ::testing::TestWithParam<FileWarningCase>
{
};

TEST_P(FileWarning, LoadGivesItAndTheNextLoadClearsIt)
{
    const FileWarningCase &file = GetParam();
    testwav::TempDir folder;
    const std::string path = folder.Write("take.wav", file.fileBytes);
    const std::string wholePath =
        folder.Write("whole.wav", testwav::CanonicalWav(Format{1, 1, 8000, 8}, Bytes(100, 128)));
    // One object takes both loads, since the last check is that a warning does not outlive the
    // file it belongs to.
    WaveFile waveFile;
    const LoadResult result = waveFile.Load(path);
    ASSERT_TRUE(result.Ok()) << result.Reason();
    EXPECT_EQ(waveFile.LoadWarning(), file.warning);
    // A warning is no refusal: the load itself says nothing.
    EXPECT_TRUE(result->decodeWarning.empty());
    ASSERT_TRUE(waveFile.Load(wholePath));
    EXPECT_EQ(waveFile.LoadWarning(), "");
}

INSTANTIATE_TEST_SUITE_P(Files, FileWarning, ::testing::ValuesIn(FileWarningCases()),
                         testwav::CaseName);

} // namespace
