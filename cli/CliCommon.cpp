/*
 * Holds what the subcommands share: checks on option values, functions that bind options to plain
 * structs, and the steps that turn those structs and a loaded file into shaped segments. Parsing
 * fills the structs first and leaves dBFS and millisecond values as typed, since converting times
 * and window levels takes a file's sample rate. The file therefore has to be loaded before
 * RateRefusal and the resolving functions read its rate. Loading, shaping and script steps write
 * their own reason to standard error before they report failure, so a caller has only to stop.
 */
#include "cli/CliCommon.h"

#include "cli/Batch.h"

#include "align/ScriptUnits.h"
#include "align/SpokenScript.h"
#include "detect/AutoSettings.h"
#include "detect/DetectionPass.h"
#include "detect/DetectorSettings.h"
#include "detect/HoldChoice.h"
#include "detect/LevelUnits.h"
#include "detect/SpeechGate.h"
#include "edit/ScriptCut.h"
#include "edit/ShapedDetection.h"
#include "edit/Shaping.h"
#include "wave/TimeText.h"
#include "wave/read/FileKind.h"
#include "wave/read/WaveFile.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <limits>
#include <utility>

#include <unistd.h>

void PrintError(const std::string &subject, const std::string &message)
{
    FileErr() << ProgramName << ": " << subject << ": " << message << '\n' << std::flush;
}

namespace {

// Parses a number option's text as a double; false when it is no number at all (the option's
// own conversion then reports it).
bool ParsedNumber(const std::string &text, double &value)
{
    // from_chars does not depend on the locale. The pointer test demands that the whole text was
    // used: "-40dB" stops at the d and so counts as no number.
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

// A level in dBFS: at or below 0 (full scale); -inf is silence.
CLI::Validator Dbfs()
{
    return CLI::Validator(
        [](std::string &text) -> std::string {
            double value = 0;
            // Written as !(value <= 0) rather than value > 0 so that nan, for which every
            // comparison is false, is refused too.
            if (ParsedNumber(text, value) && !(value <= 0))
                return "must be a level at or below 0 dBFS, such as -40 (is " + text + ")";
            return {};
        },
        "", "DBFS");
}

CLI::Option *AddDbfsOption(CLI::App &command, const std::string &name,
                           std::optional<double> &target, const std::string &description)
{
    // The optional is filled by a callback and stays empty unless the option was typed, which is
    // how ResolveDetectorParams tells a given level from none. target is held by reference, so it
    // has to live until parsing is over.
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
            // The negated test refuses nan along with negative times. isfinite is needed as well,
            // because inf is above 0 and would pass the first half.
            if (ParsedNumber(text, value) && !(value >= 0 && std::isfinite(value)))
                return "must be a time of 0 ms or more (is " + text + ")";
            return {};
        },
        "", "MILLISECONDS");
}

CLI::Validator WholeInRange(long long minimum, long long maximum)
{
    // Built once and copied into the check with both bounds, because the check runs during
    // parsing, after this function has returned.
    const std::string range =
        "a whole number from " + std::to_string(minimum) + " to " + std::to_string(maximum);
    return CLI::Validator(
        [minimum, maximum, range](std::string &text) -> std::string {
            long long value = 0;
            const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
            // With a range of 1 to 9, "7x" leaves the x unused and is refused although 7 fits. A
            // number too large for long long is refused through the error code, as value is then
            // left at 0.
            if (result.ec != std::errc() || result.ptr != text.data() + text.size() ||
                value < minimum || value > maximum)
                return "must be " + range + " (is " + text + ")";
            return {};
        },
        "", "RANGE");
}

