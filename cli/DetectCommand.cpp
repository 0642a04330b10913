#include "cli/DetectCommand.h"

#include "cli/CliCommon.h"
#include "cli/CommandLine.h"
#include "edit/LabelFile.h"
#include "wave/WaveFile.h"

#include <nlohmann/json.hpp>

#include <iomanip>
#include <iostream>
#include <memory>

namespace {

struct DetectOptions
{
    std::string inputPath;
    DetectorOptions detector;
    CutOptions cut;
    bool json = false;
    std::string labelPath;
    CLI::Option *labelOption = nullptr; // given, even as ""
};

void PrintJson(const WaveFile &file, const SegmentList &segments)
{
    nlohmann::ordered_json result;
    result["sampleRate"] = file.GetSampleRate();
    result["frameCount"] = file.GetFrameCount();
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const Segment &segment : segments)
        list.push_back({{"start", segment.start}, {"end", segment.end}});
    result["segments"] = std::move(list);
    std::cout << result.dump() << '\n';
}

void PrintTable(const WaveFile &file, const SegmentList &segments)
{
    const std::int32_t sampleRate = file.GetSampleRate();
    std::cout << segments.size() << (segments.size() == 1 ? " segment" : " segments") << " in "
              << FormatSeconds(file.GetFrameCount(), sampleRate) << " s (" << file.GetFrameCount()
              << " frames at " << sampleRate << " Hz)\n";
    if (segments.empty())
        return;

    std::cout << std::left << std::setw(7) << "index" << std::right << std::setw(12)
              << "start frame" << std::setw(12) << "end frame" << std::setw(13) << "start s"
              << std::setw(13) << "end s" << std::setw(13) << "duration s" << '\n';
    for (std::size_t index = 0; index < segments.size(); ++index) {
        const Segment &segment = segments[index];
        std::cout << std::left << std::setw(7) << SegmentNumber(static_cast<std::int32_t>(index))
                  << std::right << std::setw(12) << segment.start << std::setw(12) << segment.end
                  << std::setw(13) << FormatSeconds(segment.start, sampleRate) << std::setw(13)
                  << FormatSeconds(segment.end, sampleRate) << std::setw(13)
                  << FormatSeconds(std::int64_t{segment.end} - segment.start, sampleRate) << '\n';
    }
}

// Detects the segments of the one file at inputPath and reports them as options ask.
int DetectFile(const std::string &inputPath, const DetectOptions &options)
{
    WaveFile file;
    if (!LoadInput(inputPath, file))
        return ExitFailure;

    LevelCache cache;
    const SegmentList segments = DetectShapedSegments(
        file, ResolveDetectorParams(options.detector, file), options.cut, cache);
    if (options.json)
        PrintJson(file, segments);
    else
        PrintTable(file, segments);

    if (options.labelOption->count() > 0) {
        const LabelWriteResult written =
            WriteLabelFile(options.labelPath, segments, file.GetSampleRate());
        if (!written.ok) {
            std::cout.flush();
            PrintError(options.labelPath, written.reason);
            return ExitFailure;
        }
    }
    return ExitDone;
}

} // namespace

void AddDetectCommand(CommandLine &commandLine)
{
    auto options = std::make_shared<DetectOptions>();
    CLI::App *command =
        commandLine.Add("detect", "List the segments one detection pass finds",
                        [options] { return DetectFile(options->inputPath, *options); });
    command->add_option("FILE", options->inputPath, "The WAV file")->required()->type_name("");
    AddDetectorOptions(*command, options->detector);
    AddCutOptions(*command, options->cut);
    command->add_flag("--json", options->json,
                      "Print {\"sampleRate\",\"frameCount\",\"segments\":[{\"start\",\"end\"}]} "
                      "with frames as numbers");
    options->labelOption = command
                               ->add_option("--labels", options->labelPath,
                                            "Also write the segments as an Audacity label file")
                               ->type_name("OUT.txt");
}
