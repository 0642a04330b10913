#pragma once

// The numbers an audiobook platform (ACX) asks of every file it takes, measured over the whole
// file: the RMS level between -23 and -18 dBFS, peaks at most -3 dBFS, a noise floor (the
// quietest half second) at most -60 dBFS, 44.1 kHz, at most 120 minutes.

#include "wave/read/SampleView.h"

#include <cstdint>
#include <string>
#include <vector>

struct DeliveryMeasure
{
    double rmsDb = 0;        // RMS of every sample of every channel, dBFS (-inf for silence)
    double peakDb = 0;       // the largest sample, dBFS
    double truePeakDb = 0;   // the largest true peak (4x oversampled, EBU R 128), dBTP
    double floorDb = 0;      // RMS of the quietest 0.5 s (the whole file when shorter), dBFS
    std::int64_t frames = 0; // length
    std::int32_t sampleRate = 0;
    std::int32_t channels = 0;
};

// The limits, as ACX states them.
inline constexpr double AcxRmsLowestDb = -23.0;
inline constexpr double AcxRmsHighestDb = -18.0;
inline constexpr double AcxPeakHighestDb = -3.0;
inline constexpr double AcxFloorHighestDb = -60.0;
inline constexpr std::int32_t AcxSampleRate = 44100;
inline constexpr double AcxLongestSeconds = 120.0 * 60.0;

// How a file measured: its numbers, or why it could not be read (error not empty).
struct DeliveryReading
{
    DeliveryMeasure measure;
    std::string error;
};

// Where the true peak is measured.
enum class TruePeakScope
{
    Whole, // every frame, through libebur128
    // Only the stretches of MarginFrames around each sample at or above NearPeakDb, through
    // libebur128, with silence between them; elsewhere the sample peak stands for it. The check
    // of a limit at or above NearPeakDb + 6 dB gives the same verdict as Whole at a fraction of
    // the cost: libebur128's 4x interpolation sums its taps' magnitudes to 1.86, so no value
    // between samples all below NearPeakDb reaches 6 dB above it.
    NearLoudSamples,
};
inline constexpr double NearPeakDb = AcxPeakHighestDb - 6.0;

// Reads path (any format libsndfile reads: WAV, FLAC, MP3, Ogg, ...) and measures it. The
// samples are read as floating point, full scale 1.0. With TruePeakScope::NearLoudSamples,
// truePeakDb is exact wherever it reaches NearPeakDb + 6 dB; below, it may read lower than the
// whole file's (at least the sample peak).
DeliveryReading MeasureForDelivery(const std::string &path,
                                   TruePeakScope scope = TruePeakScope::Whole);

// Measures frames start..end - 1 of samples (every channel; clamped to the frames held) as
// MeasureForDelivery measures a file: a segment of the recording loaded, before it is saved.
DeliveryReading MeasureFramesForDelivery(const SampleView &samples, std::int64_t start,
                                         std::int64_t end);

// A level in dB with one decimal ("-20.1"), "-inf" for silence.
std::string DecibelText(double decibels);

// What keeps measure from passing, one short text a failed limit ("RMS -25.1 dB below -23");
// empty when it passes.
std::vector<std::string> AcxFailures(const DeliveryMeasure &measure);
