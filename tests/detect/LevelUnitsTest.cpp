#include "detect/LevelUnits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(LevelUnits, DbfsToRawSettings)
{
    // 0 dBFS is 32768; -6.0206 dB is half of it.
    EXPECT_EQ(GateFromDbfs(0.0), 32768);
    EXPECT_EQ(GateFromDbfs(-20.0 * std::log10(2.0)), 16384);
    EXPECT_EQ(GateFromDbfs(-40.0), 328); // 327.68
    EXPECT_EQ(GateFromDbfs(-400.0), 0);

    // Windows of 2s frames: s = 44 at 44.1 kHz, 8 at 8 kHz, 1 below 1 kHz.
    EXPECT_EQ(WindowThresholdFromDbfs(-40.0, 44100), 28836); // 88 * 327.68 = 28835.84
    EXPECT_EQ(WindowThresholdFromDbfs(-40.0, 8000), 5243);   // 16 * 327.68 = 5242.88
    EXPECT_EQ(WindowThresholdFromDbfs(0.0, 500), 65536);
    // Past the 32-bit range the threshold stops at its largest value.
    EXPECT_EQ(WindowThresholdFromDbfs(0.0, 100'000'000), std::numeric_limits<std::int32_t>::max());
}

TEST(LevelUnits, SameMeanLevelAtEveryRate)
{
    for (const std::int32_t rate : {8000, 16000, 44100, 48000, 96000}) {
        const std::int32_t threshold = WindowThresholdFromDbfs(-30.0, rate);
        EXPECT_NEAR(DbfsFromWindowThreshold(threshold, rate), -30.0, 0.01) << rate;
    }
}

TEST(LevelUnits, HoldTimes)
{
    EXPECT_EQ(ReleaseSpeedFromMs(300.0, 48000), 300);
    EXPECT_EQ(ReleaseSpeedFromMs(300.0, 44100), 301); // steps of 44 frames, 0.9977 ms
    EXPECT_EQ(ReleaseSpeedFromMs(300.0, 22050), 301); // steps of 22 frames
    EXPECT_EQ(ReleaseSpeedFromMs(0.0, 44100), 0);
    EXPECT_EQ(ReleaseSpeedFromMs(300.0, 0), 300);
    EXPECT_NEAR(MsFromReleaseSpeed(301, 44100), 300.317, 0.001);
    EXPECT_DOUBLE_EQ(StepMs(8000), 1.0);
}

TEST(LevelUnits, InversesOfZero)
{
    EXPECT_EQ(DbfsFromGate(0), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(DbfsFromWindowThreshold(0, 44100), -std::numeric_limits<double>::infinity());
    EXPECT_NEAR(DbfsFromGate(32768), 0.0, 1e-12);
}

} // namespace
