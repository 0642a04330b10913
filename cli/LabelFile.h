#pragma once

#include "detect/SegmentTable.h"

#include <cstdint>
#include <string>

// Writes the segments 0..table.segmentCount - 1 to path as an Audacity label file: one line
// per segment, "start<TAB>end<TAB>label" with the times in seconds (six decimals, '.' as
// decimal mark) and the label the segment's file number (00, 01, ..., 100). A file at path is
// replaced. Returns false with errorMessage set when sampleRate is 0 or below (frames then
// have no time) or when the file cannot be created or written whole.
bool WriteLabelFile(const std::string &path, const SegmentTable &table, std::int32_t sampleRate,
                    std::string &errorMessage);
