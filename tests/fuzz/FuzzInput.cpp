/*
 * Converts between one flat byte string and the exercise settings plus file bytes, in both
 * directions. Both directions share the offset constants and pack integers low byte first, so
 * moving a field means changing one constant, and the two stay in step. Splitting copies the
 * control bytes but only points at the file bytes, so the caller's buffer must outlive the result.
 * Joining copies everything into a new vector.
 */
#include "tests/fuzz/FuzzInput.h"

#include <algorithm>
#include <array>

namespace hostile {
namespace {

constexpr std::size_t GateAt = 0;
constexpr std::size_t AttackAt = 4;
constexpr std::size_t ReleaseAt = 8;
constexpr std::size_t ReleaseSpeedAt = 12;
constexpr std::size_t RangeStartAt = 16;
constexpr std::size_t RangeEndAt = 20;
constexpr std::size_t ScaleAt = 24;
constexpr std::size_t ScrollAt = 26;
constexpr std::size_t WidthAt = 28;
constexpr std::size_t HeightAt = 29;
// A stored height byte of 200 is read as 200 % 64 = 8, so a height joined as 64 or more does not
// come back unchanged.
constexpr int HeightModulus = 64;

// Neither this nor WriteUnsigned checks its range: offset + byteCount must stay within
// ControlBytes.
std::uint32_t ReadUnsigned(const std::array<std::uint8_t, ControlBytes> &control,
                           std::size_t offset, std::size_t byteCount)
{
    std::uint32_t value = 0;
    for (std::size_t byteIndex = 0; byteIndex < byteCount; ++byteIndex)
        value |= static_cast<std::uint32_t>(control[offset + byteIndex]) << (8 * byteIndex);
    return value;
}

void WriteUnsigned(std::vector<std::uint8_t> &control, std::size_t offset, std::size_t byteCount,
                   std::uint32_t value)
{
    for (std::size_t byteIndex = 0; byteIndex < byteCount; ++byteIndex)
        control[offset + byteIndex] = static_cast<std::uint8_t>(value >> (8 * byteIndex));
}

} // namespace

FuzzInput SplitFuzzInput(const std::uint8_t *data, std::size_t size)
{
    // Starts as zeros, and the copy stops at size, so a short input is padded without reading past
    // its end.
    std::array<std::uint8_t, ControlBytes> control{};
    for (std::size_t index = 0; index < control.size() && index < size; ++index)
        control[index] = data[index];
    const auto i32 = [&](std::size_t offset) {
        return static_cast<std::int32_t>(ReadUnsigned(control, offset, 4));
    };
    // The cast to 16 bits before widening keeps the sign: bytes FF FF read as 65535 and become -1.
    const auto i16 = [&](std::size_t offset) {
        return static_cast<std::int32_t>(
            static_cast<std::int16_t>(ReadUnsigned(control, offset, 2)));
    };

    FuzzInput input;
    input.settings.params.gateThreshold = i32(GateAt);
    input.settings.params.attackThreshold = i32(AttackAt);
    input.settings.params.releaseThreshold = i32(ReleaseAt);
    input.settings.params.releaseSpeed = i32(ReleaseSpeedAt);
    input.settings.rangeStartFrame = i32(RangeStartAt);
    input.settings.rangeEndFrame = i32(RangeEndAt);
    input.settings.scale = i16(ScaleAt);
    input.settings.scroll = i16(ScrollAt);
    input.settings.canvasWidthPixels = control[WidthAt];
    input.settings.canvasHeightPixels = control[HeightAt] % HeightModulus;
    // With ControlBytes bytes or fewer, the file pointer stays null and its count 0.
    if (size > ControlBytes) {
        input.fileBytes = data + ControlBytes;
        input.fileByteCount = size - ControlBytes;
    }
    return input;
}

std::vector<std::uint8_t> JoinFuzzInput(const ExerciseSettings &settings,
                                        const std::vector<std::uint8_t> &fileBytes)
{
    std::vector<std::uint8_t> input(ControlBytes + fileBytes.size(), 0);
    // The conversion wraps modulo 2^32, so -1 becomes 0xFFFFFFFF; a two-byte field keeps FF FF,
    // which splitting reads as -1 again.
    const auto u32 = [](std::int32_t value) { return static_cast<std::uint32_t>(value); };
    WriteUnsigned(input, GateAt, 4, u32(settings.params.gateThreshold));
    WriteUnsigned(input, AttackAt, 4, u32(settings.params.attackThreshold));
    WriteUnsigned(input, ReleaseAt, 4, u32(settings.params.releaseThreshold));
    WriteUnsigned(input, ReleaseSpeedAt, 4, u32(settings.params.releaseSpeed));
    WriteUnsigned(input, RangeStartAt, 4, u32(settings.rangeStartFrame));
    WriteUnsigned(input, RangeEndAt, 4, u32(settings.rangeEndFrame));
    WriteUnsigned(input, ScaleAt, 2, u32(settings.scale));
    WriteUnsigned(input, ScrollAt, 2, u32(settings.scroll));
    WriteUnsigned(input, WidthAt, 1, static_cast<std::uint32_t>(settings.canvasWidthPixels));
    WriteUnsigned(input, HeightAt, 1, static_cast<std::uint32_t>(settings.canvasHeightPixels));
    std::copy(fileBytes.begin(), fileBytes.end(), input.begin() + ControlBytes);
    return input;
}

} // namespace hostile
