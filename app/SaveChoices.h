#pragma once

// The Save dialog's choices beside the name: the pieces' file type, chosen by its name filter
// ("WAV pieces (*.wav)", "FLAC pieces (*.flac)"), and the number of the first piece, in a spin
// box under the filters. Both are read after the dialog closes; SavePieces writes the pieces
// as tondrel-cli split --format and --start-number do.

#include "wave/write/PieceWriter.h"

#include <cstdint>

class QFileDialog;

// Gives a save dialog (Qt's own, not the desktop's) the file type filters, a default suffix
// that follows the type chosen, and the "First number:" spin box (0 to MaxStartNumber, 0 at
// first).
void AddSaveChoices(QFileDialog &dialog);

// The file type chosen in dialog: FLAC when its FLAC filter is selected, WAV otherwise.
PieceFormat ChosenPieceFormat(const QFileDialog &dialog);
// Selects format's filter and suffix.
void ChoosePieceFormat(QFileDialog &dialog, PieceFormat format);

// The first piece number set in dialog's spin box (0 when dialog has none).
std::int32_t ChosenStartNumber(const QFileDialog &dialog);
// Sets the spin box, clamped into 0..MaxStartNumber.
void ChooseStartNumber(QFileDialog &dialog, std::int64_t startNumber);
