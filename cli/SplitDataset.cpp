/*
 * Turns one WAV file into a dataset folder: audio pieces plus a manifest that lists them with
 * their texts. Segments come from detection, from detection matched to a script, or from a label
 * file, and are shaped without dropping those outside the length bounds. PlanDataset then settles
 * which pieces are kept, their paths and what is reported as too short or too long. The checks
 * that can refuse the job run before the first folder is made, so a refusal leaves the disk as it
 * was. Pieces are written before the manifest, because its rows depend on which writes succeeded.
 */
#include "cli/SplitDataset.h"

#include "cli/Batch.h"
#include "edit/DatasetPlan.h"
#include "edit/LabelFile.h"
#include "wave/TimeText.h"
#include "wave/read/WaveFile.h"
#include "wave/write/AtomicFile.h"
#include "wave/write/PieceWriter.h"

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <system_error>
#include <vector>

namespace {

// The most pieces a line about pieces outside the bounds names one by one.
constexpr std::size_t MaxNamedOutsidePieces = 10;

// The segments and their texts: detected and shaped, or the label file's regions shaped, with
// their texts while the regions are the ones read. cut is the shaping without the bounds' drop.
// False, with the reason on standard error, when they cannot be had.
bool DatasetSegments(const DatasetRequest &request, const WaveFile &file, const CutOptions &cut,
                     SegmentList &segments, SegmentNames &names)
{
    if (request.fromLabelsPath.empty()) {
        LevelCache cache(LevelCache::OnePassBytes);
        std::int64_t stoppedAtFrame = -1;
        const bool withScript = request.script != nullptr;
        if (!DetectShapedSegments(
                file, withScript ? ScriptDetectorOptions(request.detector) : request.detector, cut,
                cache, request.inputPath, segments, &stoppedAtFrame, std::nullopt))
            return false;
        // Detection can return true and still have ended early; a frame number of 0 or more tells
        // where, while -1 means it reached the end. A partial list is refused here, as the dataset
        // would silently lack the rest of the recording.
        if (stoppedAtFrame >= 0) {
            PrintError(request.inputPath, FullTableMessage(stoppedAtFrame, file.GetSampleRate()));
            return false;
        }
        // A script's units, each from its pause to the next with its text; the last take only.
        std::vector<bool> retakes;
        // Without a script this returns true at once and leaves names as the caller passed it,
        // empty for SplitIntoDataset.
        return !withScript ||
               CutSegmentsToScript(file, *request.script, request.scriptOptions, request.inputPath,
                                   segments, names, retakes, false);
    }
    const Result<LabelRegions> read =
        ReadLabelFile(request.fromLabelsPath, file.GetSampleRate(), file.GetFrameCount());
    if (!read.Ok()) {
        PrintError(request.fromLabelsPath, read.Reason());
        return false;
    }
    // Nothing is detected on this path, but shaping still needs detector parameters resolved
    // against this file.
    const DetectionParams params = ResolveDetectorParams(request.detector, file);
    if (!ShapeForFile(file, read->segments, params, cut, request.fromLabelsPath, segments,
                      std::nullopt))
        return false;
    // Texts belong to segments by index, so they are handed over only when shaping kept the number
    // of regions.
    if (segments.size() == read->segments.size()) {
        names = read->names;
        return true;
    }
    // A least pause or the speech gate changed the regions: no text can be said to belong to a
    // piece any more.
    const bool anyText = std::any_of(read->names.begin(), read->names.end(),
                                     [](const std::string &text) { return !text.empty(); });
    // This is a notice, not a failure: the pieces are still used, with names left empty. Regions
    // that had no text lose nothing, so nothing is said about them.
    if (anyText)
        PrintError(request.fromLabelsPath, "the texts are left out: the cut options made " +
                                               std::to_string(read->segments.size()) +
                                               " regions into " + std::to_string(segments.size()) +
                                               " pieces");
    return true;
}

// One line naming the pieces outside the bounds, unless there are none.
void ReportOutside(const std::string &subject, const SegmentList &pieces, const std::string &what,
                   const std::string &why, std::int32_t sampleRate)
{
    if (pieces.empty())
        return;
    std::string message = std::to_string(pieces.size()) +
                          (pieces.size() == 1 ? " piece " : " pieces ") + what +
                          " left out of the dataset (" + why + "):";
    // The count in front covers the whole list, while the times stop at MaxNamedOutsidePieces: 12
    // pieces give "12 pieces", ten time ranges and then ", ...".
    for (std::size_t place = 0; place < pieces.size() && place < MaxNamedOutsidePieces; ++place)
        message += (place == 0 ? " " : ", ") + MillisecondsText(pieces[place].start, sampleRate) +
                   " to " + MillisecondsText(pieces[place].end, sampleRate);
    if (pieces.size() > MaxNamedOutsidePieces)
        message += ", ...";
    PrintError(subject, message);
}

// How many WAV files in audioFolder the plan does not write: pieces of an earlier run, which
// the manifest does not list (some loaders take every audio file of the folder).
std::size_t UnlistedAudioFiles(const std::filesystem::path &audioFolder, const DatasetPlan &plan)
{
    namespace fs = std::filesystem;
    std::vector<std::string> planned;
    for (const PieceRange &piece : plan.pieces)
        planned.push_back(fs::path(piece.path).filename().string());
    // binary_search below needs the names in the same ascending order.
    std::sort(planned.begin(), planned.end());
    std::size_t count = 0;
    std::error_code error;
    // The error_code forms do not throw. A folder that cannot be opened counts as 0, and an error
    // midway ends the loop with the count reached so far, so this number serves a notice and not a
    // decision.
    for (fs::directory_iterator entry(audioFolder, error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        // The extension is compared exactly, so a file ending in ".WAV" is not counted.
        if (entry->path().extension() == ".wav" &&
            !std::binary_search(planned.begin(), planned.end(), name))
            ++count;
    }
    return count;
}

} // namespace

std::string DefaultDatasetFolder(const std::string &inputPath, DatasetFormat format)
{
    // The folder lies beside the input and takes its name without the last extension:
    // "talk/a.b.wav" gives "talk/a.b_" followed by the format's name.
    const std::filesystem::path input(inputPath);
    return (input.parent_path() / (input.stem().string() + "_" + DatasetFormatName(format)))
        .string();
}

// Returns ExitUsage when an output would clash with an input or another output, ExitFailure when
// the job is refused or a piece or the manifest is not written, and ExitDone otherwise. Pieces
// left out by the bounds do not change the exit code as long as at least one remains.
int SplitIntoDataset(const DatasetRequest &request)
{
    DatasetSettings settings;
    settings.format = request.format;
    settings.folder = request.outFolder.empty()
                          ? DefaultDatasetFolder(request.inputPath, request.format)
                          : request.outFolder;
    settings.idBase = DatasetIdBase(request.inputPath);
    settings.startNumber = request.startNumber;
    settings.minDigits = request.minDigits;
    settings.sampleRate = request.sampleRate;
    settings.wavFloat = request.bitsName == "float";
    // Bits stay 0 both for float and when no format was asked for; wavFloat tells the two apart.
    // std::stoi throws on text that does not begin with a number, so bitsName must be empty,
    // "float" or a number by now.
    settings.wavBits =
        request.bitsName.empty() || settings.wavFloat ? 0 : std::stoi(request.bitsName);
    settings.minLengthMs = request.cut.minLengthMs;
    settings.maxLengthMs = request.cut.maxLengthMs;
    // Set when the segments come from labels or a script; it also selects the reason given below
    // for pieces that are too long.
    settings.textUnits = !request.fromLabelsPath.empty() || request.script != nullptr;

    std::vector<NamedPath> inputs{{"the input", request.inputPath}};
    if (!request.fromLabelsPath.empty())
        inputs.push_back({"--from-labels", request.fromLabelsPath});
    if (request.script != nullptr)
        inputs.push_back({"--script", request.scriptOptions.path});
    // The manifest is checked before anything is read; the pieces once their names are known.
    const std::string manifestPath =
        (std::filesystem::path(settings.folder) / LayoutOf(settings.format).manifestName).string();
    std::vector<NamedPath> outputs{{"the manifest", manifestPath}};
    if (RefuseOutputClash(inputs, outputs))
        return ExitUsage;
    WaveFile file;
    if (!LoadInput(request.inputPath, file))
        return ExitFailure;
    // The bounds are times, counted with the file's rate: a file without one is refused.
    if (const std::optional<std::string> refusal =
            RateRefusal(file, request.detector, request.cut, {"--dataset"})) {
        PrintError(request.inputPath, *refusal);
        return ExitFailure;
    }
    SegmentList shaped;
    SegmentNames names;
    if (!DatasetSegments(request, file, DatasetShapingOptions(request.cut, settings), shaped,
                         names))
        return ExitFailure;
    // Asked after detection and shaping, since segments found in the earlier content need not fit
    // a file that has changed meanwhile.
    if (file.ChangedOnDisk()) {
        PrintError(request.inputPath, FileChangedMessage);
        return ExitFailure;
    }
    const std::int32_t sampleRate = file.GetSampleRate();
    const DatasetPlan plan = PlanDataset(settings, shaped, names, sampleRate);
    // Needs the plan's pieceOptions, so it cannot run earlier, and it comes before the dry run,
    // which therefore refuses the same formats as a real run.
    if (const std::optional<std::string> refusal = PieceFormatRefusal(file, plan.pieceOptions)) {
        PrintError(request.inputPath, *refusal);
        return ExitFailure;
    }
    ReportOutside(request.inputPath, plan.tooShort,
                  "shorter than " + MillisecondsText(plan.bounds.minFrames, sampleRate),
                  "no neighbour within a pause of " +
                      MillisecondsText(plan.bounds.maxJoinedPauseFrames, sampleRate) + " to join",
                  sampleRate);
    ReportOutside(request.inputPath, plan.tooLong,
                  "longer than " + MillisecondsText(plan.bounds.maxFrames, sampleRate),
                  settings.textUnits ? "a labelled region is not cut" : "no pause to cut at",
                  sampleRate);
    // Stops before any folder is made, so no empty dataset is left behind. The reports above have
    // already said why the pieces were left out.
    if (plan.pieces.empty()) {
        PrintError(request.inputPath, "no piece lies within the dataset's bounds; nothing was "
                                      "written");
        return ExitFailure;
    }
    if (!plan.anyText)
        PrintError(request.inputPath, "no piece has a text (--script TEXT or --from-labels "
                                      "LABELS.txt gives them); the text column is empty");
    // The manifest is still in outputs, so this second check compares the pieces with it as well
    // as with the inputs.
    for (const PieceRange &piece : plan.pieces)
        outputs.push_back({"the piece", piece.path});
    if (RefuseOutputClash(inputs, outputs))
        return ExitUsage;

    // Lists the paths a full run would write, even when quiet is set, and returns before the
    // folders are created.
    if (request.dryRun) {
        for (const PieceRange &piece : plan.pieces)
            FileOut() << piece.path << '\n';
        FileOut() << plan.manifestPath << '\n';
        return ExitDone;
    }
    std::error_code error;
    const std::filesystem::path audioFolder =
        std::filesystem::path(settings.folder) / LayoutOf(settings.format).audioFolder;
    // Makes missing parents too, so the dataset folder itself comes into being here. A folder that
    // already exists is not an error.
    std::filesystem::create_directories(audioFolder, error);
    if (error) {
        PrintError(audioFolder.string(), error.message());
        return ExitFailure;
    }

    const PiecesReport report = WritePieces(file, plan.pieces, plan.pieceOptions);
    std::size_t writtenCount = 0;
    // Results match the pieces by index. After a stop, failures past stoppedAt are not named one
    // by one: with 5 pieces stopped at index 2, a failure at 2 is printed, while 3 and 4 are
    // covered by the "writing stopped" line.
    for (std::size_t index = 0; index < plan.pieces.size(); ++index) {
        if (report.results[index].Ok()) {
            ++writtenCount;
            if (!request.quiet)
                FileOut() << plan.pieces[index].path << '\n';
        } else if (!report.stoppedAt || index <= *report.stoppedAt) {
            // Flushed first so that paths already printed appear ahead of the error when both
            // streams go to the same place.
            FileOut().flush();
            PrintError(plan.pieces[index].path, report.results[index].Reason());
        }
    }
    CountSegments(static_cast<std::int64_t>(writtenCount));
    bool ok = writtenCount == plan.pieces.size();
    if (report.stoppedAt)
        PrintError(request.inputPath, "writing stopped, " + std::to_string(writtenCount) + " of " +
                                          std::to_string(plan.pieces.size()) + " pieces written");
    // The manifest is written last and lists only the pieces on the disk.
    if (writtenCount > 0) {
        const Result<void> manifest = WriteFileAtomically(
            plan.manifestPath, WrittenManifestText(settings, plan, report.results, sampleRate));
        if (!manifest.Ok()) {
            PrintError(plan.manifestPath, manifest.Reason());
            ok = false;
        } else if (!request.quiet) {
            FileOut() << plan.manifestPath << '\n';
        }
    }
    // Counted after writing, against the planned names and not the written ones, so an old file
    // under the name of a piece that failed is not included.
    const std::size_t unlisted = UnlistedAudioFiles(audioFolder, plan);
    if (unlisted > 0 && !request.quiet)
        PrintError(audioFolder.string(),
                   std::to_string(unlisted) +
                       (unlisted == 1 ? " WAV file that the manifest does not list remains"
                                      : " WAV files that the manifest does not list remain") +
                       " beside the new pieces");
    // In quiet mode this one line replaces the path printed for each piece and for the manifest;
    // errors are still printed as they occur.
    if (request.quiet)
        FileOut() << request.inputPath << ": " << writtenCount << " of " << plan.pieces.size()
                  << (plan.pieces.size() == 1 ? " item" : " items") << " written to "
                  << plan.manifestPath << '\n';
    FileOut().flush();
    return ok ? ExitDone : ExitFailure;
}
