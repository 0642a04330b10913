#include "cli/SplitCommand.h"

#include "cli/Batch.h"
#include "cli/CliCommon.h"
#include "cli/CommandLine.h"
#include "edit/LabelFile.h"
#include "wave/OutputName.h"
#include "wave/WaveFile.h"

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>
#include <system_error>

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
    bool dryRun = false;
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

// The piece names of one split: "<base>_<number>.wav", the number with at least digits digits.
// The base is the chosen path without its extension, by the same rule as the window's Save.
class PieceNames
{
public:
    PieceNames(const std::string &chosenPath, std::int32_t minDigits)
        : digits(minDigits)
    {
        // OutputName strips the extension as the window does; its name for piece 0 always ends
        // in "_00.wav", behind which the base stands.
        base = OutputName(chosenPath, 0);
        base.resize(base.size() - std::string_view("_00.wav").size());
    }

    std::string Name(std::size_t pieceIndex) const
    {
        return base + "_" + SegmentNumber(static_cast<std::int32_t>(pieceIndex), digits) + ".wav";
    }

    // Files "<base>_<number>.wav" (any number of digits) in the base's folder whose number is
    // pieceCount or more: pieces of an earlier split that this one did not replace. The file at
    // skippedPath (the input) does not count.
    std::size_t CountOlderPieces(std::size_t pieceCount, const std::string &skippedPath) const
    {
        namespace fs = std::filesystem;
        const fs::path basePath(base);
        const fs::path folder = basePath.has_parent_path() ? basePath.parent_path() : fs::path(".");
        const std::string prefix = basePath.filename().string() + "_";
        std::size_t count = 0;
        std::error_code error;
        for (fs::directory_iterator entry(folder, error), end; !error && entry != end;
             entry.increment(error)) {
            const std::string name = entry->path().filename().string();
            if (name.size() <= prefix.size() + 4 || name.compare(0, prefix.size(), prefix) != 0 ||
                name.compare(name.size() - 4, 4, ".wav") != 0)
                continue;
            const std::string number = name.substr(prefix.size(), name.size() - prefix.size() - 4);
            if (number.find_first_not_of("0123456789") != std::string::npos)
                continue;
            // Leading zeros aside, more digits than the largest piece count has is higher.
            const std::size_t firstDigit = std::min(number.find_first_not_of('0'), number.size());
            const std::string significant = number.substr(firstDigit);
            const bool higher =
                significant.size() > 18 ||
                std::stoull("0" + significant) >= static_cast<unsigned long long>(pieceCount);
            std::error_code sameError;
            if (higher && !fs::equivalent(entry->path(), skippedPath, sameError))
                ++count;
        }
        return count;
    }

