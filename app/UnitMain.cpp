#include "app/UnitMain.h"

#include "app/BesideWindow.h"
#include "app/HandlerGuard.h"
#include "app/OverviewWidget.h"
#include "app/RulerWidget.h"
#include "app/SaveChoices.h"
#include "app/SegmentListDock.h"
#include "app/SegmentPlayer.h"
#include "app/SessionController.h"
#include "app/WaitCursor.h"
#include "app/WaveformWidget.h"

#include "detect/LevelUnits.h"
#include "edit/PieceNaming.h"
#include "edit/TableEdits.h"
#include "view/WaveformView.h"
#include "wave/TimeText.h"
#include "wave/read/FileKind.h"
#include "wave/read/WaveFile.h"
#include "wave/write/OutputName.h"
#include "wave/write/PieceWriter.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressDialog>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSlider>
#include <QStatusBar>
#include <QToolButton>
#include <QUndoStack>
#include <QUrl>

#include "Version.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

TFormMain *FormMain = nullptr;

void ShowErrorBox(const QString &text)
{
    QMessageBox box(QMessageBox::NoIcon, TFormMain::tr("Error"), text, QMessageBox::Ok,
                    QApplication::activeWindow() != nullptr ? QApplication::activeWindow()
                                                            : FormMain);
    box.exec();
}

std::string LocalPath(const QString &path)
{
    return QFile::encodeName(path).toStdString();
}

namespace {

// Loads path through controller (see SessionController::Take; beforeReplacing runs once the file
// has loaded). A WAV file is mapped right here. A compressed file is decoded on a thread of its
// own behind a modal progress dialog over parent, shown at once, whose Cancel stops the decode
// and leaves the file held before loaded; the window goes on painting and takes no input
// meanwhile.
LoadResult LoadWithProgress(SessionController &controller, const QString &path, QWidget *parent,
                            const std::function<void()> &beforeReplacing)
{
    const std::string localPath = LocalPath(path);
    const FileKind kind = FileKindAt(localPath);
    if (kind == FileKind::Unknown || kind == FileKind::Empty)
        return controller.Take(Session::Open(localPath), beforeReplacing);

    QProgressDialog progress(QObject::tr("Decoding %1…").arg(QFileInfo(path).fileName()),
                             QObject::tr("Cancel"), 0, 1000, parent);
    progress.setWindowModality(Qt::WindowModal);
    progress.setAutoReset(false);
    std::optional<Session::OpenedFile> opened;
    {
        const WaitCursor waiting;
        RunBesideWindow(progress, [&](const StopAsked &stopAsked) {
            int shownPermille = -1;
            opened =
                Session::Open(localPath, [&](std::int64_t framesDone, std::int64_t framesTotal) {
                    // Shown when the figure changes, not at every block decoded.
                    const int permille = framesTotal > 0
                                             ? static_cast<int>(std::min<std::int64_t>(
                                                   framesDone * 1000 / framesTotal, 999))
                                             : -2; // no declared length: a busy indicator
                    if (permille != shownPermille) {
                        shownPermille = permille;
                        ShowOnWindowThread(&progress, [&progress, permille] {
                            if (permille >= 0)
                                progress.setValue(permille);
                            else
                                progress.setMaximum(0);
                        });
                    }
                    return !stopAsked();
                });
        });
    }
    progress.reset();
    return controller.Take(std::move(*opened), beforeReplacing);
}

// How long a slider's value and the result of a save stay in the status bar.
constexpr int SliderMessageMilliseconds = 3000;
// How long the status bar says that a pass replaced hand edits.
constexpr int HandEditsNoteMilliseconds = 10000;
// How long the status bar names the segments that stay longer than the maximum length, and how
// many it names.
constexpr int LongPiecesMessageMilliseconds = 15000;
constexpr int LongPiecesNamed = 8;
// How long the status bar says, after a Load, that the automatic mode would cut better.
constexpr int FirstUseMessageMilliseconds = 30000;
constexpr int SaveMessageMilliseconds = 15000;
constexpr int PlaybackMessageMilliseconds = 5000;

// frames of file at its rate as the status bar shows them: seconds with milliseconds
// ("12.345 s"), or h:mm:ss.mmm once file is an hour or longer; a frame count where the rate
// gives no time.
QString StatusTimeText(std::int64_t frames, const WaveFile &file)
{
    const std::int32_t rate = file.GetSampleRate();
    if (rate > 0 && file.GetFrameCount() >= std::int64_t{rate} * 3600)
        return QString::fromStdString(ClockText(frames, rate));
    return QString::fromStdString(MillisecondsText(frames, rate));
}

// A level in dBFS with one decimal, "-inf" for silence.
QString DbfsText(double dbfs)
{
    if (!std::isfinite(dbfs))
        return TFormMain::tr("-inf dBFS");
    return TFormMain::tr("%1 dBFS").arg(dbfs, 0, 'f', 1);
}

} // namespace

