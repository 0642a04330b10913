#include "cli/SplitCommand.h"

#include "cli/Batch.h"
#include "cli/CliCommon.h"
#include "cli/CommandLine.h"
#include "cli/SplitDataset.h"
#include "edit/DeliveredPieces.h"
#include "edit/DeliveryCheck.h"
#include "edit/LabelFile.h"
#include "edit/PieceNaming.h"
#include "edit/PieceSheets.h"
#include "wave/read/WaveFile.h"
#include "wave/write/AtomicFile.h"
#include "wave/write/PieceWriter.h"

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The most digits a piece number can be asked for: the largest index has 5, and more would only
// make names longer.
constexpr std::int32_t MaxDigits = 9;

struct SplitOptions
{
    std::vector<std::string> inputPaths;
    unsigned workerCount = 1;
    std::string outPath;
    CLI::Option *outOption = nullptr;
    DetectorOptions detector;
    CutOptions cut;
    std::string labelPath;
    CLI::Option *labelOption = nullptr;
    std::string fromLabelsPath;
    CLI::Option *fromLabelsOption = nullptr;
    std::int32_t digits = 2;
    std::int32_t startNumber = 0;
    std::string formatName = "wav";
    std::string bitsName;
    CLI::Option *bitsOption = nullptr;
    bool mono = false;
    std::int32_t sampleRate = 0;
    std::int32_t bitrateKbps = 0;
    CLI::Option *bitrateOption = nullptr;
    // Every piece at most this many bytes; 0: no cap.
    std::int64_t maxBytes = 0;
    // --loudness acx and --room-tone HEAD,TAIL.
    DeliveryOptions delivery;
    bool labelNames = false;
    std::string manifestPath;
    CLI::Option *manifestOption = nullptr;
    std::string cuePath;
    CLI::Option *cueOption = nullptr;
    bool quiet = false;
    bool dryRun = false;
    // --dataset: the format's name, "" without it.
    std::string datasetName;
    CLI::Option *datasetOption = nullptr;
    CLI::Option *formatOption = nullptr;
    CLI::Option *maxBytesOption = nullptr;
    CLI::Option *namesOption = nullptr;
    ScriptOptions script;
    PreparedScript preparedScript; // with --script: read before the first file
    bool keepRetakes = false;      // with --script, write the earlier takes of a unit too
    // Device and inode of every input of the batch that exists, so that no piece of one input
    // replaces another input (take.wav's piece take_00.wav beside an input take_00.wav).
    std::vector<std::pair<dev_t, ino_t>> inputFileIds;
};

// Whether path names one of the batch's inputs.
bool IsBatchInput(const std::string &path, const SplitOptions &options)
{
    struct stat status;
    if (stat(path.c_str(), &status) != 0)
        return false;
    for (const auto &[device, inode] : options.inputFileIds)
        if (status.st_dev == device && status.st_ino == inode)
            return true;
    return false;
}

// The window shows "Saving <name>..." in its caption while a segment is written; on a terminal
// the same line stands on standard error. Scripts that capture standard error get no progress,
// and a batch of several files shows its own line instead.
class ProgressLine
{
public:
    ProgressLine()
        : shown(isatty(STDERR_FILENO) == 1 && !InBatch())
    {}
    ~ProgressLine() { Clear(); }
    ProgressLine(const ProgressLine &) = delete;
    ProgressLine &operator=(const ProgressLine &) = delete;

    void Show(const std::string &outputName, std::size_t pieceIndex, std::size_t pieceCount)
    {
        if (!shown)
            return;
        std::fprintf(stderr, "\r\033[KSaving %s... (%zu of %zu)", outputName.c_str(),
                     pieceIndex + 1, pieceCount);
        std::fflush(stderr);
    }

    // Empties the line, so that an error message or the shell prompt starts clean.
    void Clear()
    {
        if (!shown)
            return;
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
    }

private:
    bool shown;
};

// The piece format of a --format name, checked by the option.
PieceFormat FormatNamed(const std::string &name)
{
    if (name == "flac")
        return PieceFormat::Flac;
    if (name == "mp3")
        return PieceFormat::Mp3;
    if (name == "ogg")
        return PieceFormat::Ogg;
    if (name == "opus")
        return PieceFormat::Opus;
    return PieceFormat::Wav;
}

// The naming of the pieces as options ask.
PieceNaming NamingOf(const SplitOptions &options)
{
    PieceNaming naming;
    naming.minDigits = options.digits;
    naming.startNumber = options.startNumber;
    naming.withLabelText = options.labelNames || options.script.Given();
    // A sentence is too long for a file name: its first words name the piece.
    naming.firstWordsOnly = options.script.Given();
    naming.format = FormatNamed(options.formatName);
    return naming;
}

// How the pieces are written as options ask (the options checked by SplitFiles).
PieceOptions PieceOptionsOf(const SplitOptions &options)
{
    PieceOptions pieceOptions;
    pieceOptions.format = FormatNamed(options.formatName);
    if (pieceOptions.format == PieceFormat::Flac && !options.bitsName.empty())
        pieceOptions.flacBits = std::stoi(options.bitsName);
    if (pieceOptions.format == PieceFormat::Wav && !options.bitsName.empty()) {
        pieceOptions.wavFloat = options.bitsName == "float";
        pieceOptions.wavBits = pieceOptions.wavFloat ? 0 : std::stoi(options.bitsName);
    }
    pieceOptions.mono = options.mono;
    pieceOptions.sampleRate = options.sampleRate;
    pieceOptions.bitrateKbps = options.bitrateKbps;
    pieceOptions.stopAtRepeatingFailure = true;
    return pieceOptions;
}

// Pieces of an earlier split that this one did not replace: files "<base>_<number><ext>" (any
// number of digits) in the base's folder whose number lies past the numbers of this split.
class OlderPieces
{
public:
    OlderPieces(const std::string &chosenPath, const PieceNaming &pieceNaming)
        : base(PieceBase(chosenPath))
        , extension(PieceExtension(pieceNaming.format))
        , naming(pieceNaming)
    {}

