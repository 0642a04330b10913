#pragma once

#include "detect/DetectionRules.h"
#include "detect/LevelCache.h"
#include "detect/SegmentTable.h"
#include "edit/CutOptions.h"
#include "edit/PieceNaming.h"
#include "edit/SegmentList.h"
#include "edit/SegmentNames.h"
#include "wave/write/OutputClash.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class WaveFile;

namespace CLI {
class App;
class Option;
class Validator;
} // namespace CLI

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

// Adds -j/--jobs N (1 or more; default DefaultWorkerCount()) to command, bound to workerCount.
void AddJobsOption(CLI::App &command, unsigned &workerCount);

// A check for a whole-number option: refuses a negative value (a usage error); text that is no
// number is left to the option's own conversion.
CLI::Validator NotNegativeWhole();

// A check for a whole-number option: refuses a value outside minimum..maximum, or text that is
// no whole number, saying the range in words ("must be a whole number from 1 to 9 (is 0)").
CLI::Validator WholeInRange(long long minimum, long long maximum);

// A check for a time option in milliseconds: refuses a negative or non-finite time.
CLI::Validator MillisecondsValidator();

// A size in bytes as written on the command line: a whole number above 0, optionally followed
// by k, M or G (thousands) or Ki, Mi or Gi (1024s), "25M" = 25,000,000; 0 for text that is none
// or past 2^62.
std::int64_t ByteCount(const std::string &text);
// Refuses text that ByteCount does not take, saying what it takes.
CLI::Validator ByteCountValidator();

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
    bool automatic = false;        // gate, attack and release (and the hold) chosen from the file
    bool holdGiven = false;        // --hold-ms or --release-speed given: --auto keeps that hold
    bool refineEdges = false;      // --refine-edges
    std::optional<LevelBand> band; // --band; unless given, speech with --auto, else full
};

// Adds the detector options to command, bound to options: --gate, --attack, --release,
// --release-speed (whole numbers, 0 or more; the window's slider ranges are not enforced),
// --gate-db, --attack-db, --release-db (dBFS, at or below 0), --hold-ms (0 or more) and --auto
// (which chooses the hold too, unless --hold-ms or --release-speed is given).
// A raw option given with its twin, or --auto with a threshold of either kind, is a usage
// error, as is a negative raw value or time and a level above 0 dBFS. With withRules, also
// --refine-edges and --band full|speech (the rules of DetectionRules; --auto refines the
// edges and takes the speech band unless --band full is given).
void AddDetectorOptions(CLI::App &command, DetectorOptions &options, bool withRules = false);

// The rules the options ask for (none unless --auto, --refine-edges or --band speech; the hold
// chosen with --auto unless given).
DetectionRules ResolveDetectionRules(const DetectorOptions &options);

// The settings for file: the raw values, each replaced by its twin when that was given
// (converted for the file's rate), and gate, attack and release chosen from the file's levels
// with --auto, and the hold chosen from its pauses unless given (see ChooseHold).
DetectionParams ResolveDetectorParams(const DetectorOptions &options, const WaveFile &file);

// Why file's sample rate cannot serve what detector and cut ask for, in one line for the user, or
// nothing when it can. --auto and the times in milliseconds (--hold-ms, --pad-before,
// --pad-after, --min-pause, --min-length, --max-length), like every option named in
// needsRate (--labels, --cue, ...), need a rate that times are counted with, 1 to 2147483647 Hz
// (see WaveFile::GetSampleRate): "--auto needs the file's sample rate, and its header gives
// 0 Hz". --speech needs a rate the speech gate hears at (SpeechGateRateRefusal's text). The
// first option that cannot be served is named. Callers refuse the file with it before they
// write anything, so that one line stands for what every piece would meet.
std::optional<std::string> RateRefusal(const WaveFile &file, const DetectorOptions &detector,
                                       const CutOptions &cut,
                                       const std::vector<std::string> &needsRate = {});

// Adds --pad-before, --pad-after, --min-pause and --min-length (milliseconds, 0 or more; a
// negative or non-finite time is a usage error), --max-length (seconds, above 0), --tile (not
// with padding) and --speech to command, bound to options.
void AddCutOptions(CLI::App &command, CutOptions &options);

// True, with one line on standard error naming both files ("tondrel-cli: --labels take.wav
// would replace the input take.wav; nothing was written"), when an output names an input or
// another output (see FindOutputClash). Callers refuse the run with ExitUsage before writing.
bool RefuseOutputClash(const std::vector<NamedPath> &inputs, const std::vector<NamedPath> &outputs);