QString TFormMain::AskForPath(QFileDialog &dialog)
{
    const int result = dialog.exec();
    // Enter pressed while the name completer's list is open closes the dialog but can leave the
    // list on screen, where it would swallow the user's next click.
    if (QWidget *popup = QApplication::activePopupWidget())
        popup->close();
    if (result != QDialog::Accepted)
        return {};
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty())
        return {};
    // The dialog opens with this name (and in its folder, with the filter chosen) next time.
    dialog.selectFile(chosen.first());
    return chosen.first();
}

void TFormMain::SpeedButtonLoadClick()
{
    if (!MayDropHandEdits())
        return;
    const QString path = AskForPath(*OpenDialogWAV);
    if (path.isEmpty())
        return;
    LoadFile(path);
}

void TFormMain::OpenFile(const QString &path)
{
    if (LoadFile(path).Failed(FailureKind::CouldNotOpen))
        ShowErrorBox(tr("%1: The file could not be opened").arg(QFileInfo(path).fileName()));
}

LoadResult TFormMain::LoadFile(const QString &path)
{
    // The controller loads the file beside the one it holds and takes it only once it has
    // loaded: a path that cannot be opened or a refused file leaves the file held, its table, the
    // hand edits, the selection and the undo history as they were. The player reads the bytes of
    // the file held until the new one replaces it.
    const LoadResult result = LoadWithProgress(*controller, path, this, [this, path] {
        player->Stop();
        // Named before the new file's pass shows, so that its status bar names it.
        loadedFileName = QFileInfo(path).fileName();
        loadedFilePath = QFileInfo(path).absoluteFilePath();
        fileChangeReported = false;
    });
    // A cancelled decode, like a path that cannot be opened, leaves everything as it was.
    if (result.Failed(FailureKind::CouldNotOpen) || result.Failed(FailureKind::Cancelled))
        return result;
    if (!result.Ok()) {
        ShowErrorBox(
            tr("%1: %2").arg(QFileInfo(path).fileName(), QString::fromStdString(result.Reason())));
        return result;
    }
    OpenDialogsIn(QFileInfo(path).absolutePath());
    UpdateEditActions();
    UpdateStatusBar();
    SuggestAutomaticCut();
    if (!result->decodeWarning.empty()) // a damaged source, loaded as far as it could be decoded
        QMessageBox::warning(this, tr("Warning"), QString::fromStdString(result->decodeWarning));
    return result;
}

void TFormMain::SpeedButtonSaveClick()
{
    SavePieces();
}

bool TFormMain::MayDropHandEdits()
{
    if (!controller->HasUnsavedHandEdits())
        return true;
    QMessageBox box(QMessageBox::Warning, tr("Unsaved changes"),
                    tr("The segments were edited by hand and their pieces have not been saved. "
                       "Save the pieces first?"),
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, this);
    box.button(QMessageBox::Save)->setText(tr("Save pieces…"));
    box.setDefaultButton(QMessageBox::Cancel);
    box.setEscapeButton(QMessageBox::Cancel);
    switch (box.exec()) {
    case QMessageBox::Discard:
        return true;
    case QMessageBox::Save:
        return SavePieces();
    default:
        return false;
    }
}

void TFormMain::closeEvent(QCloseEvent *event)
{
    if (saveProgress != nullptr) {
        // The writer is reading the file held: the window closes once it has stopped.
        event->ignore();
        Guarded([this] { AskToStopSaving(); })();
        return;
    }
    bool mayClose = true;
    Guarded([this, &mayClose] { mayClose = MayDropHandEdits(); })();
    if (mayClose)
        QMainWindow::closeEvent(event);
    else
        event->ignore();
}

