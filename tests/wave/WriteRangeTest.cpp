// WriteRange: the canonical header it writes, the sample bytes it copies, and how it fails
// without touching what is already on the disk.

#include "tests/support/TestWav.h"
#include "tests/wave/WaveTestBytes.h"
#include "wave/read/WaveFile.h"
#include "wave/write/PieceWriter.h"

#include "tests/support/NamedCases.h"

#include <gtest/gtest.h>

#include <csignal>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace {

using Bytes = std::vector<std::uint8_t>;
using testwav::Format;
using wavetest::FolderEntries;
using wavetest::TextAt;
using wavetest::U16At;
using wavetest::U32At;

// Four bytes per frame, so n frames make a file of 44 + 4n bytes; many sizes below follow from
// this.
const Format Stereo16{1, 2, 44100, 16};

// Sample bytes of frameCount frames of format, reproducible for a given seed.
Bytes PatternBytes(const Format &format, std::int32_t frameCount, std::uint32_t seed = 11)
{
    // The same format, count and seed give the same bytes, so a test may call this again instead
    // of keeping a copy.
    return testwav::EncodeSamples(format, wavetest::PatternSamples(format, frameCount, seed));
}

// The sample bytes of frames startFrame..endFrame - 1 within sampleBytes.
Bytes FrameSlice(const Bytes &sampleBytes, const Format &format, std::int64_t startFrame,
                 std::int64_t endFrame)
{
    // For 24-bit stereo this is 6, so frames 90 to 200 are bytes 540 to 1200.
    const std::size_t bytesPerFrame = format.channels * (format.bitsPerSample / 8u);
    // There is no bounds check: both frames must lie within sampleBytes, with startFrame not after
    // endFrame.
    return Bytes(sampleBytes.begin() + static_cast<std::ptrdiff_t>(startFrame * bytesPerFrame),
                 sampleBytes.begin() + static_cast<std::ptrdiff_t>(endFrame * bytesPerFrame));
}

// The offset is limited to the size, so a file shorter than its header gives an empty result and a
// failed comparison instead of an invalid iterator.
Bytes Tail(const Bytes &bytes, std::size_t byteOffset)
{
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(std::min(byteOffset, bytes.size())),
                 bytes.end());
}

// ---------------------------------------------------------------------------------------------
// Header fields

struct HeaderCase
{
    std::string name;
    Format format;
    std::int32_t framesInFile;
    std::int32_t startFrame;
    std::int32_t endFrame;
    // The 44 header bytes plus the true byte count of the range.
    std::size_t outputSize;
    // The output size less the 8 bytes of the RIFF tag and of this field itself.
    std::uint32_t riffSize;
    // Sample rate times bytes per frame, reduced to 32 bits.
    std::uint32_t byteRate;
    // Bytes per frame as stored in a 16-bit field: 65535 channels of 3 bytes are 196605, of which
    // 65533 remains.
    std::uint32_t blockAlign;
    // The range's bytes exactly, even when odd; no padding byte is added or counted.
    std::uint32_t dataSize;
};

void PrintTo(const HeaderCase &value, std::ostream *out)
{
    *out << value.name;
}

class WriteRangeHeader : public ::testing::TestWithParam<HeaderCase>
{
};

