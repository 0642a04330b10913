// Segment files that cannot be written: a file system with no space left, and a folder the user
// may not write to. WriteRange must say false, leave an existing file at the target as it was
// and leave no temporary file behind; tondrel-cli split must end with exit code 1 and name the
// file it could not write.

#include "tests/fuzz/HostileWav.h"
#include "tests/hardening/ChildProcess.h"
#include "tests/hardening/SmallFileSystem.h"
#include "tests/support/NamedCases.h"
#include "tests/support/TestWav.h"
#include "wave/read/WaveFile.h"
#include "wave/write/PieceWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;
using testwav::FolderEntries;

constexpr std::size_t SmallFileSystemBytes = 64 * 1024;
const testwav::Format Stereo16{1, 2, 44100, 16};

// What stands at the target before the write.
const Bytes ExistingTargetBytes(1000, 0x5A);

// 2.5 s at 44100 Hz, 16-bit stereo: two loud stretches of about a second each (about 176 KB of
// samples each, far more than the small file system holds) that the window's default settings
// find as two segments.
Bytes TwoLongSegments()
{
    const std::int32_t frameCount = 110250;
    std::vector<std::int32_t> samples(static_cast<std::size_t>(frameCount) * 2, 0);
    for (std::int32_t frame = 0; frame < frameCount; ++frame) {
        const bool loud = (frame >= 4410 && frame < 48510) || (frame >= 60000 && frame < 100000);
        const std::int32_t value = loud ? (frame % 2 == 0 ? 10000 : -10000) : 0;
        samples[static_cast<std::size_t>(frame) * 2] = value;
        samples[static_cast<std::size_t>(frame) * 2 + 1] = value;
    }
    return testwav::CanonicalWav(Stereo16, testwav::EncodeSamples(Stereo16, samples));
}

// --- A file system with no space left ---

struct FullCase
{
    std::string name;
    bool fillUpFirst;        // take every byte left before the write
    std::int32_t frameCount; // frames of the range written
};

using testwav::PrintTo;

class FullFileSystem : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fs::create_directory(mountPoint);
        smallFileSystem =
            std::make_unique<hardening::SmallFileSystem>(mountPoint, SmallFileSystemBytes);
        if (!smallFileSystem->Mounted())
            GTEST_SKIP() << smallFileSystem->WhyNot();
    }

    testwav::TempDir folder;
    const fs::path mountPoint = folder.Path() / "small";
    std::unique_ptr<hardening::SmallFileSystem> smallFileSystem;
};

class FullFileSystemWrite : public FullFileSystem, public ::testing::WithParamInterface<FullCase>
{
};

TEST_P(FullFileSystemWrite, FailsAndKeepsTheExistingFile)
{
    const FullCase &fullCase = GetParam();
    const std::string source = folder.Write("source.wav", TwoLongSegments());
    WaveFile waveFile;
    ASSERT_TRUE(waveFile.Load(source));
    ASSERT_GE(waveFile.GetFrameCount(), fullCase.frameCount);

    const fs::path target = mountPoint / "take_00.wav";
    testwav::TempDir scratch;
    fs::copy_file(scratch.Write("existing", ExistingTargetBytes), target);
    std::vector<std::string> expectedEntries = {"take_00.wav"};
    if (fullCase.fillUpFirst) {
        ASSERT_TRUE(smallFileSystem->FillUp("filler"));
        expectedEntries.insert(expectedEntries.begin(), "filler");
    }

    EXPECT_FALSE(WriteRange(waveFile, target.string(), 0, fullCase.frameCount));
    EXPECT_EQ(testwav::ReadAll(target), ExistingTargetBytes);
    EXPECT_EQ(FolderEntries(mountPoint), expectedEntries) << "a temporary file was left behind";
    // The object is unharmed: the same range goes where there is room.
    EXPECT_TRUE(
        WriteRange(waveFile, (folder.Path() / "roomy.wav").string(), 0, fullCase.frameCount));
}

