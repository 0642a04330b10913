// What the window remembers between runs (QSettings): the last folder of each file dialog, the
// window's geometry and dock layout, the cut options with the automatic mode, levels in dB, and
// the Save dialog's choices (file type, first piece number, samples, rate, mono, bitrate). The
// detector sliders always start at their defaults.
#include "app/SaveChoices.h"
#include "app/SessionController.h"
#include "app/UnitMain.h"

#include "edit/CutOptions.h"

#include <QByteArray>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QSettings>

namespace {

// A folder read back from the settings, when it still exists.
void RestoreFolder(const QSettings &settings, const QString &key, QFileDialog *dialog)
{
    // A key never written gives an empty string, and a folder since deleted, or a path that is now
    // a plain file, fails isDir(). In each case the dialog keeps the folder it already has.
    const QString folder = settings.value(key).toString();
    if (dialog != nullptr && !folder.isEmpty() && QFileInfo(folder).isDir())
        dialog->setDirectory(folder);
}

} // namespace

// Reads back what StoreSettings writes, so the keys and value types of the two methods must change
// together. Each missing key falls back to a default, which is how a first run gets through. The
// dialogs, the docks and the controller must exist before the call, since the values are put
// straight into them.
void TFormMain::RestoreSettings()
{
    const QSettings settings;
    RestoreFolder(settings, QStringLiteral("folders/load"), OpenDialogWAV);
    RestoreFolder(settings, QStringLiteral("folders/save"), SaveDialogWAV);
    RestoreFolder(settings, QStringLiteral("folders/importLabels"), importLabelsDialog);
    RestoreFolder(settings, QStringLiteral("folders/exportLabels"), exportLabelsDialog);

    const QByteArray geometry = settings.value(QStringLiteral("window/geometry")).toByteArray();
    // A window placed before is not centred again.
    if (!geometry.isEmpty() && restoreGeometry(geometry))
        centredOnDesktop = true;
    // Qt finds each dock and toolbar by its object name, so only those already created and still
    // named as before return to their places. An empty array, as on a first run, is refused and
    // the layout stays as built.
    restoreState(settings.value(QStringLiteral("window/state")).toByteArray());

    PieceOptions pieces;
    // The format comes first because it decides which field receives the bits below.
    pieces.format = PieceFormatOfKey(settings.value(QStringLiteral("save/format")).toString());
    // One key serves both formats. With FLAC stored, a value of 24 goes to flacBits and wavBits
    // keeps its own default; with another format it goes to wavBits. A missing or unreadable
    // number becomes 0.
    const int bits = settings.value(QStringLiteral("save/bits"), 0).toInt();
    (pieces.format == PieceFormat::Flac ? pieces.flacBits : pieces.wavBits) = bits;
    pieces.wavFloat = settings.value(QStringLiteral("save/float"), false).toBool();
    pieces.sampleRate = settings.value(QStringLiteral("save/rate"), 0).toInt();
    pieces.mono = settings.value(QStringLiteral("save/mono"), false).toBool();
    pieces.bitrateKbps = settings.value(QStringLiteral("save/bitrate"), 0).toInt();
    ChoosePieceOptions(*SaveDialogWAV, pieces);
    DeliveryOptions delivery;
    delivery.acxLoudness = settings.value(QStringLiteral("save/acxLoudness"), false).toBool();
    delivery.headToneSeconds = settings.value(QStringLiteral("save/roomTone"), false).toBool();
    ChooseDelivery(*SaveDialogWAV, delivery);
    ChooseStartNumber(*SaveDialogWAV,
                      settings.value(QStringLiteral("save/startNumber"), 0).toLongLong());

    CutOptions options{};
    options.padBeforeMs = settings.value(QStringLiteral("cut/padBeforeMs"), 0.0).toDouble();
    options.padAfterMs = settings.value(QStringLiteral("cut/padAfterMs"), 0.0).toDouble();
    options.minPauseMs = settings.value(QStringLiteral("cut/minPauseMs"), 0.0).toDouble();
    options.minLengthMs = settings.value(QStringLiteral("cut/minLengthMs"), 0.0).toDouble();
    options.maxLengthMs = settings.value(QStringLiteral("cut/maxLengthMs"), 0.0).toDouble();
    options.tile = settings.value(QStringLiteral("cut/tile"), false).toBool();
    options.speechOnly = settings.value(QStringLiteral("cut/speechOnly"), false).toBool();
    const bool automatic = settings.value(QStringLiteral("cut/automatic"), false).toBool();
    // Values that no dialog could have given are not taken.
    const auto valid = [](double ms, double most) { return ms >= 0.0 && ms <= most; };
    // All or nothing: a single value out of range, say a padBeforeMs of -5, drops the other
    // options and the automatic mode with it, and the controller keeps what it had. Pads, pause
    // and shortest length may reach ten minutes (600000 ms), the longest length ten hours. A NaN
    // fails both comparisons and is refused too.
    if (valid(options.padBeforeMs, 600000.0) && valid(options.padAfterMs, 600000.0) &&
        valid(options.minPauseMs, 600000.0) && valid(options.minLengthMs, 600000.0) &&
        valid(options.maxLengthMs, 36000000.0)) {
        // Taken without a pass (nothing is loaded yet); the sliders keep their first hints
        // unless the automatic mode takes three of them.
        controller->RestoreCutOptions(options, automatic);
        if (automatic)
            ShowSettings();
    }
    actionLevelsInDb->setChecked(settings.value(QStringLiteral("view/levelsInDb"), false).toBool());
}