// Compares each header field with a number written out in the case, not one computed here, so an
// error in the formula can't cancel itself out.
TEST_P(WriteRangeHeader, IsCanonicalAndTheSamplesAreCopied)
{
    const HeaderCase &header = GetParam();
    const Bytes sampleBytes = PatternBytes(header.format, header.framesInFile);
    testwav::TempDir folder;
    const std::string inputPath =
        folder.Write("input.wav", testwav::CanonicalWav(header.format, sampleBytes));
    const std::string outputPath = (folder.Path() / "take_00.wav").string();

    WaveFile waveFile;
    ASSERT_TRUE(waveFile.Load(inputPath));
    ASSERT_TRUE(WriteRange(waveFile, outputPath, header.startFrame, header.endFrame));

    const Bytes written = testwav::ReadAll(outputPath);
    // Checked first and fatally, because the reads below use fixed offsets into the header.
    ASSERT_EQ(written.size(), header.outputSize);
    EXPECT_EQ(TextAt(written, 0, 4), "RIFF");
    EXPECT_EQ(U32At(written, 4), header.riffSize);
    EXPECT_EQ(TextAt(written, 8, 8), "WAVEfmt ");
    EXPECT_EQ(U32At(written, 16), 16u);
    EXPECT_EQ(U16At(written, 20), 1u);
    EXPECT_EQ(U16At(written, 22), header.format.channels);
    EXPECT_EQ(U32At(written, 24), static_cast<std::uint32_t>(header.format.sampleRate));
    EXPECT_EQ(U32At(written, 28), header.byteRate);
    EXPECT_EQ(U16At(written, 32), header.blockAlign);
    EXPECT_EQ(U16At(written, 34), header.format.bitsPerSample);
    EXPECT_EQ(TextAt(written, 36, 4), "data");
    EXPECT_EQ(U32At(written, 40), header.dataSize);
    EXPECT_EQ(Tail(written, 44),
              FrameSlice(sampleBytes, header.format, header.startFrame, header.endFrame));
    // The complete listing shows that no temporary file stays behind.
    EXPECT_EQ(FolderEntries(folder.Path()), (std::vector<std::string>{"input.wav", "take_00.wav"}));
}

// In WorkedExample, 100 frames of 4 bytes give 400 data bytes, a 444-byte file, a RIFF size of 436
// and 44100 * 4 = 176400 bytes per second. An empty range is valid, even at the very end of the
// file, and yields the header alone.
INSTANTIATE_TEST_SUITE_P(
    Ranges, WriteRangeHeader,
    ::testing::Values(
        HeaderCase{"WorkedExample", Stereo16, 200, 10, 110, 444, 436, 176400, 4, 400},
        HeaderCase{"EmptyRange", Stereo16, 200, 50, 50, 44, 36, 176400, 4, 0},
        HeaderCase{"EmptyRangeAtEnd", Stereo16, 200, 200, 200, 44, 36, 176400, 4, 0},
        HeaderCase{"EightBitMonoThreeFramesNoPad", {1, 1, 8000, 8}, 10, 2, 5, 47, 39, 8000, 1, 3},
        HeaderCase{"TwentyFourBitStereo", {1, 2, 48000, 24}, 100, 0, 10, 104, 96, 288000, 6, 60},
        HeaderCase{
            "TwentyFourBitThreeChannelsOneFrame", {1, 3, 96000, 24}, 5, 4, 5, 53, 45, 864000, 9, 9},
        HeaderCase{
            "WholeFileSixteenBitMono", {1, 1, 22050, 16}, 300, 0, 300, 644, 636, 44100, 2, 600},
        HeaderCase{"SampleRate0", {1, 2, 0, 16}, 20, 0, 20, 124, 116, 0, 4, 80},
        // The 32-bit fields keep the low 32 bits of the product, the 16-bit fields the low 16.
        HeaderCase{
            "ByteRateKeepsLow32Bits", {1, 2, 2147483647, 16}, 20, 0, 1, 48, 40, 4294967292u, 4, 4},
        HeaderCase{"ManyChannelsTwentyFourBit",
                   {1, 65535, 8000, 24},
                   2,
                   0,
                   1,
                   196649,
                   196641,
                   1572840000u,
                   65533,
                   196605},
        HeaderCase{"ManyChannelsSixteenBit",
                   {1, 65535, 8000, 16},
                   2,
                   1,
                   2,
                   131114,
                   131106,
                   1048560000u,
                   65534,
                   131070}),
    testwav::CaseName);

