// Replays fuzz inputs without the fuzzer: every file named on the command line, and every file
// in every folder named there, goes through the fuzz target's checks once, in memory and as a
// file. Prints each fault
// with its input's name; the exit code is 1 when any input had a fault or nothing was replayed.

#include "tests/fuzz/FuzzTarget.h"
#include "wave/read/FileBytes.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <vector>

int main(int argc, char **argv)
{
    InstallBusErrorGuard();
    std::vector<std::filesystem::path> inputs;
    for (int argIndex = 1; argIndex < argc; ++argIndex) {
        const std::filesystem::path named = argv[argIndex];
        if (std::filesystem::is_directory(named)) {
            for (const auto &entry : std::filesystem::directory_iterator(named))
                if (entry.is_regular_file())
                    inputs.push_back(entry.path());
        } else {
            inputs.push_back(named);
        }
    }
    std::sort(inputs.begin(), inputs.end());

    int faultyCount = 0;
    for (const std::filesystem::path &input : inputs) {
        std::ifstream stream(input, std::ios::binary);
        if (!stream) {
            std::cerr << input.string() << ": cannot read\n";
            ++faultyCount;
            continue;
        }
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(stream)),
                                              std::istreambuf_iterator<char>());
        std::vector<std::string> faults = RunFuzzInput(bytes.data(), bytes.size());
        const std::vector<std::string> fileFaults =
            RunFuzzInputThroughFile(bytes.data(), bytes.size());
        faults.insert(faults.end(), fileFaults.begin(), fileFaults.end());
        for (const std::string &fault : faults)
            std::cerr << input.filename().string() << ": " << fault << '\n';
        faultyCount += faults.empty() ? 0 : 1;
    }
    std::cout << "replayed " << inputs.size() << " inputs, " << faultyCount << " with faults\n";
    return faultyCount == 0 && !inputs.empty() ? 0 : 1;
}
