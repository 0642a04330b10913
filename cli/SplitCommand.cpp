#include "cli/SplitCommand.h"

#include "cli/CliCommon.h"
#include "cli/CommandLine.h"
#include "cli/LabelFile.h"
#include "wave/OutputName.h"
#include "wave/WaveFile.h"

#include <cstdio>
#include <iostream>
#include <memory>

#include <unistd.h>

namespace {

struct SplitOptions
{
    std::string inputPath;
    std::string chosenPath;
    CLI::Option *outOption = nullptr;
    DetectionParams params;
    std::string labelPath;
    CLI::Option *labelOption = nullptr;
    bool dryRun = false;
};

// The window shows "Saving <name>..." in its caption while a segment is written; on a terminal
// the same line stands on standard error. Scripts that capture standard error get no progress.
class ProgressLine
{
public:
    ProgressLine()
        : shown(isatty(STDERR_FILENO) == 1)
    {}
    ~ProgressLine() { Clear(); }
    ProgressLine(const ProgressLine &) = delete;
    ProgressLine &operator=(const ProgressLine &) = delete;

    void Show(const std::string &outputName, std::int32_t segmentIndex, std::int32_t segmentCount)
    {
        if (!shown)
            return;
        std::fprintf(stderr, "\r\033[KSaving %s... (%d of %d)", outputName.c_str(),
                     static_cast<int>(segmentIndex) + 1, static_cast<int>(segmentCount));
        std::fflush(stderr);
    }

    // Empties the line, so that an error message or the shell prompt starts clean.
    void Clear()
    {
        if (!shown)
            return;
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
    }

private:
    bool shown;
};

int RunSplit(SplitOptions &options)
{
    WaveFile file;
    if (!LoadInput(options.inputPath, file))
        return ExitFailure;
    const std::string &chosenPath =
        options.outOption->count() > 0 ? options.chosenPath : options.inputPath;

    LevelCache cache;
    const std::unique_ptr<SegmentTable> table = DetectSegments(file, options.params, cache);

    if (options.dryRun) {
        for (std::int32_t segmentIndex = 0; segmentIndex < table->segmentCount; ++segmentIndex)
            std::cout << OutputName(chosenPath, static_cast<std::uint32_t>(segmentIndex)) << '\n';
        return ExitDone;
    }

    // Like the Save command, a segment that cannot be written does not stop the others.
    std::int32_t failedCount = 0;
    {
        ProgressLine progress;
        for (std::int32_t segmentIndex = 0; segmentIndex < table->segmentCount; ++segmentIndex) {
            const std::string outputName =
                OutputName(chosenPath, static_cast<std::uint32_t>(segmentIndex));
            progress.Show(outputName, segmentIndex, table->segmentCount);
            const Segment &segment = table->segments[static_cast<std::size_t>(segmentIndex)];
            const bool written{file.WriteRange(outputName, segment.start, segment.end)};
            // The progress line goes first, so that a name on the same terminal starts clean.
            progress.Clear();
            if (written) {
                std::cout << outputName << '\n' << std::flush;
                continue;
            }
            if (failedCount++ == 0)
                PrintError(outputName, "cannot write file");
        }
    }
    if (failedCount > 1)
        PrintError(options.inputPath, std::to_string(failedCount) + " of " +
                                          std::to_string(table->segmentCount) +
                                          " segment files could not be written");

    if (options.labelOption->count() > 0) {
        std::string errorMessage;
        if (!WriteLabelFile(options.labelPath, *table, file.GetSampleRate(), errorMessage)) {
            PrintError(options.labelPath, errorMessage);
            return ExitFailure;
        }
    }
    return failedCount > 0 ? ExitFailure : ExitDone;
}

} // namespace

void AddSplitCommand(CommandLine &commandLine)
{
    auto options = std::make_shared<SplitOptions>();
    CLI::App *command =
        commandLine.Add("split", "Write every detected segment as a WAV file of its own",
                        [options] { return RunSplit(*options); });
    command->add_option("FILE", options->inputPath, "The WAV file")->required()->type_name("");
    options->outOption =
        command
            ->add_option("--out", options->chosenPath,
                         "Name the pieces after PATH: take.wav gives take_00.wav, take_01.wav, ... "
                         "(default: FILE itself, so the pieces land beside it)")
            ->type_name("PATH");
    AddDetectorOptions(*command, options->params);
    options->labelOption = command
                               ->add_option("--labels", options->labelPath,
                                            "Also write the segments as an Audacity label file")
                               ->type_name("OUT.txt");
    command->add_flag("--dry-run", options->dryRun,
                      "Print the names of the files that would be written and write nothing "
                      "(no label file either)");
}
