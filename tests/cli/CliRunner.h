#pragma once

// Runs the built tondrel-cli as a child process and builds the small recordings the cli tests
// feed it.

#include "tests/support/TestWav.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace clitest {

struct CliResult
{
    int exitCode = -1; // the child's exit status; 128 + signal number when a signal ended it
    std::string out;   // all of standard output
    std::string err;   // all of standard error
};

struct CliRunOptions
{
    std::filesystem::path workingDirectory; // empty: the test's own
    std::string stdoutPath;                 // empty: captured; else standard output goes there
};

// A tondrel-cli child that runs: the test may signal it, then waits for its result. One that
// is never waited for is killed and reaped when this goes.
class RunningCli
{
public:
    RunningCli(pid_t child, std::unique_ptr<testwav::TempDir> captureFolder,
               std::string stdoutPath);
    RunningCli(RunningCli &&other) noexcept;
    RunningCli &operator=(RunningCli &&) = delete;
    ~RunningCli();

    pid_t Pid() const { return child; }
    CliResult Wait();

private:
    pid_t child;
    std::unique_ptr<testwav::TempDir> captureFolder;
    std::string stdoutPath; // empty: captured
};

// Starts tondrel-cli with args (without the program name). Standard input is /dev/null.
// Throws std::runtime_error when the child cannot be started.
RunningCli StartCli(const std::vector<std::string> &args, const CliRunOptions &options = {});

// Runs tondrel-cli as StartCli does and waits for it.
CliResult RunCli(const std::vector<std::string> &args, const CliRunOptions &options = {});

// Splits text into its lines, without the line ends; a last line without '\n' counts too.
std::vector<std::string> Lines(const std::string &text);

// Splits one line at each tab or run of blanks.
std::vector<std::string> Fields(const std::string &line);

// The whole of a file as text; empty when it cannot be read.
std::string ReadText(const std::filesystem::path &path);

using testwav::FolderEntries;

// A frame range start..end - 1.
using FrameRange = std::pair<std::int32_t, std::int32_t>;

// Interleaved samples for format (every channel alike) of frameCount frames: silence, except
// inside bursts, where the frames alternate between +loud and -loud with loud 10000 on the
// 16-bit scale (8-bit: 128 +/- 40, i.e. +/-10240; 24-bit: +/-10000 * 256).
std::vector<std::int32_t> BurstSamples(const testwav::Format &format, std::int32_t frameCount,
                                       const std::vector<FrameRange> &bursts);

// A canonical file of BurstSamples.
std::vector<std::uint8_t> BurstWav(const testwav::Format &format, std::int32_t frameCount,
                                   const std::vector<FrameRange> &bursts);

// A canonical 16-bit mono file at sampleRate holding samples as given.
std::vector<std::uint8_t> MonoWav(std::int32_t sampleRate,
                                  const std::vector<std::int32_t> &samples);

} // namespace clitest