INSTANTIATE_TEST_SUITE_P(
    Writes, FullFileSystemWrite,
    ::testing::Values(
        // The write runs out of space half-way through the samples.
        FullCase{"RangeLargerThanTheSpaceLeft", false, 44100},
        // Not even the header fits: the data is lost when the buffered bytes are flushed.
        FullCase{"NoSpaceLeftAtAll", true, 10}),
    testwav::CaseName);

TEST_F(FullFileSystem, SplitExitsOneAndNamesTheFile)
{
    const std::string source = folder.Write("source.wav", TwoLongSegments());
    const fs::path chosen = mountPoint / "take.wav";
    const hardening::ChildOutcome outcome =
        hardening::RunProgram(TONDREL_CLI_PATH, {"split", source, "--out", chosen.string()});

    ASSERT_TRUE(outcome.exited) << outcome.Describe();
    EXPECT_EQ(outcome.exitCode, 1) << outcome.Describe();
    EXPECT_NE(outcome.err.find((mountPoint / "take_00.wav").string()), std::string::npos)
        << outcome.err;
    EXPECT_EQ(FolderEntries(mountPoint), std::vector<std::string>{})
        << "a segment file or a temporary file was left behind";
}

// FLAC pieces stop at the first "No space left on device" as WAV pieces do: one line names the
// piece and the reason, and nothing stays behind.
TEST_F(FullFileSystem, FlacSplitStopsAtTheFirstFullDisk)
{
    const std::string source = folder.Write("source.wav", TwoLongSegments());
    const fs::path chosen = mountPoint / "take.wav";
    // FLAC packs the test's tones small: no byte is left for them.
    ASSERT_TRUE(smallFileSystem->FillUp("filler"));
    const hardening::ChildOutcome outcome = hardening::RunProgram(
        TONDREL_CLI_PATH, {"split", source, "--format", "flac", "--out", chosen.string()});

    ASSERT_TRUE(outcome.exited) << outcome.Describe();
    EXPECT_EQ(outcome.exitCode, 1) << outcome.Describe();
    EXPECT_EQ(outcome.err, "tondrel-cli: " + (mountPoint / "take_00.flac").string() +
                               ": No space left on device; writing stopped, 0 of 2 pieces "
                               "written\n");
    EXPECT_EQ(FolderEntries(mountPoint), std::vector<std::string>{"filler"})
        << "a segment file or a temporary file was left behind";
}

// --- A folder the user may not write to ---

class ReadOnlyFolder : public ::testing::Test
{
protected:
    void SetUp() override
    {
        switch (hardening::HowPermissionChecksApply()) {
        case hardening::PermissionChecks::AppliedAlready:
            break;
        case hardening::PermissionChecks::ByBecomingNobody:
            childOptions.asNobody = true;
            break;
        case hardening::PermissionChecks::Bypassed:
            GTEST_SKIP() << "running as root and unable to become user " << hardening::NobodyId
                         << ": permission checks cannot be met here";
        }
        // nobody must reach the folder and read the input.
        fs::permissions(folder.Path(), fs::perms::owner_all | fs::perms::group_read |
                                           fs::perms::group_exec | fs::perms::others_read |
                                           fs::perms::others_exec);
        source = folder.Write("source.wav", TwoLongSegments());
        fs::create_directory(locked);
        // The target itself may be written by anyone; only its folder is closed.
        const std::string existing = folder.Write("existing", ExistingTargetBytes);
        fs::copy_file(existing, target);
        fs::remove(existing);
        fs::permissions(target, fs::perms::all & ~(fs::perms::owner_exec | fs::perms::group_exec |
                                                   fs::perms::others_exec));
        fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec |
                                    fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    }

    void TearDown() override
    {
        // So that the folder can be removed by a user that is not root.
        std::error_code ignored;
        fs::permissions(locked, fs::perms::owner_all, fs::perm_options::add, ignored);
    }

