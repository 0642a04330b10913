#include "cli/SplitDataset.h"

#include "cli/Batch.h"
#include "edit/DatasetBounds.h"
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

// The pieces' options: the format's rate, mono and 16 bits, each replaced by a conversion asked.
PieceOptions DatasetPieceOptions(const DatasetRequest &request, const DatasetLayout &layout)
{
    PieceOptions options;
    options.format = PieceFormat::Wav;
    options.sampleRate = request.sampleRate > 0 ? request.sampleRate : layout.sampleRate;
    options.mono = layout.mono || request.mono;
    options.wavFloat = request.bitsName == "float";
    options.wavBits = options.wavFloat           ? 0
                      : request.bitsName.empty() ? layout.bits
                                                 : std::stoi(request.bitsName);
    options.stopAtRepeatingFailure = true;
    return options;
}

// The segments and their texts: detected and shaped, or the label file's regions shaped, with
// their texts while the regions are the ones read. cut is the shaping without the bounds' drop.
// False, with the reason on standard error, when they cannot be had.
bool DatasetSegments(const DatasetRequest &request, const WaveFile &file, const CutOptions &cut,
                     SegmentList &segments, SegmentNames &names)
{
    if (request.fromLabelsPath.empty()) {
        LevelCache cache(LevelCache::OnePassBytes);
        std::int64_t stoppedAtFrame = -1;
        if (!DetectShapedSegments(file, request.detector, cut, cache, request.inputPath, segments,
                                  &stoppedAtFrame, std::nullopt))
            return false;
        if (stoppedAtFrame >= 0) {
            PrintError(request.inputPath, FullTableMessage(stoppedAtFrame, file.GetSampleRate()));
            return false;
        }
        return true;
    }
    const Result<LabelRegions> read =
        ReadLabelFile(request.fromLabelsPath, file.GetSampleRate(), file.GetFrameCount());
    if (!read.Ok()) {
        PrintError(request.fromLabelsPath, read.Reason());
        return false;
    }
    const DetectionParams params = ResolveDetectorParams(request.detector, file);
    if (!ShapeForFile(file, read->segments, params, cut, request.fromLabelsPath, segments,
                      std::nullopt))
        return false;
    if (segments.size() == read->segments.size()) {
        names = read->names;
        return true;
    }
    // A least pause or the speech gate changed the regions: no text can be said to belong to a
    // piece any more.
    const bool anyText = std::any_of(read->names.begin(), read->names.end(),
                                     [](const std::string &text) { return !text.empty(); });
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
    for (std::size_t place = 0; place < pieces.size() && place < MaxNamedOutsidePieces; ++place)
        message += (place == 0 ? " " : ", ") + MillisecondsText(pieces[place].start, sampleRate) +
                   " to " + MillisecondsText(pieces[place].end, sampleRate);
    if (pieces.size() > MaxNamedOutsidePieces)
        message += ", ...";
    PrintError(subject, message);
}

} // namespace

std::string DefaultDatasetFolder(const std::string &inputPath, DatasetFormat format)
{
    const std::filesystem::path input(inputPath);
    return (input.parent_path() / (input.stem().string() + "_" + DatasetFormatName(format)))
        .string();
}

