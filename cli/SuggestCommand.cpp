/*
 * Measures one recording and prints the detector settings that automatic detection chooses for it,
 * as text or as one JSON object. Parsing fills a SuggestOptions that the registered action shares,
 * and the action hands it to SuggestFile. There the file is loaded and its rate checked before a
 * detection pass runs over it; the levels, thresholds and hold come from that pass, and its
 * segments are dropped. Values are printed raw, as the detector's options take them, and converted
 * to dBFS or milliseconds.
 */
#include "cli/SuggestCommand.h"

#include "cli/CliCommon.h"
#include "cli/CommandLine.h"
#include "detect/AutoSettings.h"
#include "detect/LevelUnits.h"
#include "edit/ShapedDetection.h"
#include "wave/read/WaveFile.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <iostream>
#include <memory>
#include <optional>

namespace {

// Filled while the command line is parsed and read only when the action runs.
struct SuggestOptions
{
    std::string inputPath;
    std::int32_t releaseSpeed = DetectionParams{}.releaseSpeed;
    // Empty unless --hold-ms was given, and then it wins over releaseSpeed. It stays in
    // milliseconds because the conversion needs the file's sample rate, which is not known while
    // parsing.
    std::optional<double> holdMs;
    bool json = false;
    // Its count tells a typed value equal to the default from no value at all, which releaseSpeed
    // alone cannot show.
    CLI::Option *releaseSpeedOption = nullptr; // given: the hold is not chosen
};

// value with one decimal and a '.' whatever the locale ("-42.5").
std::string OneDecimal(double value)
{
    char digits[64];
    const auto result =
        std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 1);
    // to_chars writes no terminating null, so the string is built from the range up to result.ptr.
    return std::string(digits, result.ptr);
}

// dB values as numbers with two decimals, enough to tell settings apart and short to read.
double Rounded(double value)
{
    // -42.456 becomes -4245.6, rounds to -4246 and gives -42.46.
    return std::round(value * 100.0) / 100.0;
}

