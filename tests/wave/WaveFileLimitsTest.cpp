// Files at the edges of what the object holds: 2 GiB or more (sizes past 32 bits, which load
// whole), files whose memory cannot be had, and files that cannot be read whole.

#include "tests/support/TestWav.h"
#include "wave/read/WaveFile.h"

#include "tests/support/NamedCases.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace {

using Bytes = std::vector<std::uint8_t>;

const testwav::Format Stereo16{1, 2, 44100, 16};

// A file of byteCount bytes that begins with a valid 16-bit stereo header and is otherwise
// a hole: it takes no disk space. The data size says 0xFFFFFFFF (streamed), so the frames are
// all the whole frames the file holds.
std::string SparseWav(const testwav::TempDir &folder, std::uintmax_t byteCount)
{
    const std::string path =
        folder.Write("large.wav", testwav::CanonicalWav(Stereo16, Bytes(400), 0xFFFFFFFFu));
    std::filesystem::resize_file(path, byteCount);
    return path;
}

struct SizeCase
{
    std::string name;
    std::uintmax_t byteCount;
};

void PrintTo(const SizeCase &value, std::ostream *out)
{
    *out << value.name;
}

class LoadPastTwoGiB : public ::testing::TestWithParam<SizeCase>
{
};

// Sizes are 64-bit: every whole frame behind the header is counted, none lost to a 32-bit cut.
TEST_P(LoadPastTwoGiB, LoadsEveryFrame)
{
    testwav::TempDir folder;
    const std::string largePath = SparseWav(folder, GetParam().byteCount);

    WaveFile waveFile;
    const LoadResult result = waveFile.Load(largePath);
    ASSERT_TRUE(result.Ok()) << result.Reason();
    const auto expectedFrames = static_cast<std::int64_t>((GetParam().byteCount - 44) / 4);
    EXPECT_EQ(waveFile.GetFrameCount(), expectedFrames);
    EXPECT_EQ(waveFile.FileSize(), static_cast<std::int64_t>(GetParam().byteCount));
    EXPECT_EQ(waveFile.DataOffset(), 44);
    EXPECT_EQ(waveFile.SampleAt(expectedFrames - 1), 0);
    EXPECT_EQ(waveFile.SampleAt(expectedFrames), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, LoadPastTwoGiB,
    ::testing::Values(SizeCase{"Exactly2GiB", std::uintmax_t{1} << 31},
                      SizeCase{"Above2GiB", (std::uintmax_t{1} << 31) + 4000},
                      // Cut to 32 bits this size would read as a 444-byte file.
                      SizeCase{"FourGiBPlus444", (std::uintmax_t{1} << 32) + 444}),
    testwav::CaseName);

// A file that gives fewer bytes than its size says: /sys files claim 4096 bytes and give a few.
TEST(LoadUnreadable, FileShorterThanItsSizeIsRefusedAndDropsTheFileHeldBefore)
{
    const std::string shortPath = "/sys/devices/system/cpu/online";
    if (!std::filesystem::exists(shortPath))
        GTEST_SKIP() << shortPath << " is not on this machine";
    testwav::TempDir folder;
    const std::string goodPath =
        folder.Write("good.wav", testwav::CanonicalWav(Stereo16, Bytes(400, 3)));

    WaveFile waveFile;
    ASSERT_TRUE(waveFile.Load(goodPath));
    const LoadResult result = waveFile.Load(shortPath);
    EXPECT_TRUE(result.Failed(FailureKind::Refused));
    EXPECT_EQ(result.Reason(), "The file could not be read whole");
    EXPECT_EQ(waveFile.Bytes(), nullptr);
    EXPECT_EQ(waveFile.GetFrameCount(), 0);
    EXPECT_EQ(waveFile.SampleAt(0), 0);
}

#if defined(__SANITIZE_ADDRESS__)
#define TONDREL_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TONDREL_ADDRESS_SANITIZER 1
#endif
#endif

// Bytes of address space the process uses now.
[[maybe_unused]] std::uintmax_t AddressSpaceBytes()
{
    std::ifstream statm("/proc/self/statm");
    std::uintmax_t pageCount = 0;
    statm >> pageCount;
    return pageCount * static_cast<std::uintmax_t>(sysconf(_SC_PAGESIZE));
}

// Memory for the file is taken from an address space capped a little above what the process
// already uses, in a child process so that the cap does not reach the other tests.
TEST(LoadDeathTest, MemoryThatCannotBeHadIsRefused)
{
#ifdef TONDREL_ADDRESS_SANITIZER
    GTEST_SKIP() << "the address sanitizer reserves more address space than the cap allows";
#else
    testwav::TempDir folder;
    const std::string goodPath =
        folder.Write("good.wav", testwav::CanonicalWav(Stereo16, Bytes(400, 3)));
    const std::string largePath = SparseWav(folder, std::uintmax_t{1} << 30);
    WaveFile waveFile;
    ASSERT_TRUE(waveFile.Load(goodPath));

    // The checks run in the child; its exit code tells which one failed.
    const auto childChecks = [&]() -> int {
        const auto cap = static_cast<rlim_t>(AddressSpaceBytes() + (std::uintmax_t{64} << 20));
        const rlimit limit{cap, cap};
        if (setrlimit(RLIMIT_AS, &limit) != 0)
            return 10;
        const LoadResult result = waveFile.Load(largePath);
        if (result.Ok())
            return 11;
        if (result.Reason() != "Not enough memory to load the file")
            return 12;
        if (waveFile.Bytes() != nullptr || waveFile.GetFrameCount() != 0 ||
            waveFile.SampleAt(0) != 0)
            return 13;
        // Under the same cap a small file still loads.
        if (!waveFile.Load(goodPath) || waveFile.GetFrameCount() != 100)
            return 14;
        return 0;
    };
    EXPECT_EXIT(_exit(childChecks()), ::testing::ExitedWithCode(0), "");
#endif
}

} // namespace