    // How many there are beside pieceCount new pieces; the file at skippedPath (the input)
    // does not count.
    std::size_t Count(std::size_t pieceCount, const std::string &skippedPath) const
    {
        namespace fs = std::filesystem;
        const fs::path basePath(base);
        const fs::path folder = basePath.has_parent_path() ? basePath.parent_path() : fs::path(".");
        const std::string prefix = basePath.filename().string() + "_";
        const auto firstPast = static_cast<unsigned long long>(naming.startNumber) + pieceCount;
        std::size_t count = 0;
        std::error_code error;
        for (fs::directory_iterator entry(folder, error), end; !error && entry != end;
             entry.increment(error)) {
            const std::string name = entry->path().filename().string();
            if (name.size() <= prefix.size() + extension.size() ||
                name.compare(0, prefix.size(), prefix) != 0 ||
                name.compare(name.size() - extension.size(), extension.size(), extension) != 0)
                continue;
            const std::string number =
                name.substr(prefix.size(), name.size() - prefix.size() - extension.size());
            if (number.find_first_not_of("0123456789") != std::string::npos)
                continue;
            // Leading zeros aside, more digits than the largest piece count has is higher.
            const std::size_t firstDigit = std::min(number.find_first_not_of('0'), number.size());
            const std::string significant = number.substr(firstDigit);
            const bool higher =
                significant.size() > 18 || std::stoull("0" + significant) >= firstPast;
            std::error_code sameError;
            if (higher && !fs::equivalent(entry->path(), skippedPath, sameError))
                ++count;
        }
        return count;
    }

    // What the warning names: "<base>_*.wav".
    std::string Pattern() const { return base + "_*" + extension; }

private:
    std::string base;
    std::string extension;
    PieceNaming naming;
};

// The path whose name the pieces take: the input itself, --out PATH, or, when PATH ends in '/'
// or names an existing folder, the input's file name inside that folder. With makeFolder, a
// missing folder is made; false, with the reason on standard error, when it cannot be.
bool ChosenPath(const std::string &inputPath, const SplitOptions &options, bool makeFolder,
                std::string &chosenPath)
{
    namespace fs = std::filesystem;
    if (options.outOption->count() == 0) {
        chosenPath = inputPath;
        return true;
    }
    std::error_code error;
    const bool namesFolder = (!options.outPath.empty() && options.outPath.back() == '/') ||
                             fs::is_directory(options.outPath, error);
    if (!namesFolder) {
        chosenPath = options.outPath;
        // A name in a missing folder makes the folder, as a folder name does.
        const std::filesystem::path parent = std::filesystem::path(chosenPath).parent_path();
        if (makeFolder && !parent.empty()) {
            fs::create_directories(parent, error);
            if (error) {
                PrintError(parent.string(), error.message());
                return false;
            }
        }
        return true;
    }
    chosenPath = (fs::path(options.outPath) / fs::path(inputPath).filename()).string();
    if (makeFolder) {
        fs::create_directories(options.outPath, error);
        if (error) {
            PrintError(options.outPath, error.message());
            return false;
        }
    }
    return true;
}

// The segments to write: detected and shaped, or read from the label file. With a script,
// scriptTexts receives each piece's unit text, and labelTexts the same with an earlier take of
// a unit marked "retake: <text>".
bool PiecesOf(const std::string &inputPath, const WaveFile &file, const SplitOptions &options,
              SegmentList &segments, std::vector<std::string> &labelTexts,
              std::vector<std::string> &scriptTexts)
{
    if (options.fromLabelsOption->count() == 0) {
        // One pass: the sums are made piece by piece, so a long recording's take little memory.
        LevelCache cache(LevelCache::OnePassBytes);
        std::int64_t stoppedAtFrame = -1;
        const bool withScript = options.script.Given();
        if (!DetectShapedSegments(
                file, withScript ? ScriptDetectorOptions(options.detector) : options.detector,
                options.cut, cache, inputPath, segments, &stoppedAtFrame, NamingOf(options)))
            return false;
        // Pieces of part of the file would pass for all of it.
        if (stoppedAtFrame >= 0) {
            PrintError(inputPath, FullTableMessage(stoppedAtFrame, file.GetSampleRate()));
            return false;
        }
        // The script's units, each from its pause to the next, named with their texts; only
        // the last take of each unless the earlier ones are asked for.
        std::vector<bool> retakes;
        if (!withScript)
            return true;
        if (!CutSegmentsToScript(file, options.preparedScript, options.script, inputPath, segments,
                                 scriptTexts, retakes, options.keepRetakes))
            return false;
        labelTexts = scriptTexts;
        for (std::size_t index = 0; index < labelTexts.size() && index < retakes.size(); ++index)
            if (retakes[index])
                labelTexts[index] = "retake: " + labelTexts[index];
        return true;
    }
    const Result<LabelRegions> read =
        ReadLabelFile(options.fromLabelsPath, file.GetSampleRate(), file.GetFrameCount());
    if (!read.Ok()) {
        PrintError(options.fromLabelsPath, read.Reason());
        return false;
    }
    // The regions are shaped like detected segments; with the detector's options refused, the
    // release level that --max-length looks for pauses with is the default one.
    const DetectionParams params = ResolveDetectorParams(options.detector, file);
    if (!ShapeForFile(file, read->segments, params, options.cut, options.fromLabelsPath, segments,
                      NamingOf(options)))
        return false;
    // Padding and a least pause may merge regions: a label's text stays with its region only
    // while the regions are the ones read.
    if (segments.size() == read->segments.size())
        labelTexts = read->names;
    return true;
}

// path as seen from the folder of sheetPath: relative to it, or absolute where no relative
// path leads there.
std::string PathSeenFrom(const std::string &sheetPath, const std::string &path)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path sheetFolder = fs::absolute(sheetPath, error).parent_path();
    const fs::path absolute = fs::absolute(path, error);
    const fs::path relative =
        absolute.lexically_normal().lexically_relative(sheetFolder.lexically_normal());
    return relative.empty() ? absolute.string() : relative.string();
}