TEST(WriteRange, WritesCanonicalFormatWhateverTheInputHeaderWas)
{
    // Tag 0, an 18-byte format chunk and a LIST chunk: none of it is carried over.
    const Format tag0{0, 2, 32000, 16};
    const Bytes sampleBytes = PatternBytes(tag0, 50);
    // The payload is the INFO type followed by one ISFT entry of 4 bytes, "abc" and its
    // terminating zero.
    const Bytes list = wavetest::Chunk(
        "LIST", Bytes{'I', 'N', 'F', 'O', 'I', 'S', 'F', 'T', 4, 0, 0, 0, 'a', 'b', 'c', 0});
    testwav::TempDir folder;
    // The two extra bytes lengthen the format chunk from 16 to 18.
    const std::string inputPath = folder.Write(
        "input.wav", wavetest::LayoutWav(tag0, Bytes(2), list, sampleBytes,
                                         static_cast<std::uint32_t>(sampleBytes.size())));
    const std::string outputPath = (folder.Path() / "out.wav").string();

    WaveFile waveFile;
    ASSERT_TRUE(waveFile.Load(inputPath));
    // Confirms the unusual layout was really loaded: 12 bytes of RIFF header, 8 + 18 of format
    // chunk, the LIST chunk, then the 8-byte header of the data chunk.
    ASSERT_EQ(waveFile.DataOffset(), 38 + static_cast<std::int32_t>(list.size()) + 8);
    ASSERT_TRUE(WriteRange(waveFile, outputPath, 5, 45));

    const Bytes written = testwav::ReadAll(outputPath);
    // Frames 5 to 45 are 40 frames of 4 bytes.
    ASSERT_EQ(written.size(), 44u + 160u);
    EXPECT_EQ(U32At(written, 4), 196u);
    EXPECT_EQ(U32At(written, 16), 16u);
    // Tag 0 in the input becomes 1 in the piece, the tag for integer samples.
    EXPECT_EQ(U16At(written, 20), 1u);
    EXPECT_EQ(U16At(written, 22), 2u);
    EXPECT_EQ(U32At(written, 24), 32000u);
    EXPECT_EQ(U32At(written, 28), 128000u);
    EXPECT_EQ(U16At(written, 32), 4u);
    EXPECT_EQ(U16At(written, 34), 16u);
    EXPECT_EQ(TextAt(written, 36, 4), "data");
    EXPECT_EQ(U32At(written, 40), 160u);
    EXPECT_EQ(Tail(written, 44), FrameSlice(sampleBytes, tag0, 5, 45));
}

TEST(WriteRange, ReplacesAnExistingFile)
{
    const Bytes sampleBytes = PatternBytes(Stereo16, 100);
    testwav::TempDir folder;
    const std::string inputPath =
        folder.Write("input.wav", testwav::CanonicalWav(Stereo16, sampleBytes));
    // Much longer than the 84 bytes written over it, so old content left at the end would show in
    // the size.
    const std::string outputPath = folder.Write("take_00.wav", Bytes(5000, 0xAB));

    WaveFile waveFile;
    ASSERT_TRUE(waveFile.Load(inputPath));
    ASSERT_TRUE(WriteRange(waveFile, outputPath, 20, 30));
    const Bytes written = testwav::ReadAll(outputPath);
    ASSERT_EQ(written.size(), 84u);
    EXPECT_EQ(Tail(written, 44), FrameSlice(sampleBytes, Stereo16, 20, 30));
    EXPECT_EQ(FolderEntries(folder.Path()), (std::vector<std::string>{"input.wav", "take_00.wav"}));
}

// Writing must not disturb the loaded file, as further pieces are cut from the same object.
TEST(WriteRange, LeavesTheFieldsOfTheLoadedFileAsTheyWere)
{
    testwav::TempDir folder;
    const Bytes fileBytes = testwav::CanonicalWav(Stereo16, PatternBytes(Stereo16, 100));
    const std::string inputPath = folder.Write("input.wav", fileBytes);
    WaveFile waveFile;
    ASSERT_TRUE(waveFile.Load(inputPath));
    ASSERT_TRUE(WriteRange(waveFile, (folder.Path() / "out.wav").string(), 0, 100));
    EXPECT_EQ(waveFile.FileSize(), static_cast<std::int32_t>(fileBytes.size()));
    EXPECT_EQ(waveFile.DataOffset(), 44);
    EXPECT_EQ(waveFile.Channels(), 2);
    EXPECT_EQ(waveFile.BitsPerSample(), 16);
    EXPECT_EQ(waveFile.GetSampleRate(), 44100);
    EXPECT_EQ(waveFile.GetFrameCount(), 100);
    // Compares the bytes held in memory, header included, and not only the fields derived from
    // them.
    EXPECT_TRUE(std::equal(fileBytes.begin(), fileBytes.end(), waveFile.Bytes().get()));
}

