#pragma once

#include "wave/Result.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The lists that describe the pieces of one split: a manifest (CSV or JSON lines) and a CUE
// sheet of the source. Built as text here; written through WriteFileAtomically.

// text as one CSV field (RFC 4180, as Python's csv module reads it): as it is, or quoted with
// its quotes doubled when it holds any of quoteWhenHolding (a comma, a quote or a line break; a
// file whose fields are split at another delimiter that text never holds passes only the quote).
std::string CsvField(const std::string &text, std::string_view quoteWhenHolding = ",\"\r\n");

// The length of the well-formed UTF-8 sequence at text[at], or 0 when the bytes there are not
// one (a stray continuation byte, a cut sequence, an overlong form, a surrogate, past U+10FFFF).
// at: below text.size().
std::size_t Utf8SequenceLength(const std::string &text, std::size_t at);

// text as a JSON string: quotes, backslashes and control characters escaped, and each byte that
// is not part of well-formed UTF-8 (a label typed in another encoding) replaced by U+FFFD, so
// that every line is valid JSON.
std::string JsonString(const std::string &text);

// One piece as the lists show it.
struct PieceRow
{
    std::string file; // the piece's file name as written
    std::int64_t startFrame = 0;
    std::int64_t endFrame = 0;
    std::string label; // the label's text, or "" when the piece has none
    std::string text;  // the script's text the piece is the reading of (see ManifestText)
};

// One row a piece. CSV (RFC 4180; fields holding a comma, quote or line break are quoted) with
// the header "file,start_frame,end_frame,start_seconds,end_seconds,duration_seconds,label", or,
// with jsonLines, one JSON object a line with the same keys. Seconds have six decimals and a '.'
// whatever the locale; sampleRate must be 1 or more. withText adds a last column "text" (the
// rows' text: pieces cut from a script).
std::string ManifestText(const std::vector<PieceRow> &rows, std::int32_t sampleRate, bool jsonLines,
                         bool withText = false);

// The most tracks a CUE sheet holds.
inline constexpr std::size_t MaxCueTracks = 99;

// A CUE sheet of the source file: FILE "<sourceFileName>" WAVE, then for each piece one
// TRACK nn AUDIO (from 01) with its TITLE (the label, or the piece's file name) and INDEX 01 at
// the piece's start as mm:ss:ff, ff counting 75 frames a second (rounded down, so that no index
// lies after its piece's first sample). Quotes in titles become apostrophes (CUE has no escape).
// Gives the sheet's text. Fails, with the reason, for more than 99 pieces (a CUE sheet holds at
// most 99 tracks) or a sampleRate below 1.
Result<std::string> CueSheetText(const std::string &sourceFileName,
                                 const std::vector<PieceRow> &rows, std::int32_t sampleRate);
