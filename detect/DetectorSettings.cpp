/*
 * Ties each detector setting to its field in DetectionParams and to its unit, so that callers can
 * handle the settings by looping over one table. The two switches on the setting are the link to
 * the fields, and the two on the unit pick the conversion; defaults and comparison go through the
 * table and those switches. A new setting therefore needs an enumerator, a row and a case in both
 * field switches.
 */
#include "detect/DetectorSettings.h"

#include "detect/LevelUnits.h"

const DetectorSettingInfo &InfoOf(DetectorSetting setting)
{
    // The enumerator's value is the index, so the rows must stand in the enum's order: Release is
    // 2 and finds the third row.
    return DetectorSettingTable[static_cast<std::size_t>(setting)];
}

std::int32_t SettingValue(const DetectionParams &params, DetectorSetting setting)
{
    switch (setting) {
    case DetectorSetting::Gate:
        return params.gateThreshold;
    case DetectorSetting::Attack:
        return params.attackThreshold;
    case DetectorSetting::Release:
        return params.releaseThreshold;
    case DetectorSetting::ReleaseSpeed:
        return params.releaseSpeed;
    }
    // Reached only by a value that is none of the enumerators.
    return 0;
}

void SetSettingValue(DetectionParams &params, DetectorSetting setting, std::int32_t value)
{
    switch (setting) {
    case DetectorSetting::Gate:
        params.gateThreshold = value;
        break;
    case DetectorSetting::Attack:
        params.attackThreshold = value;
        break;
    case DetectorSetting::Release:
        params.releaseThreshold = value;
        break;
    case DetectorSetting::ReleaseSpeed:
        params.releaseSpeed = value;
        break;
    }
}

double ValueInUnit(DetectorSetting setting, std::int32_t raw, std::int32_t sampleRate)
{
    // Attack and release share one unit and so one conversion. The sample rate plays no part for
    // the gate, whose level is that of a single sample.
    switch (InfoOf(setting).unit) {
    case SettingUnit::SampleLevelDbfs:
        return DbfsFromGate(raw);
    case SettingUnit::WindowLevelDbfs:
        return DbfsFromWindowThreshold(raw, sampleRate);
    case SettingUnit::HoldMs:
        return MsFromReleaseSpeed(raw, sampleRate);
    }
    return 0.0;
}

std::int32_t RawFromUnit(DetectorSetting setting, double value, std::int32_t sampleRate)
{
    switch (InfoOf(setting).unit) {
    case SettingUnit::SampleLevelDbfs:
        return GateFromDbfs(value);
    case SettingUnit::WindowLevelDbfs:
        return WindowThresholdFromDbfs(value, sampleRate);
    case SettingUnit::HoldMs:
        return ReleaseSpeedFromMs(value, sampleRate);
    }
    return 0;
}

DetectionParams DefaultDetectorSettings()
{
    DetectionParams params;
    for (const DetectorSettingInfo &info : DetectorSettingTable)
        SetSettingValue(params, info.setting, info.defaultValue);
    return params;
}

bool SameSettings(const DetectionParams &a, const DetectionParams &b)
{
    // A setting without a case in SettingValue would read as 0 on both sides and pass as equal.
    for (const DetectorSettingInfo &info : DetectorSettingTable) {
        if (SettingValue(a, info.setting) != SettingValue(b, info.setting))
            return false;
    }
    return true;
}
