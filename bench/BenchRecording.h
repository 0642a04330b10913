#pragma once

#include <string>

// The recording the benchmarks measure on: one hour of 44.1 kHz 16-bit stereo PCM with
// speech-like bursts (noise under a syllable envelope, each burst at a random level) between
// pauses of faint noise. Generated once per process, from a fixed seed, into the system's
// temporary folder, and removed when the process ends.
//
// Returns the file's path; an empty string when it could not be written.
const std::string &BenchRecordingPath();

// Bytes of the generated file, header included.
long long BenchRecordingByteCount();
