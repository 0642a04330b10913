#pragma once

// Which header layout a file was read in.
enum class WaveLayout {
    Canonical,  // "WAVEfmt " at 8, the data chunk found by scanning for its tag
    Chunks,     // other chunks (bext, JUNK, iXML, ...) before the format chunk: the list walked
    Extensible, // format tag 0xFFFE carrying plain PCM
};

// "canonical", "chunks" or "extensible".
const char *WaveLayoutName(WaveLayout layout);