// Writes text to path through the atomic writer; false with the reason on standard error.
bool WriteSheet(const std::string &path, const std::string &text)
{
    const Result<void> written = WriteFileAtomically(path, text);
    if (!written.Ok())
        PrintError(path, written.Reason());
    return written.Ok();
}

// The manifest and the CUE sheet of the pieces written, as options ask.
bool WriteSheets(const std::string &inputPath, const WaveFile &file,
                 const std::vector<PieceRange> &pieces, const std::vector<Result<void>> &results,
                 const std::vector<std::string> &labelTexts,
                 const std::vector<std::string> &scriptTexts, const SplitOptions &options)
{
    std::vector<PieceRow> rows;
    for (std::size_t index = 0; index < pieces.size(); ++index)
        if (results[index].Ok())
            rows.push_back({pieces[index].path, pieces[index].startFrame, pieces[index].endFrame,
                            index < labelTexts.size() ? labelTexts[index] : std::string(),
                            index < scriptTexts.size() ? scriptTexts[index] : std::string()});
    bool ok = true;
    if (options.manifestOption->count() > 0) {
        // The manifest names each piece as seen from the manifest's folder, so that the folder
        // can move as a whole.
        std::vector<PieceRow> manifestRows = rows;
        for (PieceRow &row : manifestRows)
            row.file = PathSeenFrom(options.manifestPath, row.file);
        const bool jsonLines = std::string_view(options.manifestPath).ends_with(".jsonl");
        ok = WriteSheet(options.manifestPath, ManifestText(manifestRows, file.GetSampleRate(),
                                                           jsonLines, options.script.Given())) &&
             ok;
    }
    if (options.cueOption->count() > 0) {
        // The sheet names the source as seen from the sheet's folder.
        const std::string source = PathSeenFrom(options.cuePath, inputPath);
        const Result<std::string> sheet = CueSheetText(source, rows, file.GetSampleRate());
        if (!sheet.Ok()) {
            PrintError(options.cuePath, sheet.Reason());
            ok = false;
        } else {
            ok = WriteSheet(options.cuePath, sheet.Value()) && ok;
        }
    }
    return ok;
}

// The files read besides the recordings: the label file of --from-labels and the script.
std::vector<NamedPath> OtherInputs(const SplitOptions &options)
{
    std::vector<NamedPath> inputs;
    if (options.fromLabelsOption->count() > 0)
        inputs.push_back({"--from-labels", options.fromLabelsPath});
    if (options.script.Given())
        inputs.push_back({"--script", options.script.path});
    return inputs;
}

// The files written besides the pieces: the manifest, the CUE sheet and the label file.
std::vector<NamedPath> SideOutputs(const SplitOptions &options)
{
    std::vector<NamedPath> outputs;
    if (options.manifestOption->count() > 0)
        outputs.push_back({"--manifest", options.manifestPath});
    if (options.cueOption->count() > 0)
        outputs.push_back({"--cue", options.cuePath});
    if (options.labelOption->count() > 0)
        outputs.push_back({"--labels", options.labelPath});
    return outputs;
}

// The options besides the detector's and the cut's that count times with the file's rate.
std::vector<std::string> OptionsNeedingRate(const SplitOptions &options)
{
    std::vector<std::string> needing;
    if (options.fromLabelsOption->count() > 0)
        needing.emplace_back("--from-labels");
    if (options.labelOption->count() > 0)
        needing.emplace_back("--labels");
    if (options.cueOption->count() > 0)
        needing.emplace_back("--cue");
    return needing;
}

// The plan of the pieces of file as options ask: the piece options as they are, or with room
// tone and loudness planned for the whole recording, said on standard error (unless --quiet);
// false, with the reason there, when the recording cannot give what is asked.
bool PlanPieces(const std::string &inputPath, const WaveFile &file, const SegmentList &segments,
                const PieceOptions &pieceOptions, const SplitOptions &options, DeliveryPlan &plan)
{
    plan.pieceOptions = pieceOptions;
    if (!options.delivery.Any())
        return true;
    Result<DeliveryPlan> planned = PlanDelivery(file, segments, options.delivery, pieceOptions);
    if (!planned.Ok()) {
        PrintError(inputPath, planned.Reason());
        return false;
    }
    plan = std::move(planned.Value());
    if (options.quiet && !options.dryRun)
        return true;
    const double neededSeconds =
        std::max(options.delivery.headToneSeconds, options.delivery.tailToneSeconds);
    if (plan.tone)
        PrintError(inputPath, RoomToneText(*plan.tone, file.GetSampleRate(), neededSeconds));
    if (options.delivery.acxLoudness && options.dryRun)
        PrintError(inputPath, "each piece would get the gain to RMS " +
                                  DecibelText(AcxTargetRmsDb) +
                                  " dB, its peaks limited under -3 dB, and be checked as check "
                                  "--acx checks once written");
    return true;
}

// Names each piece written that does not pass the delivery check, with what fails, and the
// count when more than one; gives how many.
std::size_t ReportCheckFailures(const std::string &inputPath, const std::vector<PieceRange> &pieces,
                                const std::vector<std::vector<std::string>> &checkFailures,
                                std::size_t writtenCount)
{
    std::size_t failingCount = 0;
    for (std::size_t index = 0; index < pieces.size(); ++index) {
        if (checkFailures[index].empty())
            continue;
        ++failingCount;
        std::string why = "does not pass ACX's check:";
        for (std::size_t failure = 0; failure < checkFailures[index].size(); ++failure)
            why += (failure == 0 ? " " : "; ") + checkFailures[index][failure];
        PrintError(pieces[index].path, why);
    }
    if (failingCount > 1)
        PrintError(inputPath, std::to_string(failingCount) + " of " + std::to_string(writtenCount) +
                                  " pieces written do not pass ACX's check");
    return failingCount;
}

