/*
 * Runs the info command on WAV files and checks what it reports as JSON and as text. One table
 * holds formats whose bytes the tests build in memory, and every row goes through both the JSON
 * and the text test. The other table holds shell commands that make a file with sox or ffmpeg, so
 * its rows need those tools on the path; they check the layout read, the data offset and the order
 * of the JSON keys. Each test writes into its own temporary folder, so no row depends on another.
 */
#include "tests/cli/CliRunner.h"

#include "tests/support/NamedCases.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <map>
#include <string>

namespace {

using clitest::RunCli;
using testwav::Format;

// A file whose format chunk is 18 bytes long, with a LIST chunk between it and the data chunk:
// the samples then start at byte 58, not 44.
std::vector<std::uint8_t> LongHeaderWav(const Format &format, std::int32_t frameCount)
{
    // One zero per channel and frame: 11025 stereo frames give 22050 samples, which are 44100
    // bytes at 16 bits.
    const std::vector<std::uint8_t> sampleBytes = testwav::EncodeSamples(
        format,
        std::vector<std::int32_t>(static_cast<std::size_t>(frameCount) * format.channels, 0));
    std::vector<std::uint8_t> bytes;
    testwav::AppendText(bytes, "RIFF");
    // The RIFF size leaves out its own 8-byte header: 4 for WAVE, 8 + 18 for the format chunk, 8 +
    // 4 for LIST and 8 for the data header make 50. Another chunk changes this sum and the
    // expected data offset, which is always 8 more.
    testwav::AppendU32(bytes, static_cast<std::uint32_t>(50 + sampleBytes.size()));
    testwav::AppendText(bytes, "WAVEfmt ");
    testwav::AppendU32(bytes, 18);
    testwav::AppendU16(bytes, format.formatTag);
    testwav::AppendU16(bytes, format.channels);
    testwav::AppendU32(bytes, static_cast<std::uint32_t>(format.sampleRate));
    // The byte rate and the block size below take two bytes per sample, so a row with longHeader
    // must have 16 bits: 22050 Hz stereo gives 88200 and 4.
    testwav::AppendU32(bytes, static_cast<std::uint32_t>(format.sampleRate) * format.channels * 2u);
    testwav::AppendU16(bytes, format.channels * 2u);
    testwav::AppendU16(bytes, format.bitsPerSample);
    testwav::AppendU16(bytes, 0); // extra format bytes: none
    testwav::AppendText(bytes, "LIST");
    testwav::AppendU32(bytes, 4);
    testwav::AppendText(bytes, "INFO");
    testwav::AppendText(bytes, "data");
    // With 16-bit samples this size is even, so no pad byte has to follow the data.
    testwav::AppendU32(bytes, static_cast<std::uint32_t>(sampleBytes.size()));
    bytes.insert(bytes.end(), sampleBytes.begin(), sampleBytes.end());
    return bytes;
}

struct InfoCase
{
    const char *name;
    Format format;
    std::int32_t frameCount;
    bool longHeader;
    // Where the first sample byte lies, counted from the start of the file: 44 is 12 for the RIFF
    // header, 8 + 16 for the format chunk and 8 for the data header.
    std::int32_t dataOffset;
    // Frames divided by the rate, with six decimals: 100 frames at 8000 Hz are 0.012500.
    const char *durationText;  // as info prints it, without the unit
    // For 8 bits the middle is 128, so 128 maps to 0 and 255 to 32512. For 24 bits the division
    // rounds down, so -1 stays -1 and does not become 0.
    const char *detectorScale; // how a sample maps onto the detector's scale
};

// Test names in listings show the case name, not the bytes of the case.
void PrintTo(const InfoCase &row, std::ostream *out)
{
    *out << row.name;
}

class InfoCommand : public testing::TestWithParam<InfoCase>
{
protected:
    // Writes the row's file into the caller's folder, which has to last until the command has run.
    std::string WriteInput(const testwav::TempDir &folder) const
    {
        const InfoCase &info = GetParam();
        if (info.longHeader)
            return folder.Write("take.wav", LongHeaderWav(info.format, info.frameCount));
        return folder.Write("take.wav", clitest::BurstWav(info.format, info.frameCount, {}));
    }
};

TEST_P(InfoCommand, JsonHoldsExactlyTheFormatValuesAndTheLayout)
{
    const InfoCase &info = GetParam();
    testwav::TempDir folder;
    const clitest::CliResult result = RunCli({"info", WriteInput(folder), "--json"});

    // Stops here on a failed run, since parsing output that is not JSON would throw.
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const nlohmann::json expected = {
        {"channels", info.format.channels},
        {"bitsPerSample", info.format.bitsPerSample},
        {"sampleRate", info.format.sampleRate},
        {"frameCount", info.frameCount},
        {"dataOffset", info.dataOffset},
        {"layout", "canonical"},
        {"sampleFormat", "integer"},
        {"detectorScale", info.detectorScale},
    };
    // Compares whole objects, so a missing key fails as well as an extra one. Key order plays no
    // part here; InfoLayout checks it.
    EXPECT_EQ(nlohmann::json::parse(result.out), expected);
}

TEST_P(InfoCommand, TextNamesEveryValueWithItsUnit)
{
    const InfoCase &info = GetParam();
    testwav::TempDir folder;
    const std::string path = WriteInput(folder);
    const clitest::CliResult result = RunCli({"info", path});

    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const std::map<std::string, std::string> expected{
        {"file", path},
        {"channels", std::to_string(info.format.channels)},
        {"bits per sample", std::to_string(info.format.bitsPerSample)},
        {"sample rate", std::to_string(info.format.sampleRate) + " Hz"},
        {"frame count", std::to_string(info.frameCount)},
        {"duration", std::string(info.durationText) + " s"},
        {"data offset", std::to_string(info.dataOffset)},
        {"layout", "canonical"},
        {"sample format", "integer"},
        {"detector scale", info.detectorScale},
    };
    // Keyed by label, so the comparison finds missing and extra lines but does not depend on their
    // order.
    std::map<std::string, std::string> shown;
    for (const std::string &line : clitest::Lines(result.out)) {
        // "label   value": the label ends where a run of two blanks starts.
        const std::size_t gap = line.find("  ");
        ASSERT_NE(gap, std::string::npos) << line;
        // Skips the whole run of blanks, however wide the column. Single blanks stay in both
        // parts, as in "sample rate" and "16000 Hz". A line needs some value after its label, or
        // substr throws; a duration that cannot be given shows as "-".
        shown[line.substr(0, gap)] = line.substr(line.find_first_not_of(' ', gap));
    }
    EXPECT_EQ(shown, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, InfoCommand,
    testing::Values(
        InfoCase{"Mono16At16000", {1, 1, 16000, 16}, 1600, false, 44, "0.100000", "x"},
        InfoCase{"Stereo8At8000", {1, 2, 8000, 8}, 100, false, 44, "0.012500", "(x - 128) * 256"},
        InfoCase{"Stereo24At48000",
                 {1, 2, 48000, 24},
                 4800,
                 false,
                 44,
                 "0.100000",
                 "top 16 bits: x / 256 rounded down"},
        InfoCase{"FormatTagZero", {0, 1, 44100, 16}, 44100, false, 44, "1.000000", "x"},
        InfoCase{"LongFormatChunkAndList", {1, 2, 22050, 16}, 11025, true, 58, "0.500000", "x"},
        // A rate of 0 loads, but its frames have no duration.
        InfoCase{"RateZero", {1, 1, 0, 16}, 10, false, 44, "-", "x"}),
    testwav::CaseName);

// Which layout was read: the chunk list walked for a file with a chunk before its format chunk,
// the extensible format for one written so by sox.
struct LayoutCase
{
    std::string name;
    std::string command; // makes the file at "$OUT"
    std::string layout;
    std::int32_t dataOffset;
    // These defaults suit 16-bit integer files, so such rows end after the data offset.
    std::string sampleFormat = "integer";
    std::string detectorScale = "x";
};

class InfoLayout : public testing::TestWithParam<LayoutCase>
{
};

TEST_P(InfoLayout, JsonNamesTheLayoutRead)
{
    const LayoutCase &layoutCase = GetParam();
    testwav::TempDir folder;
    const std::string path = (folder.Path() / "take.wav").string();
    // OUT is set as a shell variable for the commands after it. The single quotes keep blanks in
    // the path together, but the path must not hold a single quote itself.
    const std::string command = "OUT='" + path + "'; " + layoutCase.command + " 2>&1";
    // A missing tool or a failed command gives a nonzero status and fails the test; it is not
    // skipped.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    const clitest::CliResult result = RunCli({"info", path, "--json"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const nlohmann::json shown = nlohmann::json::parse(result.out);
    EXPECT_EQ(shown["layout"], layoutCase.layout);
    EXPECT_EQ(shown["dataOffset"], layoutCase.dataOffset);
    EXPECT_EQ(shown["sampleFormat"], layoutCase.sampleFormat);
    EXPECT_EQ(shown["detectorScale"], layoutCase.detectorScale);
    // The fields added for these formats come behind the earlier ones, in their order.
    const nlohmann::ordered_json ordered = nlohmann::ordered_json::parse(result.out);
    // nlohmann::json sorts its keys by name, so the printed order shows only in the ordered_json
    // parse.
    std::vector<std::string> keys;
    for (const auto &item : ordered.items())
        keys.push_back(item.key());
    EXPECT_EQ(keys,
              (std::vector<std::string>{"channels", "bitsPerSample", "sampleRate", "frameCount",
                                        "dataOffset", "layout", "sampleFormat", "detectorScale"}));
}

// In the Chunks row the offset is 12 + (8 + 28) + (8 + 16) + 8 = 80. Its header is written by hand
// around raw samples from sox: 0.1 s at 8000 Hz and 16 bits are 1600 bytes, so a change of rate,
// length or bit depth must also be made in the printf bytes.
INSTANTIATE_TEST_SUITE_P(
    Files, InfoLayout,
    testing::Values(
        LayoutCase{"Canonical", "sox -n -r 8000 -b 16 -c 1 \"$OUT\" synth 0.1 sine 440",
                   "canonical", 44},
        LayoutCase{"Extensible", "sox -n -r 48000 -b 24 -c 1 \"$OUT\" synth 0.1 sine 440",
                   "extensible", 80, "integer", "top 16 bits: x / 256 rounded down"},
        LayoutCase{"Extensible32Bit", "sox -n -r 48000 -b 32 -c 1 \"$OUT\" synth 0.1 sine 440",
                   "extensible", 80, "integer", "top 16 bits: x / 65536 rounded down"},
        LayoutCase{
            "Float", "sox -n -r 48000 -e floating-point -b 32 -c 1 \"$OUT\" synth 0.1 sine 440",
            "canonical", 58, "float", "x * 32768 rounded down, clamped to -32768..32767, NaN as 0"},
        LayoutCase{"ExtensibleDouble",
                   "ffmpeg -v error -f lavfi -i sine=f=440:d=0.1 -c:a pcm_f64le -y \"$OUT\"",
                   "extensible", 114, "float",
                   "x * 32768 rounded down, clamped to -32768..32767, NaN as 0"},
        // A JUNK chunk of 28 bytes, then the format chunk and the data chunk.
        LayoutCase{"Chunks",
                   "sox -n -r 8000 -b 16 -c 1 -t raw \"$OUT.raw\" synth 0.1 sine 440 && "
                   "{ printf 'RIFF\\000\\000\\000\\000WAVEJUNK\\034\\000\\000\\000'; "
                   "head -c 28 /dev/zero; "
                   "printf 'fmt \\020\\000\\000\\000\\001\\000\\001\\000\\100\\037"
                   "\\000\\000\\200\\076\\000\\000\\002\\000\\020\\000'; "
                   "printf 'data\\100\\006\\000\\000'; cat \"$OUT.raw\"; } > \"$OUT\"",
                   "chunks", 80}),
    testwav::CaseName);

} // namespace
