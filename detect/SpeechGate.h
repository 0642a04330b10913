#pragma once

#include "detect/SegmentTable.h"
#include "wave/read/SampleView.h"

#include <cstdint>
#include <string>
#include <vector>

// The voice-activity gate: which segments hold speech, as WebRTC's voice detector (from
// libwebrtc-audio-processing, likelihood "low", 10 ms frames at 16 kHz) hears it. Hum, steady
// noise, fans, clicks and knocks do not count; music usually does (the detector takes tonal,
// voiced-like sound for speech).

// Sample rate the voice detector works at; every file is resampled to it.
inline constexpr std::int32_t SpeechRateHz = 16000;

// Frames of SpeechRateHz in one decision of the detector (10 ms).
inline constexpr std::int32_t SpeechFrameSamples = SpeechRateHz / 100;

// A run of speech shorter than this does not count: a single voiced-like frame in a knock or a
// fan's tone is no phrase.
inline constexpr double MinSpeechRunMs = 100.0;

// A run is judged by its levels above this frequency (a second-order high-pass).
inline constexpr double SpeechBandHz = 200.0;

// Sound heard before a segment's start so that the detector's noise model has seen the pause.
inline constexpr double SpeechLeadInMs = 300.0;

// The sample rates the gate judges recordings at. From 8 kHz, the voice detector's own lowest
// rate (the telephone band, up to the 4 kHz the detector hears): below it the band is not all
// there, and every frame becomes SpeechRateHz / rate samples to hear (at 1 Hz a frame costs
// what a second of speech does; an hour of frames takes the gate hours). Up to 768 kHz, the
// fastest rate audio converters offer: the resampler's kernel grows with the rate (up to 8 bytes
// a hertz, 6 MB near 768 kHz) and so does its cost per sample.
inline constexpr std::int64_t MinSpeechGateRateHz = 8000;
inline constexpr std::int64_t MaxSpeechGateRateHz = 768000;

// Empty when the gate can judge a recording of sampleRate Hz (any value a header holds, 0 to
// 4294967295), otherwise why not: "the speech gate needs a sample rate from 8000 to 768000 Hz,
// and this file's is 1 Hz".
std::string SpeechGateRateRefusal(std::int64_t sampleRate);

// The outcome of the gate: ok with one flag per segment (true: it holds speech), or the reason
// the detector could not run.
struct SpeechGateResult
{
    bool ok = false;
    std::vector<bool> holdsSpeech;
    std::string reason;
};

// For each of segments (frames of samples, ascending, within 0..samples.frameCount), whether it
// overlaps a run of at least MinSpeechRunMs of 10 ms frames the detector calls speech (the run
// may reach past the segment, so a word's short fragment keeps its place). WebRTC's detector
// alone calls loud hum, a fan and knocks speech, so a run counts only when its levels above
// SpeechBandHz move as speech does: the middle half of its frame levels spans 6 dB or more (hum
// and fans hold one level) and 50 ms or more of it lie within 10 dB of its peak (a knock dies
// away in a frame or two and is drawn out only by the detector's hangover); and the shape of its
// spectrum moves (a voice shifts its energy between bands from sound to sound, while a burst of
// hum, a buzz or a swelling fan keeps its shape however its level rises and falls). The detector
// hears each segment from SpeechLeadInMs before its start (not before frame 0) to MinSpeechRunMs
// after its end, overlapping stretches in one go; pauses farther away cost nothing. Channels are
// averaged as SampleAt does, then resampled to 16 kHz (see ResampleToSpeechRate); the work grows
// with the frames heard, at most two samples to hear a frame. An empty view gives false for
// every segment. Fails, with reason, for a view at a rate outside MinSpeechGateRateHz..
// MaxSpeechGateRateHz (SpeechGateRateRefusal's text), when the detector cannot be set up and
// when it refuses a frame.
SpeechGateResult FindSpeechSegments(const SampleView &samples,
                                    const std::vector<Segment> &segments);

// Resamples the mono samples source (at sourceRate, any rate from 1 Hz) to SpeechRateHz:
// output sample n stands at source position n * sourceRate / SpeechRateHz (told apart in steps
// of 1/4096 frame at most), low-passed by a Hann-windowed sinc: downward, flat to about 4 kHz
// (the band the detector hears) and stopping from about 12 kHz (what would fold into it);
// upward, cut at the source's Nyquist frequency. Samples outside source count as 0. Returns
// floor(source.size() * SpeechRateHz / sourceRate) samples, none for a rate of 0 or below.
std::vector<float> ResampleToSpeechRate(const std::vector<float> &source, std::int32_t sourceRate);
