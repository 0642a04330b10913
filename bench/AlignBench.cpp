// Script alignment on a long generated chapter: sentences of plain words spoken by espeak-ng
// (en-us, slower and higher than the script's voice), pauses of 0.4 to 1.2 s between them and
// light noise; the chapter made once and kept in the build folder. Times each stage (the
// script spoken, the recording's features, the warp, the placement), the real-time factor of
// the whole, the peak of the process's anonymous resident memory while it runs, and the share of
// sentences cut inside the pauses around them. Arguments: the chapter's minutes.

#include "align/ScriptAlignment.h"
#include "align/SpokenScript.h"
#include "edit/Session.h"
#include "tests/support/SpokenChapter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// The process's anonymous resident memory (RssAnon in /proc/self/status) in bytes.
double RssAnonBytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("RssAnon:", 0) == 0)
            return std::stod(line.substr(8)) * 1024.0;
    return 0.0;
}

// Samples RssAnon every 20 ms while it lives and keeps the highest.
class PeakMemory
{
public:
    PeakMemory()
        : sampler([this] {
            while (!stop.load()) {
                peak = std::max(peak.load(), RssAnonBytes());
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        })
    {}
    ~PeakMemory() { Stop(); }
    double Stop()
    {
        stop = true;
        if (sampler.joinable())
            sampler.join();
        return std::max(peak.load(), RssAnonBytes());
    }

private:
    std::atomic<bool> stop{false};
    std::atomic<double> peak{0.0};
    std::thread sampler;
};

// Sentences of 6 to 15 plain words, the same for every run, enough for minutes of speech at
// about 2.4 words a second with its pauses.
std::vector<std::string> ChapterSentences(std::int64_t minutes)
{
    static const char *const words[] = {
        "the",     "river",  "morning",  "quiet",  "stone",   "garden",  "window", "people",
        "walked",  "slowly", "under",    "bright", "evening", "little",  "house",  "across",
        "winter",  "found",  "old",      "letter", "table",   "voice",   "road",   "forest",
        "carried", "water",  "children", "spoke",  "softly",  "between", "hills",  "summer",
        "station", "train",  "waited",   "long",   "while",   "market",  "busy",   "street"};
    constexpr std::size_t wordCount = sizeof(words) / sizeof(words[0]);
    std::uint32_t state = 2024;
    const auto next = [&state](std::uint32_t range) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % range;
    };
    // About 5.2 s a sentence with its pause.
    const auto sentenceCount = static_cast<std::size_t>(minutes * 60 * 10 / 52);
    std::vector<std::string> sentences;
    for (std::size_t index = 0; index < sentenceCount; ++index) {
        std::string sentence;
        const std::uint32_t length = 6 + next(10);
        for (std::uint32_t word = 0; word < length; ++word) {
            std::string text = words[next(wordCount)];
            if (word == 0)
                text[0] = static_cast<char>(text[0] - 'a' + 'A');
            sentence += (word == 0 ? "" : " ") + text;
        }
        sentences.push_back(sentence + ".");
    }
    return sentences;
}

void BM_AlignChapter(benchmark::State &state)
{
    if (!spokenchapter::HaveSpeechProgram()) {
        state.SkipWithError("espeak-ng is not installed");
        return;
    }
    spokenchapter::ChapterRecipe recipe;
    recipe.sentences = ChapterSentences(state.range(0));
    recipe.voice = "en-us";
    recipe.wordsPerMinute = 150;
    recipe.pitch = 70;
    for (std::size_t index = 0; index <= recipe.sentences.size(); ++index)
        recipe.pauseMs.push_back(400 + static_cast<std::int32_t>((index * 7919) % 800));
    const std::optional<spokenchapter::Chapter> chapter =
        spokenchapter::MakeChapter(recipe, TONDREL_CHAPTER_CACHE);
    if (!chapter) {
        state.SkipWithError("espeak-ng could not speak the chapter");
        return;
    }
    Session session;
    if (!session.Load(chapter->path.string()).Ok()) {
        state.SkipWithError("the chapter did not load");
        return;
    }
    session.DetectWith(CutOptions{}, true);
    const std::string program = FindSpeechProgram();

    using Clock = std::chrono::steady_clock;
    const auto secondsSince = [](Clock::time_point start) {
        return std::chrono::duration<double>(Clock::now() - start).count();
    };
    double spokenSeconds = 0, featureSeconds = 0, warpSeconds = 0, placeSeconds = 0;
    double peakBytes = 0;
    ScriptPlacement placement;
    for (auto _ : state) {
        PeakMemory peak;
        auto start = Clock::now();
        const Result<SpokenScript> spoken = SpeakScript(program, recipe.sentences, "en");
        spokenSeconds = secondsSince(start);
        if (!spoken.Ok()) {
            state.SkipWithError(spoken.Reason().c_str());
            return;
        }
        start = Clock::now();
        const FeatureTrack recording = RecordingFeatures(session.File());
        featureSeconds = secondsSince(start);
        start = Clock::now();
        const Result<std::vector<WarpStep>> path = WarpTracks(spoken->features, recording);
        warpSeconds = secondsSince(start);
        start = Clock::now();
        placement = PlaceUnits(spoken.Value(), recording, path.Value(), session.Segments());
        placeSeconds = secondsSince(start);
        peakBytes = peak.Stop();
    }

    // Sentences whose cut lies in the pauses around them (40 ms of the detector's edge allowed).
    constexpr std::int64_t tolerance = 44100 * 40 / 1000;
    const auto &spokenSentences = chapter->sentences;
    std::size_t inPauses = 0;
    for (std::size_t index = 0; index < placement.segments.size(); ++index) {
        const std::size_t sentence = placement.unitIndices[index];
        const Segment &segment = placement.segments[index];
        const std::int64_t before = sentence == 0 ? 0 : spokenSentences[sentence - 1].end;
        const std::int64_t after = sentence + 1 < spokenSentences.size()
                                       ? spokenSentences[sentence + 1].start
                                       : chapter->frameCount;
        if (segment.start >= before &&
            segment.start <= spokenSentences[sentence].start + tolerance &&
            segment.end >= spokenSentences[sentence].end - tolerance && segment.end <= after)
            ++inPauses;
    }
    const double audioSeconds = static_cast<double>(chapter->frameCount) / 44100.0;
    const double total = spokenSeconds + featureSeconds + warpSeconds + placeSeconds;
    state.counters["audio_min"] = audioSeconds / 60.0;
    state.counters["sentences"] = static_cast<double>(recipe.sentences.size());
    state.counters["speak_s"] = spokenSeconds;
    state.counters["features_s"] = featureSeconds;
    state.counters["warp_s"] = warpSeconds;
    state.counters["place_s"] = placeSeconds;
    state.counters["real_time_x"] = total / audioSeconds;
    state.counters["peak_anon_MB"] = peakBytes / 1e6;
    state.counters["in_pauses_pct"] =
        100.0 * static_cast<double>(inPauses) / static_cast<double>(recipe.sentences.size());
}

BENCHMARK(BM_AlignChapter)
    ->Arg(10)
    ->Arg(60)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

} // namespace