    // What the warning names: "<base>_*.wav".
    std::string Pattern() const { return base + "_*.wav"; }

private:
    std::string base;
    std::int32_t digits;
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

// The segments to write: detected and shaped, or read from the label file.
bool PiecesOf(const std::string &inputPath, const WaveFile &file, const SplitOptions &options,
              SegmentList &segments)
{
    const DetectionParams params = ResolveDetectorParams(options.detector, file);
    if (options.fromLabelsOption->count() == 0) {
        LevelCache cache;
        std::int64_t stoppedAtFrame = -1;
        if (!DetectShapedSegments(file, options.detector, options.cut, cache, inputPath, segments,
                                  &stoppedAtFrame))
            return false;
        // Pieces of part of the file would pass for all of it.
        if (stoppedAtFrame >= 0) {
            PrintError(inputPath, FullTableMessage(stoppedAtFrame, file.GetSampleRate()));
            return false;
        }
        return true;
    }
    const LabelReadResult read =
        ReadLabelFile(options.fromLabelsPath, file.GetSampleRate(), file.GetFrameCount());
    if (!read.ok) {
        PrintError(options.fromLabelsPath, read.reason);
        return false;
    }
    // The regions are shaped like detected segments; with the detector's options refused, the
    // release level that --max-length looks for pauses with is the default one.
    return ShapeForFile(file, read.segments, params, options.cut, options.fromLabelsPath, segments);
}

// Splits the one file at inputPath as options ask.
int SplitFile(const std::string &inputPath, const SplitOptions &options)
{
    WaveFile file;
    if (!LoadInput(inputPath, file))
        return ExitFailure;
    SegmentList segments;
    if (!PiecesOf(inputPath, file, options, segments))
        return ExitFailure;
    // Bytes lost or rewritten under the pass read as zeros: its cuts are not the file's.
    if (file.ChangedOnDisk()) {
        PrintError(inputPath, FileChangedMessage);
        return ExitFailure;
    }
    std::string chosenPath;
    if (!ChosenPath(inputPath, options, !options.dryRun, chosenPath))
        return ExitFailure;
    const PieceNames names(chosenPath, options.digits);

    if (options.dryRun) {
        for (std::size_t index = 0; index < segments.size(); ++index)
            FileOut() << names.Name(index) << '\n';
        return ExitDone;
    }

    std::vector<PieceRange> pieces;
    pieces.reserve(segments.size());
    for (std::size_t index = 0; index < segments.size(); ++index)
        pieces.push_back({names.Name(index), segments[index].start, segments[index].end});
    // Like the Save command, a piece that cannot be written does not stop the others.
    // Pieces that would replace another input of the batch are left out of the write; the
    // loaded file itself is guarded by WriteRanges.
    std::vector<WriteResult> results(pieces.size());
    std::vector<PieceRange> writable;
    std::vector<std::size_t> writableIndex;
    for (std::size_t index = 0; index < pieces.size(); ++index) {
        if (options.inputFileIds.size() > 1 && IsBatchInput(pieces[index].path, options)) {
            results[index] = WriteResult::Failed("would overwrite an input");
            continue;
        }
        writable.push_back(pieces[index]);
        writableIndex.push_back(index);
    }
    {
        ProgressLine progress;
        const std::vector<WriteResult> written =
            file.WriteRanges(writable, [&](std::size_t index) {
                progress.Show(writable[index].path, writableIndex[index], pieces.size());
            });
        for (std::size_t index = 0; index < written.size(); ++index)
            results[writableIndex[index]] = written[index];
    }
    std::size_t failedCount = 0;
    for (std::size_t index = 0; index < pieces.size(); ++index) {
        if (results[index].ok) {
            FileOut() << pieces[index].path << '\n';
            continue;
        }
        ++failedCount;
        FileOut().flush();
        PrintError(pieces[index].path, results[index].reason);
    }
    FileOut().flush();
    CountSegments(static_cast<std::int64_t>(pieces.size() - failedCount));
    if (failedCount > 0 && file.ChangedOnDisk())
        PrintError(inputPath, FileChangedMessage);
    if (failedCount > 1)
        PrintError(inputPath, std::to_string(failedCount) + " of " + std::to_string(pieces.size()) +
                                  " segment files could not be written");

    const std::size_t olderCount = names.CountOlderPieces(pieces.size(), inputPath);
    if (olderCount > 0)
        PrintError(names.Pattern(),
                   std::to_string(olderCount) +
                       (olderCount == 1 ? " older piece with a higher number remains"
                                        : " older pieces with higher numbers remain") +
                       " beside the new ones");

    if (options.labelOption->count() > 0) {
        const LabelWriteResult written =
            WriteLabelFile(options.labelPath, segments, file.GetSampleRate(), options.digits);
        if (!written.ok) {
            PrintError(options.labelPath, written.reason);
            return ExitFailure;
        }
    }
    return failedCount > 0 ? ExitFailure : ExitDone;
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
        fs::path firstPiece = fs::absolute(OutputName(chosenPath, 0), error);
        const fs::path resolved = fs::weakly_canonical(firstPiece, error);
        if (!error)
            firstPiece = resolved;
        const auto [entry, isFirst] =
            claimantOfFirstPiece.emplace(firstPiece.lexically_normal().string(), inputPath);
        claimants.push_back(isFirst ? std::string() : entry->second);
    }
    return claimants;
}

int SplitFiles(const SplitOptions &options)
{
    if (options.inputPaths.size() > 1) {
        // What only makes sense for one file is refused before anything is written.
        const auto refuse = [&](const std::string &subject, const std::string &why) {
            PrintError(subject, why + " (" + std::to_string(options.inputPaths.size()) +
                                    " were given)");
            return ExitUsage;
        };
        if (options.labelOption->count() > 0)
            return refuse("--labels", "writes one label file, so it takes one FILE");
        if (options.fromLabelsOption->count() > 0)
            return refuse("--from-labels", "holds the cuts of one recording, so it takes one FILE");
        std::error_code error;
        if (options.outOption->count() > 0 &&
            !(!options.outPath.empty() && options.outPath.back() == '/') &&
            !std::filesystem::is_directory(options.outPath, error))
            return refuse("--out", "names the pieces of one FILE; for several, give a folder "
                                   "ending in '/'");
    }

    // Two inputs of the same name split into one folder (a/take.wav and b/take.wav with --out
    // DIR/, or one file given twice) would write the same piece names; the later one is not
    // split rather than silently replacing the earlier one's pieces.
    const std::vector<std::string> claimants = EarlierClaimants(options);
    SplitOptions batchOptions = options;
    for (const std::string &inputPath : options.inputPaths) {
        struct stat status;
        if (stat(inputPath.c_str(), &status) == 0)
            batchOptions.inputFileIds.emplace_back(status.st_dev, status.st_ino);
    }
    const BatchSettings settings{options.workerCount, "written", isatty(STDERR_FILENO) == 1};
    return RunBatch(
        options.inputPaths,
        [&](const std::string &inputPath, std::size_t fileIndex) {
            if (!claimants[fileIndex].empty()) {
                std::string chosenPath;
                ChosenPath(inputPath, options, false, chosenPath);
                PrintError(inputPath, "not split: its pieces would replace those of " +
                                          claimants[fileIndex] + " (" +
                                          PieceNames(chosenPath, options.digits).Pattern() + ")");
                return static_cast<int>(ExitFailure);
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
        commandLine.Add("split", "Write every detected segment as a WAV file of its own",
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
            ->add_option("--out", options->outPath,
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
        ->check(CLI::Range(1, MaxDigits));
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
    options->labelOption = command
                               ->add_option("--labels", options->labelPath,
                                            "Also write the segments as an Audacity label file (one FILE only)")
                               ->type_name("OUT.txt");
    command->add_flag("--dry-run", options->dryRun,
                      "Print the names of the files that would be written and write nothing "
                      "(no label file, no folder either)");
}
