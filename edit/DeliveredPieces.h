#pragma once

// Pieces made for delivery to an audiobook platform (ACX): room tone at both ends from the
// recording's quietest pause, each piece's RMS level brought to the middle of the range taken,
// its peaks limited, and each piece measured with the delivery check once written. The command
// line's split and the window's Save both go through here.

#include "edit/RoomTone.h"
#include "edit/SegmentList.h"
#include "wave/Result.h"
#include "wave/write/PieceWriter.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

class WaveFile;

// What is asked besides the piece options.
struct DeliveryOptions
{
    // ACX's levels: RMS to the middle of -23..-18 dBFS, peaks under -3 dBFS, then checked.
    bool acxLoudness = false;
    // Seconds of room tone before and after each piece (0: none).
    double headToneSeconds = 0;
    double tailToneSeconds = 0;

    bool Any() const { return acxLoudness || headToneSeconds > 0 || tailToneSeconds > 0; }
};

// The middle of ACX's RMS range, and the ceiling the limiter holds the peaks under: a margin
// below -3 dBFS for the peaks between samples, a wider one for what a lossy encoder adds.
inline constexpr double AcxTargetRmsDb = -20.5;
inline constexpr double AcxLosslessCeilingDb = -3.5;
inline constexpr double AcxLossyCeilingDb = -4.0;
// ACX's room tone: 0.5 to 1 s at the head, 1 to 5 s at the tail; MP3 of at least 192 kbit/s.
inline constexpr double AcxHeadToneLeastSeconds = 0.5;
inline constexpr double AcxHeadToneMostSeconds = 1.0;
inline constexpr double AcxTailToneLeastSeconds = 1.0;
inline constexpr double AcxTailToneMostSeconds = 5.0;
inline constexpr std::int32_t AcxLeastMp3Kbps = 192;

// Why options cannot make ACX pieces whatever the file, in words for the user, or nothing: a
// format other than WAV, FLAC or MP3, a rate other than 44100 Hz asked, an MP3 bitrate below
// 192 kbit/s, room tone outside ACX's lengths, fewer than 16 bits.
std::optional<std::string> AcxOptionsRefusal(const DeliveryOptions &delivery,
                                             const PieceOptions &options);

// How the pieces of one recording are written.
struct DeliveryPlan
{
    PieceOptions pieceOptions; // the options given, with their levelling filled in
    DeliveryOptions delivery;
    std::optional<RoomToneChoice> tone; // where the room tone comes from, when asked
};

// Plans the pieces of file (loaded; segments its table) as delivery asks, on top of options.
// Fails with a message for the user when the room tone has no pause to come from (see
// ChooseRoomTone) or, with the ACX loudness, when the pieces would be at a rate other than
// 44100 Hz ("ACX takes 44100 Hz; this file is 48000 Hz: give --rate 44100").
Result<DeliveryPlan> PlanDelivery(const WaveFile &file, const SegmentList &segments,
                                  const DeliveryOptions &delivery, const PieceOptions &options);

// The room tone's line for the user: "room tone from 12.35 s to 12.95 s (-62.3 dB)", with
// ", repeated with crossfades to fill 2 s" when it is.
std::string RoomToneText(const RoomToneChoice &tone, std::int32_t sampleRate, double neededSeconds);

// What WriteDeliveredPieces did: the writer's report, and for each piece written what keeps it
// from passing the check (empty: it passes, or no check was asked).
struct DeliveredPieces
{
    PiecesReport report;
    std::vector<std::vector<std::string>> failures;
};

// Writes pieces of file as plan says (see WritePieces); with the ACX loudness, then reads each
// piece written back and measures it as `check --acx` does (MeasureForDelivery, its true peak
// measured around the loud samples, which gives the same verdict at -3 dBTP): AcxFailures, and a
// true peak above -3 dBTP. A piece that cannot be read back fails with "cannot be measured:
// <reason>". The pieces are measured side by side, one thread a core. A piece that fails on its
// peaks alone (a lossy encoder's overshoot) is written again, up to twice, with the limiter's
// ceiling lowered by what the peaks went over.
DeliveredPieces WriteDeliveredPieces(const WaveFile &file, const std::vector<PieceRange> &pieces,
                                     const DeliveryPlan &plan,
                                     const std::function<void(std::size_t)> &beforePiece = {});

// What keeps the finished piece at path from passing ACX's check, as WriteDeliveredPieces
// measures it; empty when it passes.
std::vector<std::string> AcxPieceFailures(const std::string &path);
