#pragma once

// The Save dialog's choices beside the name: the pieces' file type, chosen by its name filter
// ("WAV pieces (*.wav)", "FLAC pieces (*.flac)", "MP3 pieces (*.mp3)", "Ogg Vorbis pieces
// (*.ogg)", "Opus pieces (*.opus)"), and under the filters the number of the first piece, the
// samples (as the source's, 16-bit, 24-bit, 32-bit or floating-point), the rate, mono, the MP3
// bitrate, ACX's loudness and room tone. They are read after the dialog closes; SavePieces writes
// the pieces as tondrel-cli split --format, --start-number, --bits, --rate, --mono and --bitrate
// do.

#include "edit/DeliveredPieces.h"
#include "wave/write/PieceWriter.h"

#include <QString>

#include <cstdint>

class QFileDialog;

// Gives a save dialog (Qt's own, not the desktop's) the file type filters, a default suffix
// that follows the type chosen, and the "First number:" spin box (0 to MaxStartNumber, 0 at
// first).
void AddSaveChoices(QFileDialog &dialog);

// The file type chosen in dialog: the format of the filter selected, WAV for any other.
PieceFormat ChosenPieceFormat(const QFileDialog &dialog);
// Selects format's filter and suffix.
void ChoosePieceFormat(QFileDialog &dialog, PieceFormat format);

// The pieces as chosen in dialog: the format, and the samples, rate, mono and bitrate where they
// apply to it (the samples' bits to WAV and FLAC, the bitrate to MP3).
PieceOptions ChosenPieceOptions(const QFileDialog &dialog);
// Puts options' choices into dialog (format included).
void ChoosePieceOptions(QFileDialog &dialog, const PieceOptions &options);

// The name a format has in the settings ("wav", "flac", "mp3", "ogg", "opus") and back; WAV for
// a name it does not know.
QString PieceFormatKey(PieceFormat format);
PieceFormat PieceFormatOfKey(const QString &key);

// The delivery asked in dialog: ACX's loudness, and room tone of 0.75 s before and 2 s after
// each piece (the middle of ACX's head range and near the start of its tail range); nothing
// when dialog has no such boxes.
DeliveryOptions ChosenDelivery(const QFileDialog &dialog);
// Ticks the boxes as delivery asks (room tone at any length ticks its box).
void ChooseDelivery(QFileDialog &dialog, const DeliveryOptions &delivery);

// The first piece number set in dialog's spin box (0 when dialog has none).
std::int32_t ChosenStartNumber(const QFileDialog &dialog);
// Sets the spin box, clamped into 0..MaxStartNumber.
void ChooseStartNumber(QFileDialog &dialog, std::int64_t startNumber);
