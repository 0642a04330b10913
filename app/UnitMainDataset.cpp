// File > Save dataset…: the table's pieces and the manifest a speech dataset's readers load
// (LJSpeech, NeMo, Hugging Face audiofolder, Piper), as tondrel-cli split --dataset writes them,
// into a folder the user chooses. The pieces are the table shown: a table edited by hand or
// made from labels is taken as it is, each segment one item with its name as the text; a
// detected one is shaped again with the format's longest item as the maximum length, so that
// long segments are cut at pauses rather than left out.
#include "app/BesideWindow.h"
#include "app/SessionController.h"
#include "app/UnitMain.h"
#include "app/WaitCursor.h"

#include "detect/SegmentTable.h"
#include "edit/DatasetPlan.h"
#include "edit/ShapedDetection.h"
#include "wave/TimeText.h"
#include "wave/read/WaveFile.h"
#include "wave/write/AtomicFile.h"
#include "wave/write/PieceWriter.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QProgressDialog>
#include <QSettings>
#include <QStatusBar>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace {

constexpr DatasetFormat DatasetFormats[] = {DatasetFormat::LjSpeech, DatasetFormat::Nemo,
                                            DatasetFormat::AudioFolder, DatasetFormat::Piper};

// The choice shown for format: its name, where its manifest and pieces go and their rate.
QString DatasetChoiceText(DatasetFormat format)
{
    const DatasetLayout layout = LayoutOf(format);
    QString name;
    switch (format) {
    case DatasetFormat::LjSpeech:
        name = TFormMain::tr("LJSpeech");
        break;
    case DatasetFormat::Nemo:
        name = TFormMain::tr("NeMo");
        break;
    case DatasetFormat::AudioFolder:
        name = TFormMain::tr("Hugging Face audiofolder");
        break;
    case DatasetFormat::Piper:
        name = TFormMain::tr("Piper");
        break;
    }
    return TFormMain::tr("%1 (%2, %3/, %4 Hz)")
        .arg(name, QString::fromLatin1(layout.manifestName),
             QString::fromLatin1(layout.audioFolder))
        .arg(layout.sampleRate);
}

// How long the status bar says what a dataset save wrote.
constexpr int DatasetMessageMilliseconds = 15000;

} // namespace

