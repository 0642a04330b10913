#pragma once

#include "cli/CliCommon.h"
#include "edit/CutOptions.h"
#include "edit/DatasetPlan.h"

#include <cstdint>
#include <string>

// tondrel-cli split --dataset: one recording's pieces and the manifest a speech dataset's
// readers expect, in one folder (see edit/DatasetLayout.h).

// What split's options ask of one dataset; the options that make no sense with --dataset were
// refused by the caller.
struct DatasetRequest
{
    DatasetFormat format = DatasetFormat::LjSpeech;
    std::string inputPath;
    // The dataset's folder (made when missing); empty: DefaultDatasetFolder.
    std::string outFolder;
    DetectorOptions detector;
    // The cut options as given: minLengthMs and maxLengthMs, when above 0, replace the format's
    // bounds.
    CutOptions cut;
    // The label file whose regions and texts cut the recording; empty: detect.
    std::string fromLabelsPath;
    // With --script: the script read, its options; the units' segments and texts cut the
    // recording (only each unit's last take).
    const PreparedScript *script = nullptr;
    ScriptOptions scriptOptions;
    std::int32_t startNumber = 0;
    std::int32_t minDigits = DatasetMinDigits;
    // The conversions asked for, each over the format's: 0 or "" leave the format's. (--mono
    // changes nothing: every format's pieces are mono.)
    std::int32_t sampleRate = 0;
    std::string bitsName; // --bits: 8, 16, 24, 32 or float
    bool quiet = false;
    bool dryRun = false;
};

// The folder a dataset of inputPath goes to without --out: "<stem>_<format>" beside the input
// ("take.wav" with ljspeech: "take_ljspeech").
std::string DefaultDatasetFolder(const std::string &inputPath, DatasetFormat format);

// Writes the dataset request asks for: the pieces at the format's rate, mono and 16 bits unless
// converted otherwise, each a segment (detected, or a region of the label file) fitted to the
// length bounds (the format's 1 to 15 s unless --min-length or --max-length is given: long
// detected segments cut at pauses as --max-length cuts, short ones joined with a neighbour
// across a short pause, and a labelled region never cut, so that its text stays whole), then the
// manifest of the pieces written. What falls outside the bounds, and a dataset without any
// text, are said on standard error. Returns an ExitCode: ExitUsage when an output would replace
// an input, ExitFailure when the input is refused, no piece lies within the bounds, or a piece or
// the manifest could not be written.
int SplitIntoDataset(const DatasetRequest &request);
