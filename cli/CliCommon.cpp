#include "cli/CliCommon.h"

#include "detect/DetectionPass.h"
#include "wave/ErrorReporter.h"
#include "wave/WaveFile.h"

#include <charconv>
#include <cstdio>
#include <iostream>

void PrintError(const std::string &subject, const std::string &message)
{
    std::cerr << ProgramName << ": " << subject << ": " << message << '\n' << std::flush;
}

void AddDetectorOptions(CLI::App &command, DetectionParams &params)
{
    command
        .add_option("--gate", params.gateThreshold,
                    "Levels below this count as silence (window: 0..8192)")
        ->capture_default_str();
    command
        .add_option("--attack", params.attackThreshold,
                    "Window level sum that opens a segment (window: 0..64000)")
        ->capture_default_str();
    command
        .add_option("--release", params.releaseThreshold,
                    "Window level sum below which a segment counts as quiet (window: 0..2000)")
        ->capture_default_str();
    command
        .add_option("--release-speed", params.releaseSpeed,
                    "Quiet windows, about 1 ms each, before a segment closes (window: 0..1000)")
        ->capture_default_str();
}

bool LoadInput(const std::string &path, WaveFile &file)
{
    bool refused = false;
    ErrorReporter previous = SetErrorReporter([&](const std::string &message) {
        refused = true;
        PrintError(path, message);
    });
    const bool loaded = file.Load(path);
    SetErrorReporter(std::move(previous));
    if (!loaded && !refused)
        PrintError(path, "cannot open file");
    return loaded;
}

std::unique_ptr<SegmentTable> DetectSegments(const WaveFile &file, const DetectionParams &params,
                                             LevelCache &cache)
{
    auto table = std::make_unique<SegmentTable>();
    RunDetectionPass(file, params, cache, *table);
    return table;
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

std::string SegmentNumber(std::int32_t segmentIndex)
{
    std::string number = std::to_string(segmentIndex);
    if (number.size() < 2)
        number.insert(0, 2 - number.size(), '0');
    return number;
}
