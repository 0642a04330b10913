/*
 * Forks and executes the program under test with its output sent to files, then turns its end into
 * an exit code and two strings. StartCli hands the process id and the folder of captured output to
 * a RunningCli, whose Wait reaps the child before it reads those files. The id doubles as the
 * state: it is positive while a child is still owed a wait, and -1 once it was reaped or moved
 * away. The remaining functions split text for the checks and synthesize recordings from frame
 * ranges.
 */
#include "tests/cli/CliRunner.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <utility>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace clitest {

RunningCli StartCli(const std::vector<std::string> &args, const CliRunOptions &options)
{
    // Files rather than pipes: the child may fill both streams before the parent reads.
    auto captureFolder = std::make_unique<testwav::TempDir>();
    const std::string outPath = options.stdoutPath.empty()
                                    ? (captureFolder->Path() / "stdout").string()
                                    : options.stdoutPath;
    const std::string errPath = (captureFolder->Path() / "stderr").string();

    std::vector<std::string> argStrings{TONDREL_CLI_PATH};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    // These pointers lead into argStrings, so they are taken only after its last insertion;
    // growing it later could move the strings and leave argv dangling.
    std::vector<char *> argv;
    for (std::string &arg : argStrings)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    // The paths and argv are built before this point because building them allocates, which the
    // child must not do after the fork.
    const pid_t child = fork();
    if (child < 0)
        throw std::runtime_error("fork failed");
    if (child == 0) {
        // Only async-signal-safe calls from here on.
        const int inFd = open("/dev/null", O_RDONLY);
        const int outFd = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int errFd = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (inFd < 0 || outFd < 0 || errFd < 0 || dup2(inFd, 0) < 0 || dup2(outFd, 1) < 0 ||
            dup2(errFd, 2) < 0)
            _exit(126);
        // The output files are opened before this, so a relative stdoutPath is resolved in the
        // parent's directory, not in workingDirectory.
        if (!options.workingDirectory.empty() && chdir(options.workingDirectory.c_str()) != 0)
            _exit(126);
        execv(argv[0], argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and stdio buffers copied
        // from the test process; the parent sees the failure as exit code 127, or 126 for the
        // setup above.
        _exit(127);
    }
    return RunningCli(child, std::move(captureFolder), options.stdoutPath);
}

RunningCli::RunningCli(pid_t runningChild, std::unique_ptr<testwav::TempDir> folder,
                       std::string stdoutFile)
    : child(runningChild)
    , captureFolder(std::move(folder))
    , stdoutPath(std::move(stdoutFile))
{}

// The source is left with -1, so its destructor does not kill the child that now belongs here.
RunningCli::RunningCli(RunningCli &&other) noexcept
    : child(std::exchange(other.child, -1))
    , captureFolder(std::move(other.captureFolder))
    , stdoutPath(std::move(other.stdoutPath))
{}

RunningCli::~RunningCli()
{
    // The check matters: kill with -1 would signal every process it may. The child is reaped here,
    // before the members and thus the capture folder are destroyed.
    if (child > 0) {
        kill(child, SIGKILL);
        while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
}

CliResult RunningCli::Wait()
{
    if (child <= 0)
        throw std::runtime_error("the child was already waited for");
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            throw std::runtime_error("waitpid failed");
    }
    // Once reaped, the id may be given to another process, so the destructor must not use it
    // again.
    child = -1;
    CliResult result;
    if (WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.exitCode = 128 + WTERMSIG(status);
    if (stdoutPath.empty())
        result.out = ReadText(captureFolder->Path() / "stdout");
    result.err = ReadText(captureFolder->Path() / "stderr");
    return result;
}

CliResult RunCli(const std::vector<std::string> &args, const CliRunOptions &options)
{
    return StartCli(args, options).Wait();
}

std::vector<std::string> Lines(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Empty fields are not kept: "a\t\tb" gives "a" and "b".
std::vector<std::string> Fields(const std::string &line)
{
    std::vector<std::string> fields;
    std::string field;
    for (char character : line) {
        if (character == ' ' || character == '\t') {
            if (!field.empty())
                fields.push_back(field);
            field.clear();
        } else {
            field += character;
        }
    }
    if (!field.empty())
        fields.push_back(field);
    return fields;
}

std::string ReadText(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::int32_t> BurstSamples(const testwav::Format &format, std::int32_t frameCount,
                                       const std::vector<FrameRange> &bursts)
{
    // 8-bit samples are unsigned around 128, so a burst there alternates between 168 and 88; the
    // other depths are centred on 0.
    std::int32_t silence = 0;
    std::int32_t loud = 10000;
    if (format.bitsPerSample == 8) {
        silence = 128;
        loud = 40;
    } else if (format.bitsPerSample == 24) {
        loud = 10000 * 256;
    }
    std::vector<std::int32_t> samples;
    for (std::int32_t frame = 0; frame < frameCount; ++frame) {
        const bool inBurst =
            std::any_of(bursts.begin(), bursts.end(), [&](const FrameRange &burst) {
                return frame >= burst.first && frame < burst.second;
            });
        // The sign follows the frame's number in the file, not in the burst, so a burst that
        // starts on an odd frame starts with -loud.
        const std::int32_t value = inBurst ? silence + (frame % 2 == 0 ? loud : -loud) : silence;
        for (std::uint16_t channel = 0; channel < format.channels; ++channel)
            samples.push_back(value);
    }
    return samples;
}

std::vector<std::uint8_t> BurstWav(const testwav::Format &format, std::int32_t frameCount,
                                   const std::vector<FrameRange> &bursts)
{
    return testwav::CanonicalWav(
        format, testwav::EncodeSamples(format, BurstSamples(format, frameCount, bursts)));
}

std::vector<std::uint8_t> MonoWav(std::int32_t sampleRate, const std::vector<std::int32_t> &samples)
{
    const testwav::Format format{1, 1, sampleRate, 16};
    return testwav::CanonicalWav(format, testwav::EncodeSamples(format, samples));
}

} // namespace clitest