// Splits the one file at inputPath as options ask.
int SplitFile(const std::string &inputPath, const SplitOptions &options)
{
    WaveFile file;
    if (!LoadInput(inputPath, file))
        return ExitFailure;
    const PieceNaming naming = NamingOf(options);
    const PieceOptions pieceOptions = PieceOptionsOf(options);
    if (const std::optional<std::string> refusal = PieceFormatRefusal(file, pieceOptions)) {
        PrintError(inputPath, *refusal);
        return ExitFailure;
    }
    if (const std::optional<std::string> refusal =
            RateRefusal(file, options.detector, options.cut, OptionsNeedingRate(options))) {
        PrintError(inputPath, *refusal);
        return ExitFailure;
    }
    // A cap on the pieces' bytes is a cap on their length for this file and format, cut as
    // --max-length cuts; what is written is checked against it below.
    SplitOptions fitted = options;
    if (options.maxBytes > 0) {
        // The room tone around each piece takes its share of the bytes.
        const double seconds =
            LongestPieceSeconds(file, pieceOptions, options.maxBytes).value_or(0.0) -
            options.delivery.headToneSeconds - options.delivery.tailToneSeconds;
        if (seconds <= 0) {
            const double toneSeconds =
                options.delivery.headToneSeconds + options.delivery.tailToneSeconds;
            char besideTone[64] = "";
            if (toneSeconds > 0)
                std::snprintf(besideTone, sizeof besideTone, " beside their %g s of room tone",
                              toneSeconds);
            PrintError(inputPath, "--max-bytes " + std::to_string(options.maxBytes) +
                                      " leaves no room for any sound in these pieces" + besideTone);
            return ExitFailure;
        }
        const double capMs = seconds * 1000.0;
        if (fitted.cut.maxLengthMs <= 0 || fitted.cut.maxLengthMs > capMs)
            fitted.cut.maxLengthMs = capMs;
    }
    SegmentList segments;
    std::vector<std::string> labelTexts;
    std::vector<std::string> scriptTexts;
    if (!PiecesOf(inputPath, file, fitted, segments, labelTexts, scriptTexts))
        return ExitFailure;
    // Bytes lost or rewritten under the pass read as zeros: its cuts are not the file's.
    if (file.ChangedOnDisk()) {
        PrintError(inputPath, FileChangedMessage);
        return ExitFailure;
    }
    std::string chosenPath;
    ChosenPath(inputPath, options, false, chosenPath);
    const std::vector<PieceRange> pieces = PlannedPieces(chosenPath, segments, labelTexts, naming);
    // A CUE sheet that cannot hold every piece is refused before anything is written; a dry
    // run says so too.
    if (options.cueOption->count() > 0 && pieces.size() > MaxCueTracks) {
        PrintError(options.cuePath, "a CUE sheet holds at most " + std::to_string(MaxCueTracks) +
                                        " tracks; this split has " + std::to_string(pieces.size()) +
                                        " pieces; nothing was written");
        return ExitFailure;
    }
    // A piece named like the label file read or a side output would replace it, or be replaced
    // by it. (A piece named like the recording is left out below, as the writer refuses it.)
    std::vector<NamedPath> outputs = SideOutputs(options);
    if (!outputs.empty() || options.fromLabelsOption->count() > 0) {
        for (const PieceRange &piece : pieces)
            outputs.push_back({"the piece", piece.path});
        if (RefuseOutputClash(OtherInputs(options), outputs))
            return ExitUsage;
    }
    // Room tone and loudness are planned for the whole recording before anything is written.
    DeliveryPlan plan;
    if (!PlanPieces(inputPath, file, segments, pieceOptions, options, plan))
        return ExitFailure;
    if (!options.dryRun && !ChosenPath(inputPath, options, true, chosenPath))
        return ExitFailure;

    if (options.dryRun) {
        for (const PieceRange &piece : pieces)
            FileOut() << piece.path << '\n';
        return ExitDone;
    }

    const std::int32_t digits = PieceNumberDigits(segments.size(), naming);
    // Like the Save command, a piece that cannot be written does not stop the others, unless
    // its failure would repeat for them. Pieces that would replace another input of the batch
    // are left out of the write; the loaded file itself is guarded by the writer.
    // Every piece is left out below or written by WritePieces; none keeps this.
    std::vector<Result<void>> results(pieces.size(), Failure{"not written"});
    std::vector<PieceRange> writable;
    std::vector<std::size_t> writableIndex;
    for (std::size_t index = 0; index < pieces.size(); ++index) {
        if (options.inputFileIds.size() > 1 && IsBatchInput(pieces[index].path, options)) {
            results[index] = Failure{"would overwrite an input"};
            continue;
        }
        writable.push_back(pieces[index]);
        writableIndex.push_back(index);
    }
    std::optional<std::size_t> stoppedAt;
    // What keeps each piece written from passing the delivery check.
    std::vector<std::vector<std::string>> checkFailures(pieces.size());
    {
        ProgressLine progress;
        const DeliveredPieces delivered =
            WriteDeliveredPieces(file, writable, plan, [&](std::size_t index) {
                if (!options.quiet)
                    progress.Show(writable[index].path, writableIndex[index], pieces.size());
            });
        const PiecesReport &report = delivered.report;
        for (std::size_t index = 0; index < report.results.size(); ++index) {
            results[writableIndex[index]] = report.results[index];
            checkFailures[writableIndex[index]] = delivered.failures[index];
        }
        if (report.stoppedAt)
            stoppedAt = writableIndex[*report.stoppedAt];
    }
    // A piece that no cut could bring under the cap (see --max-length) is written, and said.
    if (options.maxBytes > 0) {
        for (std::size_t index = 0; index < pieces.size(); ++index) {
            std::error_code sizeError;
            const std::uintmax_t bytes =
                results[index].Ok() ? std::filesystem::file_size(pieces[index].path, sizeError) : 0;
            if (!sizeError && bytes > static_cast<std::uintmax_t>(options.maxBytes))
                results[index] =
                    Failure{"is " + std::to_string(bytes) + " bytes, over --max-bytes " +
                                std::to_string(options.maxBytes) + " (no pause to cut it at)",
                            0, FailureKind::Refused};
        }
    }
    std::size_t failedCount = 0;
    std::size_t writtenCount = 0;
    for (std::size_t index = 0; index < pieces.size(); ++index) {
        if (results[index].Ok()) {
            ++writtenCount;
            if (!options.quiet)
                FileOut() << pieces[index].path << '\n';
            continue;
        }
        ++failedCount;
        // After a failure that stopped the writing, the one line below says it all.
        if (stoppedAt && index >= *stoppedAt)
            continue;
        FileOut().flush();
        PrintError(pieces[index].path, results[index].Reason());
    }
    if (options.quiet)
        FileOut() << inputPath << ": " << writtenCount << " of " << pieces.size()
                  << (pieces.size() == 1 ? " piece" : " pieces") << " written\n";
    FileOut().flush();
    CountSegments(static_cast<std::int64_t>(writtenCount));
    if (stoppedAt)
        PrintError(pieces[*stoppedAt].path, results[*stoppedAt].Reason() + "; writing stopped, " +
                                                std::to_string(writtenCount) + " of " +
                                                std::to_string(pieces.size()) + " pieces written");
    const std::size_t failingCheckCount =
        ReportCheckFailures(inputPath, pieces, checkFailures, writtenCount);
    if (failedCount > 0 && file.ChangedOnDisk())
        PrintError(inputPath, FileChangedMessage);
    if (failedCount > 1 && !stoppedAt)
        PrintError(inputPath, std::to_string(failedCount) + " of " + std::to_string(pieces.size()) +
                                  " segment files could not be written");

    const OlderPieces older(chosenPath, naming);
    const std::size_t olderCount = older.Count(pieces.size(), inputPath);
    if (olderCount > 0 && !options.quiet)
        PrintError(older.Pattern(),
                   std::to_string(olderCount) +
                       (olderCount == 1 ? " older piece with a higher number remains"
                                        : " older pieces with higher numbers remain") +
                       " beside the new ones");

    bool sheetsWritten =
        WriteSheets(inputPath, file, pieces, results, labelTexts, scriptTexts, options);
    if (options.labelOption->count() > 0) {
        const Result<void> written =
            options.script.Given()
                ? WriteLabelFile(options.labelPath, segments, labelTexts, file.GetSampleRate(),
                                 digits)
                : WriteLabelFile(options.labelPath, segments, file.GetSampleRate(), digits);
        if (!written.Ok()) {
            PrintError(options.labelPath, written.Reason());
            sheetsWritten = false;
        }
    }
    return failedCount > 0 || failingCheckCount > 0 || !sheetsWritten ? ExitFailure : ExitDone;
}

