// The window's commands that correct the table by hand or change what the passes read: delete,
// merge and split segments, rename them, the cut options, the detector settings and the
// suggested settings, and label files. Each reads its dialog or the selection and asks the
// controller, which makes the change as one undo step.
#include "app/BesideWindow.h"
#include "app/CutOptionsDialog.h"
#include "app/DetectorSettingsDialog.h"
#include "app/SessionController.h"
#include "app/UnitMain.h"
#include "app/WaitCursor.h"
#include "app/WaveformWidget.h"

#include "detect/AutoSettings.h"
#include "edit/CutOptions.h"
#include "edit/LabelFile.h"
#include "wave/read/WaveFile.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QProgressDialog>
#include <QStatusBar>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

namespace {

// How long the status bar says what Export labels wrote.
constexpr int ExportMessageMilliseconds = 15000;

} // namespace

void TFormMain::actionDeleteSegmentExecute()
{
    controller->DeleteSegment(controller->Selected());
}

void TFormMain::actionMergeWithNextExecute()
{
    controller->MergeWithNext(controller->Selected());
}

void TFormMain::actionSplitAtPointerExecute()
{
    // From the menu the pointer is over the menu: the place clicked last in the view counts.
    const std::int64_t pointerFrame = ImageSampleView->PointerFrame();
    controller->SplitAt(pointerFrame >= 0 ? pointerFrame : ImageSampleView->LastClickFrame());
}

void TFormMain::actionSuggestSettingsExecute()
{
    // Measuring a long file's levels takes a while: on a thread of its own behind a modal
    // progress dialog whose Cancel leaves everything as it was.
    QProgressDialog progress(tr("Measuring the levels of %1…").arg(loadedFileName), tr("Cancel"), 0,
                             1000, this);
    progress.setWindowModality(Qt::WindowModal);
    std::optional<AutoSettings> suggested;
    {
        const WaitCursor waiting;
        const Session &work = controller->Work();
        RunBesideWindow(progress, [&](const StopAsked &stopAsked) {
            suggested = work.MeasureSuggestion(
                [&progress, &stopAsked](std::int64_t blocksDone, std::int64_t blockCount) {
                    const auto value =
                        static_cast<int>(blocksDone * 1000 / std::max<std::int64_t>(blockCount, 1));
                    ShowOnWindowThread(&progress, [&progress, value] { progress.setValue(value); });
                    return !stopAsked();
                });
        });
    }
    if (suggested)
        controller->ApplySuggestion(*suggested);
}

void TFormMain::actionDetectorSettingsExecute()
{
    DetectorSettingsDialog dialog(controller->File().GetSampleRate(), this);
    dialog.SetSettings(controller->Work().Settings());
    if (dialog.exec() == QDialog::Accepted)
        controller->ChangeSettings(dialog.Settings());
}

void TFormMain::actionCutOptionsExecute()
{
    CutOptionsDialog dialog(this);
    dialog.SetOptions(controller->Work().Options());
    dialog.SetAutomatic(controller->Work().Automatic());
    if (dialog.exec() == QDialog::Accepted)
        controller->ChangeCutOptions(dialog.Options(), dialog.Automatic());
}

void TFormMain::actionCutAutomaticallyExecute(bool automatic)
{
    controller->ChangeCutOptions(controller->Work().Options(), automatic);
    // A step that changes nothing (the mode was already so) leaves the check as the mode is.
    actionCutAutomatically->setChecked(controller->Work().Automatic());
}

void TFormMain::actionImportLabelsExecute()
{
    // The dialog opens in the folder chosen last; the name is not kept, as a label file is
    // rarely imported twice.
    const int result = importLabelsDialog->exec();
    // As for the WAV dialogs: the name completer's list may stay on screen after Enter.
    if (QWidget *popup = QApplication::activePopupWidget())
        popup->close();
    if (result != QDialog::Accepted)
        return;
    const QStringList chosen = importLabelsDialog->selectedFiles();
    if (chosen.isEmpty())
        return;
    const QString path = chosen.first();
    importLabelsDialog->setDirectory(QFileInfo(path).absolutePath());
    const Result<LabelRegions> read = controller->Work().ReadLabels(LocalPath(path));
    if (!read.Ok()) {
        // Nothing changes: the reason names the first bad line.
        ShowErrorBox(tr("Could not import labels from %1:\n%2")
                         .arg(QFileInfo(path).fileName(), QString::fromStdString(read.Reason())));
        return;
    }
    controller->ImportLabels(read);
}

void TFormMain::actionExportLabelsExecute()
{
    const QString path = AskForPath(*exportLabelsDialog);
    if (path.isEmpty())
        return;
    const Result<void> written = controller->Work().ExportLabels(LocalPath(path));
    if (!written.Ok()) {
        ShowErrorBox(
            tr("Could not export labels to %1:\n%2")
                .arg(QDir::toNativeSeparators(path), QString::fromStdString(written.Reason())));
        return;
    }
    statusBar()->showMessage(tr("Exported %1 labels: %2")
                                 .arg(controller->SegmentCount())
                                 .arg(QFileInfo(path).fileName()),
                             ExportMessageMilliseconds);
}

void TFormMain::RenameSegmentExecute(int index, const QString &name)
{
    // Blanks around a name are a slip of the keyboard; an empty name takes the name away.
    controller->Rename(index, name.trimmed().toStdString());
}