std::int64_t ByteCount(const std::string &text)
{
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // 0 is the answer for failure, so a size of 0 cannot be told from bad text and is refused with
    // it. Parsing stops at the first character that is no digit: "25M" gives 25 and leaves end at
    // the M.
    if (error != std::errc() || value <= 0)
        return 0;
    const std::string unit(end, text.data() + text.size());
    // The products are worked out as int; the largest, 1024 * 1024 * 1024 = 2^30, still fits. A
    // larger unit would need its factor computed in 64 bits.
    static const std::pair<const char *, std::int64_t> Units[] = {
        {"", 1},      {"k", 1000},         {"M", 1000 * 1000},         {"G", 1000 * 1000 * 1000},
        {"Ki", 1024}, {"Mi", 1024 * 1024}, {"Gi", 1024 * 1024 * 1024},
    };
    for (const auto &[name, factor] : Units) {
        // The rest of the text must equal a unit exactly, case included: "25m", "25MB" and "25 M"
        // match no entry and end in the 0 below.
        if (unit != name)
            continue;
        constexpr std::int64_t Most = std::int64_t{1} << 62;
        // Dividing the limit instead of multiplying the value keeps the test itself from
        // overflowing. For Ki the bound is 2^62 / 1024 = 2^52, so 2^52 Ki gives exactly 2^62 and
        // one more gives 0.
        return value <= Most / factor ? value * factor : 0;
    }
    return 0;
}

CLI::Validator ByteCountValidator()
{
    return CLI::Validator(
        [](std::string &text) -> std::string {
            // Asks ByteCount itself, so the check and the later conversion cannot disagree about
            // what a size is.
            if (ByteCount(text) == 0)
                return "must be a size in bytes above 0, with k, M, G, Ki, Mi or Gi if wanted "
                       "(is " +
                       text + ")";
            return {};
        },
        "", "SIZE");
}

CLI::Validator NotNegativeWhole()
{
    return CLI::Validator(
        [](std::string &text) -> std::string {
            long long value = 0;
            const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
            // Judges only text that was read to its end as a number: "-5" is refused here, while
            // "-5x" goes on to the option's conversion.
            if (result.ec == std::errc() && result.ptr == text.data() + text.size() && value < 0)
                return "must not be negative (is " + text + ")";
            return {};
        },
        "", "NOT NEGATIVE");
}

