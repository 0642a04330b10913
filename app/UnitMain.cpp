#include "app/UnitMain.h"

#include "ui/Application.h"

#include "detect/DetectionPass.h"
#include "view/WaveformView.h"
#include "wave/ErrorReporter.h"
#include "wave/OutputName.h"
#include "wave/WaveFile.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

TFormMain *FormMain = nullptr;
WaveFile *waveFile = nullptr;
SegmentTable segmentTable;
LevelCache levelCache;

namespace {

// The reporter that was installed before FormCreate put in the window's own; FormDestroy puts
// it back.
ErrorReporter previousErrorReporter;

// How the core's refusals reach the user while the window lives: a modal "Error" box.
void ShowErrorBox(const std::string &message)
{
    Application->MessageBox(message, "Error", MB_OK);
}

} // namespace

void TFormMain::SpeedButtonLoadClick(TObject * /*Sender*/)
{
    if (!OpenDialogWAV->Execute())
        return;
    LoadFile(OpenDialogWAV->FileName());
}

void TFormMain::LoadFile(const std::string &path)
{
    waveFile->Load(path);
    // Also after a refusal or a file that could not be opened: the pass then runs over the
    // emptied file, or again over the file held before.
    segmentTable.Clear();
    DetectSegments();
}

void TFormMain::FormCanDropFiles(TObject * /*Sender*/, const std::vector<std::string> &paths,
                                 bool &accept)
{
    std::error_code error;
    accept = paths.size() == 1 && !std::filesystem::is_directory(paths.front(), error);
}

void TFormMain::FormFilesDropped(TObject * /*Sender*/, const std::vector<std::string> &paths)
{
    if (paths.size() == 1)
        LoadFile(paths.front());
}

void TFormMain::SpeedButtonSaveClick(TObject * /*Sender*/)
{
    if (!SaveDialogWAV->Execute())
        return;
    DetectSegments();

    const std::string chosenPath = SaveDialogWAV->FileName();
    const std::int32_t segmentCount = segmentTable.segmentCount;
    std::int32_t failedCount = 0;
    std::string firstFailedName;
    for (std::int32_t index = 0; index < segmentCount; ++index) {
        const std::string name = OutputName(chosenPath, static_cast<std::uint32_t>(index));
        SetCaption("Saving " + name + "...");
        const Segment &segment = segmentTable.segments[static_cast<std::size_t>(index)];
        if (!waveFile->WriteRange(name, segment.start, segment.end)) {
            if (failedCount == 0)
                firstFailedName = name;
            ++failedCount;
        }
    }
    SetCaption(AppTitle);

    // The loop goes on past a file that cannot be written; one box at the end says what is
    // missing, rather than letting a failed save look like a good one.
    if (failedCount > 0) {
        Application->MessageBox(
            std::to_string(failedCount) + " of " + std::to_string(segmentCount) +
                " segment files could not be written. The first was: " + firstFailedName,
            "Error", MB_OK);
    }
}

void TFormMain::FormCreate(TObject * /*Sender*/)
{
    ImageSampleView->SetPicture(std::make_unique<TPicture>());
    ImageSampleView->Picture()->Bitmap().SetSize(ImageSampleView->Width(),
                                                 ImageSampleView->Height());

    SetDoubleBuffered(true);
    PanelView->SetDoubleBuffered(true);

    waveFile = new WaveFile;
    previousErrorReporter = SetErrorReporter(ShowErrorBox);

    segmentTable.Clear();
    // A new WaveFile may take the address of one deleted before, with its load count starting
    // again; sums kept for that one must not be taken for this one's.
    levelCache.Invalidate();

    SetCaption(AppTitle);
}

void TFormMain::FormDestroy(TObject * /*Sender*/)
{
    delete waveFile;
    waveFile = nullptr;
    levelCache.Invalidate();
    SetErrorReporter(std::move(previousErrorReporter));
    previousErrorReporter = nullptr;
}

void TFormMain::Timer1Timer(TObject * /*Sender*/)
{
    DrawView();
}

void TFormMain::PanelViewResize(TObject * /*Sender*/)
{
    ImageSampleView->Picture()->Bitmap().SetSize(ImageSampleView->Width(),
                                                 ImageSampleView->Height());
    DrawView();
}

void TFormMain::FormCanResize(TObject * /*Sender*/, int & /*NewWidth*/, int &NewHeight,
                              bool & /*Resize*/)
{
    NewHeight = Height();
}

void TFormMain::TrackBarAttackChange(TObject * /*Sender*/)
{
    TrackBarAttack->SetHint(std::to_string(TrackBarAttack->Position()));
    DetectSegments();
}

void TFormMain::TrackBarGateChange(TObject * /*Sender*/)
{
    TrackBarGate->SetHint(std::to_string(TrackBarGate->Position()));
    DetectSegments();
}

void TFormMain::TrackBarReleaseChange(TObject * /*Sender*/)
{
    TrackBarRelease->SetHint(std::to_string(TrackBarRelease->Position()));
    DetectSegments();
}

void TFormMain::TrackBarRelSpeedChange(TObject * /*Sender*/)
{
    TrackBarRelSpeed->SetHint(std::to_string(TrackBarRelSpeed->Position()));
    DetectSegments();
}

void TFormMain::DrawView()
{
    // Only FormCreate..FormDestroy have a file and a bitmap to draw.
    if (waveFile == nullptr || ImageSampleView->Picture() == nullptr)
        return;
    DrawWaveformView(ImageSampleView->Picture()->Bitmap().Canvas(), *waveFile, segmentTable,
                     TrackBarScale->Position(), ScrollBarView->Position());
}

void TFormMain::DetectSegments()
{
    DetectionParams params;
    params.gateThreshold = TrackBarGate->Position();
    params.attackThreshold = TrackBarAttack->Position();
    params.releaseThreshold = TrackBarRelease->Position();
    params.releaseSpeed = TrackBarRelSpeed->Position();
    RunDetectionPass(*waveFile, params, levelCache, segmentTable);
}
