/*
 * Plans, writes and checks audiobook pieces. A plan is the caller's piece options with the
 * levelling filled in: where the room tone comes from, and the RMS target and peak ceiling when
 * the ACX loudness is asked. Writing hands that plan to the piece writer, then measures each
 * written piece on several threads, and writes again those that fail on their peaks alone. Results
 * and failures share the index of their piece, which is also what lets the threads work without a
 * lock.
 */
#include "edit/DeliveredPieces.h"

#include "edit/DeliveryCheck.h"
#include "wave/read/WaveFile.h"

#include <algorithm>
#include <cstdio>
#include <future>
#include <thread>

namespace {

// A piece whose peaks went over is written again at most this many times, its ceiling lowered
// by what they went over and this much more.
constexpr int PeakRetryRounds = 2;
constexpr double PeakRetryMarginDb = 0.2;

// Whether the failures are of the peaks alone.
bool AcxPeakOnly(const std::vector<std::string> &failures)
{
    // Matches the opening words of the messages built in AcxFailures and AcxPieceFailures, so a
    // change of wording there must be made here too. A piece that is too quiet or cannot be
    // measured matches neither and is not written again. An empty list would give true; the retry
    // loop rules that out first.
    return std::all_of(failures.begin(), failures.end(), [](const std::string &failure) {
        return failure.starts_with("peak ") || failure.starts_with("true peak ");
    });
}

} // namespace

std::optional<std::string> AcxOptionsRefusal(const DeliveryOptions &delivery,
                                             const PieceOptions &options)
{
    if (delivery.acxLoudness) {
        if (options.format != PieceFormat::Wav && options.format != PieceFormat::Flac &&
            options.format != PieceFormat::Mp3)
            return std::string("ACX takes MP3; make wav, flac or mp3 pieces");
        // A rate of 0 means the file's own, which is not known here; PlanDelivery checks it once
        // it has the file.
        if (options.sampleRate != 0 && options.sampleRate != AcxSampleRate)
            return "ACX takes 44100 Hz, not " + std::to_string(options.sampleRate);
        // A bitrate of 0 means none was asked for, and passes.
        if (options.format == PieceFormat::Mp3 && options.bitrateKbps != 0 &&
            options.bitrateKbps < AcxLeastMp3Kbps)
            return "ACX takes MP3 of at least 192 kbit/s, not " +
                   std::to_string(options.bitrateKbps);
        if ((options.format == PieceFormat::Wav && options.wavBits == 8) ||
            (options.format == PieceFormat::Flac && options.flacBits == 8))
            return std::string("8-bit samples leave a noise floor above ACX's -60 dB");
    }
    const bool anyTone = delivery.headToneSeconds > 0 || delivery.tailToneSeconds > 0;
    // Tone at one end alone is refused with the ACX loudness: 0.7 s at the head and 0 at the tail
    // fails on the tail's least length. No tone at either end is accepted.
    if (delivery.acxLoudness && anyTone &&
        (delivery.headToneSeconds < AcxHeadToneLeastSeconds ||
         delivery.headToneSeconds > AcxHeadToneMostSeconds ||
         delivery.tailToneSeconds < AcxTailToneLeastSeconds ||
         delivery.tailToneSeconds > AcxTailToneMostSeconds))
        return std::string("ACX asks 0.5 to 1 s of room tone at the head and 1 to 5 s at the tail");
    return std::nullopt;
}

Result<DeliveryPlan> PlanDelivery(const WaveFile &file, const SegmentList &segments,
                                  const DeliveryOptions &delivery, const PieceOptions &options)
{
    if (const auto refusal = AcxOptionsRefusal(delivery, options))
        return Failure{*refusal};
    DeliveryPlan plan;
    plan.pieceOptions = options;
    plan.delivery = delivery;
    if (delivery.acxLoudness) {
        const std::int32_t rate =
            options.sampleRate > 0 ? options.sampleRate : file.GetSampleRate();
        if (rate != AcxSampleRate)
            return Failure{"ACX takes 44100 Hz; this file is " + std::to_string(rate) +
                           " Hz: give --rate 44100"};
    }
    PieceLevelling &levelling = plan.pieceOptions.levelling;
    // Clears any levelling that came with the caller's options, so only what delivery asks for is
    // applied.
    levelling = PieceLevelling{};
    if (delivery.headToneSeconds > 0 || delivery.tailToneSeconds > 0) {
        // One stretch of the recording serves both ends, so it is chosen for the longer of the
        // two: 0.5 s and 2 s ask for 2 s.
        const double neededSeconds = std::max(delivery.headToneSeconds, delivery.tailToneSeconds);
        Result<RoomToneChoice> tone = ChooseRoomTone(file, segments, neededSeconds);
        if (!tone.Ok())
            return tone.Error();
        plan.tone = tone.Value();
        levelling.headToneSeconds = delivery.headToneSeconds;
        levelling.tailToneSeconds = delivery.tailToneSeconds;
        levelling.toneStartFrame = tone->startFrame;
        levelling.toneEndFrame = tone->endFrame;
    }
    if (delivery.acxLoudness) {
        levelling.levelled = true;
        levelling.targetRmsDb = AcxTargetRmsDb;
        levelling.ceilingDb =
            options.format == PieceFormat::Mp3 ? AcxLossyCeilingDb : AcxLosslessCeilingDb;
    }
    return plan;
}