    testwav::TempDir folder;
    const fs::path locked = folder.Path() / "locked";
    const fs::path target = locked / "take_00.wav";
    std::string source;
    hardening::ChildOptions childOptions;
};

TEST_F(ReadOnlyFolder, WriteRangeFailsAndKeepsTheExistingFile)
{
    WaveFile waveFile;
    ASSERT_TRUE(waveFile.Load(source));
    // The child's exit code tells what WriteRange gave: 0 false, 1 true.
    const hardening::ChildOutcome outcome = hardening::RunInChild(
        [&] { return WriteRange(waveFile, target.string(), 0, 4410) ? 1 : 0; }, childOptions);

    ASSERT_TRUE(outcome.exited) << outcome.Describe();
    ASSERT_NE(outcome.exitCode, hardening::DropFailedExitCode) << outcome.Describe();
    EXPECT_EQ(outcome.exitCode, 0) << "WriteRange said true";
    EXPECT_EQ(testwav::ReadAll(target), ExistingTargetBytes);
    EXPECT_EQ(FolderEntries(locked), std::vector<std::string>{"take_00.wav"});
}

TEST_F(ReadOnlyFolder, SplitExitsOneAndNamesTheFile)
{
    const hardening::ChildOutcome outcome = hardening::RunProgram(
        TONDREL_CLI_PATH, {"split", source, "--out", (locked / "take.wav").string()}, childOptions);

    ASSERT_TRUE(outcome.exited) << outcome.Describe();
    ASSERT_NE(outcome.exitCode, hardening::DropFailedExitCode) << outcome.Describe();
    EXPECT_EQ(outcome.exitCode, 1) << outcome.Describe();
    EXPECT_NE(outcome.err.find(target.string()), std::string::npos) << outcome.err;
    EXPECT_EQ(testwav::ReadAll(target), ExistingTargetBytes);
    EXPECT_EQ(FolderEntries(locked), std::vector<std::string>{"take_00.wav"});
}

// A failure that belongs to one piece (its name is longer than the file system takes) is said
// for that piece; the pieces before and after it are written, and the exit code is 1.
TEST(NameTooLong, OnlyThatPieceFailsAndTheRunGoesOn)
{
    testwav::TempDir folder;
    const std::string source = folder.Write("take.wav", TwoLongSegments());
    // Labels whose texts lengthen the names: with the 242-letter prefix below, "_00_a.wav" and
    // "_02_b.wav" fit the 255 bytes a name may have, the middle name does not.
    const std::string labels = (folder.Path() / "labels.txt").string();
    std::ofstream(labels) << "0\t0.5\ta\n0.5\t1\t" << std::string(40, 'x') << "\n1\t2\tb\n";
    const std::string prefix(242, 'p');
    for (const char *format : {"wav", "flac"}) {
        SCOPED_TRACE(format);
        const fs::path out = folder.Path() / format;
        fs::create_directory(out);
        const hardening::ChildOutcome outcome = hardening::RunProgram(
            TONDREL_CLI_PATH, {"split", source, "--from-labels", labels, "--names", "--format",
                               format, "--out", (out / (prefix + ".wav")).string()});

        ASSERT_TRUE(outcome.exited) << outcome.Describe();
        EXPECT_EQ(outcome.exitCode, 1) << outcome.Describe();
        const std::string extension = std::string(".") + format;
        EXPECT_EQ(FolderEntries(out), (std::vector<std::string>{prefix + "_00_a" + extension,
                                                                prefix + "_02_b" + extension}));
        EXPECT_NE(outcome.err.find("_01_xxxx"), std::string::npos) << outcome.err;
        EXPECT_NE(outcome.err.find("File name too long"), std::string::npos) << outcome.err;
        EXPECT_EQ(outcome.err.find("stopped"), std::string::npos) << outcome.err;
    }
}

} // namespace
