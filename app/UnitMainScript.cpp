// File > Load script…: a narrator's script (UTF-8 text) cut into sentences, paragraphs or lines,
// aligned with the recording held (the text spoken by the espeak-ng program, matched with the
// recording, each unit cut in the pauses around it), and the table replaced by one segment a
// unit named with its text, as one undo step. The alignment runs on a thread of its own behind a
// modal progress dialog. Units not found and speech without text are listed in a box after;
// earlier takes of a unit are named "retake: <text>".
#include "app/BesideWindow.h"
#include "app/SessionController.h"
#include "app/UnitMain.h"
#include "app/WaitCursor.h"

#include "align/ScriptUnits.h"
#include "align/SpokenScript.h"
#include "edit/ScriptCut.h"
#include "wave/read/WaveFile.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>
#include <QProgressDialog>
#include <QSettings>
#include <QStatusBar>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

// How long the status bar says what a script's cut gave.
constexpr int ScriptMessageMilliseconds = 15000;
// How many mismatches the box after a cut lists.
constexpr int MismatchesListed = 12;

} // namespace

void TFormMain::actionLoadScriptExecute()
{
    if (controller->File().GetFrameCount() <= 0)
        return;
    const std::string program = FindSpeechProgram();
    if (program.empty()) {
        ShowErrorBox(QString::fromStdString(MissingSpeechProgramMessage()));
        return;
    }
    if (!MayDropHandEdits())
        return;
    QSettings remembered;
    const QString path = QFileDialog::getOpenFileName(
        this, tr("Load script"),
        remembered.value(QStringLiteral("script/folder"), QFileInfo(loadedFilePath).absolutePath())
            .toString(),
        tr("Text files (*.txt);;All files (*)"), nullptr, QFileDialog::DontUseNativeDialog);
    if (path.isEmpty())
        return;
    remembered.setValue(QStringLiteral("script/folder"), QFileInfo(path).absolutePath());

    const QStringList unitChoices{tr("Sentences"), tr("Paragraphs"), tr("Lines")};
    const ScriptUnit units[] = {ScriptUnit::Sentence, ScriptUnit::Paragraph, ScriptUnit::Line};
    const int rememberedUnit =
        std::clamp(remembered.value(QStringLiteral("script/unit"), 0).toInt(), 0, 2);
    bool chose = false;
    const QString unitChoice =
        QInputDialog::getItem(this, tr("Load script"), tr("Cut the script into:"), unitChoices,
                              rememberedUnit, false, &chose);
    const auto unitIndex = static_cast<int>(unitChoices.indexOf(unitChoice));
    if (!chose || unitIndex < 0)
        return;
    remembered.setValue(QStringLiteral("script/unit"), unitIndex);

    const Result<std::vector<std::string>> script = ReadScript(LocalPath(path), units[unitIndex]);
    if (!script) {
        ShowErrorBox(
            tr("%1: %2").arg(QFileInfo(path).fileName(), QString::fromStdString(script.Reason())));
        return;
    }
    // The voice the text is spoken in: any espeak-ng voice, English unless set otherwise.
    const std::string voice = remembered.value(QStringLiteral("script/voice"), QStringLiteral("en"))
                                  .toString()
                                  .toStdString();

    QProgressDialog progress(tr("Aligning %1 with the recording…").arg(QFileInfo(path).fileName()),
                             QString(), 0, 0, this);
    progress.setWindowModality(Qt::WindowModal);
    std::optional<Result<ScriptCut>> cut;
    {
        const WaitCursor waiting;
        RunBesideWindow(progress, [&](const StopAsked &) {
            cut = controller->Work().MeasureScriptCut(script.Value(), program, voice);
        });
    }
    if (!*cut) {
        ShowErrorBox(tr("%1 could not be aligned with the recording: %2")
                         .arg(QFileInfo(path).fileName(), QString::fromStdString(cut->Reason())));
        return;
    }
    controller->ApplyScriptCut(*cut);

    const ScriptCut &made = cut->Value();
    const auto retakeCount = std::count(made.retakes.begin(), made.retakes.end(), true);
    statusBar()->showMessage(tr("Cut from %1: %2 of %3 units found, %4 retakes")
                                 .arg(QFileInfo(path).fileName())
                                 .arg(script->size() - made.missingUnits.size())
                                 .arg(script->size())
                                 .arg(retakeCount),
                             ScriptMessageMilliseconds);
    const std::vector<std::string> mismatches =
        ScriptMismatchLines(made, script.Value(), controller->File().GetSampleRate());
    if (mismatches.empty())
        return;
    QString listed;
    for (std::size_t index = 0;
         index < mismatches.size() && index < static_cast<std::size_t>(MismatchesListed); ++index)
        listed += QString::fromStdString(mismatches[index]) + QLatin1Char('\n');
    if (mismatches.size() > static_cast<std::size_t>(MismatchesListed))
        listed += tr("… and %1 more").arg(mismatches.size() - MismatchesListed);
    QMessageBox::warning(this, tr("Script and recording differ"), listed.trimmed());
}
