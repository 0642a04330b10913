#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Runs one fuzz input (see FuzzInput.h) through hostile::ExerciseHeaderBytes: the header parsed
// from the bytes in memory and the samples decoded from them, no file written. Returns the
// faults found; empty when every promise held. This is what the fuzzer runs.
std::vector<std::string> RunFuzzInput(const std::uint8_t *data, std::size_t size);

// Runs one fuzz input through hostile::ExerciseWaveBytes, as a file in a private scratch folder:
// the load, passes, pieces written and the view. The scratch folder is made on the first call
// (in /dev/shm where it can be, so the writes cost no disk) and removed at exit.
std::vector<std::string> RunFuzzInputThroughFile(const std::uint8_t *data, std::size_t size);