// The Save command may be given a name whose first segment name is the loaded file itself. That
// piece is refused, however the name reaches the file, and the input keeps every byte; the
// other segments are written from the untouched input.
struct InputNameCase
{
    std::string name;
    // The name of the first segment, given the folder and the loaded file's path there; may
    // make a link to the loaded file first.
    std::string (*firstSegmentName)(const std::filesystem::path &folder,
                                    const std::string &loadedPath);
};

class WriteRangeOverInput : public testing::TestWithParam<InputNameCase>
{
};

// The first of three neighbouring segments is aimed at the input, and the other two are then
// written from the same WaveFile. These would come out wrong if the refused call had damaged
// anything.
TEST_P(WriteRangeOverInput, IsRefusedAndTheInputKeepsEveryByte)
{
    const Format format{1, 2, 44100, 24};
    const Bytes sampleBytes = PatternBytes(format, 300);
    const Bytes inputBytes = testwav::CanonicalWav(format, sampleBytes);
    testwav::TempDir folder;
    const std::string loadedPath = folder.Write("take.wav", inputBytes);

    WaveFile waveFile;
    ASSERT_TRUE(waveFile.Load(loadedPath));
    // Called after Load, and for the link cases this call also creates the link.
    const std::string firstName = GetParam().firstSegmentName(folder.Path(), loadedPath);
    // Segment i runs from edge i up to, but not including, edge i + 1, so the edges need one entry
    // more than the names.
    const std::int32_t segmentEdges[] = {0, 90, 200, 300};
    const std::string segmentNames[] = {firstName, (folder.Path() / "take_01.wav").string(),
                                        (folder.Path() / "take_02.wav").string()};

    const Result<void> first = WriteRange(waveFile, segmentNames[0], 0, 90);
    EXPECT_FALSE(first);
    // The exact text matters: it shows that the call failed for this reason and not through some
    // other error.
    EXPECT_EQ(first.Reason(), "would overwrite the input");
    for (std::uint32_t index = 1; index < 3; ++index) {
        const Result<void> result =
            WriteRange(waveFile, segmentNames[index], segmentEdges[index], segmentEdges[index + 1]);
        ASSERT_TRUE(result) << result.Reason();
        // Each later segment is compared with the generated samples, not with the input file on
        // disk.
        EXPECT_EQ(Tail(testwav::ReadAll(segmentNames[index]), 44),
                  FrameSlice(sampleBytes, format, segmentEdges[index], segmentEdges[index + 1]))
            << "segment " << index;
    }
    // Read again after all the writes, so damage done by any of them would be seen.
    EXPECT_EQ(testwav::ReadAll(loadedPath), inputBytes);
    // Searches for leftovers by name instead of comparing the full listing, because only the link
    // cases add a take_00.wav.
    for (const std::string &entry : FolderEntries(folder.Path()))
        EXPECT_EQ(entry.find(".tmp"), std::string::npos) << entry;
}

// Lambdas without captures convert to the plain function pointer the case holds.
INSTANTIATE_TEST_SUITE_P(
    Names, WriteRangeOverInput,
    testing::Values(
        InputNameCase{"SamePath", [](const std::filesystem::path &,
                                     const std::string &loaded) { return loaded; }},
        InputNameCase{"OtherSpelling",
                      [](const std::filesystem::path &folder, const std::string &) {
                          // Goes up to the parent and back down by the folder's own name: the same
                          // file under a different string, which comparing the two path texts
                          // would miss.
                          return (folder / "." / ".." / folder.filename() / "take.wav").string();
                      }},
        InputNameCase{"HardLink",
                      [](const std::filesystem::path &folder, const std::string &loaded) {
                          // A hard link is an equal second name for the same file. Resolving the
                          // path does not lead back to the loaded name; only the identity of the
                          // file itself shows the match.
                          const std::filesystem::path link = folder / "take_00.wav";
                          std::filesystem::create_hard_link(loaded, link);
                          return link.string();
                      }},
        InputNameCase{"SymbolicLink",
                      [](const std::filesystem::path &folder, const std::string &loaded) {
                          // Here the name is a separate entry that leads to the loaded file when
                          // followed.
                          const std::filesystem::path link = folder / "take_00.wav";
                          std::filesystem::create_symlink(loaded, link);
                          return link.string();
                      }}),
    testwav::CaseName);