void TFormMain::actionSaveDatasetExecute()
{
    const WaveFile &file = controller->File();
    if (file.GetFrameCount() <= 0 || file.GetSampleRate() <= 0)
        return;

    QSettings remembered;
    QStringList choices;
    for (const DatasetFormat format : DatasetFormats)
        choices << DatasetChoiceText(format);
    const int rememberedChoice =
        std::clamp(remembered.value(QStringLiteral("dataset/format"), 0).toInt(), 0,
                   static_cast<int>(choices.size()) - 1);
    bool chose = false;
    const QString choice = QInputDialog::getItem(this, tr("Save dataset"), tr("Dataset format:"),
                                                 choices, rememberedChoice, false, &chose);
    if (!chose)
        return;
    const auto chosenIndex = static_cast<int>(choices.indexOf(choice));
    if (chosenIndex < 0)
        return;
    remembered.setValue(QStringLiteral("dataset/format"), chosenIndex);

    const QString folder = QFileDialog::getExistingDirectory(
        this, tr("Save dataset into folder"),
        remembered.value(QStringLiteral("dataset/folder"), QFileInfo(loadedFilePath).absolutePath())
            .toString(),
        QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    if (folder.isEmpty())
        return;
    remembered.setValue(QStringLiteral("dataset/folder"), folder);

    DatasetSettings settings;
    settings.format = DatasetFormats[chosenIndex];
    settings.folder = LocalPath(folder);
    settings.idBase = DatasetIdBase(LocalPath(loadedFileName));
    const Session &session = controller->Work();
    // A table edited by hand (or made from labels) holds units whose texts a cut would split.
    settings.textUnits = session.EditedByHand();
    const std::int32_t sampleRate = file.GetSampleRate();

    QProgressDialog progress(tr("Saving dataset…"), tr("Cancel"), 0,
                             static_cast<int>(session.Segments().size()), this);
    progress.setWindowModality(Qt::WindowModal);
    std::optional<DatasetPlan> plan;
    PiecesReport report;
    Result<void> manifest = Failure{tr("no piece was written").toStdString()};
    std::error_code folderError;
    saveProgress = &progress;
    {
        const WaitCursor waiting;
        RunBesideWindow(progress, [&](const StopAsked &stopAsked) {
            SegmentList segments = session.Segments();
            SegmentNames names = session.Names();
            if (!settings.textUnits) {
                // The pass of the settings shown, shaped for the dataset's bounds, with a level
                // cache of its own: the window's goes on serving the view meanwhile.
                LevelCache cache;
                auto table = std::make_unique<SegmentTable>();
                const DetectionParams &held = session.Settings();
                ShapedDetection shaped = DetectShaped(
                    file, held, AutomaticRules(session.Automatic(), held.releaseSpeed == 0),
                    DatasetShapingOptions(session.Options(), settings), cache, *table);
                segments = std::move(shaped.segments);
                names.assign(segments.size(), std::string());
            }
            plan = PlanDataset(settings, segments, names, sampleRate);
            if (plan->pieces.empty())
                return;
            std::filesystem::create_directories(std::filesystem::path(settings.folder) /
                                                    LayoutOf(settings.format).audioFolder,
                                                folderError);
            if (folderError)
                return;
            PieceOptions options = plan->pieceOptions;
            options.keepGoing = [&stopAsked] { return !stopAsked(); };
            const auto pieceCount = static_cast<int>(plan->pieces.size());
            report = WritePieces(file, plan->pieces, options, [&](std::size_t index) {
                ShowOnWindowThread(&progress, [&progress, index, pieceCount] {
                    progress.setMaximum(pieceCount);
                    progress.setValue(static_cast<int>(index));
                });
            });
            // The manifest comes last and lists only the pieces on the disk.
            if (report.writtenCount > 0)
                manifest = WriteFileAtomically(
                    plan->manifestPath,
                    WrittenManifestText(settings, *plan, report.results, sampleRate));
        });
    }
    saveProgress = nullptr;
    if (closeAfterSave) {
        closeAfterSave = false;
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    }
    if (!plan)
        return;
    if (plan->pieces.empty()) {
        ShowErrorBox(
            tr("No segment is from %1 to %2 long: the dataset was not saved.")
                .arg(QString::fromStdString(MillisecondsText(plan->bounds.minFrames, sampleRate)),
                     QString::fromStdString(MillisecondsText(plan->bounds.maxFrames, sampleRate))));
        return;
    }
    if (folderError) {
        ShowErrorBox(tr("The folder %1 could not be made: %2")
                         .arg(folder, QString::fromStdString(folderError.message())));
        return;
    }
    const std::size_t itemCount = plan->pieces.size();
    QString said =
        report.cancelledAt
            ? tr("Dataset cancelled: %1 of %2 items written")
                  .arg(report.writtenCount)
                  .arg(itemCount)
            : tr("Saved dataset: %1 of %2 items").arg(report.writtenCount).arg(itemCount);
    if (manifest.Ok())
        said += tr(", %1").arg(QFile::decodeName(plan->manifestPath.c_str()));
    const std::size_t leftOut = plan->tooShort.size() + plan->tooLong.size();
    if (leftOut > 0)
        said += tr("; %1 left out (%2 too short, %3 too long)")
                    .arg(leftOut)
                    .arg(plan->tooShort.size())
                    .arg(plan->tooLong.size());
    if (!plan->anyText)
        said += tr("; no segment has a name, so the texts are empty");
    statusBar()->showMessage(said, DatasetMessageMilliseconds);

    std::size_t failedCount = 0;
    QString firstFailure;
    const std::size_t triedCount = report.cancelledAt.value_or(report.results.size());
    for (std::size_t index = 0; index < triedCount; ++index) {
        if (report.results[index])
            continue;
        if (failedCount++ == 0)
            firstFailure =
                QFile::decodeName(plan->pieces[index].path.c_str()) + QStringLiteral(" (") +
                QString::fromStdString(report.results[index].Reason()) + QLatin1Char(')');
    }
    if (failedCount > 0)
        ShowErrorBox(tr("%1 of %2 dataset files could not be written. The first was: %3")
                         .arg(failedCount)
                         .arg(itemCount)
                         .arg(firstFailure));
    else if (report.writtenCount > 0 && !manifest.Ok())
        ShowErrorBox(tr("The manifest %1 could not be written: %2")
                         .arg(QFile::decodeName(plan->manifestPath.c_str()),
                              QString::fromStdString(manifest.Reason())));
}
