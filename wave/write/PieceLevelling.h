#pragma once

// What a piece may get besides its own samples: room tone at both ends, and a gain that brings
// its RMS level to a target with a limiter that keeps its peaks under a ceiling. Standard C++
// only; wave/write/PieceWriter.h carries it in PieceOptions.

#include <cstdint>

struct PieceLevelling
{
    // Room tone: the frames toneStartFrame..toneEndFrame - 1 of the source (at least one frame,
    // inside the file), repeated with short equal-power crossfades as often as needed, stand
    // headToneSeconds before and tailToneSeconds after each piece (0: none), and fade into the
    // piece over ToneCrossfadeSeconds. The tone is part of what the loudness measures.
    double headToneSeconds = 0;
    double tailToneSeconds = 0;
    std::int64_t toneStartFrame = 0;
    std::int64_t toneEndFrame = 0;

    // Loudness: each piece (tone included, after the channels are averaged and the rate changed)
    // gets the gain that puts the RMS of all its samples at targetRmsDb (dBFS), then a
    // look-ahead limiter keeps its sample peaks, and an estimate of the peaks between samples,
    // at most ceilingDb (dBFS), below the limit a platform checks by a margin for what lies
    // between the samples and what a lossy encoder adds. A silent piece keeps its level.
    bool levelled = false;
    double targetRmsDb = -20.5;
    double ceilingDb = -3.5;

    bool HasTone() const { return headToneSeconds > 0 || tailToneSeconds > 0; }
    bool Active() const { return levelled || HasTone(); }
};

// The crossfade between repeats of the tone and between the tone and the piece, in seconds.
inline constexpr double ToneCrossfadeSeconds = 0.02;