// The raw fields are bound directly and the callbacks hold options by reference, so options must
// stay in place until parsing is over. Both options of a pair have to exist before they can be set
// to exclude each other, which is why those links come after all of them are added.
void AddDetectorOptions(CLI::App &command, DetectorOptions &options, bool withRules)
{
    DetectionParams &raw = options.raw;
    // Names, help and the window's slider ranges come from the detector's own table.
    const auto rawOption = [&command](DetectorSetting setting, std::int32_t &field) {
        const DetectorSettingInfo &info = InfoOf(setting);
        const std::string help = std::string(info.help) +
                                 " (window: " + std::to_string(info.sliderMinimum) + ".." +
                                 std::to_string(info.sliderMaximum) + ")";
        // capture_default_str shows the field's present value as the default in the help, so the
        // raw settings must hold their defaults before this runs.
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
    // The extra callback runs only when a value was typed. Comparing the value with its default
    // would not do, since a user may type the default on purpose to keep --auto from choosing the
    // hold.
    CLI::Option *releaseSpeed =
        rawOption(DetectorSetting::ReleaseSpeed, raw.releaseSpeed)
            ->each([&options](const std::string &) { options.holdGiven = true; });

    CLI::Option *gateDb = dbfsOption(DetectorSetting::Gate, options.gateDbfs);
    CLI::Option *attackDb = dbfsOption(DetectorSetting::Attack, options.attackDbfs);
    CLI::Option *releaseDb = dbfsOption(DetectorSetting::Release, options.releaseDbfs);
    const DetectorSettingInfo &hold = InfoOf(DetectorSetting::ReleaseSpeed);
    CLI::Option *holdMs = command
                              .add_option_function<double>(
                                  hold.unitOption,
                                  [&options](const double &value) {
                                      // Both fields are set together: holdMs is what gets
                                      // converted, and holdGiven, shared with --release-speed, is
                                      // what holds back the automatic choice.
                                      options.holdMs = value;
                                      options.holdGiven = true;
                                  },
                                  hold.unitHelp)
                              ->check(MillisecondsValidator())
                              ->type_name("MS");
    // CLI11 enters an exclusion on both options, so naming each pair once covers either order on
    // the command line.
    gateDb->excludes(gate);
    attackDb->excludes(attack);
    releaseDb->excludes(release);
    holdMs->excludes(releaseSpeed);

    // The six threshold options are excluded, but --hold-ms and --release-speed are not: a hold
    // typed by hand may be combined with --auto and then replaces the chosen one.
    command
        .add_flag("--auto", options.automatic,
                  "Choose gate, attack and release from the file's noise floor and speech level, "
                  "and the hold from its pauses (between the short ones inside phrases and the "
                  "long ones between them) unless --hold-ms or --release-speed is given")
        ->excludes(gate)
        ->excludes(attack)
        ->excludes(release)
        ->excludes(gateDb)
        ->excludes(attackDb)
        ->excludes(releaseDb);
    // A command without the rule options leaves refineEdges and band as the caller set them. With
    // an empty band, ResolveDetectionRules still picks one by whether --auto was given.
    if (!withRules)
        return;
    command.add_flag("--refine-edges", options.refineEdges,
                     "Move each start back to where the level leaves the background and each "
                     "end back to where the sound ends (always on with --auto)");
    command
        .add_option_function<std::string>(
            "--band",
            [&options](const std::string &name) {
                // CLI11 runs the membership check before this callback, so a name other than
                // "speech" can only be "full". The optional stays empty when the option is absent,
                // which keeps "not given" apart from "full".
                options.band = name == "speech" ? LevelBand::Speech : LevelBand::Full;
            },
            "Compare the levels of every frequency (full) or of those above 200 Hz, leaving hum "
            "and rumble out (speech; the default with --auto)")
        ->check(CLI::IsMember({"full", "speech"}))
        ->type_name("BAND");
}

DetectionRules ResolveDetectionRules(const DetectorOptions &options)
{
    DetectionRules rules;
    rules.automatic = options.automatic;
    rules.chooseHold = options.automatic && !options.holdGiven;
    // Copies the flag alone; --auto travels beside it in automatic and does not set it here.
    rules.refineEdges = options.refineEdges;
    // A band that was typed wins over the one that goes with the mode: --auto --band full gives
    // Full, --auto alone gives Speech, and neither gives Full.
    rules.band = options.band.value_or(options.automatic ? LevelBand::Speech : LevelBand::Full);
    return rules;
}

// Later steps build on earlier ones, so their order matters: hold first, then the automatic
// thresholds, then the automatic hold, then levels given in dBFS. The raw values are the starting
// point and survive wherever no step replaces them.
DetectionParams ResolveDetectorParams(const DetectorOptions &options, const WaveFile &file)
{
    const std::int32_t sampleRate = file.GetSampleRate();
    DetectionParams params = options.raw;
    // Comes before the automatic step because SuggestSettings takes the hold as an input.
    if (options.holdMs)
        params.releaseSpeed = ReleaseSpeedFromMs(*options.holdMs, sampleRate);
    if (options.automatic) {
        // Replaces the whole of params, not just the thresholds, so raw values set above do not
        // last beyond this line except through the hold passed in.
        params = SuggestSettings(file, params.releaseSpeed).params;
        // ChooseHold is given the thresholds just suggested, so it cannot move above the line
        // before. Its answer is in milliseconds and needs the file's rate to become a release
        // speed.
        if (!options.holdGiven)
            params.releaseSpeed = ReleaseSpeedFromMs(ChooseHold(file, params).holdMs, sampleRate);
    }
    // The parser refuses --auto together with these levels, but ScriptDetectorOptions can switch
    // automatic on afterwards. A given level then replaces the suggested one, because it is
    // applied last. The gate converts without a sample rate; the two window thresholds need it.
    if (options.gateDbfs)
        params.gateThreshold = GateFromDbfs(*options.gateDbfs);
    if (options.attackDbfs)
        params.attackThreshold = WindowThresholdFromDbfs(*options.attackDbfs, sampleRate);
    if (options.releaseDbfs)
        params.releaseThreshold = WindowThresholdFromDbfs(*options.releaseDbfs, sampleRate);
    return params;
}

std::optional<std::string> RateRefusal(const WaveFile &file, const DetectorOptions &detector,
                                       const CutOptions &cut,
                                       const std::vector<std::string> &needsRate)
{
    // Collects the options in a fixed order: --auto, --hold-ms, the cut times as listed below,
    // then needsRate. Only the first is named in the message, so this order decides which one the
    // user reads about.
    std::vector<std::string> needing;
    if (detector.automatic)
        needing.emplace_back("--auto");
    if (detector.holdMs)
        needing.emplace_back("--hold-ms");
    const std::pair<double, const char *> times[] = {
        {cut.padBeforeMs, "--pad-before"}, {cut.padAfterMs, "--pad-after"},
        {cut.minPauseMs, "--min-pause"},   {cut.minLengthMs, "--min-length"},
        {cut.maxLengthMs, "--max-length"},
    };
    // A time of 0 asks for nothing, so --pad-before 0 alone does not make a file without a usable
    // rate fail.
    for (const auto &[ms, option] : times)
        if (ms > 0)
            needing.emplace_back(option);
    needing.insert(needing.end(), needsRate.begin(), needsRate.end());
    // Two views of the same rate: the header's number as it stands, for the message, and
    // GetSampleRate, which is 0 or less when times cannot be counted with it.
    const std::uint32_t headerRate = file.HeaderSampleRate();
    if (!needing.empty() && file.GetSampleRate() <= 0) {
        std::string message = needing.front() +
                              " needs the file's sample rate, and its header gives " +
                              std::to_string(headerRate) + " Hz";
        // A header of 0 Hz explains itself. A rate such as 3000000000 Hz looks valid, so the
        // message adds the limit of 2147483647 that it passes.
        if (headerRate > 0)
            message += ", past the largest rate times are counted with (" +
                       std::to_string(std::numeric_limits<std::int32_t>::max()) + " Hz)";
        return message;
    }
    // Tested apart from the list above because the speech gate sets its own limits on the rate. A
    // file whose rate is fine for counting times can still be refused here.
    if (cut.speechOnly) {
        if (std::string refusal = SpeechGateRateRefusal(headerRate); !refusal.empty())
            return "--speech: " + refusal;
    }
    return std::nullopt;
}

namespace {

// A length in seconds: above 0 and finite.
CLI::Validator PositiveSeconds()
{
    return CLI::Validator(
        [](std::string &text) -> std::string {
            double value = 0;
            // Unlike the millisecond check, this one refuses 0 too: RateRefusal reads a
            // maxLengthMs of 0 as the option not being asked for.
            if (ParsedNumber(text, value) && !(value > 0 && std::isfinite(value)))
                return "must be a length above 0 seconds (is " + text + ")";
            return {};
        },
        "", "SECONDS");
}

// The options that fit the pieces to the job: --max-length, --tile and --speech.
void AddJobOptions(CLI::App &command, CutOptions &options)
{
    // Typed in seconds but stored in milliseconds, like the other times in CutOptions: 4.5 becomes
    // 4500. A plain binding to the field would skip that factor.
    command
        .add_option_function<double>(
            "--max-length",
            [&options](const double &seconds) { options.maxLengthMs = seconds * 1000.0; },
            "Cut segments longer than this many seconds at their quietest stretch (the longest "
            "run below the release level, else the quietest 10 ms) until every piece fits, "
            "padding included; no cut leaves a piece shorter than a quarter of this or than "
            "--min-length, and pieces that stay longer are named on standard error")
        ->check(PositiveSeconds())
        ->type_name("SEC");
    CLI::Option *tile =
        command.add_flag("--tile", options.tile,
                         "Pieces cover the whole recording without gap or overlap, each cut in "
                         "the quietest 10 ms of its pause (no padding)");
    // get_option throws when the name is unknown, so both padding options must already be on the
    // command when this runs.
    tile->excludes(command.get_option("--pad-before"));
    tile->excludes(command.get_option("--pad-after"));
    command.add_flag("--speech", options.speechOnly,
                     "Keep only segments in which a voice detector hears 100 ms of speech or "
                     "more (hum, noise, clicks and knocks go; music counts as speech)");
}

} // namespace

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
    // Has to stay last, because --tile looks up the padding options added above.
    AddJobOptions(command, options);
}

