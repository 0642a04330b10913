#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// What a file that is not a WAV file is, told from its first bytes (the name's extension plays
// no part): for Load, which decodes it (see RecogniseContainer), and for the message that goes
// with a refusal.
enum class FileKind
{
    Unknown, // nothing recognised (a WAV file, or bytes of no known kind)
    Empty,   // no bytes at all
    Flac,    // "fLaC"
    Mp3,     // an ID3v2 tag, or an MPEG audio frame sync of layer I, II or III
    Ogg,     // "OggS" (Vorbis, Opus, FLAC in Ogg)
    Aiff,    // "FORM" ... "AIFF" or "AIFC"
    Caf,     // "caff"
    Au,      // ".snd" (Sun/NeXT audio)
    Mp4,     // "ftyp" at byte 4 (M4A, MP4, MOV)
    Adts,    // an MPEG audio frame sync of layer 00: AAC in ADTS frames
    Asf,     // the ASF header object's GUID (WMA)
    WavPack, // "wvpk"
    Ape,     // "MAC " (Monkey's Audio)
};

// The kind of a file whose first byteCount bytes are bytes (byteCount may be 0).
FileKind FileKindOf(const std::uint8_t *bytes, std::size_t byteCount);

// The kind of the file at path from its first bytes; Unknown when it cannot be read.
FileKind FileKindAt(const std::string &path);

// What to tell the user about a refused file of kind, or "" for Unknown:
// "the file is empty", "this is an MP3 file that could not be decoded: it may be damaged, ...".
std::string FileKindHint(FileKind kind);