// Suggests settings for the one file at inputPath.
int SuggestFile(const std::string &inputPath, const SuggestOptions &options)
{
    WaveFile file;
    if (!LoadInput(inputPath, file))
        return ExitFailure;
    // The settings are --auto's, which count their times with the rate.
    if (const std::optional<std::string> refusal =
            RateRefusal(file, DetectorOptions{}, CutOptions{}, {"suggest"})) {
        PrintError(inputPath, *refusal);
        return ExitFailure;
    }
    const std::int32_t sampleRate = file.GetSampleRate();
    const std::int32_t releaseSpeed =
        options.holdMs ? ReleaseSpeedFromMs(*options.holdMs, sampleRate) : options.releaseSpeed;
    // As --auto --band full chooses them, on the same path as detect: the hold from the pauses
    // the chosen thresholds show, unless given.
    const bool holdGiven = options.holdMs || options.releaseSpeedOption->count() > 0;
    // Only the release speed is set here; the thresholds keep their defaults until the pass
    // chooses them.
    DetectionParams given;
    given.releaseSpeed = releaseSpeed;
    DetectionRules rules = AutomaticRules(true, !holdGiven);
    rules.band = LevelBand::Full;
    LevelCache cache(LevelCache::OnePassBytes);
    auto table = std::make_unique<SegmentTable>();
    const ShapedDetection shaped = DetectShaped(file, given, rules, CutOptions{}, cache, *table);
    // A file without frames has nothing to measure: its levels are said as such.
    AutoSettings chosen =
        shaped.pass.measured ? shaped.pass.levels : SuggestSettings(file, releaseSpeed);
    // The pass may have replaced the release speed with one chosen from the pauses, so its final
    // value is the one shown and converted below.
    chosen.params.releaseSpeed = shaped.pass.params.releaseSpeed;
    // Stays "given" whenever the pass reports no hold of its own choosing.
    std::string holdFrom = "given";
    if (shaped.pass.holdChosen)
        holdFrom = shaped.pass.hold.fromPauses ? "pauses" : "default";
    const DetectionParams &params = chosen.params;
    // Converted back from the whole number of windows, so after --hold-ms it can differ slightly
    // from the time typed.
    const double holdMs = MsFromReleaseSpeed(params.releaseSpeed, sampleRate);

    if (options.json) {
        // ordered_json keeps the keys in the order they are added.
        nlohmann::ordered_json result;
        result["sampleRate"] = sampleRate;
        result["noiseFloorDbfs"] = Rounded(chosen.noiseFloorDbfs);
        result["speechLevelDbfs"] = Rounded(chosen.speechLevelDbfs);
        result["gate"] = params.gateThreshold;
        result["attack"] = params.attackThreshold;
        result["release"] = params.releaseThreshold;
        result["releaseSpeed"] = params.releaseSpeed;
        result["gateDbfs"] = Rounded(chosen.gateDbfs);
        result["attackDbfs"] = Rounded(chosen.attackDbfs);
        result["releaseDbfs"] = Rounded(chosen.releaseDbfs);
        result["holdMs"] = Rounded(holdMs);
        result["holdFrom"] = holdFrom;
        result["steady"] = chosen.steady;
        std::cout << result.dump() << '\n';
        return ExitDone;
    }

    // The last line repeats the raw integers as options, with --release-speed instead of a time,
    // so that no rounding comes between them and the detector.
    std::cout << "noise floor      " << OneDecimal(chosen.noiseFloorDbfs) << " dBFS\n"
              << "speech level     " << OneDecimal(chosen.speechLevelDbfs) << " dBFS\n"
              << "gate             " << params.gateThreshold << " (" << OneDecimal(chosen.gateDbfs)
              << " dBFS)\n"
              << "attack           " << params.attackThreshold << " ("
              << OneDecimal(chosen.attackDbfs) << " dBFS over a window)\n"
              << "release          " << params.releaseThreshold << " ("
              << OneDecimal(chosen.releaseDbfs) << " dBFS over a window)\n"
              << "release speed    " << params.releaseSpeed << " (" << OneDecimal(holdMs)
              << (holdFrom == "pauses"    ? " ms, between the pauses inside and between phrases"
                  : holdFrom == "default" ? " ms, the default: the pauses are all of one kind"
                                          : " ms")
              << ")\n"
              << "options          --gate " << params.gateThreshold << " --attack "
              << params.attackThreshold << " --release " << params.releaseThreshold
              << " --release-speed " << params.releaseSpeed << '\n';
    // The settings are printed and the exit code is ExitDone all the same: a steady level is a
    // result, not a failure.
    if (chosen.steady)
        std::cout << "The level hardly changes: no pauses to cut at.\n";
    return ExitDone;
}

} // namespace

void AddSuggestCommand(CommandLine &commandLine)
{
    // Parsing happens after this function has returned; the copies of the pointer held by the
    // lambdas keep alive the fields that the options write to.
    auto options = std::make_shared<SuggestOptions>();
    CLI::App *command = commandLine.Add(
        "suggest",
        "Measure a file's noise floor, speech level and pauses and print the settings --auto "
        "chooses",
        [options] { return SuggestFile(options->inputPath, *options); });
    command->add_option("FILE", options->inputPath, "The WAV file")->required()->type_name("");
    CLI::Option *releaseSpeed =
        command
            ->add_option("--release-speed", options->releaseSpeed,
                         "Quiet windows, about 1 ms each, before a segment closes (unless given, "
                         "chosen from the file's pauses)")
            ->check(NotNegativeWhole());
    options->releaseSpeedOption = releaseSpeed;
    // The two options exclude each other, so giving both is a usage error and SuggestFile never
    // has to weigh one against the other.
    command
        ->add_option_function<double>(
            "--hold-ms", [options](const double &value) { options->holdMs = value; },
            "--release-speed as a hold time in milliseconds")
        ->check(MillisecondsValidator())
        ->type_name("MS")
        ->excludes(releaseSpeed);
    command->add_flag("--json", options->json,
                      "Print the values as one JSON object (levels in dBFS, two decimals)");
}
