#pragma once

// Helpers of the detector's tests: recordings written to a temporary folder and loaded, random
// speech-like signals, and the valid entries of a segment table.

#include "detect/SegmentTable.h"
#include "tests/support/SegmentPrinting.h"
#include "tests/support/TestWav.h"
#include "wave/read/WaveFile.h"

#include <cstdint>
#include <optional>
#include <ostream>
#include <random>
#include <vector>

namespace detecttest {

// Writes a canonical file of format holding samples (interleaved, on the depth's own scale) to
// name in folder, its data size field saying declaredDataSize when given, and loads it into
// file. Returns Load's result.
bool WriteAndLoad(const testwav::TempDir &folder, const std::string &name, WaveFile &file,
                  const testwav::Format &format, const std::vector<std::int32_t> &samples,
                  std::optional<std::uint32_t> declaredDataSize = std::nullopt);

// 16-bit mono at sampleRate holding values, loaded into file.
bool LoadMono16(const testwav::TempDir &folder, WaveFile &file, std::int32_t sampleRate,
                const std::vector<std::int32_t> &values);

// frameCount frames of format: bursts of random length and level (some at full scale, the most
// negative value included) between pauses of faint noise or silence, every channel with a
// sound of its own. If endsLoud, the last stretch is a burst.
std::vector<std::int32_t> RandomSignal(std::mt19937 &random, const testwav::Format &format,
                                       std::int64_t frameCount, bool endsLoud);

// Entries 0..segmentCount - 1.
std::vector<Segment> ValidSegments(const SegmentTable &table);

// Fills every entry with values that no pass writes (negative, differing per entry), so that a
// comparison shows which entries a pass wrote.
void FillWithMarkers(SegmentTable &table);

} // namespace detecttest
