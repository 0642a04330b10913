/*
 * Has espeak-ng speak each sentence of a recipe, joins the sentences with pauses, lays faint noise
 * over the whole and stores it as a 16-bit mono WAV, with the frame range of each sentence in a
 * times file beside it. MakeChapter drives it all: it derives the file names from the recipe and
 * returns early when a matching times file is found. Otherwise it collects the frames in memory,
 * then writes the WAV and after it the times. The synthesis runs through the shell, so the text
 * put into a command goes through Quoted first.
 */
#include "tests/support/SpokenChapter.h"

#include <unistd.h>

#include <algorithm>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

namespace spokenchapter {
namespace {

constexpr std::int32_t ChapterRate = 44100;
constexpr std::int32_t SpeechRate = 22050; // espeak-ng's own

// A shell cannot escape a quote inside single quotes, so each one closes the string, adds an
// escaped quote and opens it again: it's becomes 'it'\''s'.
std::string Quoted(const std::string &text)
{
    std::string quoted = "'";
    for (const char character : text) {
        if (character == '\'')
            quoted += "'\\''";
        else
            quoted.push_back(character);
    }
    return quoted + "'";
}

std::vector<std::uint8_t> ReadBytes(const std::filesystem::path &path)
{
    std::ifstream stream(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

// The 16-bit mono samples of a WAV file espeak-ng wrote; empty when it is not one.
std::vector<std::int16_t> SpokenSamples(const std::filesystem::path &path)
{
    const std::vector<std::uint8_t> bytes = ReadBytes(path);
    // Chunks start after the 12 bytes of "RIFF", the size and "WAVE".
    std::size_t offset = 12;
    while (offset + 8 <= bytes.size()) {
        const std::uint32_t chunkBytes = bytes[offset + 4] | bytes[offset + 5] << 8 |
                                         bytes[offset + 6] << 16 |
                                         static_cast<std::uint32_t>(bytes[offset + 7]) << 24;
        if (std::memcmp(bytes.data() + offset, "data", 4) == 0) {
            // Takes what follows up to the end of the file, whatever size the chunk states; an odd
            // last byte is dropped. The copy expects a little-endian host.
            std::vector<std::int16_t> samples((bytes.size() - offset - 8) / 2);
            std::memcpy(samples.data(), bytes.data() + offset + 8, samples.size() * 2);
            return samples;
        }
        // Chunks are padded to even length: one of 5 bytes moves the offset by 8 + 5 + 1 = 14.
        offset += 8 + chunkBytes + (chunkBytes & 1u);
    }
    return {};
}

void PutU32(std::string &bytes, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(static_cast<char>((value >> shift) & 0xFFu));
}

void PutU16(std::string &bytes, std::uint32_t value)
{
    bytes.push_back(static_cast<char>(value & 0xFFu));
    bytes.push_back(static_cast<char>((value >> 8) & 0xFFu));
}

// The key covers the recipe, not the code: after a change to the synthesis or the noise, chapters
// already in the cache folder are still returned until they are deleted.
std::string RecipeKey(const ChapterRecipe &recipe)
{
    std::ostringstream text;
    text << recipe.voice << '|' << recipe.wordsPerMinute << '|' << recipe.pitch << '|'
         << recipe.noisePeak << '|';
    for (const std::int32_t pause : recipe.pauseMs)
        text << pause << ',';
    for (const std::string &sentence : recipe.sentences)
        text << sentence << '\n';
    std::ostringstream key;
    key << std::hex << std::hash<std::string>{}(text.str());
    return key.str();
}

} // namespace

bool HaveSpeechProgram()
{
    return std::system("command -v espeak-ng >/dev/null 2>&1") == 0;
}

std::optional<Chapter> MakeChapter(const ChapterRecipe &recipe,
                                   const std::filesystem::path &cacheFolder)
{
    // An empty pause list must stop here, because pauseBefore takes the last entry. The speech
    // program is required even when the chapter is already cached.
    if (!HaveSpeechProgram() || recipe.sentences.empty() || recipe.pauseMs.empty())
        return std::nullopt;
    std::error_code error;
    std::filesystem::create_directories(cacheFolder, error);
    const std::string key = RecipeKey(recipe);
    Chapter chapter;
    chapter.path = cacheFolder / ("chapter_" + key + ".wav");
    const std::filesystem::path timesPath = cacheFolder / ("chapter_" + key + ".times");

    // Made before: the times file is written last, so its presence says both are whole.
    if (std::ifstream times(timesPath); times) {
        std::int64_t start = 0;
        std::int64_t end = 0;
        times >> chapter.frameCount;
        while (times >> start >> end)
            chapter.sentences.push_back({start, end});
        // A times file with another number of sentences is discarded and the chapter is made anew.
        if (chapter.sentences.size() == recipe.sentences.size())
            return chapter;
        chapter.sentences.clear();
    }

    // The process id keeps test programs that run at once from writing to each other's temporary
    // files.
    const std::string unique = std::to_string(getpid());
    const std::filesystem::path speechPath = cacheFolder / ("sentence_" + unique + ".wav");
    // The last pause repeats once the list runs out: {500, 200} with three sentences gives 500,
    // 200, 200, and 200 again after the last one.
    const auto pauseBefore = [&recipe](std::size_t index) {
        return recipe.pauseMs[std::min(index, recipe.pauseMs.size() - 1)];
    };
    std::vector<std::int16_t> frames;
    // A fixed seed, so the same recipe gets the same noise on each run.
    std::uint32_t noiseState = 12345;
    const auto addPause = [&frames](std::int32_t pauseMs) {
        // Multiplied before dividing to keep precision: 500 ms gives 500 * 44100 / 1000 = 22050
        // frames. A pause must not be negative, as the cast would make it huge.
        frames.insert(frames.end(), static_cast<std::size_t>(pauseMs) * ChapterRate / 1000, 0);
    };
    for (std::size_t index = 0; index < recipe.sentences.size(); ++index) {
        const std::string command =
            "espeak-ng -v " + Quoted(recipe.voice) + " -s " +
            std::to_string(recipe.wordsPerMinute) + " -p " + std::to_string(recipe.pitch) + " -w " +
            Quoted(speechPath.string()) + " " + Quoted(recipe.sentences[index]) + " 2>/dev/null";
        if (std::system(command.c_str()) != 0)
            return std::nullopt;
        std::vector<std::int16_t> speech = SpokenSamples(speechPath);
        // The sentence's own speech, without the silence espeak-ng puts around it.
        std::size_t first = 0;
        // With a threshold of 64, the samples 0, 10, 300, -20, 90, 5 are cut to 300, -20, 90;
        // quiet samples inside the speech stay.
        std::size_t last = speech.size();
        while (first < last && std::abs(speech[first]) < 64)
            ++first;
        while (last > first && std::abs(speech[last - 1]) < 64)
            --last;
        // Also reached when SpokenSamples found no data chunk.
        if (last == first)
            return std::nullopt;
        addPause(pauseBefore(index));
        const auto start = static_cast<std::int64_t>(frames.size());
        // 22050 Hz to 44100 Hz: every sample, then the mean of it and the next.
        for (std::size_t sample = first; sample < last; ++sample) {
            // The samples 100, 200 become 100, 150, 200, 100: the last one is averaged with 0. A
            // sentence thus takes twice its trimmed length.
            frames.push_back(speech[sample]);
            const std::int32_t next = sample + 1 < last ? speech[sample + 1] : 0;
            frames.push_back(static_cast<std::int16_t>((speech[sample] + next) / 2));
        }
        chapter.sentences.push_back({start, static_cast<std::int64_t>(frames.size())});
    }
    // This index is one past the last sentence, so a recipe with one more pause than sentences
    // sets the closing silence itself.
    addPause(pauseBefore(recipe.sentences.size()));
    std::filesystem::remove(speechPath, error);
    static_assert(SpeechRate * 2 == ChapterRate);

    for (std::int16_t &frame : frames) {
        noiseState = noiseState * 1664525u + 1013904223u;
        // The upper 16 bits are folded into -noisePeak to noisePeak: for a peak of 3, the
        // remainder by 7 is 0 to 6, less 3 gives -3 to 3. A peak of 0 adds nothing.
        const std::int32_t noise =
            static_cast<std::int32_t>(noiseState >> 16) % (2 * recipe.noisePeak + 1) -
            recipe.noisePeak;
        // The sum is an int, clamped so that loud speech plus noise does not wrap around in 16
        // bits.
        frame = static_cast<std::int16_t>(std::clamp(frame + noise, -32768, 32767));
    }
    chapter.frameCount = static_cast<std::int64_t>(frames.size());

    std::string bytes = "RIFF";
    const auto dataBytes = static_cast<std::uint32_t>(frames.size() * 2);
    PutU32(bytes, 36 + dataBytes);
    bytes += "WAVEfmt ";
    PutU32(bytes, 16);
    // PCM, one channel, then the rate, bytes per second (44100 * 2 = 88200), bytes per frame and
    // bits per sample.
    PutU16(bytes, 1);
    PutU16(bytes, 1);
    PutU32(bytes, ChapterRate);
    PutU32(bytes, ChapterRate * 2);
    PutU16(bytes, 2);
    PutU16(bytes, 16);
    bytes += "data";
    PutU32(bytes, dataBytes);
    bytes.append(reinterpret_cast<const char *>(frames.data()), dataBytes);
    // Written under a name of its own and then renamed, so that the final path does not show a
    // half-written file. The inner block closes the stream before the rename.
    const std::filesystem::path partPath = chapter.path.string() + "." + unique;
    {
        std::ofstream out(partPath, std::ios::binary);
        out << bytes;
        if (!out)
            return std::nullopt;
    }
    std::filesystem::rename(partPath, chapter.path, error);
    const std::filesystem::path timesPart = timesPath.string() + "." + unique;
    {
        std::ofstream times(timesPart);
        // The frame count, then one start and end pair per line, in the order the cache branch
        // above reads them.
        times << chapter.frameCount << '\n';
        for (const SpokenSentence &sentence : chapter.sentences)
            times << sentence.start << ' ' << sentence.end << '\n';
        if (!times)
            return std::nullopt;
    }
    std::filesystem::rename(timesPart, timesPath, error);
    if (error)
        return std::nullopt;
    return chapter;
}

} // namespace spokenchapter