TEST(WriteRange, RelativePathWritesIntoTheWorkingFolder)
{
    const Bytes sampleBytes = PatternBytes(Stereo16, 100);
    testwav::TempDir folder;
    const std::string inputPath =
        folder.Write("input.wav", testwav::CanonicalWav(Stereo16, sampleBytes));
    WaveFile waveFile;
    ASSERT_TRUE(waveFile.Load(inputPath));

    const std::filesystem::path workingBefore = std::filesystem::current_path();
    // The working folder belongs to the whole process, so it is changed only around the one call.
    std::filesystem::current_path(folder.Path());
    const Result<void> written = WriteRange(waveFile, "take_00.wav", 30, 40);
    // Restored before the first assertion, since a failed ASSERT would return and leave later
    // tests in this folder.
    std::filesystem::current_path(workingBefore);
    ASSERT_TRUE(written) << written.Reason();
    EXPECT_EQ(Tail(testwav::ReadAll(folder.Path() / "take_00.wav"), 44),
              FrameSlice(sampleBytes, Stereo16, 30, 40));
    EXPECT_EQ(FolderEntries(folder.Path()), (std::vector<std::string>{"input.wav", "take_00.wav"}));
}

// ---------------------------------------------------------------------------------------------
// Failures

TEST(WriteRangeFailure, NothingLoadedLeavesAnExistingFileUnchanged)
{
    testwav::TempDir folder;
    const Bytes oldBytes(300, 0x5A);
    const std::string outputPath = folder.Write("take_00.wav", oldBytes);
    const std::string newPath = (folder.Path() / "take_01.wav").string();

    // Never loaded, so it holds no file to cut from.
    const WaveFile waveFile;
    // The range 0 to 0 is valid for a loaded file, so the refusal must come from nothing being
    // loaded.
    EXPECT_FALSE(WriteRange(waveFile, outputPath, 0, 0));
    EXPECT_FALSE(WriteRange(waveFile, newPath, 0, 0));
    EXPECT_EQ(testwav::ReadAll(outputPath), oldBytes);
    EXPECT_EQ(FolderEntries(folder.Path()), std::vector<std::string>{"take_00.wav"});
}

// A failed Load must also drop the file loaded before it.
TEST(WriteRangeFailure, AfterARefusedLoadNothingIsWritten)
{
    testwav::TempDir folder;
    const std::string goodPath =
        folder.Write("good.wav", testwav::CanonicalWav(Stereo16, PatternBytes(Stereo16, 100)));
    // Offset 34 is the bits-per-sample field; a width of 20 is what makes Load refuse this
    // otherwise valid file.
    const std::string badPath = folder.Write(
        "bad.wav",
        wavetest::WithU16(testwav::CanonicalWav(Stereo16, PatternBytes(Stereo16, 100)), 34, 20));
    const Bytes oldBytes(300, 0x5A);
    const std::string outputPath = folder.Write("take_00.wav", oldBytes);

    WaveFile waveFile;
    ASSERT_TRUE(waveFile.Load(goodPath));
    ASSERT_FALSE(waveFile.Load(badPath));
    // Were the good file still held, this empty range would succeed and replace the old bytes with
    // a bare header.
    EXPECT_FALSE(WriteRange(waveFile, outputPath, 0, 0));
    EXPECT_FALSE(WriteRange(waveFile, (folder.Path() / "take_01.wav").string(), 0, 0));
    EXPECT_EQ(testwav::ReadAll(outputPath), oldBytes);
    EXPECT_EQ(FolderEntries(folder.Path()),
              (std::vector<std::string>{"bad.wav", "good.wav", "take_00.wav"}));
}

TEST(WriteRangeFailure, FolderThatDoesNotExist)
{
    testwav::TempDir folder;
    const std::string inputPath =
        folder.Write("input.wav", testwav::CanonicalWav(Stereo16, PatternBytes(Stereo16, 100)));
    WaveFile waveFile;
    ASSERT_TRUE(waveFile.Load(inputPath));

    // The parent folder is missing; the listing below shows that it is not created on the way.
    EXPECT_FALSE(WriteRange(waveFile, (folder.Path() / "missing" / "take_00.wav").string(), 0, 10));
    EXPECT_EQ(FolderEntries(folder.Path()), std::vector<std::string>{"input.wav"});
}