namespace {

// The progress of a decode as a line on standard error, rewritten in place at most ten times a
// second: "Decoding hour.flac: 41% (24:03 of 58:30)".
class DecodeProgressLine
{
public:
    explicit DecodeProgressLine(const std::string &sourcePath)
        : name(sourcePath)
    {}

    // Covers an exception thrown while a file loads. After an explicit Clear it writes nothing
    // more.
    ~DecodeProgressLine() { Clear(); }

    // Removes the line, so that what follows starts on a clean line.
    void Clear()
    {
        // The carriage return goes to the line's start and the escape sequence erases to its end.
        // LoadInput clears even when it never showed progress, so without this test the control
        // bytes would end up in redirected standard error.
        if (shown)
            std::fprintf(stderr, "\r\033[K");
        shown = false;
    }

    void Show(std::int64_t framesDone, std::int64_t framesTotal)
    {
        // A steady clock, so that a change of the system time can neither freeze the line nor make
        // it redraw too often.
        const auto now = std::chrono::steady_clock::now();
        // The first call draws at once because shown is still false. Updates skipped here are not
        // made up for later, which costs nothing as the line is erased at the end.
        if (shown && now - lastShown < std::chrono::milliseconds(100))
            return;
        lastShown = now;
        shown = true;
        // Without a known total there is no percentage to give, so the plain frame count is shown.
        // With one, the division rounds down and is capped: 999 of 1000 frames shows 99%, and 1050
        // of 1000 shows 100%.
        if (framesTotal > 0)
            std::fprintf(
                stderr, "\r\033[KDecoding %s: %d%%", name.c_str(),
                static_cast<int>(std::min<std::int64_t>(framesDone * 100 / framesTotal, 100)));
        else
            std::fprintf(stderr, "\r\033[KDecoding %s: %lld frames", name.c_str(),
                         static_cast<long long>(framesDone));
        std::fflush(stderr);
    }

private:
    std::string name;
    bool shown = false;
    // Has a meaning only while shown is true; Show tests that first.
    std::chrono::steady_clock::time_point lastShown;
};

} // namespace