// The same for a command of one input and one output, the option what naming outputPath.
bool RefuseOutputOverInput(const std::string &inputPath, const std::string &what,
                           const std::string &outputPath);

// Loads path into file. Returns true when it loaded. Otherwise standard error has one line
// naming path: the core's refusal message word for word, or "cannot open file" when the file
// could not be opened at all (the core says nothing then). A file loaded with a warning (its data
// chunk declares more than it holds) gets one line "tondrel-cli: PATH: warning: ..." there.
bool LoadInput(const std::string &path, WaveFile &file);

// The settings for file as given, without those --auto chooses: ResolveDetectorParams with
// --auto left out. The one path (DetectShaped) takes these with the rules, which choose the rest.
DetectionParams GivenDetectorParams(const DetectorOptions &options, const WaveFile &file);

// One detection pass with the settings and rules options give for file, its segments shaped by
// cutOptions: DetectShaped (edit/ShapedDetection.h), as the window's Session and sweep call it,
// with the notes ShapeForFile writes (it also says what numbering is for). Returns false, with the
// reason on standard error naming subject, when they could not be shaped. When stoppedAtFrame is
// given, it receives the table's stoppedAtFrame: -1, or the frame where a full table stopped the
// pass before the file's end. When passReport is given, it receives what the pass used (the
// settings chosen with --auto).
bool DetectShapedSegments(const WaveFile &file, const DetectorOptions &options,
                          const CutOptions &cutOptions, LevelCache &cache,
                          const std::string &subject, SegmentList &segments,
                          std::int64_t *stoppedAtFrame = nullptr,
                          const std::optional<PieceNaming> &numbering = PieceNaming{},
                          RuledPassReport *passReport = nullptr);

// segments shaped by cutOptions for file (see ShapeSegments); false, with the reason on
// standard error naming subject, when they could not be. Pieces that stay longer than
// --max-length (no cut could leave both parts long enough) get one line on standard error
// naming subject, how many there are, and each one's number (as numbering names the pieces of
// a split) and times: "tondrel-cli: take.wav: 1 piece stays longer than --max-length 4.000 s:
// 03 (12.345 s to 17.345 s); no cut in it leaves both parts 1.000 s or longer". Without
// numbering (a sweep, which shapes many times) that line is left out.
bool ShapeForFile(const WaveFile &file, const SegmentList &detected, const DetectionParams &params,
                  const CutOptions &cutOptions, const std::string &subject, SegmentList &segments,
                  const std::optional<PieceNaming> &numbering = PieceNaming{});

// The message for a pass that a full table stopped at stoppedAtFrame: how many entries the
// table holds and the time of the stop.
std::string FullTableMessage(std::int64_t stoppedAtFrame, std::int32_t sampleRate);

// A segment's number as in its file name: at least minDigits digits (0 -> "00", 100 -> "100").
std::string SegmentNumber(std::int32_t segmentIndex, std::int32_t minDigits = 2);

// --script FILE and its companions, as the command line gives them.
struct ScriptOptions
{
    std::string path;
    CLI::Option *option = nullptr; // given, even as ""
    std::string unitName = "sentence";
    std::string voice = "en";

    bool Given() const;
};

// A script read and ready to cut with: its units, and the program that speaks them.
struct PreparedScript
{
    std::vector<std::string> units;
    std::string programPath;
};

// Adds --script FILE, --script-unit sentence|paragraph|line and --script-language VOICE to
// command, bound to options.
void AddScriptOptions(CLI::App &command, ScriptOptions &options);

// Before any file is worked on: with --script, finds espeak-ng and reads the script into its
// units. Gives nothing when that went well (or --script was not given); otherwise the exit code,
// with one line on standard error: ExitUsage when espeak-ng is missing (saying how to install
// it), ExitFailure when the script cannot be read or holds no text.
std::optional<int> PrepareScript(const ScriptOptions &options, PreparedScript &prepared);

// The detector options --script cuts with: the automatic mode's, whose pauses are the reader's
// pauses between phrases.
DetectorOptions ScriptDetectorOptions(DetectorOptions options);

// Replaces segments (a detection pass of file) with the cut of script's units (edit/ScriptCut.h),
// gives each segment's unit text in texts and whether it is an earlier take of its unit in
// retakes (without keepRetakes, retakes are left out and retakes is all false). Each unit not
// found and each stretch of speech without text get one line on standard error naming subject.
// Returns false, with the reason there, when the alignment failed.
bool CutSegmentsToScript(const WaveFile &file, const PreparedScript &script,
                         const ScriptOptions &options, const std::string &subject,
                         SegmentList &segments, SegmentNames &texts, std::vector<bool> &retakes,
                         bool keepRetakes = true);
