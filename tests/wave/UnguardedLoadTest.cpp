// A program that never installed the bus-error guard: nothing is mapped, since a truncation under
// a mapping would then end the process; files are read whole instead and load the same.
// This test program links neither the test support library nor anything that installs the
// guard.

#include "wave/read/FileBytes.h"
#include "wave/read/WaveFile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

std::string WriteTemporaryFile(const std::vector<std::uint8_t> &bytes)
{
    char path[] = "/tmp/tondrel-unguarded-XXXXXX";
    const int descriptor = mkstemp(path);
    EXPECT_GE(descriptor, 0);
    EXPECT_EQ(write(descriptor, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(descriptor);
    return path;
}

// 16-bit mono at 8000 Hz holding the samples 0, 1000, -1000, 32767.
std::vector<std::uint8_t> SmallWav()
{
    std::vector<std::uint8_t> bytes = {'R', 'I', 'F',  'F',  44,  0,   0,    0,    'W', 'A', 'V',
                                       'E', 'f', 'm',  't',  ' ', 16,  0,    0,    0,   1,   0,
                                       1,   0,   0x40, 0x1F, 0,   0,   0x80, 0x3E, 0,   0,   2,
                                       0,   16,  0,    'd',  'a', 't', 'a',  8,    0,   0,   0};
    for (const int sample : {0, 1000, -1000, 32767}) {
        const auto bits = static_cast<std::uint16_t>(sample);
        bytes.push_back(static_cast<std::uint8_t>(bits & 0xFFu));
        bytes.push_back(static_cast<std::uint8_t>(bits >> 8));
    }
    return bytes;
}

TEST(UnguardedLoad, MapIsRefusedWithoutTheGuard)
{
    ASSERT_FALSE(BusErrorGuardInstalled());
    const std::string path = WriteTemporaryFile(SmallWav());
    const int descriptor = open(path.c_str(), O_RDONLY);
    ASSERT_GE(descriptor, 0);
    FileBytes bytes;
    EXPECT_EQ(bytes.Map(descriptor, 52), ENOTSUP);
    EXPECT_FALSE(bytes.IsMapped());
    close(descriptor);
    std::remove(path.c_str());
}

TEST(UnguardedLoad, FileIsReadWholeAndLoadsTheSame)
{
    const std::string path = WriteTemporaryFile(SmallWav());
    WaveFile waveFile;
    const LoadResult result = waveFile.Load(path);
    ASSERT_TRUE(result.Ok()) << result.Reason();
    EXPECT_FALSE(waveFile.Bytes().IsMapped());
    EXPECT_EQ(waveFile.GetFrameCount(), 4);
    EXPECT_EQ(waveFile.SampleAt(1), 1000);
    EXPECT_EQ(waveFile.SampleAt(2), -1000);
    EXPECT_EQ(waveFile.SampleAt(3), 32767);
    std::remove(path.c_str());
}

} // namespace
