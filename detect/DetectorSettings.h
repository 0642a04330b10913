#pragma once

#include "detect/SegmentTable.h"

#include <array>
#include <cstdint>

// The detector's four settings, each declared once: the window's sliders, the CLI's options and
// their help, and the window's undo state are built from this table.

enum class DetectorSetting
{
    Gate,
    Attack,
    Release,
    ReleaseSpeed,
};

// The unit a setting is tuned in besides its raw value.
enum class SettingUnit
{
    SampleLevelDbfs, // a level in dBFS (GateFromDbfs)
    WindowLevelDbfs, // the mean level over one window in dBFS (WindowThresholdFromDbfs)
    HoldMs,          // a hold time in milliseconds (ReleaseSpeedFromMs)
};

struct DetectorSettingInfo
{
    DetectorSetting setting;
    const char *label;      // the window's caption, "Gate thresh"
    const char *option;     // the CLI's raw option, "--gate"
    const char *unitOption; // the CLI's option in the unit, "--gate-db"
    SettingUnit unit;
    std::int32_t defaultValue;
    // The slider's range. Any value from 0 to INT32_MAX may be held; the slider shows the
    // values past its range at its end.
    std::int32_t sliderMinimum;
    std::int32_t sliderMaximum;
    const char *help;     // the raw setting, for the CLI's help and the window's dialog
    const char *unitHelp; // the setting in its unit
};

inline constexpr std::array<DetectorSettingInfo, 4> DetectorSettingTable = {{
    {DetectorSetting::Gate, "Gate thresh", "--gate", "--gate-db", SettingUnit::SampleLevelDbfs, 0,
     0, 8192, "Levels below this count as silence",
     "--gate as a level in dBFS (0 dBFS = full scale)"},
    {DetectorSetting::Attack, "Attack thresh", "--attack", "--attack-db",
     SettingUnit::WindowLevelDbfs, 32768, 0, 64000, "Window level sum that opens a segment",
     "--attack as the mean level of a window in dBFS, the same at every rate"},
    {DetectorSetting::Release, "Release thresh", "--release", "--release-db",
     SettingUnit::WindowLevelDbfs, 1000, 0, 2000,
     "Window level sum below which a segment counts as quiet",
     "--release as the mean level of a window in dBFS, the same at every rate"},
    {DetectorSetting::ReleaseSpeed, "Release speed", "--release-speed", "--hold-ms",
     SettingUnit::HoldMs, 0, 0, 1000, "Quiet windows, about 1 ms each, before a segment closes",
     "--release-speed as a hold time in milliseconds, the same at every rate"},
}};

// The table's row for setting.
const DetectorSettingInfo &InfoOf(DetectorSetting setting);

// The field of params that holds setting.
std::int32_t SettingValue(const DetectionParams &params, DetectorSetting setting);
void SetSettingValue(DetectionParams &params, DetectorSetting setting, std::int32_t value);

// A raw value in the setting's unit at sampleRate (dBFS, -infinity for a level of 0; ms), and
// back (limited to 0..INT32_MAX).
double ValueInUnit(DetectorSetting setting, std::int32_t raw, std::int32_t sampleRate);
std::int32_t RawFromUnit(DetectorSetting setting, double value, std::int32_t sampleRate);

// The settings' defaults, as the table gives them.
DetectionParams DefaultDetectorSettings();

// Whether a and b hold the same value in every setting of the table.
bool SameSettings(const DetectionParams &a, const DetectionParams &b);
