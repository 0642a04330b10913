#include "cli/CliCommon.h"

#include "cli/Batch.h"

#include "detect/AutoSettings.h"
#include "detect/DetectionPass.h"
#include "detect/DetectorSettings.h"
#include "detect/LevelUnits.h"
#include "wave/WaveFile.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <iostream>

void PrintError(const std::string &subject, const std::string &message)
{
    FileErr() << ProgramName << ": " << subject << ": " << message << '\n' << std::flush;
}

namespace {

// Parses a number option's text as a double; false when it is no number at all (the option's
// own conversion then reports it).
bool ParsedNumber(const std::string &text, double &value)
{
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

// A level in dBFS: at or below 0 (full scale); -inf is silence.
CLI::Validator Dbfs()
{
    return CLI::Validator(
        [](std::string &text) -> std::string {
            double value = 0;
            if (ParsedNumber(text, value) && !(value <= 0))
                return "must be a level at or below 0 dBFS, such as -40 (is " + text + ")";
            return {};
        },
        "", "DBFS");
}

CLI::Option *AddDbfsOption(CLI::App &command, const std::string &name,
                           std::optional<double> &target, const std::string &description)
{
    return command
        .add_option_function<double>(
            name, [&target](const double &value) { target = value; }, description)
        ->check(Dbfs())
        ->type_name("DB");
}

} // namespace

CLI::Validator MillisecondsValidator()
{
    return CLI::Validator(
        [](std::string &text) -> std::string {
            double value = 0;
            if (ParsedNumber(text, value) && !(value >= 0 && std::isfinite(value)))
                return "must be a time of 0 ms or more (is " + text + ")";
            return {};
        },
        "", "MILLISECONDS");
}

CLI::Validator NotNegativeWhole()
{
    return CLI::Validator(
        [](std::string &text) -> std::string {
            long long value = 0;
            const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
            if (result.ec == std::errc() && result.ptr == text.data() + text.size() && value < 0)
                return "must not be negative (is " + text + ")";
            return {};
        },
        "", "NOT NEGATIVE");
}

void AddDetectorOptions(CLI::App &command, DetectorOptions &options)
{
    DetectionParams &raw = options.raw;
    // Names, help and the window's slider ranges come from the detector's own table.
    const auto rawOption = [&command](DetectorSetting setting, std::int32_t &field) {
        const DetectorSettingInfo &info = InfoOf(setting);
        const std::string help = std::string(info.help) +
                                 " (window: " + std::to_string(info.sliderMinimum) + ".." +
                                 std::to_string(info.sliderMaximum) + ")";
        return command.add_option(info.option, field, help)
            ->capture_default_str()
            ->check(NotNegativeWhole());
    };
    const auto dbfsOption = [&command](DetectorSetting setting, std::optional<double> &field) {
        const DetectorSettingInfo &info = InfoOf(setting);
        return AddDbfsOption(command, info.unitOption, field, info.unitHelp);
    };
    CLI::Option *gate = rawOption(DetectorSetting::Gate, raw.gateThreshold);
    CLI::Option *attack = rawOption(DetectorSetting::Attack, raw.attackThreshold);
    CLI::Option *release = rawOption(DetectorSetting::Release, raw.releaseThreshold);
    CLI::Option *releaseSpeed = rawOption(DetectorSetting::ReleaseSpeed, raw.releaseSpeed);

    CLI::Option *gateDb = dbfsOption(DetectorSetting::Gate, options.gateDbfs);
    CLI::Option *attackDb = dbfsOption(DetectorSetting::Attack, options.attackDbfs);
    CLI::Option *releaseDb = dbfsOption(DetectorSetting::Release, options.releaseDbfs);
    const DetectorSettingInfo &hold = InfoOf(DetectorSetting::ReleaseSpeed);
    CLI::Option *holdMs =
        command
            .add_option_function<double>(
                hold.unitOption, [&options](const double &value) { options.holdMs = value; },
                hold.unitHelp)
            ->check(MillisecondsValidator())
            ->type_name("MS");
    gateDb->excludes(gate);
    attackDb->excludes(attack);
    releaseDb->excludes(release);
    holdMs->excludes(releaseSpeed);

    command
        .add_flag("--auto", options.automatic,
                  "Choose gate, attack and release from the file's noise floor and speech level")
        ->excludes(gate)
        ->excludes(attack)
        ->excludes(release)
        ->excludes(gateDb)
        ->excludes(attackDb)
        ->excludes(releaseDb);
}

DetectionParams ResolveDetectorParams(const DetectorOptions &options, const WaveFile &file)
{
    const std::int32_t sampleRate = file.GetSampleRate();
    DetectionParams params = options.raw;
    if (options.holdMs)
        params.releaseSpeed = ReleaseSpeedFromMs(*options.holdMs, sampleRate);
    if (options.automatic)
        params = SuggestSettings(file, params.releaseSpeed).params;
    if (options.gateDbfs)
        params.gateThreshold = GateFromDbfs(*options.gateDbfs);
    if (options.attackDbfs)
        params.attackThreshold = WindowThresholdFromDbfs(*options.attackDbfs, sampleRate);
    if (options.releaseDbfs)
        params.releaseThreshold = WindowThresholdFromDbfs(*options.releaseDbfs, sampleRate);
    return params;
}

void AddCutOptions(CLI::App &command, CutOptions &options)
{
    command
        .add_option("--pad-before", options.padBeforeMs,
                    "Start each segment this many ms earlier (not before the file's start)")
        ->check(MillisecondsValidator())
        ->type_name("MS");
    command
        .add_option("--pad-after", options.padAfterMs,
                    "End each segment this many ms later (not after the file's end); padded "
                    "neighbours that would overlap meet in the middle of their pause")
        ->check(MillisecondsValidator())
        ->type_name("MS");
    command
        .add_option("--min-pause", options.minPauseMs,
                    "Merge neighbours whose pause is shorter than this many ms (first)")
        ->check(MillisecondsValidator())
        ->type_name("MS");
    command
        .add_option("--min-length", options.minLengthMs,
                    "Drop segments shorter than this many ms (after merging, before padding)")
        ->check(MillisecondsValidator())
        ->type_name("MS");
}

bool LoadInput(const std::string &path, WaveFile &file)
{
    const LoadResult result = file.Load(path);
    if (result.status == LoadStatus::Refused)
        PrintError(path, result.message);
    else if (!result.Loaded())
        PrintError(path, "cannot open file");
    return result.Loaded();
}

std::unique_ptr<SegmentTable> DetectSegments(const WaveFile &file, const DetectionParams &params,
                                             LevelCache &cache)
{
    auto table = std::make_unique<SegmentTable>();
    RunDetectionPass(file, params, cache, *table);
    return table;
}

SegmentList DetectShapedSegments(const WaveFile &file, const DetectionParams &params,
                                 const CutOptions &cutOptions, LevelCache &cache)
{
    const std::unique_ptr<SegmentTable> table = DetectSegments(file, params, cache);
    return ApplyCutOptions(SegmentsOf(*table), cutOptions, file.GetSampleRate(),
                           file.GetFrameCount());
}

std::string FormatSeconds(std::int64_t frame, std::int32_t sampleRate)
{
    if (sampleRate <= 0)
        return "-";
    // to_chars never looks at the locale.
    char digits[64];
    const double seconds = static_cast<double>(frame) / static_cast<double>(sampleRate);
    const auto result =
        std::to_chars(digits, digits + sizeof digits, seconds, std::chars_format::fixed, 6);
    return std::string(digits, result.ptr);
}

std::string SegmentNumber(std::int32_t segmentIndex, std::int32_t minDigits)
{
    std::string number = std::to_string(segmentIndex);
    const auto digits = static_cast<std::size_t>(std::max(minDigits, 0));
    if (number.size() < digits)
        number.insert(0, digits - number.size(), '0');
    return number;
}
