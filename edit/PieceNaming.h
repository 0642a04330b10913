#pragma once

#include "edit/SegmentList.h"
#include "wave/write/PieceWriter.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The largest first piece number: a count of pieces beyond it stays within nine digits.
inline constexpr std::int32_t MaxStartNumber = 99999999;

// How the pieces of one save or split are named: "<base>_<number>[_<label>]<extension>", the
// base being the chosen path without its extension. The window's Save and tondrel-cli split
// both name pieces through PieceFileNames.
struct PieceNaming
{
    std::int32_t minDigits = 2;   // least digits of a piece number (1 and up)
    std::int32_t startNumber = 0; // the number of the first piece (0 and up)
    bool withLabelText = false;   // append each piece's label text, made safe, to its name...
    bool firstWordsOnly = false;  // ...only its first words (a script's sentence; FirstWords)
    PieceFormat format = PieceFormat::Wav;
};

// The digits of every piece number for pieceCount pieces: the least digits asked, or the
// width of the largest number when that is wider, so that the names sort in order (356 pieces
// from 0 give 000..355; up to 100 pieces from 0 keep two digits).
std::int32_t PieceNumberDigits(std::size_t pieceCount, const PieceNaming &naming);

// labelText made safe for a file name: control characters dropped; path separators, spaces and
// the characters file systems refuse ("\\:*?\"<>|") become '_'; runs of '_' become one; dots and
// '_' at either end are removed; at most 80 bytes, cut at a UTF-8 character's start. "" when
// nothing is left. The result never holds a '/', never starts with '.', and is never "..".
std::string SafeNamePart(std::string_view labelText);

// chosenPath without its extension: only a '.' after the last '/', '\\' or ':' starts one.
std::string PieceBase(const std::string &chosenPath);

// The file names of pieceCount pieces for chosenPath. labelTexts[i], when naming.withLabelText
// and it is not empty after SafeNamePart, is added behind piece i's number ("take_03_intro.wav");
// labelTexts may be shorter than pieceCount. Every name lies in chosenPath's folder, and names
// are distinct, since each holds its own number.
std::vector<std::string> PieceFileNames(const std::string &chosenPath, std::size_t pieceCount,
                                        const std::vector<std::string> &labelTexts,
                                        const PieceNaming &naming);

// The pieces of one save or split of segments for chosenPath, in order: piece i is segment i's
// frames, written to PieceFileNames' name i. What a FLAC piece's comments carry: TITLE is
// labelTexts[i] as it is (the name keeps only its safe part), or, without a text, the piece's
// number as in its name ("03"); TRACKNUMBER is i + 1 whatever the start number. The window's Save
// and tondrel-cli split both write these, so they give the same files.
std::vector<PieceRange> PlannedPieces(const std::string &chosenPath, const SegmentList &segments,
                                      const std::vector<std::string> &labelTexts,
                                      const PieceNaming &naming);

// Whether fileName (no folder) is the name of a piece of a file whose base name (no folder, no
// extension) is baseName: "<baseName>_<digits>[_<anything>]" and
// ".wav", ".flac", ".mp3", ".ogg" or ".opus".
bool IsPieceName(std::string_view fileName, std::string_view baseName);