int SplitIntoDataset(const DatasetRequest &request)
{
    namespace fs = std::filesystem;
    const DatasetLayout layout = LayoutOf(request.format);
    const std::string folder = request.outFolder.empty()
                                   ? DefaultDatasetFolder(request.inputPath, request.format)
                                   : request.outFolder;
    const std::string manifestPath = (fs::path(folder) / layout.manifestName).string();
    std::vector<NamedPath> inputs{{"the input", request.inputPath}};
    if (!request.fromLabelsPath.empty())
        inputs.push_back({"--from-labels", request.fromLabelsPath});
    // The manifest is checked before anything is read; the pieces once their names are known.
    std::vector<NamedPath> outputs{{"the manifest", manifestPath}};
    if (RefuseOutputClash(inputs, outputs))
        return ExitUsage;
    WaveFile file;
    if (!LoadInput(request.inputPath, file))
        return ExitFailure;
    const PieceOptions pieceOptions = DatasetPieceOptions(request, layout);
    if (const std::optional<std::string> refusal = PieceFormatRefusal(file, pieceOptions)) {
        PrintError(request.inputPath, *refusal);
        return ExitFailure;
    }
    // The bounds are times, counted with the file's rate: a file without one is refused.
    CutOptions bounded = request.cut;
    bounded.minLengthMs =
        request.cut.minLengthMs > 0 ? request.cut.minLengthMs : layout.minSeconds * 1000.0;
    bounded.maxLengthMs =
        request.cut.maxLengthMs > 0 ? request.cut.maxLengthMs : layout.maxSeconds * 1000.0;
    const std::vector<std::string> needsRate{"--dataset"};
    if (const std::optional<std::string> refusal =
            RateRefusal(file, request.detector, request.cut, needsRate)) {
        PrintError(request.inputPath, *refusal);
        return ExitFailure;
    }
    // Short pieces are joined below rather than dropped; a labelled region is never cut, as a
    // cut would split its text between two pieces.
    CutOptions shaping = bounded;
    shaping.minLengthMs = 0;
    if (!request.fromLabelsPath.empty())
        shaping.maxLengthMs = 0;
    SegmentList shaped;
    SegmentNames shapedNames;
    if (!DatasetSegments(request, file, shaping, shaped, shapedNames))
        return ExitFailure;
    if (file.ChangedOnDisk()) {
        PrintError(request.inputPath, FileChangedMessage);
        return ExitFailure;
    }
    const std::int32_t sampleRate = file.GetSampleRate();
    DatasetBounds bounds;
    bounds.minFrames = FramesFromMs(bounded.minLengthMs, sampleRate);
    bounds.maxFrames = FramesFromMs(bounded.maxLengthMs, sampleRate);
    bounds.maxJoinedPauseFrames = FramesFromMs(DatasetMaxJoinedPauseMs, sampleRate);
    const BoundedTable table = FitToBounds(shaped, shapedNames, bounds);
    ReportOutside(request.inputPath, table.tooShort,
                  "shorter than " + MillisecondsText(bounds.minFrames, sampleRate),
                  "no neighbour within a pause of " +
                      MillisecondsText(bounds.maxJoinedPauseFrames, sampleRate) + " to join",
                  sampleRate);
    ReportOutside(request.inputPath, table.tooLong,
                  "longer than " + MillisecondsText(bounds.maxFrames, sampleRate),
                  request.fromLabelsPath.empty() ? "no pause to cut at"
                                                 : "a labelled region is not cut",
                  sampleRate);
    if (table.segments.empty()) {
        PrintError(request.inputPath, "no piece lies within the dataset's bounds; nothing was "
                                      "written");
        return ExitFailure;
    }
    if (std::all_of(table.names.begin(), table.names.end(),
                    [](const std::string &text) { return text.empty(); }))
        PrintError(request.inputPath, "no piece has a text (--from-labels LABELS.txt gives "
                                      "them); the text column is empty");

    const std::vector<DatasetItem> items =
        PlannedDatasetItems(request.format, DatasetIdBase(request.inputPath), table.segments,
                            table.names, request.startNumber, request.minDigits);
    std::vector<PieceRange> pieces;
    for (std::size_t index = 0; index < items.size(); ++index)
        pieces.push_back({(fs::path(folder) / items[index].audioPath).string(),
                          items[index].startFrame, items[index].endFrame, items[index].text,
                          static_cast<std::int32_t>(index + 1)});

    for (const PieceRange &piece : pieces)
        outputs.push_back({"the piece", piece.path});
    if (RefuseOutputClash(inputs, outputs))
        return ExitUsage;

    if (request.dryRun) {
        for (const PieceRange &piece : pieces)
            FileOut() << piece.path << '\n';
        FileOut() << manifestPath << '\n';
        return ExitDone;
    }
    std::error_code error;
    const fs::path audioFolder = fs::path(folder) / layout.audioFolder;
    fs::create_directories(audioFolder, error);
    if (error) {
        PrintError(audioFolder.string(), error.message());
        return ExitFailure;
    }

    const PiecesReport report = WritePieces(file, pieces, pieceOptions);
    // The manifest lists only what is on the disk, and is written last, so that it never names
    // a file that is not there.
    std::vector<DatasetItem> written;
    for (std::size_t index = 0; index < pieces.size(); ++index) {
        if (report.results[index].Ok()) {
            written.push_back(items[index]);
            if (!request.quiet)
                FileOut() << pieces[index].path << '\n';
        } else if (!report.stoppedAt || index <= *report.stoppedAt) {
            FileOut().flush();
            PrintError(pieces[index].path, report.results[index].Reason());
        }
    }
    CountSegments(static_cast<std::int64_t>(written.size()));
    bool ok = written.size() == pieces.size();
    if (report.stoppedAt)
        PrintError(request.inputPath, "writing stopped, " + std::to_string(written.size()) +
                                          " of " + std::to_string(pieces.size()) +
                                          " pieces written");
    if (!written.empty()) {
        const Result<void> manifest = WriteFileAtomically(
            manifestPath,
            DatasetManifestText(request.format, written, sampleRate, pieceOptions.sampleRate));
        if (!manifest.Ok()) {
            PrintError(manifestPath, manifest.Reason());
            ok = false;
        } else if (!request.quiet) {
            FileOut() << manifestPath << '\n';
        }
    }
    if (request.quiet)
        FileOut() << request.inputPath << ": " << written.size() << " of " << pieces.size()
                  << (pieces.size() == 1 ? " item" : " items") << " written to " << manifestPath
                  << '\n';
    FileOut().flush();
    return ok ? ExitDone : ExitFailure;
}
