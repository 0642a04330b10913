#include "app/UnitMain.h"

#include "app/HandlerGuard.h"
#include "app/SaveChoices.h"
#include "app/SegmentPlayer.h"
#include "app/ViewNavigator.h"
#include "app/WaitCursor.h"

#include "detect/DetectionPass.h"
#include "detect/DetectionRules.h"
#include "detect/LevelUnits.h"
#include "edit/PieceNaming.h"
#include "edit/Session.h"
#include "view/RulerTicks.h"
#include "view/WaveformView.h"
#include "wave/OutputName.h"
#include "wave/PieceWriter.h"
#include "wave/WaveFile.h"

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
#include <QUndoStack>
#include <QUrl>

#include "Version.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

TFormMain *FormMain = nullptr;
WaveFile *waveFile = nullptr;
SegmentTable segmentTable;
LevelCache levelCache;

namespace {

// A modal box captioned "Error" with text and an OK button over the active window.
void ShowErrorBox(const QString &text)
{
    QMessageBox box(QMessageBox::NoIcon, TFormMain::tr("Error"), text, QMessageBox::Ok,
                    QApplication::activeWindow() != nullptr ? QApplication::activeWindow()
                                                            : FormMain);
    box.exec();
}

// path in the file system's own encoding, as the core opens files.
std::string LocalPath(const QString &path)
{
    return QFile::encodeName(path).toStdString();
}

// Loads path into file; a compressed file's decode shows a progress dialog over parent (after
// half a second) whose Cancel stops it, leaving the file held before loaded.
LoadResult LoadWithProgress(WaveFile &file, const QString &path, QWidget *parent)
{
    QProgressDialog progress(QObject::tr("Decoding %1…").arg(QFileInfo(path).fileName()),
                             QObject::tr("Cancel"), 0, 1000, parent);
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(500);
    progress.setAutoReset(false);
    const LoadResult result =
        file.Load(LocalPath(path), [&](std::int64_t framesDone, std::int64_t framesTotal) {
            if (framesTotal > 0)
                progress.setValue(
                    static_cast<int>(std::min<std::int64_t>(framesDone * 1000 / framesTotal, 999)));
            else
                progress.setMaximum(0); // no declared length: a busy indicator
            QApplication::processEvents();
            return !progress.wasCanceled();
        });
    progress.reset();
    return result;
}

// How long a slider's value and the result of a save stay in the status bar.
constexpr int SliderMessageMilliseconds = 3000;
constexpr int SaveMessageMilliseconds = 15000;
constexpr int PlaybackMessageMilliseconds = 5000;

// frames at rate frames per second as seconds with milliseconds ("12.345 s"), truncated to the
// millisecond, or as h:mm:ss.mmm once the loaded file is an hour or longer; as a frame count
// where the rate gives no time.
QString SecondsText(std::int64_t frames, std::int32_t rate)
{
    if (rate <= 0)
        return TFormMain::tr("%1 frames").arg(frames);
    if (waveFile != nullptr && waveFile->GetFrameCount() >= std::int64_t{rate} * 3600)
        return QString::fromStdString(ClockText(frames, rate));
    const std::int64_t milliseconds = frames * 1000 / rate;
    return TFormMain::tr("%1.%2 s")
        .arg(milliseconds / 1000)
        .arg(milliseconds % 1000, 3, 10, QLatin1Char('0'));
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
    if (LoadFile(path) == LoadStatus::CouldNotOpen)
        ShowErrorBox(tr("%1: The file could not be opened").arg(QFileInfo(path).fileName()));
}

LoadStatus TFormMain::LoadFile(const QString &path)
{
    // The file is loaded beside the one held and taken only once it has loaded: a path that
    // cannot be opened or a refused file leaves the file held, its table, the hand edits, the
    // selection and the undo history as they were.
    auto loading = std::make_unique<WaveFile>();
    const LoadResult result = LoadWithProgress(*loading, path, this);
    // A cancelled decode, like a path that cannot be opened, leaves everything as it was.
    if (result.status == LoadStatus::CouldNotOpen || result.status == LoadStatus::Cancelled)
        return result.status;
    if (!result.Loaded()) {
        ShowErrorBox(
            tr("%1: %2").arg(QFileInfo(path).fileName(), QString::fromStdString(result.message)));
        return result.status;
    }
    // The player reads the bytes of the file held until now, and the level cache its sums.
    player->Stop();
    delete waveFile;
    waveFile = loading.release();
    levelCache.Invalidate();
    loadedFileName = QFileInfo(path).fileName();
    loadedFilePath = QFileInfo(path).absoluteFilePath();
    OpenDialogsIn(QFileInfo(path).absolutePath());
    fileChangeReported = false;
    segmentTable.Clear();
    selectedSegment = -1;
    DetectSegments();
    RecordLoadPass();
    navigator->FileLoaded();
    UpdateStatusBar();
    if (!result.message.empty()) // a damaged source, loaded as far as it could be decoded
        QMessageBox::warning(this, tr("Warning"), QString::fromStdString(result.message));
    return result.status;
}

void TFormMain::SpeedButtonSaveClick()
{
    SavePieces();
}

bool TFormMain::HasUnsavedHandEdits() const
{
    // The undo stack is marked clean by a Save that wrote every piece.
    return tableEditedByHand && !undoStack->isClean();
}

bool TFormMain::MayDropHandEdits()
{
    if (!HasUnsavedHandEdits())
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
    bool mayClose = true;
    Guarded([this, &mayClose] { mayClose = MayDropHandEdits(); })();
    if (mayClose)
        QMainWindow::closeEvent(event);
    else
        event->ignore();
}

bool TFormMain::SavePieces()
{
    const QString chosenPath = AskForPath(*SaveDialogWAV);
    if (chosenPath.isEmpty())
        return false;
    PieceOptions options;
    options.format = ChosenPieceFormat(*SaveDialogWAV);
    if (!MayWritePieceFormat(options))
        return false;
    // A table edited by hand is saved as shown; otherwise the pass runs first, and gives the
    // table shown again.
    if (!tableEditedByHand)
        DetectSegments();

    const std::int32_t segmentCount = segmentTable.segmentCount;
    // Named and written as tondrel-cli split --names --format --start-number writes them: a
    // named segment's piece carries its name, made safe for a file name, after the number.
    PieceNaming naming;
    naming.withLabelText = true;
    naming.format = options.format;
    naming.startNumber = ChosenStartNumber(*SaveDialogWAV);
    const std::vector<PieceRange> pieces =
        PlannedPieces(LocalPath(chosenPath), SegmentsOf(segmentTable), segmentNames, naming);
    // A long save shows its progress (after half a second) with a Cancel that stops it before
    // the next piece: the pieces written until then are renamed into place, no temporary file
    // stays.
    QProgressDialog progress(tr("Saving pieces…"), tr("Cancel"), 0, segmentCount, this);
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(500);
    progress.setAutoReset(false);
    progress.setAutoClose(false);
    options.keepGoing = [&progress] {
        QApplication::processEvents();
        return !progress.wasCanceled();
    };
    PiecesReport report;
    {
        const WaitCursor waiting;
        report =
            WritePieces(*waveFile, pieces, options, [this, &pieces, &progress](std::size_t index) {
                const QString path = QFile::decodeName(pieces[index].path.c_str());
                setWindowTitle(tr("Saving %1...").arg(path));
                progress.setLabelText(tr("Saving %1…").arg(QFileInfo(path).fileName()));
                progress.setValue(static_cast<int>(index));
            });
    }
    progress.reset();
    setWindowTitle(tr(AppTitle));
    const std::vector<WriteResult> &results = report.results;
    // The pieces a Cancel left unwritten are no failure.
    const std::size_t triedCount = report.cancelledAt.value_or(results.size());

    std::int32_t failedCount = 0;
    QString firstFailure;
    for (std::size_t index = 0; index < triedCount; ++index) {
        if (results[index])
            continue;
        if (failedCount == 0)
            firstFailure = QFile::decodeName(pieces[index].path.c_str()) + QStringLiteral(" (") +
                           QString::fromStdString(results[index].reason) + QLatin1Char(')');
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
    undoStack->setClean();
    return true;
}

bool TFormMain::MayWritePieceFormat(PieceOptions &options)
{
    const std::optional<std::string> refusal = PieceFormatRefusal(*waveFile, options);
    if (!refusal)
        return true;
    PieceOptions converted = options;
    converted.flacBits = 24;
    if (PieceFormatRefusal(*waveFile, converted)) {
        ShowErrorBox(QString::fromStdString(*refusal));
        return false;
    }
    // FLAC holds at most 24 bits: a 32-bit or floating-point source is written at 24 bits with
    // dither (tondrel-cli split --format flac --bits 24) only when the user says so.
    QMessageBox box(QMessageBox::Question, tr("FLAC pieces"),
                    tr("FLAC holds at most 24 bits: this file has %1-bit %2 samples. Write the "
                       "pieces as 24-bit FLAC, converted with TPDF dither?")
                        .arg(waveFile->bitsPerSample)
                        .arg(waveFile->isFloat ? tr("floating-point") : tr("integer")),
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

    waveFile = new WaveFile;

    segmentTable.Clear();
    // A new WaveFile may take the address of one deleted before, with its load count starting
    // again; sums kept for that one must not be taken for this one's.
    levelCache.Invalidate();

    setWindowTitle(tr(AppTitle));
}

void TFormMain::FormDestroy()
{
    player->Stop(); // it reads waveFile's bytes while it plays
    delete waveFile;
    waveFile = nullptr;
    levelCache.Invalidate();
}

void TFormMain::Timer1Timer()
{
    DrawView();
}

void TFormMain::PanelViewResize()
{
    ImageSampleView->Bitmap().SetSize(ImageSampleView->width(), ImageSampleView->height());
    navigator->ViewResized();
    DrawView();
}

void TFormMain::FormCanResize(int & /*NewWidth*/, int &NewHeight, bool & /*Resize*/)
{
    // The height set when the window was built (minimum = maximum), frame included.
    NewHeight = minimumHeight() + frameGeometry().height() - height();
}

void TFormMain::MoveDetectorSlider(DetectorSetting setting, MovedSlider movedSlider,
                                   const QString &text)
{
    QSlider *slider = SliderOf(setting);
    const std::int32_t value = slider->value();
    // One step, whose first redo runs the pass, draws and shows the value in the status bar.
    PushTableChange(text, movedSlider, [this, setting, slider, value] {
        SetSettingValue(detectorSettings, setting, value);
        ShowDetectorSetting(setting);
        DetectSegments();
        ShowSliderValue(slider);
    });
}

void TFormMain::TrackBarAttackChange()
{
    MoveDetectorSlider(DetectorSetting::Attack, MovedSlider::Attack, tr("Move attack slider"));
}

void TFormMain::TrackBarGateChange()
{
    MoveDetectorSlider(DetectorSetting::Gate, MovedSlider::Gate, tr("Move gate slider"));
}

void TFormMain::TrackBarReleaseChange()
{
    MoveDetectorSlider(DetectorSetting::Release, MovedSlider::Release, tr("Move release slider"));
}

void TFormMain::TrackBarRelSpeedChange()
{
    MoveDetectorSlider(DetectorSetting::ReleaseSpeed, MovedSlider::ReleaseSpeed,
                       tr("Move release speed slider"));
}

void TFormMain::DrawView()
{
    // Only FormCreate..FormDestroy have a file to draw.
    if (waveFile == nullptr)
        return;
    ++drawCount;
    DrawViewWithSelection(ImageSampleView->Bitmap(), *waveFile, segmentTable,
                          navigator->Placement(), selectedSegment, navigator->DrawOptions());
    ImageSampleView->update();
    navigator->ViewDrawn();
    ReportFileChange();
    // The scale or the scroll position may have moved the file under a pointer that stayed put.
    const std::int64_t frameUnderPointer = FrameAtColumn(pointerColumn);
    if (frameUnderPointer != pointerFrame) {
        pointerFrame = frameUnderPointer;
        UpdateStatusBar();
    }
}

void TFormMain::DetectSegments()
{
    const ShapedPass pass = DetectShaped(*waveFile, detectorSettings, automaticMode, cutOptions,
                                         levelCache, segmentTable);
    ++passCount;
    ShapeDetectedTable(pass);
    const bool full = segmentTable.stoppedAtFrame >= 0;
    if (full && !fullTableShown) {
        const double seconds = static_cast<double>(segmentTable.stoppedAtFrame) /
                               std::max(1, waveFile->GetSampleRate());
        QMessageBox::warning(this, tr("Segment table full"),
                             tr("The table holds %1 segments, its most: detection stopped at "
                                "%2 s, before the end of the file. Raise the thresholds or the "
                                "release speed to see the rest.")
                                 .arg(MaxSegments)
                                 .arg(seconds, 0, 'f', 3));
    }
    fullTableShown = full;
    if (selectedSegment >= segmentTable.segmentCount)
        selectedSegment = -1;
    ReportFileChange();
    // The new segments show at once rather than at the next tick.
    DrawView();
}

void TFormMain::ReportFileChange()
{
    // Once per file: the box's own event loop goes on drawing, and so on finding the change.
    // A file with no frames held (also one in the middle of being refused, while its box shows)
    // has nothing to read.
    if (waveFile == nullptr || fileChangeReported || waveFile->GetFrameCount() <= 0 ||
        !waveFile->ChangedOnDisk())
        return;
    fileChangeReported = true;
    ShowErrorBox(QString::fromLatin1(FileChangedMessage));
}

void TFormMain::UpdateStatusBar()
{
    if (waveFile == nullptr || statusFile == nullptr)
        return;
    const std::int32_t rate = waveFile->GetSampleRate();
    if (loadedFileName.isEmpty()) {
        statusFile->setText(tr("No file loaded"));
    } else {
        const int channels = waveFile->channels;
        statusFile->setText(tr("%1   %2 Hz, %3-bit, %4   %5")
                                .arg(loadedFileName)
                                .arg(rate)
                                .arg(waveFile->bitsPerSample)
                                .arg(channels == 1   ? tr("mono")
                                     : channels == 2 ? tr("stereo")
                                                     : tr("%1 channels").arg(channels))
                                .arg(SecondsText(waveFile->GetFrameCount(), rate)));
    }

    statusPointer->setText(pointerFrame >= 0 ? tr("Pointer %1").arg(SecondsText(pointerFrame, rate))
                                             : QString());

    if (selectedSegment >= 0 && selectedSegment < segmentTable.segmentCount) {
        const Segment &segment = segmentTable.segments[static_cast<std::size_t>(selectedSegment)];
        statusSelection->setText(
            tr("Segment %1: %2 to %3, %4")
                .arg(selectedSegment, 2, 10, QLatin1Char('0'))
                .arg(SecondsText(segment.start, rate))
                .arg(SecondsText(segment.end, rate))
                .arg(SecondsText(std::int64_t{segment.end} - segment.start, rate)));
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

void TFormMain::HoldDetectorSettings(const DetectionParams &settings)
{
    detectorSettings = settings;
    for (const DetectorSettingInfo &info : DetectorSettingTable) {
        QSlider *slider = SliderOf(info.setting);
        const QSignalBlocker blocker(slider);
        // QSlider puts a value past its range at that end.
        slider->setValue(SettingValue(settings, info.setting));
        ShowDetectorSetting(info.setting);
    }
}

void TFormMain::ShowDetectorSetting(DetectorSetting setting)
{
    QSlider *slider = SliderOf(setting);
    const std::int32_t value = SettingValue(detectorSettings, setting);
    slider->setToolTip(value >= slider->minimum() && value <= slider->maximum()
                           ? QString::number(value)
                           : tr("%1 (past the slider's end)").arg(value));
}

void TFormMain::ShowSliderValue(const QSlider *slider)
{
    const std::int32_t rate = waveFile->GetSampleRate();
    for (const DetectorSettingInfo &info : DetectorSettingTable) {
        if (SliderOf(info.setting) != slider)
            continue;
        const std::int32_t value = SettingValue(detectorSettings, info.setting);
        const double inUnit = ValueInUnit(info.setting, value, rate);
        const QString unitText = info.unit == SettingUnit::HoldMs
                                     ? tr("%1 ms").arg(inUnit, 0, 'f', 1)
                                     : DbfsText(inUnit);
        QString text = tr("%1 %2 = %3").arg(tr(info.label)).arg(value).arg(unitText);
        if (value < slider->minimum() || value > slider->maximum())
            text += tr(" (past the slider's end)");
        statusBar()->showMessage(text, SliderMessageMilliseconds);
    }
}

std::int64_t TFormMain::FrameAtColumn(int x) const
{
    const ViewBitmap &bitmap = ImageSampleView->Bitmap();
    if (waveFile == nullptr || x < 0 || x >= bitmap.Width())
        return -1;
    const std::int64_t frame = FirstFrameOfColumn(navigator->Placement(), x);
    return frame < waveFile->GetFrameCount() ? frame : -1;
}

void TFormMain::ImageSampleViewMouseMove(int x)
{
    pointerColumn = x;
    pointerFrame = FrameAtColumn(x);
    UpdateStatusBar();
}

void TFormMain::ImageSampleViewMouseLeave()
{
    pointerColumn = -1;
    pointerFrame = -1;
    UpdateStatusBar();
}

void TFormMain::ImageSampleViewMouseWheel(QPoint angleDelta, Qt::KeyboardModifiers modifiers)
{
    // A turn toward the user (negative y), or to the right, counts forward: toward the file's
    // end, or for Ctrl a smaller scale.
    const int eighths = angleDelta.y() != 0 ? -angleDelta.y() : angleDelta.x();
    const int notches = eighths / 120 != 0 ? eighths / 120
                                           : (eighths > 0   ? 1
                                              : eighths < 0 ? -1
                                                            : 0);
    if (notches == 0)
        return;
    if (modifiers.testFlag(Qt::ControlModifier)) {
        navigator->WheelZoom(notches, pointerColumn);
        return;
    }
    // An eighth of the view's width per notch, in the scroll bar's steps.
    const ViewPlacement placement = navigator->Placement();
    const int stepsPerNotch = navigator->ScrollStepsFor(std::int64_t{placement.widthPixels} *
                                                        placement.samplesPerColumn / 8);
    ScrollBarView->setValue(ScrollBarView->value() + notches * stepsPerNotch);
}

void TFormMain::CreatePlayback()
{
    player = new SegmentPlayer(this);
    playheadLine = new QWidget(ImageSampleView);
    playheadLine->setAttribute(Qt::WA_TransparentForMouseEvents);
    playheadLine->setAutoFillBackground(true);
    QPalette linePalette = playheadLine->palette();
    linePalette.setColor(QPalette::Window, Qt::white);
    playheadLine->setPalette(linePalette);
    playheadLine->hide();

    connect(player, &SegmentPlayer::playheadMoved, this, &TFormMain::ShowPlayhead);
    connect(player, &SegmentPlayer::finished, this, [this] { ShowPlayhead(-1); });
    connect(player, &SegmentPlayer::stopped, this, [this] { ShowPlayhead(-1); });
    connect(actionPlayStop, &QAction::triggered, this, Guarded([this] { PlayStopClick(); }));
    connect(actionStop, &QAction::triggered, this, Guarded([this] { StopClick(); }));
    actionPlayStop->setEnabled(true);
    actionStop->setEnabled(true);
}

void TFormMain::PlayStopClick()
{
    if (player->IsPlaying()) {
        player->Stop();
        return;
    }
    std::int64_t startFrame = 0;
    std::int64_t endFrame = waveFile->GetFrameCount();
    if (selectedSegment >= 0 && selectedSegment < segmentTable.segmentCount) {
        const Segment &segment = segmentTable.segments[static_cast<std::size_t>(selectedSegment)];
        startFrame = segment.start;
        endFrame = segment.end;
    } else if (pointerFrame >= 0) {
        startFrame = pointerFrame;
    } else {
        startFrame = FrameAtColumn(0);
        if (startFrame < 0) // nothing of the file in the view
            endFrame = startFrame;
    }
    const PlayResult result = player->Play(*waveFile, startFrame, endFrame);
    if (!result.started)
        statusBar()->showMessage(result.message, PlaybackMessageMilliseconds);
}

void TFormMain::StopClick()
{
    player->Stop();
}

void TFormMain::ShowPlayhead(std::int64_t frame)
{
    const ViewBitmap &bitmap = ImageSampleView->Bitmap();
    if (frame < 0 || waveFile == nullptr || !player->IsPlaying()) {
        playheadLine->hide();
        return;
    }
    const ViewPlacement placement = navigator->Placement();
    const std::int64_t column = ColumnOfFrame(placement, frame);
    if (column < 0 || column >= bitmap.Width()) {
        playheadLine->hide();
        return;
    }
    playheadLine->setGeometry(static_cast<int>(column), 0, 1, bitmap.Height());
    playheadLine->show();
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
    if (watched == ImageSampleView && ViewInputEvent(event))
        return true;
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