// Writes every key on each call, even for values left at their defaults. The dialogs and the
// controller are read directly, so they must still be alive.
void TFormMain::StoreSettings() const
{
    QSettings settings;
    settings.setValue(QStringLiteral("folders/load"), OpenDialogWAV->directory().absolutePath());
    settings.setValue(QStringLiteral("folders/save"), SaveDialogWAV->directory().absolutePath());
    settings.setValue(QStringLiteral("folders/importLabels"),
                      importLabelsDialog->directory().absolutePath());
    settings.setValue(QStringLiteral("folders/exportLabels"),
                      exportLabelsDialog->directory().absolutePath());
    settings.setValue(QStringLiteral("window/geometry"), saveGeometry());
    settings.setValue(QStringLiteral("window/state"), saveState());
    const PieceOptions pieces = ChosenPieceOptions(*SaveDialogWAV);
    // Stored as the text key from PieceFormatKey, which PieceFormatOfKey must be able to read
    // back. Changing a key's text makes settings written earlier unreadable as that format.
    settings.setValue(QStringLiteral("save/format"), PieceFormatKey(pieces.format));
    // Only the chosen format's depth is kept; the other one is not remembered between runs.
    settings.setValue(QStringLiteral("save/bits"),
                      pieces.format == PieceFormat::Flac ? pieces.flacBits : pieces.wavBits);
    settings.setValue(QStringLiteral("save/float"), pieces.wavFloat);
    settings.setValue(QStringLiteral("save/rate"), pieces.sampleRate);
    settings.setValue(QStringLiteral("save/mono"), pieces.mono);
    settings.setValue(QStringLiteral("save/bitrate"), pieces.bitrateKbps);
    const DeliveryOptions delivery = ChosenDelivery(*SaveDialogWAV);
    settings.setValue(QStringLiteral("save/acxLoudness"), delivery.acxLoudness);
    settings.setValue(QStringLiteral("save/roomTone"), delivery.headToneSeconds > 0);
    settings.setValue(QStringLiteral("save/startNumber"), ChosenStartNumber(*SaveDialogWAV));
    // The options come from the controller's work, the same place RestoreCutOptions puts them, not
    // from any dialog's fields.
    const CutOptions &options = controller->Work().Options();
    settings.setValue(QStringLiteral("cut/padBeforeMs"), options.padBeforeMs);
    settings.setValue(QStringLiteral("cut/padAfterMs"), options.padAfterMs);
    settings.setValue(QStringLiteral("cut/minPauseMs"), options.minPauseMs);
    settings.setValue(QStringLiteral("cut/minLengthMs"), options.minLengthMs);
    settings.setValue(QStringLiteral("cut/maxLengthMs"), options.maxLengthMs);
    settings.setValue(QStringLiteral("cut/tile"), options.tile);
    settings.setValue(QStringLiteral("cut/speechOnly"), options.speechOnly);
    settings.setValue(QStringLiteral("cut/automatic"), controller->Work().Automatic());
    settings.setValue(QStringLiteral("view/levelsInDb"), actionLevelsInDb->isChecked());
}

// Points the load and save dialogs at one folder; the two label dialogs keep theirs.
void TFormMain::OpenDialogsIn(const QString &folder)
{
    // Both sides go through QDir, so "takes/" and the absolute path of the same folder compare
    // equal. Symbolic links are not resolved, so a link and its target count as different folders.
    for (QFileDialog *dialog : {OpenDialogWAV, SaveDialogWAV}) {
        if (QDir(dialog->directory()).absolutePath() != QDir(folder).absolutePath())
            dialog->setDirectory(folder);
    }
}
