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
//
// A long file is filtered in stretches side by side (eight a thread, on up to two threads), each
// from rest a quarter second before it; there the filter's state agrees with the state coming
// from frame 0 to some 10^-13 of its values, the doubles' own rounding. A level can therefore
// differ by 1 from that of one filter run from frame 0 only where a filtered value lies within
// some 10^-9 of a half: about once in 10^9 samples, a block sum off by 1. Files of fewer than
// 4096 blocks a stretch (about 33 s at one thread, 66 s at two) are filtered from frame 0 in
// one, exactly as before.
std::vector<std::int64_t> BandBlockLevelSums(const WaveFile &file, std::int32_t gateThreshold,
                                             LevelBand band);

// The same sums written to sums[0 .. BlockCountOf(file)], every entry, for callers that hold
// their own memory (the level cache: memory that need not be set to 0 first).
void WriteBandBlockLevelSums(const WaveFile &file, std::int32_t gateThreshold, LevelBand band,
                             std::int64_t *sums);
