#include "cli/CliCommon.h"

#include "cli/Batch.h"

#include "detect/AutoSettings.h"
#include "detect/DetectionPass.h"
#include "detect/LevelUnits.h"
#include "wave/ErrorReporter.h"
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
    CLI::Option *gate = command
                            .add_option("--gate", raw.gateThreshold,
                                        "Levels below this count as silence (window: 0..8192)")
                            ->capture_default_str()
                            ->check(NotNegativeWhole());
    CLI::Option *attack =
        command
            .add_option("--attack", raw.attackThreshold,
                        "Window level sum that opens a segment (window: 0..64000)")
            ->capture_default_str()
            ->check(NotNegativeWhole());
    CLI::Option *release =
        command
            .add_option("--release", raw.releaseThreshold,
                        "Window level sum below which a segment counts as quiet (window: 0..2000)")
            ->capture_default_str()
            ->check(NotNegativeWhole());
    CLI::Option *releaseSpeed =
        command
            .add_option("--release-speed", raw.releaseSpeed,
                        "Quiet windows, about 1 ms each, before a segment closes (window: 0..1000)")
            ->capture_default_str()
            ->check(NotNegativeWhole());

    CLI::Option *gateDb = AddDbfsOption(command, "--gate-db", options.gateDbfs,
                                        "--gate as a level in dBFS (0 dBFS = full scale)");
    CLI::Option *attackDb =
        AddDbfsOption(command, "--attack-db", options.attackDbfs,
                      "--attack as the mean level of a window in dBFS, the same at every rate");
    CLI::Option *releaseDb =
        AddDbfsOption(command, "--release-db", options.releaseDbfs,
                      "--release as the mean level of a window in dBFS, the same at every rate");
    CLI::Option *holdMs =
        command
            .add_option_function<double>(
                "--hold-ms", [&options](const double &value) { options.holdMs = value; },
                "--release-speed as a hold time in milliseconds, the same at every rate")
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
    bool refused = false;
    bool loaded = false;
    {
        // For this thread only: the files of a batch load side by side.
        const ThreadErrorReporter reporter([&](const std::string &message) {
            refused = true;
            PrintError(path, message);
        });
        loaded = file.Load(path);
    }
    if (!loaded && !refused)
        PrintError(path, "cannot open file");
    // A file that declares more than it holds loads what is there; the user hears of it once.
    if (loaded && !file.LoadWarning().empty())
        PrintError(path, "warning: " + file.LoadWarning());
    return loaded;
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
