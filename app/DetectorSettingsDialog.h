#pragma once

#include "detect/DetectorSettings.h"

#include <QDialog>

#include <array>
#include <cstdint>

class QDoubleSpinBox;
class QSpinBox;

// Edit > Detector settings…: each detector setting typed as its raw value or in its unit (dBFS
// for the thresholds, milliseconds for the release speed, at the loaded file's rate); the two
// fields of a row follow each other. Any raw value from 0 to INT32_MAX may be given, past the
// sliders' ranges as with tondrel-cli.
class DetectorSettingsDialog : public QDialog
{
public:
    DetectorSettingsDialog(std::int32_t sampleRate, QWidget *parent = nullptr);

    void SetSettings(const DetectionParams &settings);
    DetectionParams Settings() const;

    // Each setting's fields, in DetectorSettingTable's order.
    std::array<QSpinBox *, DetectorSettingTable.size()> rawFields{};
    std::array<QDoubleSpinBox *, DetectorSettingTable.size()> unitFields{};

private:
    void RawChanged(std::size_t row);
    void UnitChanged(std::size_t row);

    std::int32_t rate;
    bool following = false; // one field is being set from the other
};
