#pragma once

#include <cstdint>

// Triangular (TPDF) dither for samples reduced to fewer bits: the sum of two independent
// uniform values, -1..1 steps wide. Internal to wave/.
class TriangularDither
{
public:
    // The next dither value, in steps of the target depth: -1 < value < 1.
    double Next() { return Uniform() - Uniform(); }

private:
    double Uniform()
    {
        // xorshift64*: fixed seed, so that a piece written twice has the same bytes.
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return static_cast<double>((state * 0x2545F4914F6CDD1DULL) >> 11) * 0x1.0p-53;
    }
    std::uint64_t state = 0x9E3779B97F4A7C15ULL;
};