// For each input, the earlier input whose pieces would have the same names (the first one to
// claim them keeps them), or "" when none has. Names are compared as absolute paths with the
// links of their existing folders resolved, so that two spellings of one folder match.
std::vector<std::string> EarlierClaimants(const SplitOptions &options)
{
    namespace fs = std::filesystem;
    std::map<std::string, std::string> claimantOfFirstPiece;
    std::vector<std::string> claimants;
    for (const std::string &inputPath : options.inputPaths) {
        std::string chosenPath;
        ChosenPath(inputPath, options, false, chosenPath);
        std::error_code error;
        fs::path firstPiece = fs::absolute(PieceBase(chosenPath) + "_", error);
        const fs::path resolved = fs::weakly_canonical(firstPiece, error);
        if (!error)
            firstPiece = resolved;
        const auto [entry, isFirst] =
            claimantOfFirstPiece.emplace(firstPiece.lexically_normal().string(), inputPath);
        claimants.push_back(isFirst ? std::string() : entry->second);
    }
    return claimants;
}

// For each input, the other input of the batch whose piece it is by its name (take_00.wav or
// take_03_intro.flac beside take.wav: written by an earlier run of the same split), or "".
std::vector<std::string> PiecesOfOtherInputs(const std::vector<std::string> &inputPaths)
{
    namespace fs = std::filesystem;
    std::vector<std::string> pieceOf(inputPaths.size());
    if (inputPaths.size() < 2)
        return pieceOf;
    std::error_code error;
    for (std::size_t index = 0; index < inputPaths.size(); ++index) {
        const fs::path path = fs::absolute(inputPaths[index], error).lexically_normal();
        for (std::size_t other = 0; other < inputPaths.size(); ++other) {
            const fs::path otherPath = fs::absolute(inputPaths[other], error).lexically_normal();
            if (other == index || otherPath.parent_path() != path.parent_path())
                continue;
            if (IsPieceName(path.filename().string(), otherPath.stem().string())) {
                pieceOf[index] = inputPaths[other];
                break;
            }
        }
    }
    return pieceOf;
}