std::string RoomToneText(const RoomToneChoice &tone, std::int32_t sampleRate, double neededSeconds)
{
    char text[160];
    std::snprintf(text, sizeof text, "room tone from %.2f s to %.2f s (%s dB)",
                  static_cast<double>(tone.startFrame) / sampleRate,
                  static_cast<double>(tone.endFrame) / sampleRate, DecibelText(tone.rmsDb).c_str());
    std::string line = text;
    if (tone.repeated) {
        std::snprintf(text, sizeof text, ", repeated with crossfades to fill %g s", neededSeconds);
        line += text;
    }
    return line;
}

std::vector<std::string> AcxPieceFailures(const std::string &path)
{
    // The limit checked lies 6 dB above where the true peak is measured.
    const DeliveryReading reading = MeasureForDelivery(path, TruePeakScope::NearLoudSamples);
    // Without a reading there are no levels to judge, so the error stands alone as the one
    // failure.
    if (!reading.error.empty())
        return {"cannot be measured: " + reading.error};
    std::vector<std::string> failures = AcxFailures(reading.measure);
    if (reading.measure.truePeakDb > AcxPeakHighestDb)
        failures.push_back("true peak " + DecibelText(reading.measure.truePeakDb) + " dB above " +
                           DecibelText(AcxPeakHighestDb));
    return failures;
}

DeliveredPieces WriteDeliveredPieces(const WaveFile &file, const std::vector<PieceRange> &pieces,
                                     const DeliveryPlan &plan,
                                     const std::function<void(std::size_t)> &beforePiece)
{
    DeliveredPieces delivered;
    delivered.report = WritePieces(file, pieces, plan.pieceOptions, beforePiece);
    // Sized even when no check follows, so a caller can index it by piece. A piece whose writing
    // failed also keeps an empty list, so its result must be looked at as well.
    delivered.failures.resize(pieces.size());
    if (!plan.delivery.acxLoudness)
        return delivered;
    // The pieces are measured side by side, one at a time on each core.
    const std::size_t workers =
        std::max<std::size_t>(1, std::min<std::size_t>(std::thread::hardware_concurrency(), 8));
    std::vector<std::future<void>> running;
    std::size_t next = 0;
    const auto measureFrom = [&](std::size_t first) {
        // Each worker takes every workers-th piece: with 8 workers and 20 pieces, worker 3
        // measures 3, 11 and 19. No two touch the same element of failures, and the results are
        // only read meanwhile.
        for (std::size_t index = first; index < pieces.size(); index += workers)
            if (delivered.report.results[index].Ok())
                delivered.failures[index] = AcxPieceFailures(pieces[index].path);
    };
    // Starts at most one thread fewer than there are workers and leaves the last share to this
    // thread. With fewer pieces than workers it stops at the last piece, and the shares left over
    // are empty.
    for (; next + 1 < workers && next < pieces.size(); ++next) {
        try {
            running.push_back(std::async(std::launch::async, measureFrom, next));
        } catch (const std::system_error &) {
            // next still names the share that got no thread, so the loop below takes it and the
            // ones after it.
            break;
        }
    }
    // Should no thread be had, this one measures what the others would have.
    for (std::size_t first = next; first < workers; ++first)
        measureFrom(first);
    // Waits for every thread before failures is read below, and passes on an exception thrown in
    // one.
    for (std::future<void> &measuring : running)
        measuring.get();

    // A lossy encoder's peaks may rise past the margin left for them: such a piece is written
    // again with the ceiling lowered by what it went over, and measured again.
    for (std::size_t index = 0; index < pieces.size(); ++index) {
        for (int round = 0; round < PeakRetryRounds && !delivered.failures[index].empty();
             ++round) {
            const DeliveryReading reading =
                MeasureForDelivery(pieces[index].path, TruePeakScope::NearLoudSamples);
            const double overDb =
                std::max(reading.measure.peakDb, reading.measure.truePeakDb) - AcxPeakHighestDb;
            // Stops when the file cannot be read, when neither peak is over the limit, or when
            // something besides the peaks fails, which a lower ceiling is not meant to cure. The
            // negated test also stops on a NaN.
            if (!reading.error.empty() || !(overDb > 0) || !AcxPeakOnly(delivered.failures[index]))
                break;
            DeliveryPlan lowered = plan;
            lowered.pieceOptions.levelling.ceilingDb -= overDb + PeakRetryMarginDb;
            // Written over the same path, without beforePiece, so the caller is not told of a
            // piece twice.
            const PiecesReport again = WritePieces(file, {pieces[index]}, lowered.pieceOptions);
            // The new result replaces the first one, as the file at that path is now the second
            // writing. If that failed, the piece counts as failed and is not measured.
            delivered.report.results[index] = again.results.front();
            if (!again.results.front().Ok())
                break;
            delivered.failures[index] = AcxPieceFailures(pieces[index].path);
        }
    }
    return delivered;
}