void TFormMain::AskToStopSaving()
{
    QMessageBox box(QMessageBox::Question, tr("Saving pieces"),
                    tr("Pieces are being saved. Stop after the piece being written and close the "
                       "window?"),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.button(QMessageBox::Yes)->setText(tr("Stop and close"));
    box.button(QMessageBox::No)->setText(tr("Keep saving"));
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    if (box.exec() != QMessageBox::Yes)
        return;
    closeAfterSave = true;
    // The save may have ended while the box was open.
    if (saveProgress != nullptr)
        saveProgress->cancel();
}

bool TFormMain::SavePieces()
{
    const QString chosenPath = AskForPath(*SaveDialogWAV);
    if (chosenPath.isEmpty())
        return false;
    PieceOptions options = ChosenPieceOptions(*SaveDialogWAV);
    if (!MayWritePieceFormat(options))
        return false;
    // ACX's loudness and room tone, as split --loudness acx --room-tone 0.75,2 makes them.
    const DeliveryOptions delivery = ChosenDelivery(*SaveDialogWAV);
    if (delivery.Any()) {
        if (const std::optional<std::string> refusal = AcxOptionsRefusal(delivery, options)) {
            ShowErrorBox(QString::fromStdString(*refusal));
            return false;
        }
    }
    // A name in a missing folder makes the folder, as tondrel-cli split does.
    const std::filesystem::path pieceFolder =
        std::filesystem::path(LocalPath(chosenPath)).parent_path();
    std::error_code folderError;
    if (!pieceFolder.empty() && !std::filesystem::is_directory(pieceFolder, folderError) &&
        !std::filesystem::create_directories(pieceFolder, folderError)) {
        ShowErrorBox(tr("The folder %1 could not be made: %2")
                         .arg(QFile::decodeName(pieceFolder.c_str()),
                              QString::fromStdString(folderError ? folderError.message()
                                                                 : "a file stands in its way")));
        return false;
    }
    // A table edited by hand is saved as shown. Otherwise the pieces are those a pass with the
    // settings gives: the table shown is that pass's, so none runs again (it would hold the
    // window for seconds on a long take), unless settings were held without a pass or the file
    // changed on disk since.
    const Session &held = controller->Work();
    if (!held.EditedByHand() && (!held.ShowsPassOfHeld() || held.File().ChangedOnDisk()))
        DetectSegments();

    const Session &session = controller->Work();
    const std::int32_t segmentCount = controller->SegmentCount();
    // Named and written as tondrel-cli split --names --format --start-number writes them: a
    // named segment's piece carries its name, made safe for a file name, after the number.
    PieceNaming naming;
    naming.withLabelText = true;
    naming.format = options.format;
    naming.startNumber = ChosenStartNumber(*SaveDialogWAV);
    const std::vector<PieceRange> pieces =
        PlannedPieces(LocalPath(chosenPath), session.Segments(), session.Names(), naming);
    std::optional<DeliveryPlan> deliveryPlan;
    if (delivery.Any()) {
        Result<DeliveryPlan> planned =
            PlanDelivery(session.File(), session.Segments(), delivery, options);
        if (!planned) {
            ShowErrorBox(QString::fromStdString(planned.Reason()));
            return false;
        }
        deliveryPlan = std::move(planned).Value();
    }
    // What keeps each piece written from passing ACX's check, with the ACX loudness.
    std::vector<std::vector<std::string>> acxFailures;
    // The pieces are written on a thread of their own behind a modal progress dialog, shown at
    // once, whose Cancel stops before the next piece: the pieces written until then are renamed
    // into place, no temporary file stays. The window goes on painting and takes no input that
    // could change what the writer reads.
    QProgressDialog progress(tr("Saving pieces…"), tr("Cancel"), 0, segmentCount, this);
    progress.setWindowModality(Qt::WindowModal);
    PiecesReport report;
    saveProgress = &progress;
    {
        const WaitCursor waiting;
        RunBesideWindow(progress, [&](const StopAsked &stopAsked) {
            const auto beforePiece = [this, &pieces, &progress](std::size_t index) {
                const QString path = QFile::decodeName(pieces[index].path.c_str());
                ShowOnWindowThread(&progress, [this, &progress, path, index] {
                    setWindowTitle(tr("Saving %1...").arg(path));
                    progress.setLabelText(tr("Saving %1…").arg(QFileInfo(path).fileName()));
                    progress.setValue(static_cast<int>(index));
                });
            };
            const auto keepGoing = [&stopAsked] { return !stopAsked(); };
            if (deliveryPlan) {
                deliveryPlan->pieceOptions.keepGoing = keepGoing;
                DeliveredPieces delivered =
                    WriteDeliveredPieces(session.File(), pieces, *deliveryPlan, beforePiece);
                report = std::move(delivered.report);
                acxFailures = std::move(delivered.failures);
                return;
            }
            options.keepGoing = keepGoing;
            report = WritePieces(session.File(), pieces, options, beforePiece);
        });
    }
    saveProgress = nullptr;
    setWindowTitle(tr(AppTitle));
    if (closeAfterSave) {
        // Closed as any close is, once this handler has returned: hand edits not saved still ask.
        closeAfterSave = false;
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    }
    const std::vector<Result<void>> &results = report.results;
    // The pieces a Cancel left unwritten are no failure.
    const std::size_t triedCount = report.cancelledAt.value_or(results.size());

    std::int32_t failedCount = 0;
    QString firstFailure;
    for (std::size_t index = 0; index < triedCount; ++index) {
        if (results[index])
            continue;
        if (failedCount == 0)
            firstFailure = QFile::decodeName(pieces[index].path.c_str()) + QStringLiteral(" (") +
                           QString::fromStdString(results[index].Reason()) + QLatin1Char(')');
        ++failedCount;
    }
    const auto fileNameOf = [&pieces](std::size_t index) {
        return QFileInfo(QFile::decodeName(pieces[index].path.c_str())).fileName();
    };
    const QString firstName = pieces.empty() ? QString() : fileNameOf(0);
    const QString lastName = pieces.empty() ? QString() : fileNameOf(pieces.size() - 1);

    // What was written, in the status bar: the count and the first and last names.
    if (report.cancelledAt) {
        statusBar()->showMessage(
            tr("Save cancelled: %1 of %2 files written").arg(report.writtenCount).arg(segmentCount),
            SaveMessageMilliseconds);
    } else {
        const std::int32_t writtenCount = segmentCount - failedCount;
        QString saved = failedCount > 0
                            ? tr("Saved %1 of %2 files").arg(writtenCount).arg(segmentCount)
                            : tr("Saved %1 %2")
                                  .arg(segmentCount)
                                  .arg(segmentCount == 1 ? tr("file") : tr("files"));
        if (segmentCount == 1)
            saved += QStringLiteral(": ") + firstName;
        else if (segmentCount > 1)
            saved += QStringLiteral(": ") + firstName + QStringLiteral(" … ") + lastName;
        // Nothing written is said in words, not as a count of none.
        if (writtenCount == 0 && segmentCount > 0)
            saved = segmentCount == 1
                        ? tr("No file saved: %1 could not be written").arg(firstName)
                        : tr("No file saved: none of the %1 files could be written (%2 … %3)")
                              .arg(segmentCount)
                              .arg(firstName, lastName);
        statusBar()->showMessage(saved, SaveMessageMilliseconds);
    }

    // The pieces after a file that cannot be written are written all the same; one box at the
    // end says what is missing and why, rather than letting a failed save look like a good one.
    if (failedCount > 0) {
        ShowErrorBox(tr("%1 of %2 segment files could not be written. The first was: %3")
                         .arg(failedCount)
                         .arg(segmentCount)
                         .arg(firstFailure));
        return false;
    }
    if (report.cancelledAt)
        return false;
    // What is shown is on disk now: quitting or loading over it asks nothing.
    controller->MarkSaved();
    // Pieces that still miss ACX's numbers are named, never passed off as ready.
    QString failing;
    int failingCount = 0;
    for (std::size_t index = 0; index < acxFailures.size() && index < pieces.size(); ++index) {
        if (acxFailures[index].empty())
            continue;
        if (++failingCount > 10)
            continue;
        QString why;
        for (const std::string &failure : acxFailures[index])
            why += (why.isEmpty() ? QString() : QStringLiteral("; ")) +
                   QString::fromStdString(failure);
        failing += fileNameOf(index) + QStringLiteral(": ") + why + QLatin1Char('\n');
    }
    if (failingCount > 0)
        QMessageBox::warning(this, tr("ACX check"),
                             tr("%1 of %2 pieces do not pass ACX's check:\n%3")
                                 .arg(failingCount)
                                 .arg(pieces.size())
                                 .arg(failing.trimmed()));
    return true;
}

bool TFormMain::MayWritePieceFormat(PieceOptions &options)
{
    const WaveFile &file = controller->File();
    const std::optional<std::string> refusal = PieceFormatRefusal(file, options);
    if (!refusal)
        return true;
    PieceOptions converted = options;
    converted.flacBits = 24;
    if (PieceFormatRefusal(file, converted)) {
        ShowErrorBox(QString::fromStdString(*refusal));
        return false;
    }
    // FLAC holds at most 24 bits: a 32-bit or floating-point source is written at 24 bits with
    // dither (tondrel-cli split --format flac --bits 24) only when the user says so.
    QMessageBox box(QMessageBox::Question, tr("FLAC pieces"),
                    tr("FLAC holds at most 24 bits: this file has %1-bit %2 samples. Write the "
                       "pieces as 24-bit FLAC, converted with TPDF dither?")
                        .arg(file.BitsPerSample())
                        .arg(file.IsFloat() ? tr("floating-point") : tr("integer")),
                    QMessageBox::Yes | QMessageBox::Cancel, this);
    box.button(QMessageBox::Yes)->setText(tr("Convert to 24 bits"));
    box.setDefaultButton(QMessageBox::Yes);
    box.setEscapeButton(QMessageBox::Cancel);
    if (box.exec() != QMessageBox::Yes)
        return false;
    options = converted;
    return true;
}

void TFormMain::FormCreate()
{
    ImageSampleView->Bitmap().SetSize(ImageSampleView->width(), ImageSampleView->height());

    // Qt paints every widget through a back buffer: nothing to switch on for flicker-free
    // redraws.

    setWindowTitle(tr(AppTitle));
}

void TFormMain::FormDestroy()
{
    player->Stop(); // it reads the loaded file's bytes while it plays
    // A window destroyed while shown is hidden by QWidget's destructor, after the controller has
    // gone; hiding may send events (the pointer leaving the view) whose handlers read it.
    hide();
}

void TFormMain::Timer1Timer()
{
    DrawView();
}

void TFormMain::PanelViewResize()
{
    ImageSampleView->FitBitmap();
}

void TFormMain::FormCanResize(int & /*NewWidth*/, int &NewHeight, bool & /*Resize*/)
{
    // The height set when the window was built (minimum = maximum), frame included.
    NewHeight = minimumHeight() + frameGeometry().height() - height();
}

void TFormMain::MoveDetectorSlider(DetectorSetting setting, const QString &text)
{
    const std::int32_t value = SliderOf(setting)->value();
    // Said first: a note that the pass replaced hand edits goes after it.
    ShowSliderValue(setting, value);
    controller->MoveSetting(setting, value, text);
}

void TFormMain::TrackBarAttackChange()
{
    MoveDetectorSlider(DetectorSetting::Attack, tr("Move attack slider"));
}

void TFormMain::TrackBarGateChange()
{
    MoveDetectorSlider(DetectorSetting::Gate, tr("Move gate slider"));
}

void TFormMain::TrackBarReleaseChange()
{
    MoveDetectorSlider(DetectorSetting::Release, tr("Move release slider"));
}

void TFormMain::TrackBarRelSpeedChange()
{
    MoveDetectorSlider(DetectorSetting::ReleaseSpeed, tr("Move release speed slider"));
}

void TFormMain::DrawView()
{
    ImageSampleView->Redraw();
}

void TFormMain::DetectSegments()
{
    controller->Detect();
}

void TFormMain::ShowTable()
{
    segmentListDock->ShowTable(controller->Segments(), controller->Work().Names(),
                               controller->File().GetSampleRate(), controller->Selected());
    UpdateEditActions();
    UpdateStatusBar();
    // The new segments show at once rather than at the next tick.
    DrawView();
}

void TFormMain::ShowSettings()
{
    const Session &work = controller->Work();
    const bool automatic = work.Automatic();
    {
        const QSignalBlocker blocker(actionCutAutomatically);
        actionCutAutomatically->setChecked(automatic);
    }
    for (const DetectorSettingInfo &info : DetectorSettingTable) {
        QSlider *slider = SliderOf(info.setting);
        // The automatic mode chooses the thresholds from the file: their sliders show the values
        // the last pass used and take no moves.
        const bool chosen = automatic && info.setting != DetectorSetting::ReleaseSpeed;
        const QSignalBlocker blocker(slider);
        // QSlider puts a value past its range at that end.
        slider->setValue(
            SettingValue(chosen ? work.LastPass().settingsUsed : work.Settings(), info.setting));
        slider->setEnabled(!chosen);
        ShowDetectorSetting(info.setting);
    }
}

void TFormMain::ShowPass(const DetectOutcome &pass)
{
    // Options that cannot shape the table leave it as detected.
    if (pass.shapeFailure)
        ShowErrorBox(tr("Could not apply the cut options:\n%1")
                         .arg(QString::fromStdString(pass.shapeFailure->reason)));
    const bool full = pass.stoppedAtFrame >= 0;
    if (full && !fullTableShown) {
        const double seconds = static_cast<double>(pass.stoppedAtFrame) /
                               std::max(1, controller->File().GetSampleRate());
        QMessageBox::warning(this, tr("Segment table full"),
                             tr("The table holds %1 segments, its most: detection stopped at "
                                "%2 s, before the end of the file. Raise the thresholds or the "
                                "release speed to see the rest.")
                                 .arg(MaxSegments)
                                 .arg(seconds, 0, 'f', 3));
    }
    fullTableShown = full;
    ShowLongPieces(pass);
    // The automatic mode's sliders show what this pass chose.
    ShowSettings();
    ReportFileChange();
}

void TFormMain::ShowLongPieces(const DetectOutcome &pass)
{
    if (pass.overLimitPieces.empty())
        return;
    QStringList numbers;
    for (const std::size_t index : pass.overLimitPieces) {
        if (numbers.size() == LongPiecesNamed) {
            numbers.append(QStringLiteral("…"));
            break;
        }
        numbers.append(QStringLiteral("%1").arg(index, 2, 10, QLatin1Char('0')));
    }
    const auto count = static_cast<int>(pass.overLimitPieces.size());
    statusBar()->showMessage(
        count == 1 ? tr("Segment %1 stays longer than the maximum length: no cut leaves both "
                        "sides long enough")
                         .arg(numbers.front())
                   : tr("%1 segments stay longer than the maximum length: %2")
                         .arg(count)
                         .arg(numbers.join(QStringLiteral(", "))),
        LongPiecesMessageMilliseconds);
}

void TFormMain::SuggestAutomaticCut()
{
    const Session &work = controller->Work();
    const std::int64_t frameCount = controller->File().GetFrameCount();
    if (work.Automatic() || frameCount <= 0)
        return;
    const SegmentList &segments = controller->Segments();
    const bool oneOverMost =
        segments.size() == 1 &&
        std::int64_t{segments.front().end} - segments.front().start > frameCount / 2;
    const bool full = work.LastPass().stoppedAtFrame >= 0;
    if (!oneOverMost && !full)
        return;
    const QString keys = actionCutAutomatically->shortcut().toString(QKeySequence::NativeText);
    statusBar()->showMessage(
        oneOverMost ? tr("One segment covers most of the file: %1 cuts automatically").arg(keys)
                    : tr("The segment table is full: %1 cuts automatically").arg(keys),
        FirstUseMessageMilliseconds);
}

void TFormMain::NoteHandEditsReplaced()
{
    const QString shown = statusBar()->currentMessage();
    const QString note = tr("Hand edits replaced by the detection: Ctrl+Z brings them back");
    statusBar()->showMessage(shown.isEmpty() ? note : shown + QStringLiteral("   ") + note,
                             HandEditsNoteMilliseconds);
}

void TFormMain::UpdateEditActions()
{
    const bool loaded = controller->File().GetFrameCount() > 0;
    const int selected = controller->Selected();
    const bool isSelected = controller->IsSegment(selected);
    actionDeleteSegment->setEnabled(isSelected);
    actionMergeWithNext->setEnabled(isSelected && controller->IsSegment(selected + 1));
    actionSplitAtPointer->setEnabled(controller->SegmentCount() > 0);
    actionCheckDelivery->setEnabled(controller->SegmentCount() > 0);
    actionSuggestSettings->setEnabled(loaded);
    // Save needs a file held (one of no frames saves no pieces, but it is a file).
    actionSave->setEnabled(!loadedFilePath.isEmpty());
    SpeedButtonSave->setEnabled(!loadedFilePath.isEmpty());
    actionCutOptions->setEnabled(true);
    actionDetectorSettings->setEnabled(true);
    actionSaveDataset->setEnabled(loaded);
    actionLoadScript->setEnabled(loaded);
    actionImportLabels->setEnabled(loaded);
    actionExportLabels->setEnabled(loaded);
    actionUndo->setEnabled(controller->UndoStack()->canUndo());
    actionRedo->setEnabled(controller->UndoStack()->canRedo());
}

void TFormMain::FollowView()
{
    const ViewPlacement placement = ImageSampleView->Placement();
    const WaveFile &file = controller->File();
    const int columnOffset =
        ImageSampleView->mapTo(this, QPoint(0, 0)).x() - ruler->mapTo(this, QPoint(0, 0)).x();
    ruler->SetView(placement, file.GetSampleRate(), file.GetFrameCount(), columnOffset);
    overview->SetView(file, ImageSampleView->Summary(), controller->Segments(),
                      placement.firstFrame, FirstFrameOfColumn(placement, placement.widthPixels));
}

void TFormMain::SelectSegment(int index, bool scrollIntoView)
{
    if (scrollIntoView)
        ImageSampleView->ScrollIntoView(index);
    controller->Select(index);
}

void TFormMain::ReportFileChange()
{
    // Once per file: the box's own event loop goes on drawing, and so on finding the change.
    // A file with no frames held has nothing to read.
    const WaveFile &file = controller->File();
    if (fileChangeReported || file.GetFrameCount() <= 0 || !file.ChangedOnDisk())
        return;
    fileChangeReported = true;
    ShowErrorBox(QString::fromLatin1(FileChangedMessage));
}

void TFormMain::UpdateStatusBar()
{
    if (statusFile == nullptr)
        return;
    const WaveFile &file = controller->File();
    if (loadedFileName.isEmpty()) {
        statusFile->setText(tr("No file loaded"));
    } else {
        const int channels = file.Channels();
        statusFile->setText(tr("%1   %2 Hz, %3-bit, %4   %5")
                                .arg(loadedFileName)
                                .arg(file.HeaderSampleRate())
                                .arg(file.BitsPerSample())
                                .arg(channels == 1   ? tr("mono")
                                     : channels == 2 ? tr("stereo")
                                                     : tr("%1 channels").arg(channels))
                                .arg(StatusTimeText(file.GetFrameCount(), file)));
    }

    const std::int64_t pointerFrame = ImageSampleView->PointerFrame();
    statusPointer->setText(
        pointerFrame >= 0 ? tr("Pointer %1").arg(StatusTimeText(pointerFrame, file)) : QString());

    const int selected = controller->Selected();
    if (controller->IsSegment(selected)) {
        const Segment &segment = controller->Segments()[static_cast<std::size_t>(selected)];
        statusSelection->setText(
            tr("Segment %1: %2 to %3, %4")
                .arg(selected, 2, 10, QLatin1Char('0'))
                .arg(StatusTimeText(segment.start, file))
                .arg(StatusTimeText(segment.end, file))
                .arg(StatusTimeText(std::int64_t{segment.end} - segment.start, file)));
    } else {
        statusSelection->clear();
    }
}

QSlider *TFormMain::SliderOf(DetectorSetting setting) const
{
    switch (setting) {
    case DetectorSetting::Gate:
        return TrackBarGate;
    case DetectorSetting::Attack:
        return TrackBarAttack;
    case DetectorSetting::Release:
        return TrackBarRelease;
    case DetectorSetting::ReleaseSpeed:
        return TrackBarRelSpeed;
    }
    return nullptr;
}

void TFormMain::ShowDetectorSetting(DetectorSetting setting)
{
    QSlider *slider = SliderOf(setting);
    const Session &work = controller->Work();
    if (work.Automatic() && setting != DetectorSetting::ReleaseSpeed) {
        slider->setToolTip(tr("%1 (chosen from the file: Edit > Cut automatically)")
                               .arg(SettingValue(work.LastPass().settingsUsed, setting)));
        return;
    }
    if (work.Automatic() && work.LastPass().holdChosen) {
        slider->setToolTip(tr("0: the hold is chosen from the file's pauses (%1 ms)")
                               .arg(ValueInUnit(setting, work.LastPass().settingsUsed.releaseSpeed,
                                                controller->File().GetSampleRate()),
                                    0, 'f', 0));
        return;
    }
    const std::int32_t value = SettingValue(work.Settings(), setting);
    slider->setToolTip(value >= slider->minimum() && value <= slider->maximum()
                           ? QString::number(value)
                           : tr("%1 (past the slider's end)").arg(value));
}

void TFormMain::ShowSliderValue(DetectorSetting setting, std::int32_t value)
{
    const DetectorSettingInfo &info = InfoOf(setting);
    const QSlider *slider = SliderOf(setting);
    const double inUnit = ValueInUnit(setting, value, controller->File().GetSampleRate());
    const QString unitText =
        info.unit == SettingUnit::HoldMs ? tr("%1 ms").arg(inUnit, 0, 'f', 1) : DbfsText(inUnit);
    QString text = tr("%1 %2 = %3").arg(tr(info.label)).arg(value).arg(unitText);
    if (value < slider->minimum() || value > slider->maximum())
        text += tr(" (past the slider's end)");
    statusBar()->showMessage(text, SliderMessageMilliseconds);
}

void TFormMain::PlayRange(std::int64_t startFrame, std::int64_t endFrame, bool loop)
{
    const PlayResult result = player->Play(controller->File(), startFrame, endFrame,
                                           loop ? PlayMode::Loop : PlayMode::Once);
    if (!result.started)
        statusBar()->showMessage(result.message, PlaybackMessageMilliseconds);
}

void TFormMain::PlayStopClick()
{
    if (player->IsPlaying()) {
        player->Stop();
        return;
    }
    std::int64_t startFrame = 0;
    std::int64_t endFrame = controller->File().GetFrameCount();
    const int selected = controller->Selected();
    if (controller->IsSegment(selected)) {
        const Segment &segment = controller->Segments()[static_cast<std::size_t>(selected)];
        startFrame = segment.start;
        endFrame = segment.end;
    } else if (ImageSampleView->PointerFrame() >= 0) {
        startFrame = ImageSampleView->PointerFrame();
    } else {
        startFrame = ImageSampleView->FrameAtColumn(0);
        if (startFrame < 0) // nothing of the file in the view
            endFrame = startFrame;
    }
    PlayRange(startFrame, endFrame);
}

void TFormMain::StopClick()
{
    player->Stop();
}

void TFormMain::PlaySegmentAt(int index)
{
    if (!controller->IsSegment(index))
        return;
    SelectSegment(index, true);
    const Segment &segment = controller->Segments()[static_cast<std::size_t>(index)];
    PlayRange(segment.start, segment.end);
}

void TFormMain::LoopSelectionClick()
{
    if (player->IsPlaying() && player->IsLooping()) {
        player->Stop();
        return;
    }
    const int selected = controller->Selected();
    if (!controller->IsSegment(selected)) {
        statusBar()->showMessage(tr("Select a segment to loop"), PlaybackMessageMilliseconds);
        return;
    }
    const Segment &segment = controller->Segments()[static_cast<std::size_t>(selected)];
    PlayRange(segment.start, segment.end, true);
}

void TFormMain::PlayNeighbourClick(int direction)
{
    if (controller->SegmentCount() == 0)
        return;
    ImageSampleView->SelectNeighbour(direction);
    PlaySegmentAt(controller->Selected());
}

void TFormMain::CheckCutClick()
{
    const int selected = controller->Selected();
    if (!controller->IsSegment(selected)) {
        statusBar()->showMessage(tr("Select a segment to check its cut"),
                                 PlaybackMessageMilliseconds);
        return;
    }
    const Segment &segment = controller->Segments()[static_cast<std::size_t>(selected)];
    const WaveFile &file = controller->File();
    const FrameRange range = CutCheckRange(segment.start, segment.end, file.GetSampleRate());
    PlayRange(range.startFrame, range.endFrame);
}

QString TFormMain::KeyboardShortcutsText() const
{
    QStringList lines;
    for (const QAction *menuAction : menuBar()->actions()) {
        if (menuAction->menu() == nullptr)
            continue;
        for (const QAction *action : menuAction->menu()->actions()) {
            if (action->shortcut().isEmpty())
                continue;
            lines.append(
                QStringLiteral("%1\t%2").arg(action->shortcut().toString(QKeySequence::NativeText),
                                             action->text().remove(QLatin1Char('&'))));
        }
    }
    lines.append(tr("Tab\tNext control: scroll bar, then the sliders (in the view or "
                    "the segment list: the next segment)"));
    lines.append(tr("Enter, double click\tIn the segment list: play the row"));
    lines.append(tr("F2\tIn the segment list: rename the segment"));
    lines.append(tr("Left, Right\tMove the focused slider or scroll bar by 1; in the "
                    "view, select the previous or next segment"));
    lines.append(tr("Page Up, Page Down\tMove the focused slider by 2"));
    lines.append(tr("Wheel\tScroll the view"));
    lines.append(tr("Ctrl+Wheel\tChange the display scale"));
    return lines.join(QLatin1Char('\n'));
}

void TFormMain::ShowKeyboardShortcuts()
{
    // Keys and what they do in two columns.
    QString table = QStringLiteral("<table cellspacing=\"4\">");
    for (const QString &line : KeyboardShortcutsText().split(QLatin1Char('\n'))) {
        const QStringList keysAndWhat = line.split(QLatin1Char('\t'));
        table +=
            QStringLiteral("<tr><td><b>%1</b></td><td>%2</td></tr>")
                .arg(keysAndWhat.value(0).toHtmlEscaped(), keysAndWhat.value(1).toHtmlEscaped());
    }
    table += QStringLiteral("</table>");
    QMessageBox box(QMessageBox::NoIcon, tr("Keyboard shortcuts"), table, QMessageBox::Ok, this);
    box.setTextFormat(Qt::RichText);
    box.exec();
}

void TFormMain::ShowAbout()
{
    QMessageBox box(QMessageBox::NoIcon, tr("About Tondrel"),
                    tr("Tondrel %1\n\nCuts a recording into pieces at its pauses.")
                        .arg(QString::fromLatin1(TondrelVersion)),
                    QMessageBox::Ok, this);
    box.exec();
}

bool TFormMain::eventFilter(QObject *watched, QEvent *event)
{
    // The layout has placed the panel's children by the time the panel hears of its new size.
    if (watched == PanelView && event->type() == QEvent::Resize)
        Guarded([this] { PanelViewResize(); })();
    return QMainWindow::eventFilter(watched, event);
}

void TFormMain::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    // The fixed height is in the window's size hints, but a window system may apply a size before
    // the program hears of it; the answer of FormCanResize is then put in place at once.
    const int frameHeight = frameGeometry().height() - height();
    int newWidth = frameGeometry().width();
    int newHeight = frameGeometry().height();
    bool resize = true;
    FormCanResize(newWidth, newHeight, resize);
    if (resize && newHeight - frameHeight != height())
        QMainWindow::resize(width(), newHeight - frameHeight);
}