// split --dataset: the options that make no sense with it refused in one line (exit 2), then the
// one dataset written.
int SplitDatasetFiles(const SplitOptions &options)
{
    namespace fs = std::filesystem;
    const std::optional<DatasetFormat> format = DatasetFormatNamed(options.datasetName);
    // Each refused option, and why it has no place in a dataset.
    const std::pair<CLI::Option *, const char *> refused[] = {
        {options.formatOption, "writes other files; a dataset's pieces are WAV"},
        {options.bitrateOption, "sets MP3 pieces; a dataset's pieces are WAV"},
        {options.maxBytesOption, "caps the bytes of pieces; a dataset's bounds are its lengths "
                                 "(--min-length, --max-length)"},
        {options.namesOption, "puts texts in file names; a dataset's IDs are numbers, its texts "
                              "are in the manifest"},
        {options.manifestOption, "writes another manifest; the dataset's own is written"},
        {options.cueOption, "describes the source; a dataset lists its pieces in its manifest"},
        {options.labelOption, "writes label files; the dataset's manifest lists its pieces"},
    };
    for (const auto &[option, why] : refused)
        if (option->count() > 0 &&
            !(option == options.formatOption && options.formatName == "wav")) {
            PrintError(option->get_name() + " with --dataset", why);
            return ExitUsage;
        }
    if (options.cut.tile) {
        PrintError("--tile with --dataset", "would put the pauses in the items; a dataset's "
                                            "pieces are the speech between them");
        return ExitUsage;
    }
    if (options.delivery.Any()) {
        PrintError(std::string(options.delivery.acxLoudness ? "--loudness" : "--room-tone") +
                       " with --dataset",
                   "prepares pieces for an audiobook platform; a dataset's pieces keep the "
                   "recording's levels");
        return ExitUsage;
    }
    if (!format)
        return ExitUsage; // the option's own check refused the name already
    if (options.inputPaths.size() != 1) {
        PrintError("--dataset", "writes the dataset of one recording, so it takes one FILE (" +
                                    std::to_string(options.inputPaths.size()) + " were given)");
        return ExitUsage;
    }
    DatasetSettings bounds;
    bounds.format = *format;
    bounds.minLengthMs = options.cut.minLengthMs;
    bounds.maxLengthMs = options.cut.maxLengthMs;
    if (DatasetMinLengthMs(bounds) > DatasetMaxLengthMs(bounds)) {
        PrintError("--min-length with --dataset",
                   "must not pass the longest item (" +
                       std::to_string(static_cast<long long>(DatasetMaxLengthMs(bounds))) +
                       " ms; see --max-length)");
        return ExitUsage;
    }
    std::error_code error;
    if (options.outOption->count() > 0 && fs::exists(options.outPath, error) &&
        !fs::is_directory(options.outPath, error)) {
        PrintError("--out " + options.outPath,
                   "is a file; with --dataset --out names the dataset's folder");
        return ExitUsage;
    }
    DatasetRequest request;
    request.format = *format;
    request.inputPath = options.inputPaths.front();
    if (options.outOption->count() > 0)
        request.outFolder = options.outPath;
    request.detector = options.detector;
    request.cut = options.cut;
    if (options.fromLabelsOption->count() > 0)
        request.fromLabelsPath = options.fromLabelsPath;
    request.startNumber = options.startNumber;
    request.minDigits = options.digits;
    request.sampleRate = options.sampleRate;
    request.bitsName = options.bitsName;
    request.quiet = options.quiet;
    request.dryRun = options.dryRun;
    PreparedScript preparedScript;
    if (options.script.Given()) {
        if (options.fromLabelsOption->count() > 0) {
            PrintError("--script", "cuts at the script's units, so it cannot take the cuts of "
                                   "--from-labels too");
            return ExitUsage;
        }
        if (const std::optional<int> scriptRefused = PrepareScript(options.script, preparedScript))
            return *scriptRefused;
        request.script = &preparedScript;
        request.scriptOptions = options.script;
    }
    return SplitIntoDataset(request);
}

int SplitFiles(SplitOptions &options)
{
    const auto usageError = [](const std::string &subject, const std::string &why) {
        PrintError(subject, why);
        FileErr() << "see " << ProgramName << " split --help\n";
        return ExitUsage;
    };
    if (options.datasetOption->count() > 0)
        return SplitDatasetFiles(options);
    if (options.bitsOption->count() > 0 && options.formatName != "flac" &&
        options.formatName != "wav")
        return usageError("--bits", "sets the bits of WAV or FLAC pieces; " + options.formatName +
                                        " pieces have none to set");
    if (options.formatName == "flac" && (options.bitsName == "32" || options.bitsName == "float"))
        return usageError("--bits", "FLAC pieces have 8, 16 or 24 bits, not " + options.bitsName);
    if (options.maxBytes > 0 && (options.formatName == "ogg" || options.formatName == "opus"))
        return usageError("--max-bytes", "needs pieces whose size is known before they are "
                                         "written: wav, flac or mp3");
    if (options.bitrateOption->count() > 0 && options.formatName != "mp3")
        return usageError("--bitrate", "sets the bitrate of MP3 pieces, so it needs --format mp3");
    if (const std::optional<std::string> refusal =
            AcxOptionsRefusal(options.delivery, PieceOptionsOf(options)))
        return usageError(options.delivery.acxLoudness ? "--loudness" : "--room-tone", *refusal);
    if (options.labelNames && options.fromLabelsOption->count() == 0)
        return usageError("--names", "takes the names from the label file, so it needs "
                                     "--from-labels");
    if (options.keepRetakes && !options.script.Given())
        return usageError("--keep-retakes", "keeps the earlier takes of a script's units, so it "
                                            "needs --script");
    if (options.script.Given() && options.fromLabelsOption->count() > 0)
        return usageError("--script", "cuts at the script's units, so it cannot take the cuts "
                                      "of --from-labels too");
    if (options.inputPaths.size() > 1) {
        // What only makes sense for one file is refused before anything is written.
        const auto refuse = [&](const std::string &subject, const std::string &why) {
            PrintError(subject,
                       why + " (" + std::to_string(options.inputPaths.size()) + " were given)");
            return ExitUsage;
        };
        if (options.labelOption->count() > 0)
            return refuse("--labels", "writes one label file, so it takes one FILE");
        if (options.fromLabelsOption->count() > 0)
            return refuse("--from-labels", "holds the cuts of one recording, so it takes one FILE");
        if (options.manifestOption->count() > 0)
            return refuse("--manifest", "lists the pieces of one recording, so it takes one FILE");
        if (options.cueOption->count() > 0)
            return refuse("--cue", "describes one recording, so it takes one FILE");
        if (options.script.Given())
            return refuse("--script", "is the text of one recording, so it takes one FILE");
        std::error_code error;
        if (options.outOption->count() > 0 &&
            !(!options.outPath.empty() && options.outPath.back() == '/') &&
            !std::filesystem::is_directory(options.outPath, error))
            return refuse("--out", "names the pieces of one FILE; for several, give a folder "
                                   "ending in '/'");
    }

    // No side output may replace a recording, the label file read, or another side output.
    std::vector<NamedPath> inputs = OtherInputs(options);
    for (const std::string &inputPath : options.inputPaths)
        inputs.push_back({"the input", inputPath});
    if (RefuseOutputClash(inputs, SideOutputs(options)))
        return ExitUsage;

    // Two inputs of the same name split into one folder (a/take.wav and b/take.wav with --out
    // DIR/, or one file given twice) would write the same piece names; the later one is not
    // split rather than silently replacing the earlier one's pieces.
    if (const std::optional<int> refused = PrepareScript(options.script, options.preparedScript))
        return *refused;
    const std::vector<std::string> claimants = EarlierClaimants(options);
    const std::vector<std::string> pieceOf = PiecesOfOtherInputs(options.inputPaths);
    SplitOptions batchOptions = options;
    for (std::size_t index = 0; index < options.inputPaths.size(); ++index) {
        // A piece of an earlier run is skipped, and replaced like any earlier piece.
        struct stat status;
        if (pieceOf[index].empty() && stat(options.inputPaths[index].c_str(), &status) == 0)
            batchOptions.inputFileIds.emplace_back(status.st_dev, status.st_ino);
    }
    const BatchSettings settings{options.workerCount, "written", isatty(STDERR_FILENO) == 1};
    return RunBatch(
        options.inputPaths,
        [&](const std::string &inputPath, std::size_t fileIndex) {
            if (!claimants[fileIndex].empty()) {
                std::string chosenPath;
                ChosenPath(inputPath, options, false, chosenPath);
                PrintError(inputPath,
                           "not split: its pieces would replace those of " + claimants[fileIndex] +
                               " (" + OlderPieces(chosenPath, NamingOf(options)).Pattern() + ")");
                return static_cast<int>(ExitFailure);
            }
            if (!pieceOf[fileIndex].empty()) {
                if (!options.quiet)
                    PrintError(inputPath, "skipped: a piece of " + pieceOf[fileIndex] +
                                              " from an earlier split");
                return static_cast<int>(ExitDone);
            }
            return SplitFile(inputPath, batchOptions);
        },
        settings);
}

} // namespace

