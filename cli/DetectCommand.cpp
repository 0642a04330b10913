#include "cli/DetectCommand.h"

#include "cli/Batch.h"
#include "cli/CliCommon.h"
#include "cli/CommandLine.h"
#include "detect/LevelUnits.h"
#include "edit/LabelFile.h"
#include "wave/TimeText.h"
#include "wave/read/WaveFile.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <iomanip>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

struct DetectOptions
{
    std::vector<std::string> inputPaths;
    unsigned workerCount = 1;
    DetectorOptions detector;
    CutOptions cut;
    bool json = false;
    std::string labelPath;
    CLI::Option *labelOption = nullptr; // given, even as ""
    ScriptOptions script;
    PreparedScript preparedScript; // with --script: read before the first file
};

// Where the hold a pass used came from: "given", or with --auto chosen from the file's "pauses"
// or, when they formed no two kinds, the "default".
const char *HoldSource(const RuledPassReport &report)
{
    if (!report.holdChosen)
        return "given";
    return report.hold.fromPauses ? "pauses" : "default";
}

// One file: one object. In a batch of several files, the object names its file first, and the
// objects stand one per line. With --auto, the hold the pass used follows the frame count.
// With a script, each segment carries its "text", and an earlier take of its unit "retake": true.
void PrintJson(const std::string &inputPath, const WaveFile &file, const SegmentList &segments,
               const SegmentNames *texts, const std::vector<bool> &retakes,
               const RuledPassReport *autoReport)
{
    nlohmann::ordered_json result;
    if (InBatch())
        result["file"] = inputPath;
    result["sampleRate"] = file.HeaderSampleRate();
    result["frameCount"] = file.GetFrameCount();
    if (autoReport != nullptr) {
        const std::int32_t releaseSpeed = autoReport->params.releaseSpeed;
        result["releaseSpeed"] = releaseSpeed;
        result["holdMs"] =
            std::round(MsFromReleaseSpeed(releaseSpeed, file.GetSampleRate()) * 100.0) / 100.0;
        result["holdFrom"] = HoldSource(*autoReport);
    }
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (std::size_t index = 0; index < segments.size(); ++index) {
        nlohmann::ordered_json entry = {{"start", segments[index].start},
                                        {"end", segments[index].end}};
        if (texts != nullptr)
            entry["text"] = NameOf(*texts, static_cast<std::int32_t>(index));
        if (index < retakes.size() && retakes[index])
            entry["retake"] = true;
        list.push_back(std::move(entry));
    }
    result["segments"] = std::move(list);
    FileOut() << result.dump() << '\n';
}

// In a batch of several files, the first line names its file: "<path>: <n> segments in ...".
// With a script, each row ends in its segment's text.
void PrintTable(const std::string &inputPath, const WaveFile &file, const SegmentList &segments,
                const SegmentNames *texts)
{
    // The header's rate, past 2^31 - 1 Hz too: times are shown at the rate the file states.
    const std::int64_t sampleRate = file.HeaderSampleRate();
    if (InBatch())
        FileOut() << inputPath << ": ";
    FileOut() << segments.size() << (segments.size() == 1 ? " segment" : " segments") << " in "
              << SecondsText(file.GetFrameCount(), sampleRate) << " s (" << file.GetFrameCount()
              << " frames at " << sampleRate << " Hz)\n";
    if (segments.empty())
        return;

    FileOut() << std::left << std::setw(7) << "index" << std::right << std::setw(12)
              << "start frame" << std::setw(12) << "end frame" << std::setw(13) << "start s"
              << std::setw(13) << "end s" << std::setw(13) << "duration s"
              << (texts != nullptr ? "  text" : "") << '\n';
    for (std::size_t index = 0; index < segments.size(); ++index) {
        const Segment &segment = segments[index];
        FileOut() << std::left << std::setw(7) << SegmentNumber(static_cast<std::int32_t>(index))
                  << std::right << std::setw(12) << segment.start << std::setw(12) << segment.end
                  << std::setw(13) << SecondsText(segment.start, sampleRate) << std::setw(13)
                  << SecondsText(segment.end, sampleRate) << std::setw(13)
                  << SecondsText(std::int64_t{segment.end} - segment.start, sampleRate);
        if (texts != nullptr)
            FileOut() << "  " << NameOf(*texts, static_cast<std::int32_t>(index));
        FileOut() << '\n';
    }
}