void TFormMain::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (centredOnDesktop)
        return;
    centredOnDesktop = true;
    if (const QScreen *desktop = screen()) {
        const QRect desktopRect = desktop->geometry();
        const QSize outer = frameGeometry().size();
        move(desktopRect.x() + (desktopRect.width() - outer.width()) / 2,
             desktopRect.y() + (desktopRect.height() - outer.height()) / 2);
    }
}

void TFormMain::FormCanDropFiles(const QStringList &paths, bool &accept)
{
    accept = paths.size() == 1 && !QFileInfo(paths.front()).isDir();
}

void TFormMain::FormFilesDropped(const QStringList &paths)
{
    if (paths.size() == 1 && MayDropHandEdits())
        LoadFile(paths.front());
}

QStringList TFormMain::DroppableFiles(const QMimeData *dragData)
{
    // A window waiting behind a modal takes no input; a drop taken then would start a handler
    // inside the handler that opened the modal.
    if (dragData == nullptr || !dragData->hasUrls() || QApplication::activeModalWidget() != nullptr)
        return {};
    QStringList paths;
    for (const QUrl &url : dragData->urls()) {
        if (!url.isLocalFile())
            return {};
        paths.append(url.toLocalFile());
    }
    if (paths.isEmpty())
        return {};
    bool accept = true;
    FormCanDropFiles(paths, accept);
    return accept ? paths : QStringList();
}

void TFormMain::dragEnterEvent(QDragEnterEvent *event)
{
    if (DroppableFiles(event->mimeData()).isEmpty())
        event->ignore();
    else
        event->acceptProposedAction();
}

void TFormMain::dragMoveEvent(QDragMoveEvent *event)
{
    if (DroppableFiles(event->mimeData()).isEmpty())
        event->ignore();
    else
        event->acceptProposedAction();
}

void TFormMain::dropEvent(QDropEvent *event)
{
    // Asked again: the drop is the last word, and what held at the drag's start (no modal open,
    // say) may have changed since.
    const QStringList paths = DroppableFiles(event->mimeData());
    if (paths.isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // The handler runs once the drop is over, so that the program the files came from is not
    // kept waiting while the handler works or shows a box.
    QMetaObject::invokeMethod(this, Guarded([this, paths] {
                                  if (QApplication::activeModalWidget() == nullptr)
                                      FormFilesDropped(paths);
                              }),
                              Qt::QueuedConnection);
}
