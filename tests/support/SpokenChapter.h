#pragma once

// A chapter read aloud, made for the tests and benchmarks of script alignment: each sentence
// spoken by the espeak-ng program with a voice, speed and pitch of the caller's choosing, the
// sentences joined by pauses of known length, light noise over everything, written as a 16-bit
// mono WAV file at 44.1 kHz. Where each sentence's speech starts and ends is known to the frame.
// Made once and kept in a cache folder (named by a hash of everything that shapes it), so that
// several test processes share one synthesis.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace spokenchapter {

struct ChapterRecipe
{
    std::vector<std::string> sentences;
    std::string voice = "en-us";
    std::int32_t wordsPerMinute = 150;
    std::int32_t pitch = 70;           // espeak-ng's 0..99
    std::vector<std::int32_t> pauseMs; // before sentence i (pauseMs[0] leads the file); the
                                       // last entry repeats for the rest, and one more after
    std::int32_t noisePeak = 60;       // uniform noise, +/- this on the 16-bit scale
};

// One sentence's speech in the chapter, frames start..end - 1 at 44.1 kHz.
struct SpokenSentence
{
    std::int64_t start = 0;
    std::int64_t end = 0;
};

struct Chapter
{
    std::filesystem::path path;
    std::int32_t sampleRate = 44100;
    std::int64_t frameCount = 0;
    std::vector<SpokenSentence> sentences;
};

// Whether espeak-ng is on PATH.
bool HaveSpeechProgram();

// The chapter of recipe, made in cacheFolder unless it is there already. Nothing when espeak-ng
// is missing or fails.
std::optional<Chapter> MakeChapter(const ChapterRecipe &recipe,
                                   const std::filesystem::path &cacheFolder);

} // namespace spokenchapter