TEST(WriteRangeFailure, TargetThatIsAFolderIsLeftAndNoTemporaryRemains)
{
    testwav::TempDir folder;
    const std::string inputPath =
        folder.Write("input.wav", testwav::CanonicalWav(Stereo16, PatternBytes(Stereo16, 100)));
    const std::filesystem::path target = folder.Path() / "take_00.wav";
    // A folder already has the target's name, so a finished file can't be put there.
    std::filesystem::create_directory(target);
    WaveFile waveFile;
    ASSERT_TRUE(waveFile.Load(inputPath));

    EXPECT_FALSE(WriteRange(waveFile, target.string(), 0, 10));
    EXPECT_TRUE(std::filesystem::is_directory(target));
    // The folder itself is the only entry besides the input, so whatever was written before the
    // failure is gone again.
    EXPECT_EQ(FolderEntries(folder.Path()), (std::vector<std::string>{"input.wav", "take_00.wav"}));
}

TEST(WriteRangeFailure, EmptyPathWritesNothing)
{
    testwav::TempDir folder;
    const std::string inputPath =
        folder.Write("input.wav", testwav::CanonicalWav(Stereo16, PatternBytes(Stereo16, 100)));
    WaveFile waveFile;
    ASSERT_TRUE(waveFile.Load(inputPath));

    // An empty path is relative to the working folder, so the test works in its own folder.
    const std::filesystem::path workingBefore = std::filesystem::current_path();
    std::filesystem::current_path(folder.Path());
    const Result<void> written = WriteRange(waveFile, "", 0, 10);
    // Put back before the assertions, so that the process leaves the test's folder whatever the
    // outcome.
    std::filesystem::current_path(workingBefore);
    EXPECT_FALSE(written);
    EXPECT_EQ(FolderEntries(folder.Path()), std::vector<std::string>{"input.wav"});
}

// A frame range that must be refused for a file of 100 frames.
struct RangeCase
{
    std::string name;
    std::int32_t startFrame;
    std::int32_t endFrame;
};

void PrintTo(const RangeCase &value, std::ostream *out)
{
    *out << value.name;
}

class WriteRangeOutside : public ::testing::TestWithParam<RangeCase>
{
};

TEST_P(WriteRangeOutside, IsRefusedAndTouchesNoFile)
{
    // 100 frames held; a further 50 are declared but not in the file.
    const Bytes fileBytes = testwav::CanonicalWav(Stereo16, PatternBytes(Stereo16, 100), 600);
    testwav::TempDir folder;
    const std::string inputPath = folder.Write("input.wav", fileBytes);
    const Bytes oldBytes(300, 0x5A);
    const std::string existingPath = folder.Write("take_00.wav", oldBytes);
    WaveFile waveFile;
    ASSERT_TRUE(waveFile.Load(inputPath));
    // The header declares 600 bytes, or 150 frames, but only 400 bytes are there; the frames
    // present decide.
    ASSERT_EQ(waveFile.GetFrameCount(), 100);

    const RangeCase &range = GetParam();
    // Tried on an existing and on a new name: a refusal may neither change the one nor create the
    // other.
    EXPECT_FALSE(WriteRange(waveFile, existingPath, range.startFrame, range.endFrame));
    EXPECT_FALSE(WriteRange(waveFile, (folder.Path() / "take_01.wav").string(), range.startFrame,
                            range.endFrame));
    EXPECT_EQ(testwav::ReadAll(existingPath), oldBytes);
    EXPECT_EQ(FolderEntries(folder.Path()), (std::vector<std::string>{"input.wav", "take_00.wav"}));
}

// BothPastFrameCount is empty yet refused, because its position, 101, lies beyond the end. In
// WholeIntRange the length end - start is 4294967295, too large for a signed 32-bit number, so the
// check must not depend on a 32-bit subtraction.
INSTANTIATE_TEST_SUITE_P(
    Ranges, WriteRangeOutside,
    ::testing::Values(RangeCase{"StartBelowZero", -1, 10}, RangeCase{"BothBelowZero", -10, -1},
                      RangeCase{"EndPastFrameCount", 0, 101},
                      RangeCase{"EndInDeclaredButMissingFrames", 90, 150},
                      RangeCase{"StartAfterEnd", 50, 40}, RangeCase{"BothPastFrameCount", 101, 101},
                      RangeCase{"SmallestStart", std::numeric_limits<std::int32_t>::min(), 10},
                      RangeCase{"LargestEnd", 0, std::numeric_limits<std::int32_t>::max()},
                      RangeCase{"WholeIntRange", std::numeric_limits<std::int32_t>::min(),
                                std::numeric_limits<std::int32_t>::max()}),
    testwav::CaseName);

