#include "cli/SweepCommand.h"

#include "cli/CliCommon.h"
#include "cli/CommandLine.h"
#include "edit/ShapedDetection.h"
#include "wave/read/WaveFile.h"

#include <iostream>
#include <map>
#include <memory>

namespace {

struct SweepOptions
{
    std::string inputPath;
    std::string variedName;
    std::int32_t fromValue = 0;
    std::int32_t toValue = 0;
    std::int32_t byValue = 1;
    DetectorOptions detector;
    CutOptions cut;
};

// The setting each --vary name stands for.
const std::map<std::string, std::int32_t DetectionParams::*> &VariedSettings()
{
    static const std::map<std::string, std::int32_t DetectionParams::*> settings{
        {"gate", &DetectionParams::gateThreshold},
        {"attack", &DetectionParams::attackThreshold},
        {"release", &DetectionParams::releaseThreshold},
        {"release-speed", &DetectionParams::releaseSpeed},
    };
    return settings;
}

// Sweeps the one file at inputPath.
int SweepFile(const std::string &inputPath, const SweepOptions &options)
{
    WaveFile file;
    if (!LoadInput(inputPath, file))
        return ExitFailure;
    if (const std::optional<std::string> refusal =
            RateRefusal(file, options.detector, options.cut)) {
        PrintError(inputPath, *refusal);
        return ExitFailure;
    }

    std::int32_t DetectionParams::*varied = VariedSettings().at(options.variedName);
    DetectionParams params = GivenDetectorParams(options.detector, file);
    DetectionRules rules = ResolveDetectionRules(options.detector);
    // The hold swept is the hold used: --auto chooses only the thresholds.
    if (varied == &DetectionParams::releaseSpeed)
        rules.chooseHold = false;
    // One cache for the whole sweep: only a gate sweep decodes the samples more than once.
    LevelCache cache;
    auto table = std::make_unique<SegmentTable>();
    // 64 bits, so that the last step cannot wrap around past the 32-bit top.
    for (std::int64_t value = options.fromValue; value <= options.toValue;
         value += options.byValue) {
        params.*varied = static_cast<std::int32_t>(value);
        // The one path of detect, split and the window, so that a count here is theirs.
        const ShapedDetection shaped =
            DetectShaped(file, params, rules, options.cut, cache, *table);
        if (shaped.shapeFailure) {
            PrintError(inputPath, shaped.shapeFailure->reason);
            return ExitFailure;
        }
        // A piece past --max-length would be reported once for every value: the counts say
        // enough.
        std::cout << value << '\t' << shaped.segments.size() << '\n';
    }
    return ExitDone;
}

} // namespace

void AddSweepCommand(CommandLine &commandLine)
{
    auto options = std::make_shared<SweepOptions>();
    CLI::App *command =
        commandLine.Add("sweep", "Count the segments for a range of values of one setting",
                        [options] { return SweepFile(options->inputPath, *options); });
    command->add_option("FILE", options->inputPath, "The WAV file")->required()->type_name("");

    std::vector<std::string> variedNames;
    for (const auto &[name, member] : VariedSettings())
        variedNames.push_back(name);
    command->add_option("--vary", options->variedName, "The setting to vary")
        ->required()
        ->check(CLI::IsMember(variedNames));
    command->add_option("--from", options->fromValue, "First value (0 or more)")
        ->required()
        ->check(NotNegativeWhole());
    command->add_option("--to", options->toValue, "Last value (not below --from)")->required();
    command->add_option("--by", options->byValue, "Step between values (above 0)")->required();
    AddDetectorOptions(*command, options->detector);
    AddCutOptions(*command, options->cut);

    // Checked once everything has parsed, so that it is a usage error like the others.
    command->callback([options] {
        if (options->detector.automatic && options->variedName != "release-speed")
            throw CLI::ValidationError("--vary", "--auto chooses gate, attack and release from "
                                                 "the file; with it only release-speed can be "
                                                 "varied (is " +
                                                     options->variedName + ")");
        if (options->byValue <= 0)
            throw CLI::ValidationError("--by", "must be above 0 (is " +
                                                   std::to_string(options->byValue) + ")");
        if (options->fromValue > options->toValue)
            throw CLI::ValidationError("--from", "must not be above --to (" +
                                                     std::to_string(options->fromValue) + " > " +
                                                     std::to_string(options->toValue) + ")");
    });
}