// Detects the segments of the one file at inputPath and reports them as options ask.
int DetectFile(const std::string &inputPath, const DetectOptions &options)
{
    WaveFile file;
    if (!LoadInput(inputPath, file))
        return ExitFailure;
    // The label file is left to its writer, which refuses it alone: the table still shows.
    if (const std::optional<std::string> refusal =
            RateRefusal(file, options.detector, options.cut)) {
        PrintError(inputPath, *refusal);
        return ExitFailure;
    }

    // One pass: the sums are made piece by piece, so a long recording's take little memory.
    LevelCache cache(LevelCache::OnePassBytes);
    std::int64_t stoppedAtFrame = -1;
    SegmentList segments;
    RuledPassReport passReport;
    const bool withScript = options.script.Given();
    const DetectorOptions detector =
        withScript ? ScriptDetectorOptions(options.detector) : options.detector;
    if (!DetectShapedSegments(file, detector, options.cut, cache, inputPath, segments,
                              &stoppedAtFrame, PieceNaming{}, &passReport))
        return ExitFailure;
    SegmentNames texts;
    std::vector<bool> retakes;
    if (withScript && !CutSegmentsToScript(file, options.preparedScript, options.script, inputPath,
                                           segments, texts, retakes))
        return ExitFailure;
    // Labels and the table mark the earlier takes of a unit: "retake: <text>".
    SegmentNames labelTexts = texts;
    for (std::size_t index = 0; index < labelTexts.size() && index < retakes.size(); ++index)
        if (retakes[index])
            labelTexts[index] = "retake: " + labelTexts[index];
    // Bytes lost or rewritten under the pass read as zeros: its segments are not the file's.
    if (file.ChangedOnDisk()) {
        PrintError(inputPath, FileChangedMessage);
        return ExitFailure;
    }
    CountSegments(static_cast<std::int64_t>(segments.size()));
    // The label file is written before anything is printed: a reader that stops early
    // (| head) ends the program on its next write, and must not cost the file.
    bool labelsWritten = true;
    if (options.labelOption->count() > 0) {
        const Result<void> written =
            WriteLabelFile(options.labelPath, segments, labelTexts, file.GetSampleRate());
        if (!written.Ok()) {
            PrintError(options.labelPath, written.Reason());
            labelsWritten = false;
        }
    }
    if (options.json)
        PrintJson(inputPath, file, segments, withScript ? &texts : nullptr, retakes,
                  detector.automatic ? &passReport : nullptr);
    else
        PrintTable(inputPath, file, segments, withScript ? &labelTexts : nullptr);
    // The segments found stand; the rest of the file was not looked at.
    if (stoppedAtFrame >= 0) {
        FileOut().flush();
        PrintError(inputPath, FullTableMessage(stoppedAtFrame, file.GetSampleRate()));
        return ExitFailure;
    }
    return labelsWritten ? ExitDone : ExitFailure;
}

int DetectFiles(DetectOptions &options)
{
    if (options.inputPaths.size() > 1 && options.script.Given()) {
        PrintError("--script", "is the text of one recording, so it takes one FILE (" +
                                   std::to_string(options.inputPaths.size()) + " were given)");
        return ExitUsage;
    }
    // The label file must not replace the script it is made from.
    if (options.script.Given() && options.labelOption->count() > 0) {
        std::vector<NamedPath> script(1);
        script.front().what = "--script";
        script.front().path = options.script.path;
        std::vector<NamedPath> labels(1);
        labels.front().what = "--labels";
        labels.front().path = options.labelPath;
        if (RefuseOutputClash(script, labels))
            return ExitUsage;
    }
    if (const std::optional<int> refused = PrepareScript(options.script, options.preparedScript))
        return *refused;
    // One label file cannot hold several files' segments.
    if (options.inputPaths.size() > 1 && options.labelOption->count() > 0) {
        PrintError("--labels", "writes one label file, so it takes one FILE (" +
                                   std::to_string(options.inputPaths.size()) + " were given)");
        return ExitUsage;
    }
    if (options.labelOption->count() > 0 &&
        RefuseOutputOverInput(options.inputPaths.front(), "--labels", options.labelPath))
        return ExitUsage;
    const BatchSettings settings{options.workerCount, "found", isatty(STDERR_FILENO) == 1};
    return RunBatch(
        options.inputPaths,
        [&options](const std::string &inputPath, std::size_t) {
            return DetectFile(inputPath, options);
        },
        settings);
}

} // namespace

void AddDetectCommand(CommandLine &commandLine)
{
    auto options = std::make_shared<DetectOptions>();
    CLI::App *command = commandLine.Add("detect", "List the segments one detection pass finds",
                                        [options] { return DetectFiles(*options); });
    command
        ->add_option("FILE", options->inputPaths,
                     "The WAV files; several are worked on side by side (see --jobs), their "
                     "reports printed in the order given")
        ->required()
        ->type_name("");
    AddJobsOption(*command, options->workerCount);
    AddDetectorOptions(*command, options->detector, true);
    AddCutOptions(*command, options->cut);
    command->add_flag(
        "--json", options->json,
        "Print {\"sampleRate\",\"frameCount\",\"segments\":[{\"start\",\"end\"}]} "
        "with frames as numbers (with --auto, also \"releaseSpeed\", \"holdMs\" and "
        "\"holdFrom\": given, pauses or default; with --script, each segment's \"text\", and "
        "\"retake\": true on an earlier take of its unit); with "
        "several files, one object a line, each with its \"file\" first");
    options->labelOption =
        command
            ->add_option("--labels", options->labelPath,
                         "Also write the segments as an Audacity label file (one FILE only); "
                         "with --script, each label is its segment's text (\"retake: <text>\" for "
                         "an earlier take of its unit)")
            ->type_name("OUT.txt");
    AddScriptOptions(*command, options->script);
}
