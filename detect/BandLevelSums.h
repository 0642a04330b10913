#pragma once

#include <cstdint>
#include <vector>

class WaveFile;

// Which part of the spectrum the detector's levels are taken from.
enum class LevelBand
{
    Full,   // every frequency, as SampleAt gives the samples
    Speech, // above SpeechBandCutoffHz: mains hum and rumble left out, the voice kept
};

// The corner of the speech band's high-pass filter. Voices carry their formants and most of
// their harmonics above it; mains hum (50 or 60 Hz and its low harmonics), rumble and the
// swell of brown noise lie mostly below.
inline constexpr double SpeechBandCutoffHz = 200.0;

// The gated level sums of every step block of file (see SumBlockLevels), in band: entry b for
// block b, and one entry more, 0, past the last block (so that the window at the last block
// reads it). With LevelBand::Full the entries equal SumBlockLevels'. With LevelBand::Speech the
// samples pass a fourth-order Butterworth high-pass at SpeechBandCutoffHz (two biquad stages,
// starting from rest at frame 0) before their levels, rounded to whole numbers on the 16-bit
// scale, are gated and summed; a rate at or below twice the cutoff leaves the samples as they
// are. A file without frames gives a single 0. Takes 8 bytes per block (29 MB for an hour).
std::vector<std::int64_t> BandBlockLevelSums(const WaveFile &file, std::int32_t gateThreshold,
                                             LevelBand band);
