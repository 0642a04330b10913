#include "cli/DetectCommand.h"

#include "cli/CliCommon.h"
#include "cli/CommandLine.h"
#include "cli/LabelFile.h"
#include "wave/WaveFile.h"

#include <nlohmann/json.hpp>

#include <iomanip>
#include <iostream>
#include <memory>

namespace {

struct DetectOptions
{
    std::string inputPath;
    DetectionParams params;
    bool json = false;
    std::string labelPath;
    CLI::Option *labelOption = nullptr; // given, even as ""
};

void PrintJson(const WaveFile &file, const SegmentTable &table)
{
    nlohmann::ordered_json result;
    result["sampleRate"] = file.GetSampleRate();
    result["frameCount"] = file.GetFrameCount();
    nlohmann::ordered_json segments = nlohmann::ordered_json::array();
    for (std::int32_t segmentIndex = 0; segmentIndex < table.segmentCount; ++segmentIndex) {
        const Segment &segment = table.segments[static_cast<std::size_t>(segmentIndex)];
        segments.push_back({{"start", segment.start}, {"end", segment.end}});
    }
    result["segments"] = std::move(segments);
    std::cout << result.dump() << '\n';
}

void PrintTable(const WaveFile &file, const SegmentTable &table)
{
    const std::int32_t sampleRate = file.GetSampleRate();
    std::cout << table.segmentCount << (table.segmentCount == 1 ? " segment" : " segments")
              << " in " << FormatSeconds(file.GetFrameCount(), sampleRate) << " s ("
              << file.GetFrameCount() << " frames at " << sampleRate << " Hz)\n";
    if (table.segmentCount == 0)
        return;

    std::cout << std::left << std::setw(7) << "index" << std::right << std::setw(12)
              << "start frame" << std::setw(12) << "end frame" << std::setw(13) << "start s"
              << std::setw(13) << "end s" << std::setw(13) << "duration s" << '\n';
    for (std::int32_t segmentIndex = 0; segmentIndex < table.segmentCount; ++segmentIndex) {
        const Segment &segment = table.segments[static_cast<std::size_t>(segmentIndex)];
        std::cout << std::left << std::setw(7) << SegmentNumber(segmentIndex) << std::right
                  << std::setw(12) << segment.start << std::setw(12) << segment.end << std::setw(13)
                  << FormatSeconds(segment.start, sampleRate) << std::setw(13)
                  << FormatSeconds(segment.end, sampleRate) << std::setw(13)
                  << FormatSeconds(std::int64_t{segment.end} - segment.start, sampleRate) << '\n';
    }
}

int RunDetect(const DetectOptions &options)
{
    WaveFile file;
    if (!LoadInput(options.inputPath, file))
        return ExitFailure;

    LevelCache cache;
    const std::unique_ptr<SegmentTable> table = DetectSegments(file, options.params, cache);
    if (options.json)
        PrintJson(file, *table);
    else
        PrintTable(file, *table);

    if (options.labelOption->count() > 0) {
        std::string errorMessage;
        if (!WriteLabelFile(options.labelPath, *table, file.GetSampleRate(), errorMessage)) {
            std::cout.flush();
            PrintError(options.labelPath, errorMessage);
            return ExitFailure;
        }
    }
    return ExitDone;
}

} // namespace

void AddDetectCommand(CommandLine &commandLine)
{
    auto options = std::make_shared<DetectOptions>();
    CLI::App *command = commandLine.Add("detect", "List the segments one detection pass finds",
                                        [options] { return RunDetect(*options); });
    command->add_option("FILE", options->inputPath, "The WAV file")->required()->type_name("");
    AddDetectorOptions(*command, options->params);
    command->add_flag("--json", options->json,
                      "Print {\"sampleRate\",\"frameCount\",\"segments\":[{\"start\",\"end\"}]} "
                      "with frames as numbers");
    options->labelOption = command
                               ->add_option("--labels", options->labelPath,
                                            "Also write the segments as an Audacity label file")
                               ->type_name("OUT.txt");
}
