#pragma once

#include "edit/SegmentList.h"
#include "edit/SegmentNames.h"
#include "wave/Result.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Audacity label files: UTF-8 text, one region a line, "start<TAB>end<TAB>text" with the times
// in seconds from the file's first frame.

// The regions of a label file, as segments with their texts.
struct LabelRegions
{
    SegmentList segments;
    // The text of each region, one per segment ("" for a line without one).
    SegmentNames names;
};

// Writes segments to path, one line each: start and end in seconds with six decimals and a '.'
// as decimal mark whatever the locale, then the segment's number with at least minDigits digits
// (00, 01, ... as in the piece names). The text goes to a temporary file beside path, which is
// renamed over path once it is on the disk: a file at path is replaced whole or left as it was,
// and no temporary file stays behind. Fails when sampleRate is 0 or below (frames then have no
// time; reason "cannot write labels: the sample rate is N"), or when the file cannot be
// created, written, flushed or renamed (reason: the system's error text, with its errno).
Result<void> WriteLabelFile(const std::string &path, const SegmentList &segments,
                            std::int32_t sampleRate, std::int32_t minDigits = 2);

// As above, with the segments' names as the label texts: a named segment's line carries its
// name (tabs and line ends in it written as spaces, so that the line stays one region), an
// unnamed one its number. names may be shorter than segments.
Result<void> WriteLabelFile(const std::string &path, const SegmentList &segments,
                            const SegmentNames &names, std::int32_t sampleRate,
                            std::int32_t minDigits = 2);

// Reads the regions of a label file as segments of a recording of frameCount frames at
// sampleRate. Times become frames rounded to the nearest; an end past the last frame is moved
// back to frameCount. Blank lines and Audacity's frequency lines (starting with '\') are
// skipped; line ends may be "\n" or "\r\n"; the text after the end time (everything past the
// second tab, as it is) becomes the region's name, unless it is the region's own number as
// WriteLabelFile gives an unnamed segment (two digits or more: "00" for the first region, "07"
// for the eighth), which names nothing.
// Point labels (start equal to end) mean "cut here": a file of them gives the pieces from cut to
// cut over the whole recording (0 to the first cut, ..., the last cut to frameCount), in any
// order, a cut repeated or at either end of the recording making no empty piece; such pieces
// have no names.
// A line is refused, and nothing returned, when its times are not two plain decimal numbers
// separated by a tab, are negative, when its end lies before its start, when a region holds no
// frame or starts at or past the end of the recording, when a point lies past that end, when it
// starts before the end of the region above it (regions must be in time order and must not
// overlap; they may touch), or when points and regions are mixed (reason "line 3: ...", naming
// the first bad line). Fails as a whole when sampleRate is 0 or below, or when the file cannot
// be read (the system's error text, with its errno).
Result<LabelRegions> ReadLabelFile(const std::string &path, std::int32_t sampleRate,
                                   std::int64_t frameCount);

// ReadLabelFile's work on text already in memory.
Result<LabelRegions> ParseLabelText(std::string_view text, std::int32_t sampleRate,
                                    std::int64_t frameCount);
