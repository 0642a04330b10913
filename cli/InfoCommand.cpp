/*
 * Registers a subcommand that describes one WAV file and, once the command line has parsed, prints
 * that description as aligned text or as one JSON object. Parsing fills a shared options object,
 * which the run function then reads. Both forms take their values from the same loaded file and
 * the same two text helpers, so a changed helper changes both.
 */
#include "cli/InfoCommand.h"

#include "cli/CliCommon.h"
#include "cli/CommandLine.h"
#include "wave/TimeText.h"
#include "wave/read/WaveFile.h"

#include <nlohmann/json.hpp>

#include <iostream>
#include <memory>

namespace {

// "integer" or "float".
const char *SampleFormatName(const WaveFile &file)
{
    return file.IsFloat() ? "float" : "integer";
}

// How one of the file's samples maps onto the detector's signed 16-bit scale (its thresholds'
// and levels' scale), as wave/read/SampleDecoders.h decodes it.
const char *DetectorScaleRule(const WaveFile &file)
{
    // Float is tested before the width, or a 32-bit float file would get the integer rule below.
    // By this rule 0.5 becomes 16384, while 1.0 gives 32768 and is clamped to 32767.
    if (file.IsFloat())
        return "x * 32768 rounded down, clamped to -32768..32767, NaN as 0";
    switch (file.BitsPerSample()) {
    case 8:
        // 8-bit samples are unsigned with 128 as the middle: 0 becomes -32768 and 255 becomes
        // 32512.
        return "(x - 128) * 256";
    case 16:
        return "x";
    case 24:
        return "top 16 bits: x / 256 rounded down";
    case 32:
        return "top 16 bits: x / 65536 rounded down";
    default:
        return "-";
    }
}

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
        // The ordered type keeps the keys as inserted; duration is left to the reader, as
        // frameCount / sampleRate.
        nlohmann::ordered_json format;
        format["channels"] = file.Channels();
        format["bitsPerSample"] = file.BitsPerSample();
        format["sampleRate"] = file.HeaderSampleRate();
        format["frameCount"] = file.GetFrameCount();
        format["dataOffset"] = file.DataOffset();
        format["layout"] = WaveLayoutName(file.Layout());
        format["sampleFormat"] = SampleFormatName(file);
        format["detectorScale"] = DetectorScaleRule(file);
        std::cout << format.dump() << '\n';
        return ExitDone;
    }

    std::cout << "file             " << options.inputPath << '\n'
              << "channels         " << file.Channels() << '\n'
              << "bits per sample  " << file.BitsPerSample() << '\n'
              << "sample rate      " << file.HeaderSampleRate() << " Hz\n"
              << "frame count      " << file.GetFrameCount() << '\n'
              << "duration         " << SecondsText(file.GetFrameCount(), file.HeaderSampleRate())
              << " s\n"
              << "data offset      " << file.DataOffset() << '\n'
              << "layout           " << WaveLayoutName(file.Layout()) << '\n'
              << "sample format    " << SampleFormatName(file) << '\n'
              << "detector scale   " << DetectorScaleRule(file) << '\n';
    // No check of the stream here: CommandLine::Run flushes standard output afterwards and turns a
    // failed write into exit 1.
    return ExitDone;
}

} // namespace

void AddInfoCommand(CommandLine &commandLine)
{
    // The parser binds to these fields by reference, so the lambda's copy of the pointer keeps
    // them alive after this function returns.
    auto options = std::make_shared<InfoOptions>();
    CLI::App *command = commandLine.Add("info", "Show the format of a WAV file",
                                        [options] { return RunInfo(*options); });
    command->add_option("FILE", options->inputPath, "The WAV file")->required()->type_name("");
    command->add_flag("--json", options->json,
                      "Print one JSON object: channels, bitsPerSample, sampleRate, frameCount, "
                      "dataOffset, layout (canonical, chunks, extensible, rf64 or w64), "
                      "sampleFormat (integer or float), detectorScale (how a sample maps onto "
                      "the detector's 16-bit scale)");
}
