#pragma once

#include <cmath>
#include <numbers>

// One second-order high-pass section (the audio EQ cookbook's form), run in direct form I over
// a stream of samples. cutoffHz and sampleRateHz in hertz (cutoff below half the rate); quality
// 1 / sqrt(2) gives a Butterworth response, and two sections of qualities 1 / (2 cos(pi/8)) and
// 1 / (2 cos(3 pi/8)) a fourth-order one.
class HighPassFilter
{
public:
    HighPassFilter(double cutoffHz, double sampleRateHz, double quality)
    {
        const double omega = 2.0 * std::numbers::pi * cutoffHz / sampleRateHz;
        const double alpha = std::sin(omega) / (2.0 * quality);
        const double cosine = std::cos(omega);
        const double a0 = 1.0 + alpha;
        b0 = (1.0 + cosine) / 2.0 / a0;
        b1 = -(1.0 + cosine) / a0;
        b2 = b0;
        a1 = -2.0 * cosine / a0;
        a2 = (1.0 - alpha) / a0;
    }

    // The section's coefficients, normalised by a0, as Next uses them.
    struct Coefficients
    {
        double b0, b1, b2, a1, a2;
    };
    Coefficients Taps() const { return {b0, b1, b2, a1, a2}; }

    // The filtered value of the next input sample.
    double Next(double input)
    {
        const double output = b0 * input + b1 * input1 + b2 * input2 - a1 * output1 - a2 * output2;
        input2 = input1;
        input1 = input;
        output2 = output1;
        output1 = output;
        return output;
    }

private:
    double b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double input1 = 0, input2 = 0, output1 = 0, output2 = 0;
};
