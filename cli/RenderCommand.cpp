#include "cli/RenderCommand.h"

#include "cli/CliCommon.h"
#include "cli/CommandLine.h"
#include "view/ViewBitmap.h"
#include "view/WaveformView.h"
#include "wave/read/WaveFile.h"
#include "wave/write/AtomicFile.h"

#include <QBuffer>
#include <QByteArray>
#include <QGuiApplication>
#include <QString>
#include <QtGlobal>

#include <cstdlib>
#include <iostream>
#include <memory>

namespace {

// The view's size in the window's starting layout.
constexpr int DefaultWidthPixels = 939;
constexpr int DefaultHeightPixels = 289;
// Large enough for any screen; the bitmap of the largest view still fits comfortably in memory.
constexpr int MaxWidthPixels = 16384;
constexpr int MaxHeightPixels = 4096;

struct RenderOptions
{
    std::string inputPath;
    std::string pngPath;
    int widthPixels = DefaultWidthPixels;
    int heightPixels = DefaultHeightPixels;
    std::int32_t scale = MinViewScale;
    std::int32_t scroll = MinViewScroll;
    DetectorOptions detector;
    CutOptions cut;
};

// Encodes image as a PNG and puts it at pngPath through the one atomic writer of the core:
// pngPath is replaced whole or left untouched. Returns false with a message when any step fails.
bool SavePng(const QImage &image, const std::string &pngPath, std::string &errorMessage)
{
    QByteArray pngBytes;
    QBuffer buffer(&pngBytes);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) {
        errorMessage = "cannot encode PNG";
        return false;
    }
    const Result<void> written = WriteFileAtomically(
        pngPath, std::string_view(pngBytes.constData(), static_cast<std::size_t>(pngBytes.size())));
    if (!written.Ok()) {
        errorMessage = "cannot write PNG: " + written.Reason();
        return false;
    }
    return true;
}

int RunRender(const RenderOptions &options)
{
    if (RefuseOutputOverInput(options.inputPath, "--png", options.pngPath))
        return ExitUsage;
    WaveFile file;
    if (!LoadInput(options.inputPath, file))
        return ExitFailure;
    if (const std::optional<std::string> refusal =
            RateRefusal(file, options.detector, options.cut)) {
        PrintError(options.inputPath, *refusal);
        return ExitFailure;
    }
    LevelCache cache;
    // The view paints a table: the shaped segments are copied into one.
    const auto table = std::make_unique<SegmentTable>();
    SegmentList segments;
    if (!DetectShapedSegments(file, options.detector, options.cut, cache, options.inputPath,
                              segments))
        return ExitFailure;
    CopyToTable(segments, *table);

    // The label's text needs fonts, and fonts need the application object; no display is
    // needed unless the environment names a platform of its own.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // The toolkit's own notes (fonts, runtime folders, the platform plugin) say nothing about
    // the PNG; only what stops it reaches standard error.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &message) {
        if (type == QtCriticalMsg || type == QtFatalMsg)
            std::cerr << ProgramName << ": " << message.toStdString() << '\n';
    });
    static int applicationArgc = 1;
    static char applicationName[] = "tondrel-cli";
    static char *applicationArgv[] = {applicationName, nullptr};
    const QGuiApplication application(applicationArgc, applicationArgv);

    ViewBitmap bitmap;
    bitmap.SetSize(options.widthPixels, options.heightPixels);
    if (bitmap.Width() != options.widthPixels || bitmap.Height() != options.heightPixels) {
        PrintError(options.pngPath, "not enough memory for the bitmap");
        return ExitFailure;
    }
    DrawWaveformView(bitmap, file, *table, options.scale, options.scroll);

    std::string errorMessage;
    if (!SavePng(bitmap.Image(), options.pngPath, errorMessage)) {
        PrintError(options.pngPath, errorMessage);
        return ExitFailure;
    }
    std::cout << options.pngPath << '\n';
    return ExitDone;
}

} // namespace

void AddRenderCommand(CommandLine &commandLine)
{
    auto options = std::make_shared<RenderOptions>();
    CLI::App *command =
        commandLine.Add("render", "Save the waveform view of a file, with its segments, as a PNG",
                        [options] { return RunRender(*options); });
    command->add_option("FILE", options->inputPath, "The WAV file")->required()->type_name("");
    command->add_option("--png", options->pngPath, "The PNG to write")
        ->required()
        ->type_name("OUT.png");
    command->add_option("--width", options->widthPixels, "View width in pixels")
        ->capture_default_str()
        ->check(CLI::Range(1, MaxWidthPixels));
    command->add_option("--height", options->heightPixels, "View height in pixels")
        ->capture_default_str()
        ->check(CLI::Range(1, MaxHeightPixels));
    command
        ->add_option("--scale", options->scale, "Display scale: 100 x N pixel columns per second")
        ->capture_default_str()
        ->check(CLI::Range(MinViewScale, MaxViewScale));
    command
        ->add_option("--scroll", options->scroll,
                     "Place of the view in the file, from 0 (start) to 1024 (end)")
        ->capture_default_str()
        ->check(CLI::Range(MinViewScroll, MaxViewScroll));
    AddDetectorOptions(*command, options->detector);
    AddCutOptions(*command, options->cut);
}
