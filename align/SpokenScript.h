#pragma once

// A script's units spoken by the espeak-ng program, one run of the program per unit, so that
// where each unit's speech starts and ends is known exactly. The program is run as a child
// (wave/decode/ChildProcess.h), never linked.

#include "wave/Result.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

// The program that speaks the units.
inline constexpr const char *SpeechProgramName = "espeak-ng";

// The full path of espeak-ng found through $PATH, or empty when it is not there.
std::string FindSpeechProgram();

// What to tell a user whose machine lacks the program: that it is needed and how to install it.
std::string MissingSpeechProgramMessage();

// Receives one unit's speech: the unit's index, its samples (mono, -1..1) and their rate in Hz.
// Returns false to stop.
using SpokenUnitSink = std::function<bool(std::size_t unitIndex, std::span<const float> samples,
                                          std::int32_t sampleRate)>;

// Speaks each of units with the espeak-ng voice (any name `espeak-ng --voices` lists, "en"
// say) at programPath, in order, and hands each unit's speech to sink as it comes (so that a
// long script is never held as sound whole). Fails with a reason naming the unit (from 1) when
// the program cannot be started, ends in failure or says nothing (an unknown voice, say: the
// program's own message is given), or when sink stops it (FailureKind::Cancelled).
Result<void> SpeakUnits(const std::string &programPath, const std::vector<std::string> &units,
                        const std::string &voice, const SpokenUnitSink &sink);
