#pragma once

// Which header layout a file was read in.
enum class WaveLayout
{
    Canonical,  // "WAVEfmt " at 8, the data chunk found by scanning for its tag
    Chunks,     // other chunks (bext, JUNK, iXML, ...) before the format chunk: the list walked
    Extensible, // format tag 0xFFFE carrying PCM or IEEE float
    Rf64,       // "RF64" form, 64-bit sizes in the ds64 chunk
    Wave64,     // Sony Wave64: GUID chunk ids, 64-bit sizes, 8-byte alignment
};

// "canonical", "chunks", "extensible", "rf64" or "w64".
const char *WaveLayoutName(WaveLayout layout);
