#include "app/UnitMain.h"

#include "app/HandlerGuard.h"

#include "detect/DetectionPass.h"
#include "view/WaveformView.h"
#include "wave/ErrorReporter.h"
#include "wave/OutputName.h"
#include "wave/WaveFile.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QMessageBox>
#include <QMimeData>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollBar>
#include <QSlider>
#include <QUrl>

#include <cstdint>
#include <string>

TFormMain *FormMain = nullptr;
WaveFile *waveFile = nullptr;
SegmentTable segmentTable;
LevelCache levelCache;

namespace {

// The reporter that was installed before FormCreate put in the window's own; FormDestroy puts
// it back.
ErrorReporter previousErrorReporter;

// A modal box captioned "Error" with text and an OK button over the active window.
void ShowErrorBox(const QString &text)
{
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Error"), text, QMessageBox::Ok,
                    QApplication::activeWindow() != nullptr ? QApplication::activeWindow()
                                                            : FormMain);
    box.exec();
}

// path in the file system's own encoding, as the core opens files.
std::string LocalPath(const QString &path)
{
    return QFile::encodeName(path).toStdString();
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
    const QString path = AskForPath(*OpenDialogWAV);
    if (path.isEmpty())
        return;
    LoadFile(path);
}

void TFormMain::LoadFile(const QString &path)
{
    waveFile->Load(LocalPath(path));
    // Also after a refusal or a file that could not be opened: the pass then runs over the
    // emptied file, or again over the file held before.
    segmentTable.Clear();
    selectedSegment = -1;
    DetectSegments();
    UpdateStatusBar();
}

void TFormMain::SpeedButtonSaveClick()
{
    const QString chosenPath = AskForPath(*SaveDialogWAV);
    if (chosenPath.isEmpty())
        return;
    DetectSegments();

    const std::int32_t segmentCount = segmentTable.segmentCount;
    std::int32_t failedCount = 0;
    std::string firstFailedName;
    for (std::int32_t index = 0; index < segmentCount; ++index) {
        const std::string name =
            OutputName(LocalPath(chosenPath), static_cast<std::uint32_t>(index));
        setWindowTitle(QStringLiteral("Saving ") + QFile::decodeName(name.c_str()) +
                       QStringLiteral("..."));
        const Segment &segment = segmentTable.segments[static_cast<std::size_t>(index)];
        if (!waveFile->WriteRange(name, segment.start, segment.end)) {
            if (failedCount == 0)
                firstFailedName = name;
            ++failedCount;
        }
    }
    setWindowTitle(QString::fromLatin1(AppTitle));

    // The loop goes on past a file that cannot be written; one box at the end says what is
    // missing, rather than letting a failed save look like a good one.
    if (failedCount > 0) {
        ShowErrorBox(
            QStringLiteral("%1 of %2 segment files could not be written. The first was: %3")
                .arg(failedCount)
                .arg(segmentCount)
                .arg(QFile::decodeName(firstFailedName.c_str())));
    }
}

void TFormMain::FormCreate()
{
    ImageSampleView->Bitmap().SetSize(ImageSampleView->width(), ImageSampleView->height());

    // Qt paints every widget through a back buffer: nothing to switch on for flicker-free
    // redraws.

    waveFile = new WaveFile;
    previousErrorReporter = SetErrorReporter(
        [](const std::string &message) { ShowErrorBox(QString::fromStdString(message)); });

    segmentTable.Clear();
    // A new WaveFile may take the address of one deleted before, with its load count starting
    // again; sums kept for that one must not be taken for this one's.
    levelCache.Invalidate();

    setWindowTitle(QString::fromLatin1(AppTitle));
}

void TFormMain::FormDestroy()
{
    delete waveFile;
    waveFile = nullptr;
    levelCache.Invalidate();
    SetErrorReporter(std::move(previousErrorReporter));
    previousErrorReporter = nullptr;
}

void TFormMain::Timer1Timer()
{
    DrawView();
}

void TFormMain::PanelViewResize()
{
    ImageSampleView->Bitmap().SetSize(ImageSampleView->width(), ImageSampleView->height());
    DrawView();
}

void TFormMain::FormCanResize(int & /*NewWidth*/, int &NewHeight, bool & /*Resize*/)
{
    // The height set when the window was built (minimum = maximum), frame included.
    NewHeight = minimumHeight() + frameGeometry().height() - height();
}

void TFormMain::TrackBarAttackChange()
{
    TrackBarAttack->setToolTip(QString::number(TrackBarAttack->value()));
    DetectSegments();
}

void TFormMain::TrackBarGateChange()
{
    TrackBarGate->setToolTip(QString::number(TrackBarGate->value()));
    DetectSegments();
}

void TFormMain::TrackBarReleaseChange()
{
    TrackBarRelease->setToolTip(QString::number(TrackBarRelease->value()));
    DetectSegments();
}

void TFormMain::TrackBarRelSpeedChange()
{
    TrackBarRelSpeed->setToolTip(QString::number(TrackBarRelSpeed->value()));
    DetectSegments();
}

void TFormMain::DrawView()
{
    // Only FormCreate..FormDestroy have a file to draw.
    if (waveFile == nullptr)
        return;
    DrawWaveformView(ImageSampleView->Bitmap(), *waveFile, segmentTable, TrackBarScale->value(),
                     ScrollBarView->value());
    ImageSampleView->update();
}

void TFormMain::DetectSegments()
{
    DetectionParams params;
    params.gateThreshold = TrackBarGate->value();
    params.attackThreshold = TrackBarAttack->value();
    params.releaseThreshold = TrackBarRelease->value();
    params.releaseSpeed = TrackBarRelSpeed->value();
    RunDetectionPass(*waveFile, params, levelCache, segmentTable);
    if (selectedSegment >= segmentTable.segmentCount)
        selectedSegment = -1;
}

void TFormMain::UpdateStatusBar()
{
    // Filled in with the status bar's fields.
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
    if (paths.size() == 1)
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
