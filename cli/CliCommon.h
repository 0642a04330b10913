#pragma once

#include "detect/LevelCache.h"
#include "detect/SegmentTable.h"

#include <CLI/CLI.hpp>

#include <cstdint>
#include <memory>
#include <string>

class WaveFile;

inline constexpr const char *ProgramName = "tondrel-cli";

// The exit codes of every subcommand.
enum ExitCode : int
{
    ExitDone = 0,    // the work was done
    ExitFailure = 1, // the input could not be opened or was refused, or an output not written
    ExitUsage = 2,   // the command line was wrong; the usage went to standard error
};

// Writes "tondrel-cli: <subject>: <message>" and a newline to standard error. subject is
// usually the file concerned.
void PrintError(const std::string &subject, const std::string &message);

// Adds the four detector options to command, bound to params, with params' current values
// (the window's slider defaults) as defaults: --gate, --attack, --release, --release-speed.
// Any whole number in the 32-bit signed range is taken; the window's slider ranges are not
// enforced.
void AddDetectorOptions(CLI::App &command, DetectionParams &params);

// Loads path into file. Returns true when it loaded. Otherwise standard error has one line
// naming path: the core's refusal message word for word, or "cannot open file" when the file
// could not be opened at all (the core says nothing then).
bool LoadInput(const std::string &path, WaveFile &file);

// One detection pass over file with params through cache, into a table of its own (the table
// is too large for the stack). Never fails; a file without frames gives 0 segments.
std::unique_ptr<SegmentTable> DetectSegments(const WaveFile &file, const DetectionParams &params,
                                             LevelCache &cache);

// frame / sampleRate seconds with six decimals and a '.' as decimal mark ("1.500000"), or "-"
// when sampleRate is 0 or below and frames have no duration.
std::string FormatSeconds(std::int64_t frame, std::int32_t sampleRate);

// A segment's number as in its file name: at least two digits (0 -> "00", 100 -> "100").
std::string SegmentNumber(std::int32_t segmentIndex);
