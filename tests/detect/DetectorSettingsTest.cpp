// The detector settings' table: each row reaches its own field of DetectionParams and counts
// when settings are compared, its defaults are the detector's, and its unit conversions are
// the ones the CLI options use.
#include "detect/DetectorSettings.h"

#include "detect/LevelUnits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>

namespace {

struct SettingCase
{
    std::string name;
    DetectorSetting setting;
    std::int32_t DetectionParams::*field;
    double unitValue;         // a value in the setting's unit
    std::int32_t sampleRate;  // at this rate
    std::int32_t expectedRaw; // the raw value the CLI's unit option gives for it
};

// The row's name in test names and failure messages.
void PrintTo(const SettingCase &row, std::ostream *out)
{
    *out << row.name;
}

class DetectorSettingRow : public testing::TestWithParam<SettingCase>
{
};

TEST_P(DetectorSettingRow, ReachesItsOwnFieldOnly)
{
    const SettingCase &row = GetParam();
    DetectionParams params;
    const DetectionParams before = params;
    SetSettingValue(params, row.setting, 123456);
    EXPECT_EQ(params.*row.field, 123456);
    EXPECT_EQ(SettingValue(params, row.setting), 123456);
    for (const DetectorSettingInfo &other : DetectorSettingTable) {
        if (other.setting != row.setting) {
            EXPECT_EQ(SettingValue(params, other.setting), SettingValue(before, other.setting))
                << other.label;
        }
    }
}

TEST_P(DetectorSettingRow, CountsInTheSameSettings)
{
    const SettingCase &row = GetParam();
    const DetectionParams base = DefaultDetectorSettings();
    DetectionParams changed = base;
    EXPECT_TRUE(SameSettings(base, changed));
    changed.*row.field += 1;
    EXPECT_FALSE(SameSettings(base, changed));
    EXPECT_FALSE(SameSettings(changed, base));
}

TEST_P(DetectorSettingRow, DefaultIsTheDetectorsAndLiesInTheSliderRange)
{
    const SettingCase &row = GetParam();
    const DetectorSettingInfo &info = InfoOf(row.setting);
    EXPECT_EQ(info.setting, row.setting);
    EXPECT_EQ(info.defaultValue, DetectionParams{}.*row.field);
    EXPECT_EQ(SettingValue(DefaultDetectorSettings(), row.setting), info.defaultValue);
    EXPECT_LE(info.sliderMinimum, info.defaultValue);
    EXPECT_LE(info.defaultValue, info.sliderMaximum);
}

TEST_P(DetectorSettingRow, UnitConversionsAreTheCliOptions)
{
    const SettingCase &row = GetParam();
    EXPECT_EQ(RawFromUnit(row.setting, row.unitValue, row.sampleRate), row.expectedRaw);
    // And back, to the precision the raw value keeps.
    const double back = ValueInUnit(row.setting, row.expectedRaw, row.sampleRate);
    EXPECT_NEAR(back, row.unitValue, 0.05);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DetectorSettingRow,
    testing::Values(SettingCase{"Gate", DetectorSetting::Gate, &DetectionParams::gateThreshold,
                                -20.0, 48000, GateFromDbfs(-20.0)},
                    SettingCase{"AttackAt48k", DetectorSetting::Attack,
                                &DetectionParams::attackThreshold, -49.9, 48000,
                                WindowThresholdFromDbfs(-49.9, 48000)},
                    SettingCase{"ReleaseAt44k", DetectorSetting::Release,
                                &DetectionParams::releaseThreshold, -53.4, 44100,
                                WindowThresholdFromDbfs(-53.4, 44100)},
                    SettingCase{"ReleaseSpeedAt48k", DetectorSetting::ReleaseSpeed,
                                &DetectionParams::releaseSpeed, 300.0, 48000, 300}),
    [](const testing::TestParamInfo<SettingCase> &param) { return param.param.name; });

TEST(DetectorSettingTable, RowsInTheOrderOfTheirSettings)
{
    for (std::size_t index = 0; index < DetectorSettingTable.size(); ++index)
        EXPECT_EQ(static_cast<std::size_t>(DetectorSettingTable[index].setting), index);
}

} // namespace
