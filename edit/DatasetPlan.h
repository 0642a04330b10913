#pragma once

#include "edit/CutOptions.h"
#include "edit/DatasetBounds.h"
#include "edit/DatasetLayout.h"
#include "edit/SegmentList.h"
#include "edit/SegmentNames.h"
#include "wave/Result.h"
#include "wave/write/PieceWriter.h"

#include <cstdint>
#include <string>
#include <vector>

// One dataset of one recording, planned before anything is written: which pieces go where, in
// which audio, and what fell outside the length bounds. tondrel-cli split --dataset writes it;
// the window's Save can write the same plan from its table.

// What is asked of a dataset besides the segments.
struct DatasetSettings
{
    DatasetFormat format = DatasetFormat::LjSpeech;
    std::string folder; // the dataset's folder; the manifest and the audio folder go inside
    std::string idBase; // the base of every ID (see DatasetIdBase)
    std::int32_t startNumber = 0;
    std::int32_t minDigits = DatasetMinDigits;
    // Conversions over the format's own (every format's pieces are mono): 0 / false leave the
    // format's rate and bits.
    std::int32_t sampleRate = 0; // frames per second, 1..768000
    std::int32_t wavBits = 0;    // 8, 16, 24 or 32
    bool wavFloat = false;       // 32-bit float samples instead
    // The bounds in milliseconds; 0 takes the format's (1 to 15 s).
    double minLengthMs = 0;
    double maxLengthMs = 0;
    // The segments are units with texts (a label file's regions, a script's sentences): a cut
    // inside one would split its text, so none is cut.
    bool textUnits = false;
};

// The least and the longest item settings ask for, in milliseconds.
double DatasetMinLengthMs(const DatasetSettings &settings);
double DatasetMaxLengthMs(const DatasetSettings &settings);

// The cut options to shape the recording's segments with for a dataset: cut as given, but no
// piece dropped for its length (FitToBounds joins short ones instead), and the longest item as
// the maximum length (cut at pauses, see ShapeSegments), unless settings.textUnits.
CutOptions DatasetShapingOptions(const CutOptions &cut, const DatasetSettings &settings);

// A dataset planned.
struct DatasetPlan
{
    std::string manifestPath;       // folder/<the format's manifest name>
    std::vector<DatasetItem> items; // the items within the bounds, in order
    // pieces[i] writes items[i]'s frames to folder/items[i].audioPath, TITLE its text.
    std::vector<PieceRange> pieces;
    PieceOptions pieceOptions; // WAV at the format's rate, mono and bits unless converted
    DatasetBounds bounds;      // in frames of the recording
    SegmentList tooShort;      // left out: shorter than the bounds, no neighbour to join
    SegmentList tooLong;       // left out: longer than the bounds
    bool anyText = false;      // whether any item has a text
};

// The plan for segments shaped with DatasetShapingOptions and their names (one text a segment,
// the texts taken from nowhere else) of a recording at sampleRate (1 or more): the segments
// fitted to the bounds (see FitToBounds; joined across pauses up to DatasetMaxJoinedPauseMs),
// the items named and placed in settings.folder.
DatasetPlan PlanDataset(const DatasetSettings &settings, const SegmentList &segments,
                        const SegmentNames &names, std::int32_t sampleRate);

// The manifest of the plan's items whose pieces were written (results[i] belongs to
// plan.pieces[i]; a shorter results counts the rest as not written), so that the manifest never
// names a file that is not there. sourceRate: the recording's rate.
std::string WrittenManifestText(const DatasetSettings &settings, const DatasetPlan &plan,
                                const std::vector<Result<void>> &results, std::int32_t sourceRate);
