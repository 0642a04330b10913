#pragma once

#include "edit/CutOptions.h"

#include <QDialog>

class QCheckBox;
class QDoubleSpinBox;

// The "Cut options" dialog: the four settings that shape the detected table into the one shown
// and saved, in milliseconds, with the meaning of tondrel-cli's options of the same names:
// padding added before and after each segment (--pad-before, --pad-after), the shortest pause
// kept between two segments (--min-pause) and the shortest segment kept (--min-length); then the
// longest piece in seconds (--max-length, 0 for none), pieces that cover the whole recording
// (--tile, which leaves the padding out) and speech only (--speech). All 0 and unchecked leaves
// the detected table as it is.
class CutOptionsDialog : public QDialog
{
public:
    // Largest value each field takes, in milliseconds (ten minutes).
    static constexpr double MaxMilliseconds = 600000.0;
    // Largest maximum length, in seconds (ten hours).
    static constexpr double MaxLengthSeconds = 36000.0;

    explicit CutOptionsDialog(QWidget *parent = nullptr);

    // The fields' values; negative values and values above MaxMilliseconds are clamped.
    void SetOptions(const CutOptions &options);
    CutOptions Options() const;

    // "Automatic": passes choose their thresholds from the file and cut at the sound's edges
    // (tondrel-cli --auto). Off by default; Restore Defaults leaves it as it is.
    void SetAutomatic(bool automatic);
    bool Automatic() const;

    // The four fields, for the tests and for focus order.
    QDoubleSpinBox *SpinPadBefore;
    QDoubleSpinBox *SpinPadAfter;
    QDoubleSpinBox *SpinMinPause;
    QDoubleSpinBox *SpinMinLength;
    QDoubleSpinBox *SpinMaxLength; // seconds; 0 shows as "none"
    QCheckBox *CheckTile;
    QCheckBox *CheckSpeechOnly;
    QCheckBox *CheckAutomatic;
};
