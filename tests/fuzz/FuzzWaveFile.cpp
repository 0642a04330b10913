// The fuzz target: arbitrary bytes as a WAV file's, parsed and decoded in memory; the corpus
// replayer also loads, detects, writes and draws them as a file.
// Built as a libFuzzer binary with TONDREL_FUZZ=ON (clang), and into the corpus replayer
// otherwise.

#include "tests/fuzz/FuzzInput.h"
#include "tests/fuzz/FuzzTarget.h"
#include "wave/read/FileBytes.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

namespace {

// The literal detector sums every window anew; beyond this it costs more than the rest of
// the input together.
constexpr std::int64_t MaxLiteralFrameReads = std::int64_t{1} << 20;

class ScratchFolder
{
public:
    ScratchFolder()
    {
        std::error_code error;
        std::filesystem::path base = "/dev/shm";
        if (access(base.c_str(), W_OK) != 0)
            base = std::filesystem::temp_directory_path(error);
        std::string pattern = (base / "tondrel-fuzz-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            std::perror("tondrel fuzz: cannot make a scratch folder");
            std::abort();
        }
        path = pattern;
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    ScratchFolder(const ScratchFolder &) = delete;
    ScratchFolder &operator=(const ScratchFolder &) = delete;

    std::filesystem::path path;
};

} // namespace

std::vector<std::string> RunFuzzInput(const std::uint8_t *data, std::size_t size)
{
    const hostile::FuzzInput input = hostile::SplitFuzzInput(data, size);
    return hostile::ExerciseHeaderBytes(input.fileBytes, input.fileByteCount, input.settings);
}

std::vector<std::string> RunFuzzInputThroughFile(const std::uint8_t *data, std::size_t size)
{
    static const ScratchFolder scratch;
    hostile::FuzzInput input = hostile::SplitFuzzInput(data, size);
    input.settings.maxLiteralFrameReads = MaxLiteralFrameReads;
    return hostile::ExerciseWaveBytes(input.fileBytes, input.fileByteCount, input.settings,
                                      scratch.path)
        .faults;
}

// libFuzzer's start: the guard goes in once, as the programs install it.
extern "C" int LLVMFuzzerInitialize(int * /*argc*/, char *** /*argv*/)
{
    InstallBusErrorGuard();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::vector<std::string> faults = RunFuzzInput(data, size);
    if (faults.empty())
        return 0;
    for (const std::string &fault : faults)
        std::fprintf(stderr, "tondrel fuzz: %s\n", fault.c_str());
    // The fuzzer saves the input that led here as a crash.
    std::abort();
}