// True means refused, the opposite of the loading and shaping functions here, where true means
// success.
bool RefuseOutputClash(const std::vector<NamedPath> &inputs, const std::vector<NamedPath> &outputs)
{
    const std::optional<std::string> clash = FindOutputClash(inputs, outputs);
    if (!clash)
        return false;
    FileErr() << ProgramName << ": " << *clash << "; nothing was written\n";
    return true;
}

bool RefuseOutputOverInput(const std::string &inputPath, const std::string &what,
                           const std::string &outputPath)
{
    // One-entry lists let a command with a single input and output go through the same clash test
    // and message as the larger ones.
    std::vector<NamedPath> inputs;
    inputs.push_back(NamedPath{"the input", inputPath});
    std::vector<NamedPath> outputs;
    outputs.push_back(NamedPath{what, outputPath});
    return RefuseOutputClash(inputs, outputs);
}

bool LoadInput(const std::string &path, WaveFile &file)
{
    // A compressed input is decoded first: a lone file on a terminal shows how far it is. An
    // interrupt ends the process, its cache file removed (see InstallInterruptionHandlers).
    const bool showProgress = !InBatch() && isatty(STDERR_FILENO) == 1;
    // Created even when no progress is to be shown; it then draws nothing and clearing it has no
    // effect.
    DecodeProgressLine progressLine(path);
    const LoadResult result =
        file.Load(path, [&](std::int64_t framesDone, std::int64_t framesTotal) {
            if (showProgress)
                progressLine.Show(framesDone, framesTotal);
            return true;
        });
    progressLine.Clear();
    // At most one message comes out of this chain. A refusal or system failure brings its own
    // reason, and another failure gets the general line. The branch that reads result-> comes
    // after !Ok(), so it is reached only when there is a value to read.
    if (result.Failed(FailureKind::Refused) || result.Failed(FailureKind::System)) {
        // The refusal names what the file is when its first bytes tell, unless the file is not
        // what failed (the cache folder is).
        const std::string hint =
            result.Failed(FailureKind::Refused) ? FileKindHint(FileKindAt(path)) : "";
        PrintError(path, hint.empty() ? result.Reason() : result.Reason() + " (" + hint + ")");
    } else if (!result.Ok())
        PrintError(path, "cannot open file");
    else if (!result->decodeWarning.empty())
        PrintError(path, result->decodeWarning); // a damaged source: how much of it was loaded
    // A file that declares more than it holds loads what is there; the user hears of it once.
    if (result.Ok() && !file.LoadWarning().empty())
        PrintError(path, "warning: " + file.LoadWarning());
    // Warnings do not change the answer: a damaged source that loaded in part has been reported
    // but still returns true.
    return result.Ok();
}

