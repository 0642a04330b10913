/*
 * Builds the form of cut settings and converts between its fields and a CutOptions. The
 * constructor creates each field before the setters and getters can touch it, and SetOptions and
 * Options mirror each other field by field. The automatic check box is no part of CutOptions and
 * goes through its own pair of methods. OK and Cancel only end the dialog, so a caller reads the
 * values afterwards.
 */
#include "app/CutOptionsDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QDoubleSpinBox *MillisecondField(QWidget *parent, const QString &toolTip)
{
    auto *field = new QDoubleSpinBox(parent);
    field->setRange(0.0, CutOptionsDialog::MaxMilliseconds);
    // The field rounds what it's given to one decimal, so a value of 12.34 ms set here reads back
    // as 12.3.
    field->setDecimals(1);
    field->setSingleStep(10.0);
    field->setSuffix(CutOptionsDialog::tr(" ms"));
    field->setToolTip(toolTip);
    // A held arrow button speeds up; at 10 ms a step the whole range is 60,000 steps.
    field->setAccelerated(true);
    return field;
}

} // namespace

CutOptionsDialog::CutOptionsDialog(QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(tr("Cut options"));

    SpinPadBefore = MillisecondField(this, tr("Silence kept before each segment "
                                              "(tondrel-cli --pad-before)"));
    SpinPadAfter = MillisecondField(this, tr("Silence kept after each segment "
                                             "(tondrel-cli --pad-after)"));
    SpinMinPause = MillisecondField(this, tr("Segments closer than this are joined into one "
                                             "(tondrel-cli --min-pause)"));
    SpinMinLength = MillisecondField(this, tr("Segments shorter than this are left out "
                                              "(tondrel-cli --min-length)"));

    // This field counts in seconds and has its own range, so it isn't made by MillisecondField;
    // SetOptions and Options convert.
    SpinMaxLength = new QDoubleSpinBox(this);
    SpinMaxLength->setRange(0.0, MaxLengthSeconds);
    SpinMaxLength->setDecimals(1);
    SpinMaxLength->setSingleStep(1.0);
    SpinMaxLength->setSuffix(tr(" s"));
    // Qt shows this text in place of the number at the range's minimum, so "none" stands for 0
    // only while the range starts at 0.
    SpinMaxLength->setSpecialValueText(tr("none"));
    SpinMaxLength->setToolTip(tr("Longer segments are cut at their quietest stretch until every "
                                 "piece fits (tondrel-cli --max-length)"));
    CheckTile = new QCheckBox(tr("&Tile: pieces cover the whole recording"), this);
    CheckTile->setToolTip(tr("No gap and no overlap, each cut in the quietest 10 ms of its pause; "
                             "padding is left out (tondrel-cli --tile)"));
    CheckSpeechOnly = new QCheckBox(tr("&Speech only"), this);
    CheckSpeechOnly->setToolTip(tr("Segments in which a voice detector hears no speech are left "
                                   "out: hum, noise, clicks, knocks (music counts as speech; "
                                   "tondrel-cli --speech)"));
    // Tiling leaves the padding out, so the padding fields say so by being off.
    connect(CheckTile, &QCheckBox::toggled, this, [this](bool tiled) {
        // This runs for a click and for setChecked alike. The disabled fields keep their values,
        // so unticking brings the padding back, and Options still returns it while tiling is on.
        SpinPadBefore->setEnabled(!tiled);
        SpinPadAfter->setEnabled(!tiled);
    });
    CheckAutomatic = new QCheckBox(tr("Choose the thresholds from the recording and cut where "
                                      "the sound starts and ends"),
                                   this);
    CheckAutomatic->setToolTip(tr("Gate, attack and release follow the recording's noise floor "
                                  "and speech level; the release speed still holds pauses "
                                  "(tondrel-cli --auto)"));

    auto *form = new QFormLayout;
    form->addRow(tr("Pad &before:"), SpinPadBefore);
    form->addRow(tr("Pad &after:"), SpinPadAfter);
    form->addRow(tr("Minimum &pause:"), SpinMinPause);
    form->addRow(tr("Minimum &length:"), SpinMinLength);
    form->addRow(tr("Ma&ximum length:"), SpinMaxLength);
    form->addRow(CheckTile);
    form->addRow(CheckSpeechOnly);
    form->addRow(tr("A&utomatic:"), CheckAutomatic);

    // The Restore Defaults button emits neither accepted nor rejected, so the dialog stays open
    // after it and the restored values can still be cancelled.
    auto *buttons = new QDialogButtonBox(
        QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::RestoreDefaults, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Defaults are all 0 and unchecked: the detected table unchanged.
    connect(buttons->button(QDialogButtonBox::RestoreDefaults), &QPushButton::clicked, this,
            [this] { SetOptions(CutOptions{}); });

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

void CutOptionsDialog::SetOptions(const CutOptions &options)
{
    // QDoubleSpinBox clamps into its range by itself.
    SpinPadBefore->setValue(options.padBeforeMs);
    SpinPadAfter->setValue(options.padAfterMs);
    SpinMinPause->setValue(options.minPauseMs);
    SpinMinLength->setValue(options.minLengthMs);
    // Milliseconds to the field's seconds, rounded to a tenth: 90,000 shows as 90.0, while 1,240
    // shows as 1.2 and comes back from Options as 1,200.
    SpinMaxLength->setValue(options.maxLengthMs / 1000.0);
    // A change here emits toggled, which also switches the padding fields on or off to match.
    CheckTile->setChecked(options.tile);
    CheckSpeechOnly->setChecked(options.speechOnly);
}

void CutOptionsDialog::SetAutomatic(bool automatic)
{
    CheckAutomatic->setChecked(automatic);
}

bool CutOptionsDialog::Automatic() const
{
    return CheckAutomatic->isChecked();
}

CutOptions CutOptionsDialog::Options() const
{
    CutOptions options{};
    options.padBeforeMs = SpinPadBefore->value();
    options.padAfterMs = SpinPadAfter->value();
    options.minPauseMs = SpinMinPause->value();
    options.minLengthMs = SpinMinLength->value();
    // The reverse of the division in SetOptions; 0 stays 0, the value for no limit.
    options.maxLengthMs = SpinMaxLength->value() * 1000.0;
    options.tile = CheckTile->isChecked();
    options.speechOnly = CheckSpeechOnly->isChecked();
    return options;
}