void AddSplitCommand(CommandLine &commandLine)
{
    auto options = std::make_shared<SplitOptions>();
    CLI::App *command =
        commandLine.Add("split",
                        "Write every detected segment as a file of its own (WAV, FLAC, MP3, Ogg "
                        "Vorbis or Opus)",
                        [options] { return SplitFiles(*options); });
    command
        ->add_option("FILE", options->inputPaths,
                     "The WAV files; several are worked on side by side (see --jobs), each "
                     "one's pieces beside it or in the --out folder")
        ->required()
        ->type_name("");
    AddJobsOption(*command, options->workerCount);
    options->outOption =
        command
            ->add_option(
                "--out", options->outPath,
                "Name the pieces after PATH: take.wav gives take_00.wav, take_01.wav, ...; "
                "a folder (an existing one, or any PATH ending in '/') takes the pieces "
                "named after FILE (default: FILE itself, so the pieces land beside it); with "
                "several files only a folder, and a file whose pieces would have the "
                "same names as an earlier file's is not split")
            ->type_name("PATH");
    command
        ->add_option("--digits", options->digits,
                     "Least number of digits of the piece numbers (1.." +
                         std::to_string(MaxDigits) + ")")
        ->capture_default_str()
        ->check(WholeInRange(1, MaxDigits));
    command
        ->add_option("--start-number", options->startNumber,
                     "The number of the first piece, for those who count from 1 (0.." +
                         std::to_string(MaxStartNumber) + ")")
        ->capture_default_str()
        ->check(WholeInRange(0, MaxStartNumber))
        ->type_name("N");
    options->formatOption =
        command
            ->add_option(
                "--format", options->formatName,
                "The pieces' file type: wav (the samples copied unchanged unless converted), "
                "flac (8, 16 or 24 bits, with TITLE, TRACKNUMBER and TONDREL_SOURCE_OFFSET "
                "comments), mp3 (constant bitrate, see --bitrate; 8000..48000 Hz MPEG "
                "rates; of an MP3 file with no --bitrate, --rate or --mono, its frames copied "
                "without encoding again), ogg (Vorbis) or opus (8, 12, 16, 24 or 48 kHz); the "
                "lossy ones "
                "carry TITLE and TRACKNUMBER")
            ->capture_default_str()
            ->check(CLI::IsMember({"wav", "flac", "mp3", "ogg", "opus"}))
            ->type_name("wav|flac|mp3|ogg|opus");
    options->bitsOption =
        command
            ->add_option("--bits", options->bitsName,
                         "Samples of WAV pieces (8, 16, 24, 32 or float) or FLAC pieces (8, 16 "
                         "or 24); default: the file's. Fewer bits than the file's, or samples "
                         "changed by --mono or --rate, are rounded with TPDF dither; FLAC 24 "
                         "also takes a 32-bit or floating-point file")
            ->check(CLI::IsMember({"8", "16", "24", "32", "float"}))
            ->type_name("BITS");
    command->add_flag("--mono", options->mono, "Average the channels into one in every piece");
    command
        ->add_option("--rate", options->sampleRate,
                     "Resample the pieces to HZ frames per second (libsoxr, high quality); a "
                     "piece keeps its length in time: round(frames * HZ / the file's rate) frames")
        ->check(WholeInRange(1, 768000))
        ->type_name("HZ");
    options->bitrateOption =
        command
            ->add_option("--bitrate", options->bitrateKbps,
                         "Constant bitrate of MP3 pieces in kbit/s (default " +
                             std::to_string(DefaultMp3Kbps) +
                             ", or the most the rate takes: 160 at 16..24 kHz, 64 below; "
                             "32..320 at 32 kHz and above)")
            ->check(WholeInRange(8, 320))
            ->type_name("KBPS");
    options->maxBytesOption =
        command
            ->add_option_function<std::string>(
                "--max-bytes",
                [options](const std::string &text) { options->maxBytes = ByteCount(text); },
                "Keep every piece at most SIZE bytes (k, M, G: thousands; Ki, Mi, Gi: 1024s): "
                "longer segments are cut as --max-length cuts them, at the length that format, "
                "rate, channels and bits fit in SIZE; wav, flac and mp3 pieces")
            ->check(ByteCountValidator())
            ->type_name("SIZE");
    command
        ->add_option_function<std::string>(
            "--loudness", [options](const std::string &) { options->delivery.acxLoudness = true; },
            "Make each piece meet a platform's levels: acx gives each piece the gain that puts "
            "its RMS at -20.5 dB (the middle of ACX's -23..-18), limits its peaks under -3 dB "
            "(look-ahead, no clipping), then measures it as check --acx does; a piece that "
            "still fails is named and the exit status is 1. wav, flac or mp3 pieces at "
            "44100 Hz (mp3 at 192 kbit/s or more)")
        ->check(CLI::IsMember({"acx"}))
        ->type_name("acx");
    command
        ->add_option_function<std::string>(
            "--room-tone",
            [options](const std::string &text) {
                const std::size_t comma = text.find(',');
                options->delivery.headToneSeconds = std::stod(text.substr(0, comma));
                options->delivery.tailToneSeconds = std::stod(text.substr(comma + 1));
            },
            "Put HEAD seconds of room tone before each piece and TAIL seconds after it "
            "(e.g. 0.75,2), taken from the recording's quietest pause, repeated with short "
            "crossfades when that pause is shorter; before the --loudness gain, so the tone "
            "is measured with the piece")
        ->check(CLI::Validator(
            [](std::string &text) -> std::string {
                const std::size_t comma = text.find(',');
                const auto seconds = [](const std::string &part, double &value) {
                    std::size_t used = 0;
                    try {
                        value = std::stod(part, &used);
                    } catch (const std::exception &) {
                        return false;
                    }
                    return used == part.size() && value >= 0 && value <= MaxToneSeconds;
                };
                double head = 0;
                double tail = 0;
                if (comma == std::string::npos || !seconds(text.substr(0, comma), head) ||
                    !seconds(text.substr(comma + 1), tail) || head + tail <= 0)
                    return "give HEAD,TAIL in seconds, each 0 to " +
                           std::to_string(static_cast<int>(MaxToneSeconds)) +
                           " and not both 0, not " + text;
                return {};
            },
            "HEAD,TAIL"))
        ->type_name("HEAD,TAIL");
    options->namesOption =
        command->add_flag("--names", options->labelNames,
                          "With --from-labels: put each label's text, made safe for a file name, "
                          "behind its piece's number (take_03_intro.wav)");
    options->manifestOption =
        command
            ->add_option("--manifest", options->manifestPath,
                         "Also write one row a piece (file, start and end frames, start and end "
                         "seconds, duration, label; with --script, text) as CSV, or as JSON "
                         "lines when FILE ends in .jsonl (one FILE only)")
            ->type_name("FILE");
    options->cueOption =
        command
            ->add_option("--cue", options->cuePath,
                         "Also write a CUE sheet of FILE with one track a piece (at most 99; "
                         "one FILE only)")
            ->type_name("OUT.cue");
    options->datasetOption =
        command
            ->add_option(
                "--dataset", options->datasetName,
                "Write a speech dataset into the --out folder (default: FORMAT's folder beside "
                "FILE, take_ljspeech/): the pieces as mono 16-bit WAV (--rate and --bits override "
                "rate and bits) and the manifest that format's readers load, paths relative to it: "
                "ljspeech (metadata.csv 'ID|text|text', wavs/, 22050 Hz), nemo (manifest.json "
                "JSON lines, audio/, 16000 Hz), audiofolder (metadata.csv "
                "'file_name,transcription', data/, 16000 Hz) or piper (metadata.csv 'ID|text', "
                "wav/, 22050 Hz). Items are 1 to 15 s (--min-length, --max-length): longer "
                "segments are cut at pauses, shorter ones joined with a neighbour across a pause "
                "of up to 1 s, a label region is never cut; what stays outside is left out and "
                "named on standard error. Texts are the labels' of --from-labels ('|' and line "
                "breaks become spaces). One FILE only")
            ->check(CLI::IsMember({"ljspeech", "nemo", "audiofolder", "piper"}))
            ->type_name("ljspeech|nemo|audiofolder|piper");
    command->add_flag("-q,--quiet", options->quiet,
                      "Print only errors and one summary line a file");
    AddDetectorOptions(*command, options->detector, true);
    AddCutOptions(*command, options->cut);
    options->fromLabelsOption =
        command
            ->add_option("--from-labels", options->fromLabelsPath,
                         "Cut at the regions of an Audacity label file instead of detecting "
                         "(start<TAB>end[<TAB>text] in seconds, one region a line; one FILE "
                         "only)")
            ->type_name("LABELS.txt");
    for (const char *detectorOption :
         {"--gate", "--attack", "--release", "--release-speed", "--gate-db", "--attack-db",
          "--release-db", "--hold-ms", "--auto"})
        options->fromLabelsOption->excludes(command->get_option(detectorOption));
    options->labelOption =
        command
            ->add_option("--labels", options->labelPath,
                         "Also write the segments as an Audacity label file (one FILE only); "
                         "with --script, each label is its piece's text")
            ->type_name("OUT.txt");
    AddScriptOptions(*command, options->script);
    command->add_flag("--keep-retakes", options->keepRetakes,
                      "With --script: also write the earlier takes of a unit read more than once "
                      "(a false start, a repeat), named \"retake\" before their words; without "
                      "it only each unit's last take is written");
    command->add_flag("--dry-run", options->dryRun,
                      "Print the names of the files that would be written and write nothing "
                      "(no label file, no folder either)");
}