namespace {

// The line ShapeForFile writes for the pieces of segments (shaped by cutOptions at sampleRate)
// whose indices overLimit lists, without the program's name and subject.
std::string OverLimitMessage(const SegmentList &segments, const std::vector<std::size_t> &overLimit,
                             const CutOptions &cutOptions, std::int32_t sampleRate,
                             const PieceNaming &numbering)
{
    if (overLimit.empty())
        return {};
    const bool one = overLimit.size() == 1;
    std::string message =
        std::to_string(overLimit.size()) + (one ? " piece stays" : " pieces stay") +
        " longer than --max-length " +
        MillisecondsText(FramesFromMs(cutOptions.maxLengthMs, sampleRate), sampleRate) + ":";
    // The width follows from the count of all pieces, not of those over the limit, so that a
    // number here matches the one in the piece's file name.
    const std::int32_t digits = PieceNumberDigits(segments.size(), numbering);
    for (std::size_t place = 0; place < overLimit.size(); ++place) {
        // overLimit holds positions in segments, so both must come from the same shaping.
        const std::size_t index = overLimit[place];
        const Segment &piece = segments[index];
        // The index counts from 0 and startNumber shifts it: with a start of 1 and two digits,
        // index 2 is written as 03.
        message += (place == 0 ? " " : ", ") +
                   SegmentNumber(numbering.startNumber + static_cast<std::int32_t>(index), digits) +
                   " (" + MillisecondsText(piece.start, sampleRate) + " to " +
                   MillisecondsText(piece.end, sampleRate) + ")";
    }
    // States the shortest length a cut may leave, taken from the same cut options, so the user can
    // see which limit stood in the way.
    message += std::string("; no cut in ") + (one ? "it" : "them") + " leaves both parts " +
               MillisecondsText(ShortestCutPieceFrames(cutOptions, sampleRate), sampleRate) +
               " or longer";
    return message;
}

} // namespace

namespace {

// Writes the line ShapeForFile describes for the pieces over the limit, unless there are none
// or no numbering is given.
void ReportOverLimit(const WaveFile &file, const SegmentList &segments,
                     const std::vector<std::size_t> &overLimit, const CutOptions &cutOptions,
                     const std::string &subject, const std::optional<PieceNaming> &numbering)
{
    // Tests numbering first because it is dereferenced in the call; an empty one silences the note
    // without affecting the shaping.
    if (numbering && !overLimit.empty())
        PrintError(subject, OverLimitMessage(segments, overLimit, cutOptions, file.GetSampleRate(),
                                             *numbering));
}

} // namespace

bool ShapeForFile(const WaveFile &file, const SegmentList &detected, const DetectionParams &params,
                  const CutOptions &cutOptions, const std::string &subject, SegmentList &segments,
                  const std::optional<PieceNaming> &numbering)
{
    Result<ShapedTable> shaped = ShapeSegments(file, detected, params, cutOptions);
    // On failure segments keeps what the caller had in it.
    if (!shaped.Ok()) {
        PrintError(subject, shaped.Reason());
        return false;
    }
    // Reads the segment list and therefore has to run before the list is moved out below.
    ReportOverLimit(file, shaped->segments, shaped->overLimitPieces, cutOptions, subject,
                    numbering);
    segments = std::move(shaped->segments);
    return true;
}

