#pragma once

#include <optional>
#include <string>
#include <vector>

// Outputs that would land on an input, or on another output of the same run, are found before
// anything is written: a label file, manifest, CUE sheet or PNG given the recording's own path
// (one slip of Tab) would otherwise replace the recording.

// A file a run reads or writes, with what the user calls it: "--labels" with its path, "the
// input" with the recording's path, "the piece" with a piece's path.
struct NamedPath
{
    std::string what;
    std::string path;
};

// The first output of outputs that names one of inputs or an output before it, as a message
// naming both ("--labels take.wav would replace the input take.wav", "--cue a.txt and
// --labels a.txt name the same file"), or that names a pipe, socket or device; nothing when
// every output has a file of its own. Empty paths are passed over.
std::optional<std::string> FindOutputClash(const std::vector<NamedPath> &inputs,
                                           const std::vector<NamedPath> &outputs);
