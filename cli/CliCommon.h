#pragma once

#include "detect/LevelCache.h"
#include "detect/SegmentTable.h"
#include "edit/CutOptions.h"
#include "edit/SegmentList.h"

#include <CLI/CLI.hpp>

#include <cstdint>
#include <memory>
#include <optional>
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

// Writes "tondrel-cli: <subject>: <message>" and a newline to standard error (inside a batch,
// to the buffer of the file being worked on; see FileErr). subject is usually the file
// concerned.
void PrintError(const std::string &subject, const std::string &message);

// A check for a whole-number option: refuses a negative value (a usage error); text that is no
// number is left to the option's own conversion.
CLI::Validator NotNegativeWhole();

// A check for a time option in milliseconds: refuses a negative or non-finite time.
CLI::Validator MillisecondsValidator();

// The detector's settings as the command line gives them: the four raw values (the window's
// slider units), their twins in dBFS and milliseconds, and --auto. The raw values are the
// window's slider defaults unless given.
struct DetectorOptions
{
    DetectionParams raw;
    // Set when given: mean absolute levels in dBFS (at or below 0) and the hold in ms (0 or
    // more), converted for each file's rate by ResolveDetectorParams.
    std::optional<double> gateDbfs;
    std::optional<double> attackDbfs;
    std::optional<double> releaseDbfs;
    std::optional<double> holdMs;
    bool automatic = false; // gate, attack and release chosen from the file's own levels
};

// Adds the detector options to command, bound to options: --gate, --attack, --release,
// --release-speed (whole numbers, 0 or more; the window's slider ranges are not enforced),
// --gate-db, --attack-db, --release-db (dBFS, at or below 0), --hold-ms (0 or more) and --auto.
// A raw option given with its twin, or --auto with a threshold of either kind, is a usage
// error, as is a negative raw value or time and a level above 0 dBFS.
void AddDetectorOptions(CLI::App &command, DetectorOptions &options);

// The settings for file: the raw values, each replaced by its twin when that was given
// (converted for the file's rate), and gate, attack and release chosen from the file's levels
// with --auto (the hold as given).
DetectionParams ResolveDetectorParams(const DetectorOptions &options, const WaveFile &file);

// Adds --pad-before, --pad-after, --min-pause and --min-length (milliseconds, 0 or more; a
// negative or non-finite time is a usage error) to command, bound to options.
void AddCutOptions(CLI::App &command, CutOptions &options);

// Loads path into file. Returns true when it loaded. Otherwise standard error has one line
// naming path: the core's refusal message word for word, or "cannot open file" when the file
// could not be opened at all (the core says nothing then). A file loaded with a warning (its data
// chunk declares more than it holds) gets one line "tondrel-cli: PATH: warning: ..." there.
bool LoadInput(const std::string &path, WaveFile &file);

// One detection pass over file with params through cache, into a table of its own (the table
// is too large for the stack). Never fails; a file without frames gives 0 segments.
std::unique_ptr<SegmentTable> DetectSegments(const WaveFile &file, const DetectionParams &params,
                                             LevelCache &cache);

// One detection pass, its segments shaped by cutOptions (see ApplyCutOptions).
SegmentList DetectShapedSegments(const WaveFile &file, const DetectionParams &params,
                                 const CutOptions &cutOptions, LevelCache &cache);

// frame / sampleRate seconds with six decimals and a '.' as decimal mark ("1.500000"), or "-"
// when sampleRate is 0 or below and frames have no duration.
std::string FormatSeconds(std::int64_t frame, std::int32_t sampleRate);

// A segment's number as in its file name: at least minDigits digits (0 -> "00", 100 -> "100").
std::string SegmentNumber(std::int32_t segmentIndex, std::int32_t minDigits = 2);
