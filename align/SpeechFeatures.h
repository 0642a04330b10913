#pragma once

// Features that say what is being said, the same way for a recording and for the synthetic
// speech of a script: mel-frequency cepstral coefficients over short frames, each recording's
// coefficients then brought to mean 0 and variance 1 so that two voices at different levels
// and through different microphones compare.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

class WaveFile;

// Coefficients per frame (c0, which follows the level, and 12 more).
inline constexpr std::size_t CoefficientCount = 13;
// The step between frames, in seconds (the exact step of a track is HopSeconds()).
inline constexpr double NominalHopSeconds = 0.01;

// The coefficients of a run of frames, frame after frame.
struct FeatureTrack
{
    std::vector<float> values;   // FrameCount() * CoefficientCount
    std::int64_t hopSamples = 1; // samples of the source between frames...
    std::int32_t sampleRate = 1; // ...at this rate (the source's, not the analysis rate)

    std::size_t FrameCount() const { return values.size() / CoefficientCount; }
    const float *Frame(std::size_t frame) const { return values.data() + frame * CoefficientCount; }
    double HopSeconds() const { return static_cast<double>(hopSamples) / sampleRate; }
};

// Makes the features of one recording as its samples come. The samples are first brought down
// by a whole factor to an analysis rate near 11 kHz (speech's formants lie below 4 kHz, the
// filters' top), then framed every hop with a Hann window.
class FeatureMaker
{
public:
    // sampleRate: the rate of the samples to come, 1 Hz or more.
    explicit FeatureMaker(std::int32_t sampleRate);

    // Adds samples (mono, -1..1); whole frames go to the track as they fill.
    void Add(std::span<const float> samples);
    // Adds seconds of silence, as Add would with zeros.
    void AddSilence(double seconds);
    // Frames made so far; the samples of a frame not yet whole are held back.
    std::size_t FrameCount() const { return track.FrameCount(); }
    // The features, each coefficient brought to mean 0 and variance 1 over the whole track.
    // The maker is spent.
    FeatureTrack Finish();

private:
    void AddAnalysisSample(float sample);
    void MakeFrame();

    FeatureTrack track;
    std::int32_t decimation = 1;
    std::int32_t decimationFill = 0;
    float decimationSum = 0.0f;
    std::size_t fftSize = 256;
    std::size_t analysisHop = 110;
    std::vector<float> pending;    // analysis samples not yet past a frame start
    std::vector<float> window;     // the Hann window, fftSize values
    std::vector<float> melWeights; // filters x (fftSize / 2 + 1)
    std::size_t filterCount = 24;
    std::vector<float> spectrumReal;
    std::vector<float> spectrumImaginary;
    std::vector<float> logEnergies;
};

// The features of the loaded file, its channels averaged, read in stretches so that a long
// file costs only its features (52 bytes a frame, 19 MB an hour).
FeatureTrack RecordingFeatures(const WaveFile &file);

// Frames of features as seconds and back, by a track's exact step.
double FrameSeconds(const FeatureTrack &track, double frame);