DetectionParams GivenDetectorParams(const DetectorOptions &options, const WaveFile &file)
{
    // Works on a copy because the caller's options must keep automatic for ResolveDetectionRules.
    // With it off, SuggestSettings and ChooseHold are not called here, while a given hold and
    // given levels are still converted.
    DetectorOptions handOptions = options;
    handOptions.automatic = false;
    return ResolveDetectorParams(handOptions, file);
}

bool DetectShapedSegments(const WaveFile &file, const DetectorOptions &options,
                          const CutOptions &cutOptions, LevelCache &cache,
                          const std::string &subject, SegmentList &segments,
                          std::int64_t *stoppedAtFrame, const std::optional<PieceNaming> &numbering,
                          RuledPassReport *passReport)
{
    // The table serves this one pass and is freed on return; callers get the shaped list and, if
    // they ask, the two reports.
    auto table = std::make_unique<SegmentTable>();
    // The automatic mode chooses its thresholds inside the pass, from the band it scans.
    ShapedDetection shaped =
        DetectShaped(file, GivenDetectorParams(options, file), ResolveDetectionRules(options),
                     cutOptions, cache, *table);
    // Both reports are filled before the failure test, so a caller can read them even when this
    // returns false.
    if (stoppedAtFrame != nullptr)
        *stoppedAtFrame = shaped.stoppedAtFrame;
    if (passReport != nullptr)
        *passReport = shaped.pass;
    if (shaped.shapeFailure) {
        PrintError(subject, shaped.shapeFailure->reason);
        return false;
    }
    ReportOverLimit(file, shaped.segments, shaped.overLimitPieces, cutOptions, subject, numbering);
    // Moved only after ReportOverLimit has read the list. On failure the caller's segments are
    // left as they were.
    segments = std::move(shaped.segments);
    return true;
}

std::string FullTableMessage(std::int64_t stoppedAtFrame, std::int32_t sampleRate)
{
    // Meant for a pass that did stop early: the -1 that stands for a complete pass would be
    // printed as a time.
    return "the segment table is full (" + std::to_string(MaxSegments) +
           " segments): detection stopped at " + SecondsText(stoppedAtFrame, sampleRate) +
           " s, before the end of the file; raise the thresholds or --hold-ms, or cut the file "
           "into parts first";
}

std::string SegmentNumber(std::int32_t segmentIndex, std::int32_t minDigits)
{
    std::string number = std::to_string(segmentIndex);
    // A negative width becomes 0 first; cast directly to size_t it would turn into a huge count of
    // zeros to insert.
    const auto digits = static_cast<std::size_t>(std::max(minDigits, 0));
    // Pads but never shortens: 7 with three digits gives "007", while 1234 stays "1234".
    if (number.size() < digits)
        number.insert(0, digits - number.size(), '0');
    return number;
}

void AddJobsOption(CLI::App &command, unsigned &workerCount)
{
    // Set before the option is bound, so it remains the value when -j is absent. Whatever the
    // caller had stored there is overwritten.
    workerCount = DefaultWorkerCount();
    command
        .add_option("-j,--jobs", workerCount,
                    "Files worked on at once when several are given (default: the number of "
                    "cores)")
        ->check(CLI::Validator(
            [](std::string &text) -> std::string {
                // Said in words: CLI11's own message names no range a person can act on.
                std::size_t used = 0;
                long long value = 0;
                // stoll throws when the text starts with no number and when the number is too
                // large. Both end with used at 0, which the test below refuses, so no exception
                // leaves the check.
                try {
                    value = std::stoll(text, &used);
                } catch (const std::exception &) {
                    used = 0;
                }
                // "4x" converts to 4 but uses one character of two and is refused. An empty text
                // has size 0, equal to used, so the size comparison alone would not catch it.
                if (used != text.size() || used == 0 || value < 1 || value > 1024)
                    return "must be a whole number from 1 to 1024 (is " + text + ")";
                return {};
            },
            "", "RANGE"))
        ->type_name("N");
}

