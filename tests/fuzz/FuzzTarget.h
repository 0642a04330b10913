#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Runs one fuzz input (see FuzzInput.h) through hostile::ExerciseWaveBytes in a private
// scratch folder and returns the faults found; empty when every promise held. The scratch
// folder is made on the first call (in /dev/shm where it can be, so the writes cost no disk)
// and removed at exit.
std::vector<std::string> RunFuzzInput(const std::uint8_t *data, std::size_t size);