// A streamed data size (all ones) counts the frames present; a piece of it declares its own
// true size.
TEST(WriteRangeFailure, StreamedSizeAllowsTheFramesPresentOnly)
{
    testwav::TempDir folder;
    Bytes sampleBytes(20);
    // The values 100 to 119 are all different, so a copy that starts at the wrong byte can't pass.
    for (std::size_t index = 0; index < sampleBytes.size(); ++index)
        sampleBytes[index] = static_cast<std::uint8_t>(100 + index);
    const std::string inputPath =
        folder.Write("input.wav", testwav::CanonicalWav({1, 1, 8000, 8}, sampleBytes, 0xFFFFFFFF));
    WaveFile waveFile;
    ASSERT_TRUE(waveFile.Load(inputPath));
    ASSERT_EQ(waveFile.GetFrameCount(), 20);
    const std::string outputPath = (folder.Path() / "out.wav").string();
    // One frame more than the 20 present. The streamed size would seem to allow it, but the call
    // must fail and create nothing.
    EXPECT_FALSE(WriteRange(waveFile, outputPath, 0, 21));
    EXPECT_FALSE(std::filesystem::exists(outputPath));
    const Result<void> written = WriteRange(waveFile, outputPath, 5, 20);
    ASSERT_TRUE(written) << written.Reason();
    const Bytes output = testwav::ReadAll(outputPath);
    // Frames 5 to 20 are 15 one-byte frames, and the RIFF size is 44 + 15 - 8 = 51.
    EXPECT_EQ(U32At(output, 40), 15u);
    EXPECT_EQ(U32At(output, 4), 51u);
    EXPECT_EQ(Tail(output, 44), Bytes(sampleBytes.begin() + 5, sampleBytes.end()));
}

// A write that falls short (here: the process may not write files longer than 1000 bytes) must
// leave the existing file whole and no partial file anywhere. Run in a child process so that
// the limit does not reach the other tests.
TEST(WriteRangeDeathTest, ShortWriteKeepsTheExistingFile)
{
    testwav::TempDir folder;
    const std::string inputPath =
        folder.Write("input.wav", testwav::CanonicalWav(Stereo16, PatternBytes(Stereo16, 2000)));
    const Bytes oldBytes(300, 0x5A);
    const std::string existingPath = folder.Write("take_00.wav", oldBytes);
    WaveFile waveFile;
    ASSERT_TRUE(waveFile.Load(inputPath));

    // The checks run in the child; its exit code tells which one failed.
    const auto childChecks = [&]() -> int {
        // The default action of SIGXFSZ ends the process. Ignored, it lets the write itself fail,
        // which is the path under test.
        std::signal(SIGXFSZ, SIG_IGN);
        // Soft and hard limit are both lowered, and an ordinary process can't raise the hard one
        // again; another reason for this to stay in the child.
        const rlimit limit{1000, 1000};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return 10;
        // The full range needs 44 + 8000 bytes, far above the limit, so the write breaks off part
        // way.
        if (WriteRange(waveFile, existingPath, 0, 2000))
            return 11;
        if (testwav::ReadAll(existingPath) != oldBytes)
            return 12;
        if (FolderEntries(folder.Path()) != std::vector<std::string>{"input.wav", "take_00.wav"})
            return 13;
        // A range that fits under the limit still goes through.
        if (!WriteRange(waveFile, existingPath, 0, 100))
            return 14;
        // 100 frames need 444 bytes, below the limit, so the old 300-byte file is now replaced.
        if (testwav::ReadAll(existingPath).size() != 444)
            return 15;
        return 0;
    };
    // _exit ends the child with the result as its status and runs no exit handlers or static
    // destructors there.
    EXPECT_EXIT(_exit(childChecks()), ::testing::ExitedWithCode(0), "");
}

} // namespace