bool ScriptOptions::Given() const
{
    // Counts the uses of the option instead of looking at path, so an empty path still counts as
    // given. The pointer is null until AddScriptOptions has run, and the count means something
    // only after parsing.
    return option != nullptr && option->count() > 0;
}

void AddScriptOptions(CLI::App &command, ScriptOptions &options)
{
    // The command owns the option and this is a plain pointer to it, so Given must not be called
    // once the command is gone.
    options.option =
        command
            .add_option("--script", options.path,
                        "Cut at the pauses around each unit of this UTF-8 text as read in the "
                        "recording (aligned through the espeak-ng program; the automatic "
                        "mode's pauses); each segment carries its unit's text, and units not "
                        "found and speech without text are named on standard error (one FILE "
                        "only)")
            ->type_name("TEXT");
    command
        .add_option("--script-unit", options.unitName,
                    "What one piece of the script is: sentence (ends at . ! ? and at blank "
                    "lines; the default), paragraph (up to a blank line) or line")
        ->check(CLI::IsMember({"sentence", "paragraph", "line"}))
        ->type_name("UNIT");
    // The voice is not checked against a list here; the text is passed on as typed to CutToScript.
    command
        .add_option("--script-language", options.voice,
                    "The espeak-ng voice the script is spoken with to find it in the "
                    "recording: its language, such as en (the default), de, fr-fr or en-us")
        ->type_name("VOICE");
}

std::optional<int> PrepareScript(const ScriptOptions &options, PreparedScript &prepared)
{
    if (!options.Given())
        return std::nullopt;
    // Looked up before the script is read, so when both are at fault the missing program is the
    // one reported, with the usage exit code.
    prepared.programPath = FindSpeechProgram();
    if (prepared.programPath.empty()) {
        PrintError("--script", MissingSpeechProgramMessage());
        return ExitUsage;
    }
    // The parser admits only the three known names; the fallback matters for options filled in
    // some other way.
    const ScriptUnit unit = ScriptUnitNamed(options.unitName).value_or(ScriptUnit::Sentence);
    Result<std::vector<std::string>> units = ReadScript(options.path, unit);
    if (!units.Ok()) {
        PrintError(options.path, units.Reason());
        return ExitFailure;
    }
    // Reached only when both steps succeeded. After a failure to read the script, programPath is
    // already set but units is not, so prepared should be used only when nothing is returned.
    prepared.units = std::move(units.Value());
    return std::nullopt;
}

DetectorOptions ScriptDetectorOptions(DetectorOptions options)
{
    // options is a copy, so the caller's own stay as typed. holdGiven is left alone, and a hold
    // given by hand therefore still wins over the automatic one.
    options.automatic = true;
    // Set explicitly because ResolveDetectionRules copies this flag without deriving it from
    // automatic.
    options.refineEdges = true;
    return options;
}

bool CutSegmentsToScript(const WaveFile &file, const PreparedScript &script,
                         const ScriptOptions &options, const std::string &subject,
                         SegmentList &segments, SegmentNames &texts, std::vector<bool> &retakes,
                         bool keepRetakes)
{
    // segments is the detected input here and the result further down; it is replaced only after
    // the alignment succeeded, so a failure leaves the detected segments in place.
    Result<ScriptCut> cut =
        CutToScript(file, segments, script.units, script.programPath, options.voice);
    if (!cut.Ok()) {
        PrintError(subject, cut.Reason());
        return false;
    }
    // Printed before retakes are dropped, so the lines describe the full alignment. A mismatch is
    // only reported and does not make the cut fail.
    for (const std::string &line :
         ScriptMismatchLines(cut.Value(), script.units, file.GetSampleRate()))
        PrintError(subject, line);
    if (!keepRetakes)
        cut = WithoutRetakes(std::move(cut.Value()));
    // The three lists belong together by position and must come from the same cut, so retakes have
    // to be removed before any of them is copied.
    segments = cut->segments;
    texts = cut->names;
    retakes = cut->retakes;
    return true;
}
