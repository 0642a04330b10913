#include "cli/InfoCommand.h"

#include "cli/CliCommon.h"
#include "cli/CommandLine.h"
#include "wave/WaveFile.h"

#include <nlohmann/json.hpp>

#include <iostream>
#include <memory>

namespace {

struct InfoOptions
{
    std::string inputPath;
    bool json = false;
};

int RunInfo(const InfoOptions &options)
{
    WaveFile file;
    if (!LoadInput(options.inputPath, file))
        return ExitFailure;

    if (options.json) {
        nlohmann::ordered_json format;
        format["channels"] = file.channels;
        format["bitsPerSample"] = file.bitsPerSample;
        format["sampleRate"] = file.GetSampleRate();
        format["frameCount"] = file.GetFrameCount();
        format["dataOffset"] = file.dataOffset;
        format["layout"] = WaveLayoutName(file.Layout());
        std::cout << format.dump() << '\n';
        return ExitDone;
    }

    std::cout << "file             " << options.inputPath << '\n'
              << "channels         " << file.channels << '\n'
              << "bits per sample  " << file.bitsPerSample << '\n'
              << "sample rate      " << file.GetSampleRate() << " Hz\n"
              << "frame count      " << file.GetFrameCount() << '\n'
              << "duration         " << FormatSeconds(file.GetFrameCount(), file.GetSampleRate())
              << " s\n"
              << "data offset      " << file.dataOffset << '\n'
              << "layout           " << WaveLayoutName(file.Layout()) << '\n';
    return ExitDone;
}

} // namespace

void AddInfoCommand(CommandLine &commandLine)
{
    auto options = std::make_shared<InfoOptions>();
    CLI::App *command = commandLine.Add("info", "Show the format of a WAV file",
                                        [options] { return RunInfo(*options); });
    command->add_option("FILE", options->inputPath, "The WAV file")->required()->type_name("");
    command->add_flag("--json", options->json,
                      "Print one JSON object: channels, bitsPerSample, sampleRate, frameCount, "
                      "dataOffset, layout (canonical, chunks or extensible)");
}
