#include "align/SpokenScript.h"

#include "wave/LittleEndian.h"
#include "wave/decode/ChildProcess.h"

#include <chrono>
#include <cstring>

#include <sys/wait.h>

namespace {

using littleendian::ReadU16;
using littleendian::ReadU32;

// The longest the program may stay silent on one unit before it is given up.
constexpr std::chrono::milliseconds StallTimeout{30000};

// The samples of a WAV stream as espeak-ng writes it to standard output: a RIFF header whose
// sizes are placeholders (the stream's length is not known when it starts), a format chunk of
// 16-bit PCM, then the data chunk up to the stream's end. Empty when the bytes are not that.
bool SamplesOfStream(const std::vector<std::uint8_t> &bytes, std::vector<float> &samples,
                     std::int32_t &sampleRate)
{
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        return false;
    std::size_t offset = 12;
    std::int32_t channels = 0;
    std::int32_t bits = 0;
    while (offset + 8 <= bytes.size()) {
        const std::uint32_t chunkBytes = ReadU32(bytes.data() + offset + 4);
        if (std::memcmp(bytes.data() + offset, "fmt ", 4) == 0 && offset + 24 <= bytes.size()) {
            channels = static_cast<std::int32_t>(ReadU16(bytes.data() + offset + 10));
            sampleRate = static_cast<std::int32_t>(ReadU32(bytes.data() + offset + 12));
            bits = static_cast<std::int32_t>(ReadU16(bytes.data() + offset + 22));
        } else if (std::memcmp(bytes.data() + offset, "data", 4) == 0) {
            // The data run to the stream's end, whatever the placeholder size says.
            if (channels < 1 || bits != 16 || sampleRate < 1)
                return false;
            const std::size_t first = offset + 8;
            const std::size_t frameCount =
                (bytes.size() - first) / (2 * static_cast<std::size_t>(channels));
            samples.resize(frameCount);
            for (std::size_t frame = 0; frame < frameCount; ++frame) {
                float sum = 0.0f;
                for (std::int32_t channel = 0; channel < channels; ++channel) {
                    const std::size_t at = first + (frame * static_cast<std::size_t>(channels) +
                                                    static_cast<std::size_t>(channel)) *
                                                       2;
                    sum +=
                        static_cast<float>(static_cast<std::int16_t>(ReadU16(bytes.data() + at)));
                }
                samples[frame] = sum / (32768.0f * static_cast<float>(channels));
            }
            return true;
        }
        offset += 8 + chunkBytes + (chunkBytes & 1u);
    }
    return false;
}

std::string UnitName(std::size_t unitIndex)
{
    return "unit " + std::to_string(unitIndex + 1);
}

// The program's last line of complaint, for a reason.
std::string LastLine(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    const std::size_t lineStart = text.rfind('\n');
    return lineStart == std::string::npos ? text : text.substr(lineStart + 1);
}

} // namespace

std::string FindSpeechProgram()
{
    return FindProgram(SpeechProgramName);
}

std::string MissingSpeechProgramMessage()
{
    return std::string("needs the ") + SpeechProgramName +
           " program to speak the script, and it was not found on PATH; install it (on Debian "
           "and Ubuntu: apt-get install espeak-ng)";
}

Result<void> SpeakUnits(const std::string &programPath, const std::vector<std::string> &units,
                        const std::string &voice, const SpokenUnitSink &sink)
{
    std::vector<std::uint8_t> bytes;
    std::vector<float> samples;
    for (std::size_t unitIndex = 0; unitIndex < units.size(); ++unitIndex) {
        // The text goes after a space: a unit starting with '-' is then not read as an option.
        const std::vector<std::string> arguments{SpeechProgramName, "-v", voice, "--stdout",
                                                 " " + units[unitIndex]};
        ChildProcess child;
        const int spawnError = SpawnChild(programPath, arguments, child);
        if (spawnError != 0)
            return Failure::FromSystem(std::string("cannot start ") + SpeechProgramName + ": " +
                                           std::strerror(spawnError),
                                       spawnError);
        bytes.clear();
        std::string errorText;
        const int drainError = DrainChild(
            child, StallTimeout, errorText,
            [&bytes](const std::uint8_t *data, std::size_t byteCount) {
                bytes.insert(bytes.end(), data, data + byteCount);
                return true;
            },
            [] { return true; });
        const int status = child.Wait(std::chrono::milliseconds(5000));
        if (drainError != 0)
            return Failure::FromSystem(std::string(SpeechProgramName) + " failed on " +
                                           UnitName(unitIndex) + ": " + std::strerror(drainError),
                                       drainError);
        std::int32_t sampleRate = 0;
        const bool exitedWell = status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (!exitedWell || !SamplesOfStream(bytes, samples, sampleRate) || samples.empty()) {
            const std::string said = LastLine(errorText);
            return Failure{std::string(SpeechProgramName) + " gave no speech for " +
                           UnitName(unitIndex) + " with voice \"" + voice + "\"" +
                           (said.empty() ? std::string() : ": " + said)};
        }
        if (!sink(unitIndex, samples, sampleRate))
            return Failure{"stopped", 0, FailureKind::Cancelled};
    }
    return Result<void>::Done();
}
