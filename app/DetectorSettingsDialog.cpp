/*
 * Builds one row of two linked fields for each entry of DetectorSettingTable, and the same row
 * index picks the entry, its raw field and its unit field throughout. The raw field holds the
 * value that counts: Settings reads nothing else, and the unit field is a rounded view of it. An
 * edit in either field converts through the sample rate and sets the other, with the following
 * flag keeping the two handlers from answering each other.
 */
#include "app/DetectorSettingsDialog.h"

#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

namespace {

// The lowest level a unit field shows; a raw 0 (silence) is shown as this.
constexpr double LowestDbfs = -200.0;

} // namespace

DetectorSettingsDialog::DetectorSettingsDialog(std::int32_t sampleRate, QWidget *parent)
    : QDialog(parent)
    , rate(sampleRate)
{
    setWindowTitle(tr("Detector settings"));
    auto *grid = new QGridLayout;
    grid->addWidget(new QLabel(tr("Raw"), this), 0, 1);
    grid->addWidget(new QLabel(tr("Level or time"), this), 0, 2);
    for (std::size_t row = 0; row < DetectorSettingTable.size(); ++row) {
        const DetectorSettingInfo &info = DetectorSettingTable[row];
        auto *raw = new QSpinBox(this);
        raw->setRange(0, std::numeric_limits<std::int32_t>::max());
        raw->setToolTip(tr(info.help) + tr(" (tondrel-cli %1)").arg(info.option));
        auto *unit = new QDoubleSpinBox(this);
        if (info.unit == SettingUnit::HoldMs) {
            unit->setRange(0.0, 1e9);
            unit->setDecimals(1);
            unit->setSuffix(tr(" ms"));
        } else {
            unit->setRange(LowestDbfs, 200.0);
            unit->setDecimals(2);
            unit->setSuffix(tr(" dBFS"));
        }
        unit->setToolTip(tr(info.unitHelp) + tr(" (tondrel-cli %1)").arg(info.unitOption));
        // Stored before the signals are connected, because the handlers find their fields by row.
        rawFields[row] = raw;
        unitFields[row] = unit;
        // Grid row 0 holds the headings, so table row 0 goes to grid row 1.
        const int gridRow = static_cast<int>(row) + 1;
        grid->addWidget(new QLabel(tr(info.label) + QLatin1Char(':'), this), gridRow, 0);
        grid->addWidget(raw, gridRow, 1);
        grid->addWidget(unit, gridRow, 2);
        // The row is captured by value, since the loop variable is gone by the time a signal
        // arrives.
        connect(raw, &QSpinBox::valueChanged, this, [this, row] { RawChanged(row); });
        connect(unit, &QDoubleSpinBox::valueChanged, this, [this, row] { UnitChanged(row); });
    }

    auto *buttons = new QDialogButtonBox(
        QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::RestoreDefaults, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(buttons->button(QDialogButtonBox::RestoreDefaults), &QPushButton::clicked, this,
            [this] { SetSettings(DefaultDetectorSettings()); });

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(buttons);
    // Needed at the end of construction so that the unit fields agree with the raw ones from the
    // start.
    SetSettings(DefaultDetectorSettings());
}

void DetectorSettingsDialog::SetSettings(const DetectionParams &settings)
{
    for (std::size_t row = 0; row < DetectorSettingTable.size(); ++row) {
        rawFields[row]->setValue(SettingValue(settings, DetectorSettingTable[row].setting));
        RawChanged(row); // also when the raw field already held the value
    }
}

DetectionParams DetectorSettingsDialog::Settings() const
{
    DetectionParams settings;
    for (std::size_t row = 0; row < DetectorSettingTable.size(); ++row)
        SetSettingValue(settings, DetectorSettingTable[row].setting, rawFields[row]->value());
    return settings;
}

void DetectorSettingsDialog::RawChanged(std::size_t row)
{
    if (following)
        return;
    // Setting the unit field emits its valueChanged at once, and UnitChanged then returns early.
    // Without the flag, the value rounded to the field's decimals would be converted back and
    // could replace the raw number just typed.
    following = true;
    const double value =
        ValueInUnit(DetectorSettingTable[row].setting, rawFields[row]->value(), rate);
    unitFields[row]->setValue(std::isfinite(value) ? value : LowestDbfs);
    following = false;
}

void DetectorSettingsDialog::UnitChanged(std::size_t row)
{
    if (following)
        return;
    following = true;
    const DetectorSetting setting = DetectorSettingTable[row].setting;
    const double value = unitFields[row]->value();
    // A threshold at the bottom of its range means raw 0, which makes silence survive the round
    // trip: raw 0 shows as -200 dBFS and -200 gives 0 again. The release speed is in milliseconds,
    // where that floor has no meaning, so it's converted in every case.
    rawFields[row]->setValue(value <= LowestDbfs && setting != DetectorSetting::ReleaseSpeed
                                 ? 0
                                 : RawFromUnit(setting, value, rate));
    following = false;
}