namespace {

// A batch: every piece gets its own result, in order; the pieces that cannot be written (a
// missing folder, the input itself, a range outside the file) leave the others written, with
// the right bytes, in two folders, and no temporary file anywhere.
TEST(WriteRanges, EachPieceHasItsResultAndFailuresLeaveTheOthers)
{
    const Format format{1, 2, 48000, 24};
    const Bytes sampleBytes = PatternBytes(format, 500);
    const Bytes inputBytes = testwav::CanonicalWav(format, sampleBytes);
    testwav::TempDir folder;
    testwav::TempDir otherFolder;
    const std::string inputPath = folder.Write("take.wav", inputBytes);
    WaveFile waveFile;
    ASSERT_TRUE(waveFile.Load(inputPath));

    // Three pieces can be written (0, 3 and 5) and three can't (1, 2 and 4), interleaved so that
    // work goes on after each failure. Piece 4 ends one frame past the 500 present, and piece 5 is
    // empty.
    const std::vector<PieceRange> pieces = {
        {(folder.Path() / "take_00.wav").string(), 0, 120},
        {(folder.Path() / "missing" / "take_01.wav").string(), 120, 200},
        {inputPath, 200, 300},
        {(otherFolder.Path() / "take_03.wav").string(), 300, 500},
        {(otherFolder.Path() / "take_04.wav").string(), 400, 501},
        {(folder.Path() / "take_05.wav").string(), 250, 250},
    };
    // The callback appends to a plain vector without a lock, so this test depends on the calls not
    // overlapping.
    std::vector<std::size_t> announced;
    const std::vector<Result<void>> results =
        WriteRanges(waveFile, pieces, [&](std::size_t index) { announced.push_back(index); });

    // Each index is announced once and in order, those of the failing pieces too.
    EXPECT_EQ(announced, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5}));
    ASSERT_EQ(results.size(), pieces.size());
    EXPECT_TRUE(results[0]) << results[0].Reason();
    EXPECT_FALSE(results[1]);
    // This is the system's own message for a missing path, so the text depends on the platform.
    EXPECT_EQ(results[1].Reason(), "No such file or directory");
    EXPECT_FALSE(results[2]);
    EXPECT_EQ(results[2].Reason(), "would overwrite the input");
    EXPECT_TRUE(results[3]) << results[3].Reason();
    EXPECT_FALSE(results[4]);
    EXPECT_EQ(results[4].Reason(), "the frame range lies outside the file");
    EXPECT_TRUE(results[5]) << results[5].Reason();
    for (const std::size_t index : {std::size_t{0}, std::size_t{3}, std::size_t{5}}) {
        const Bytes written = testwav::ReadAll(pieces[index].path);
        // The declared data size must match the file's real length: 120 * 6 = 720 for piece 0 and
        // 0 for the empty piece 5.
        EXPECT_EQ(U32At(written, 40), written.size() - 44) << index;
        EXPECT_EQ(Tail(written, 44),
                  FrameSlice(sampleBytes, format, pieces[index].startFrame, pieces[index].endFrame))
            << index;
    }
    EXPECT_EQ(testwav::ReadAll(inputPath), inputBytes);
    // No "missing" folder, no take_01.wav and no temporary file.
    EXPECT_EQ(FolderEntries(folder.Path()),
              (std::vector<std::string>{"take.wav", "take_00.wav", "take_05.wav"}));
    // take_04.wav is absent because its range was refused.
    EXPECT_EQ(FolderEntries(otherFolder.Path()), std::vector<std::string>{"take_03.wav"});
}

// An empty batch writes nothing and calls nothing.
TEST(WriteRanges, EmptyBatchGivesNoResults)
{
    testwav::TempDir folder;
    const std::string inputPath =
        folder.Write("take.wav", testwav::CanonicalWav(Stereo16, PatternBytes(Stereo16, 10)));
    WaveFile waveFile;
    ASSERT_TRUE(waveFile.Load(inputPath));
    bool called = false;
    // The callback only sets a flag, which proves that it is not called even once for an empty
    // list.
    EXPECT_TRUE(WriteRanges(waveFile, {}, [&](std::size_t) { called = true; }).empty());
    EXPECT_FALSE(called);
    EXPECT_EQ(FolderEntries(folder.Path()), std::vector<std::string>{"take.wav"});
}

} // namespace
