#pragma once

// The layout of one fuzz input: a control block of ControlBytes bytes that sets what is done
// with the file, then the file's bytes. An input shorter than the control block is read as if
// padded with zero bytes, and holds an empty file.
//
// Control block, little-endian: gate, attack, release, release speed, range start, range end
// (32-bit signed each, at 0, 4, ..., 20); scale and scroll (16-bit signed, at 24 and 26);
// canvas width in pixels (at 28) and height in pixels modulo 64 (at 29), one byte each.
// Bytes 30 and 31 are not used.

#include "tests/fuzz/InputExercise.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace hostile {

inline constexpr std::size_t ControlBytes = 32;

struct FuzzInput
{
    ExerciseSettings settings;
    const std::uint8_t *fileBytes = nullptr;
    std::size_t fileByteCount = 0;
};

// Splits data (size bytes) into the settings and the file; the file points into data.
FuzzInput SplitFuzzInput(const std::uint8_t *data, std::size_t size);

// The input that SplitFuzzInput turns into settings (as far as the layout carries them) and
// fileBytes.
std::vector<std::uint8_t> JoinFuzzInput(const ExerciseSettings &settings,
                                        const std::vector<std::uint8_t> &fileBytes);

} // namespace hostile
