// The Session: loads that change nothing unless they succeed, passes that match the detector
// and the shaping run on their own, settings held without a pass, what the last pass gave, hand
// edits with names, labels in and out (read first, taken later), undo states and their
// comparison, and the suggestion (measured first, taken later).

#include "edit/Session.h"

#include "detect/DetectionPass.h"
#include "detect/DetectorSettings.h"
#include "edit/ShapedDetection.h"
#include "edit/Shaping.h"
#include "tests/support/NamedCases.h"
#include "tests/support/SegmentPrinting.h"
#include "tests/support/TestWav.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

using testwav::PrintTo;

constexpr std::int32_t Rate = 8000;

// Mono 16-bit at 8 kHz: 0.2 s of silence, then burstCount times 0.3 s of a 500 Hz tone at
// amplitude 10000 and 0.3 s of silence. The default settings find one segment per burst.
std::vector<std::uint8_t> Bursts(int burstCount)
{
    std::vector<std::int32_t> samples(Rate / 5, 0);
    for (int burst = 0; burst < burstCount; ++burst) {
        for (int frame = 0; frame < Rate * 3 / 10; ++frame)
            samples.push_back(static_cast<std::int32_t>(
                std::lround(10000.0 * std::sin(2.0 * std::numbers::pi * 500.0 * frame / Rate))));
        samples.insert(samples.end(), Rate * 3 / 10, 0);
    }
    testwav::Format format;
    format.channels = 1;
    format.sampleRate = Rate;
    return testwav::CanonicalWav(format, testwav::EncodeSamples(format, samples));
}

// The segments a pass with params finds in the file at path, run without a session.
SegmentList PassAlone(const std::string &path, const DetectionParams &params)
{
    WaveFile file;
    EXPECT_TRUE(file.Load(path).Ok());
    LevelCache cache;
    auto table = std::make_unique<SegmentTable>();
    RunDetectionPass(file, params, cache, *table);
    return SegmentsOf(*table);
}

// The four settings tondrel-cli suggest gives for the file at path: its pass of the automatic
// mode over every frequency, choosing the hold from the pauses.
DetectionParams SuggestedAlone(const std::string &path)
{
    WaveFile file;
    EXPECT_TRUE(file.Load(path).Ok());
    DetectionRules rules = AutomaticRules(true, true);
    rules.band = LevelBand::Full;
    LevelCache cache;
    auto table = std::make_unique<SegmentTable>();
    return DetectShaped(file, DefaultDetectorSettings(), rules, CutOptions{}, cache, *table)
        .pass.params;
}

class SessionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        path = folder.Write("take.wav", Bursts(4));
        ASSERT_TRUE(session.Load(path).Ok());
    }

    testwav::TempDir folder;
    std::string path;
    Session session;
};

TEST_F(SessionTest, LoadDetectsWithTheSettingsHeld)
{
    EXPECT_EQ(session.File().GetFrameCount(), Rate / 5 + 4 * (Rate * 6 / 10));
    EXPECT_EQ(session.Segments(), PassAlone(path, DefaultDetectorSettings()));
    EXPECT_EQ(session.Segments().size(), 4u);
    EXPECT_EQ(session.Names(), SegmentNames(4));
    EXPECT_FALSE(session.EditedByHand());
    EXPECT_EQ(session.PassCount(), 1);
}

TEST_F(SessionTest, EachDetectionIsOnePassThatDropsHandEditsAndNames)
{
    ASSERT_TRUE(session.Rename(1, "intro"));
    ASSERT_TRUE(session.DeleteSegment(0));
    DetectionParams held;
    held.attackThreshold = 20000;
    held.releaseThreshold = 60855; // past the slider's range, as the CLI takes
    held.releaseSpeed = 400;
    session.DetectWith(held);
    EXPECT_EQ(session.PassCount(), 2);
    EXPECT_EQ(session.Segments(), PassAlone(path, held));
    EXPECT_EQ(session.Settings().releaseThreshold, 60855);
    EXPECT_FALSE(session.EditedByHand());
    EXPECT_EQ(session.Names(), SegmentNames(session.Segments().size()));
}

TEST_F(SessionTest, CutOptionsShapeEveryPassAsTheCommandLineDoes)
{
    CutOptions options{};
    options.padBeforeMs = 50.0;
    options.padAfterMs = 120.0;
    options.minPauseMs = 400.0; // joins every burst: the pauses are 300 ms
    const DetectOutcome outcome = session.DetectWith(options, false);
    EXPECT_FALSE(outcome.shapeFailure);
    WaveFile file;
    ASSERT_TRUE(file.Load(path).Ok());
    const Result<ShapedTable> shaped = ShapeSegments(
        file, PassAlone(path, DefaultDetectorSettings()), DefaultDetectorSettings(), options);
    ASSERT_TRUE(shaped.Ok());
    EXPECT_EQ(session.Segments(), shaped->segments);
    EXPECT_EQ(session.Segments().size(), 1u);
    EXPECT_EQ(session.Options(), options);
}

// Mono 16-bit at 16 kHz: 0.4 s of noise near -60 dBFS, then phrases of harmonic "words" of
// 250 ms (four harmonics, then sixteen) with pauses of 60 to 140 ms inside a phrase and of 700 ms
// or more between phrases (wordPausesMs lists each phrase's inner pauses), and 0.4 s of noise at
// the end.
std::vector<std::uint8_t> Phrases(const std::vector<std::vector<double>> &wordPausesMs)
{
    constexpr std::int32_t PhraseRate = 16000;
    std::mt19937 random(7u);
    std::normal_distribution<double> noise(0.0, 30.0);
    std::vector<std::int32_t> samples;
    const auto quiet = [&](double ms) {
        for (std::int32_t frame = 0; frame < static_cast<std::int32_t>(ms * PhraseRate / 1000);
             ++frame)
            samples.push_back(static_cast<std::int32_t>(std::lround(noise(random))));
    };
    const auto word = [&](double pitchHz) {
        for (std::int32_t frame = 0; frame < PhraseRate / 4; ++frame) {
            const double t = static_cast<double>(frame) / PhraseRate;
            const double ramp = std::min({1.0, t / 0.005, (0.25 - t) / 0.005});
            // A dark sound, then a bright one: a voice moves its energy between bands.
            const int harmonics = t < 0.15 ? 4 : 16;
            double value = 0.0;
            for (int harmonic = 1; harmonic <= harmonics; ++harmonic)
                value += std::sin(2 * std::numbers::pi * pitchHz * harmonic * t) / harmonic;
            samples.push_back(
                static_cast<std::int32_t>(std::lround(value * ramp * 5000.0 + noise(random))));
        }
    };
    quiet(400);
    for (std::size_t phrase = 0; phrase < wordPausesMs.size(); ++phrase) {
        if (phrase > 0)
            quiet(700.0 + 300.0 * static_cast<double>(phrase % 3));
        word(150.0);
        for (const double pauseMs : wordPausesMs[phrase]) {
            quiet(pauseMs);
            word(150.0 + pauseMs);
        }
    }
    quiet(400);
    testwav::Format format;
    format.channels = 1;
    format.sampleRate = PhraseRate;
    return testwav::CanonicalWav(format, testwav::EncodeSamples(format, samples));
}

// Phrases whose pauses tell words and phrases apart, one of seven words for a maximum length.
const std::vector<std::vector<double>> PhrasePausesMs{
    {80, 140}, {60, 100, 120, 90, 70, 130}, {140, 70}, {110}};

// The window's table is the one path's table: a Session with settings, mode and cut options
// shows what DetectShaped gives for them with the window's rules, notes included.
struct OnePathCase
{
    std::string name;
    std::int32_t releaseSpeed; // the other settings are the defaults
    bool automatic;
    CutOptions options;
};

CutOptions MakeOptions(double padBeforeMs, double padAfterMs, double minPauseMs, double maxLengthMs,
                       bool tile, bool speechOnly)
{
    CutOptions options{};
    options.padBeforeMs = padBeforeMs;
    options.padAfterMs = padAfterMs;
    options.minPauseMs = minPauseMs;
    options.maxLengthMs = maxLengthMs;
    options.tile = tile;
    options.speechOnly = speechOnly;
    return options;
}

class SessionOnePath : public ::testing::TestWithParam<OnePathCase>
{
};

TEST_P(SessionOnePath, ShowsTheTableOfTheCorePath)
{
    const OnePathCase &row = GetParam();
    testwav::TempDir folder;
    const std::string path = folder.Write("phrases.wav", Phrases(PhrasePausesMs));
    Session session;
    ASSERT_TRUE(session.Load(path).Ok());
    DetectionParams settings = DefaultDetectorSettings();
    settings.releaseSpeed = row.releaseSpeed;
    session.HoldSettings(settings);
    const DetectOutcome outcome = session.DetectWith(row.options, row.automatic);

    WaveFile file;
    ASSERT_TRUE(file.Load(path).Ok());
    LevelCache cache;
    auto table = std::make_unique<SegmentTable>();
    const ShapedDetection alone = DetectShaped(file, settings, AutomaticRules(row.automatic, false),
                                               row.options, cache, *table);
    EXPECT_FALSE(alone.shapeFailure);
    EXPECT_FALSE(alone.segments.empty());
    EXPECT_EQ(session.Segments(), alone.segments);
    EXPECT_EQ(outcome.overLimitPieces, alone.overLimitPieces);
    EXPECT_EQ(outcome.stoppedAtFrame, alone.stoppedAtFrame);
    EXPECT_EQ(outcome.shapeFailure, alone.shapeFailure);
    // The automatic mode keeps the window's hold rather than choosing one.
    EXPECT_EQ(alone.pass.params.releaseSpeed, row.releaseSpeed);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SessionOnePath,
    ::testing::Values(
        OnePathCase{"PlainHold", 300, false, CutOptions{}},
        OnePathCase{"Automatic", 300, true, CutOptions{}},
        OnePathCase{"AutomaticShortHold", 40, true, CutOptions{}},
        OnePathCase{"Speech", 300, false, MakeOptions(0, 0, 0, 0, false, true)},
        OnePathCase{"AutomaticSpeech", 300, true, MakeOptions(0, 0, 0, 0, false, true)},
        OnePathCase{"MaxLength", 300, false, MakeOptions(0, 0, 0, 1200, false, false)},
        OnePathCase{"AutomaticMaxLength", 300, true, MakeOptions(0, 0, 0, 1200, false, false)},
        OnePathCase{"AutomaticMinPause", 40, true, MakeOptions(0, 0, 300, 0, false, false)},
        OnePathCase{"Padding", 300, false, MakeOptions(80, 200, 0, 0, false, false)},
        OnePathCase{"AutomaticPaddingMaxLength", 300, true,
                    MakeOptions(80, 200, 0, 1500, false, false)},
        OnePathCase{"Tile", 300, false, MakeOptions(0, 0, 0, 0, true, false)},
        OnePathCase{"AutomaticTileMaxLength", 300, true, MakeOptions(0, 0, 0, 2000, true, false)}),
    testwav::CaseName);

// The automatic mode reads the speech band's sums once per load and keeps them in the level
// cache: a change of the hold, the minimum pause, the padding or the maximum length shapes the
// table again from them, and shows what a pass over the file afresh shows.
TEST(SessionAutomaticMode, ReadsTheSpeechBandOncePerLoad)
{
    testwav::TempDir folder;
    const std::string path = folder.Write("phrases.wav", Phrases(PhrasePausesMs));
    Session session;
    ASSERT_TRUE(session.Load(path).Ok());
    session.DetectWith(CutOptions{}, true);
    ASSERT_EQ(session.Levels().BandComputeCount(), 1u);

    struct Change
    {
        const char *name;
        std::int32_t releaseSpeed;
        CutOptions options;
    };
    const Change changes[] = {
        {"hold", 40, CutOptions{}},
        {"minimum pause", 40, MakeOptions(0, 0, 300, 0, false, false)},
        {"padding", 40, MakeOptions(80, 200, 300, 0, false, false)},
        {"maximum length and hold", 300, MakeOptions(80, 200, 0, 1500, false, false)},
    };
    DetectionParams settings = DefaultDetectorSettings();
    for (const Change &change : changes) {
        SCOPED_TRACE(change.name);
        settings.releaseSpeed = change.releaseSpeed;
        session.HoldSettings(settings);
        session.DetectWith(change.options, true);
        EXPECT_EQ(session.Levels().BandComputeCount(), 1u);

        WaveFile file;
        ASSERT_TRUE(file.Load(path).Ok());
        LevelCache cache;
        auto table = std::make_unique<SegmentTable>();
        const ShapedDetection afresh = DetectShaped(file, settings, AutomaticRules(true, false),
                                                    change.options, cache, *table);
        EXPECT_FALSE(afresh.segments.empty());
        EXPECT_EQ(session.Segments(), afresh.segments);
    }

    // Another load of the file reads it again.
    ASSERT_TRUE(session.Load(path).Ok());
    EXPECT_EQ(session.Levels().BandComputeCount(), 2u);
}

// A failed load, of whatever kind, changes nothing: the file, the table with its names and hand
// edits stay.
struct FailedLoadCase
{
    std::string name;
    std::vector<std::uint8_t> bytes; // written to the path loaded; none: the path is missing
    FailureKind kind;
};

class FailedLoad : public SessionTest, public ::testing::WithParamInterface<FailedLoadCase>
{
};

TEST_P(FailedLoad, ChangesNothing)
{
    ASSERT_TRUE(session.Rename(2, "keep me"));
    ASSERT_TRUE(session.MergeWithNext(0));
    const SessionState before = session.State();
    const std::int64_t passesBefore = session.PassCount();
    const std::string other = GetParam().bytes.empty()
                                  ? (folder.Path() / "missing.wav").string()
                                  : folder.Write("other.wav", GetParam().bytes);

    int replacings = 0;
    const LoadResult result = session.Load(other, {}, [&replacings] { ++replacings; });
    EXPECT_TRUE(result.Failed(GetParam().kind)) << result.Reason();
    EXPECT_EQ(replacings, 0);
    EXPECT_EQ(session.State(), before);
    EXPECT_EQ(session.PassCount(), passesBefore);
    EXPECT_EQ(session.File().LoadedPath(), path);
    EXPECT_EQ(session.File().GetFrameCount(), Rate / 5 + 4 * (Rate * 6 / 10));
}

INSTANTIATE_TEST_SUITE_P(
    Session, FailedLoad,
    ::testing::Values(FailedLoadCase{"MissingPath", {}, FailureKind::CouldNotOpen},
                      FailedLoadCase{"NotAudio",
                                     std::vector<std::uint8_t>(64, static_cast<std::uint8_t>('x')),
                                     FailureKind::Refused}),
    testwav::CaseName);

// Hand edits: each one that applies changes the table and marks it; one that does not applies
// changes nothing.
struct EditCase
{
    std::string name;
    std::function<bool(Session &)> edit;
    bool applies;
    std::size_t segmentCount; // after the edit
};

class HandEdit : public SessionTest, public ::testing::WithParamInterface<EditCase>
{
};

TEST_P(HandEdit, MarksTheTableOrChangesNothing)
{
    const SessionState before = session.State();
    EXPECT_EQ(GetParam().edit(session), GetParam().applies);
    EXPECT_EQ(session.Segments().size(), GetParam().segmentCount);
    EXPECT_EQ(session.Names().size(), GetParam().segmentCount);
    EXPECT_EQ(session.EditedByHand(), GetParam().applies);
    if (!GetParam().applies) {
        EXPECT_EQ(session.State(), before);
    }
    EXPECT_EQ(session.PassCount(), 1); // no edit runs a pass
}

// Frames inside the second burst and inside the pause after it.
constexpr FramePosition InSecondBurst = Rate / 5 + Rate * 6 / 10 + Rate / 10;
constexpr FramePosition InSecondPause = Rate / 5 + Rate * 6 / 10 + Rate * 4 / 10;

INSTANTIATE_TEST_SUITE_P(
    Session, HandEdit,
    ::testing::Values(
        EditCase{"Delete", [](Session &s) { return s.DeleteSegment(1); }, true, 3},
        EditCase{"DeleteOutside", [](Session &s) { return s.DeleteSegment(4); }, false, 4},
        EditCase{"Merge", [](Session &s) { return s.MergeWithNext(0); }, true, 3},
        EditCase{"MergeLast", [](Session &s) { return s.MergeWithNext(3); }, false, 4},
        EditCase{"Split", [](Session &s) { return s.SplitAt(InSecondBurst); }, true, 5},
        EditCase{"SplitInPause", [](Session &s) { return s.SplitAt(InSecondPause); }, false, 4},
        EditCase{"Add", [](Session &s) { return s.AddInPause(InSecondPause, InSecondPause + 200); },
                 true, 5},
        EditCase{"AddInsideSegment",
                 [](Session &s) { return s.AddInPause(InSecondBurst, InSecondBurst + 10); }, false,
                 4},
        EditCase{"MoveEdge",
                 [](Session &s) { return s.MoveEdge(1, SegmentEdge::End, InSecondPause); }, true,
                 4},
        EditCase{"Rename", [](Session &s) { return s.Rename(3, "outro"); }, true, 4},
        EditCase{"RenameOutside", [](Session &s) { return s.Rename(7, "x"); }, false, 4}),
    testwav::CaseName);

TEST_F(SessionTest, LoadLetsGoOfTheFileHeldOnlyAfterBeforeReplacing)
{
    ASSERT_TRUE(session.DeleteSegment(0));
    const std::string other = folder.Write("other.wav", Bursts(2));
    int replacings = 0;
    std::string heldThen;
    std::size_t segmentsThen = 0;
    const LoadResult result = session.Load(other, {}, [&] {
        ++replacings;
        // The new file has loaded, and the one held is still there with its table.
        heldThen = session.File().LoadedPath();
        segmentsThen = session.Segments().size();
    });
    ASSERT_TRUE(result.Ok());
    EXPECT_EQ(replacings, 1);
    EXPECT_EQ(heldThen, path);
    EXPECT_EQ(segmentsThen, 3u);
    EXPECT_EQ(session.File().LoadedPath(), other);
    EXPECT_EQ(session.Segments(), PassAlone(other, DefaultDetectorSettings()));
    EXPECT_FALSE(session.EditedByHand());
}

TEST_F(SessionTest, HeldSettingsWaitForTheNextPass)
{
    ASSERT_TRUE(session.DeleteSegment(0));
    const SessionState before = session.State();
    DetectionParams held = DefaultDetectorSettings();
    held.attackThreshold = 64000;
    held.releaseSpeed = 300;
    session.HoldSettings(held);
    // No pass: the table, its mark and the pass count stay; only the settings are new.
    EXPECT_EQ(session.PassCount(), 1);
    EXPECT_EQ(session.Segments(), before.segments);
    EXPECT_TRUE(session.EditedByHand());
    EXPECT_TRUE(SameSettings(session.Settings(), held));
    EXPECT_NE(session.State(), before);

    session.Detect();
    EXPECT_EQ(session.PassCount(), 2);
    EXPECT_EQ(session.Segments(), PassAlone(path, held));
}

// 140 s at 1 kHz whose frames alternate 1 and 0 for the first 131,072: with an attack of 0 and a
// release of 2 a segment opens at every other window, and the table fills up at frame 131,071.
TEST_F(SessionTest, LastPassTellsOfAFullTableAfterLoadAndDetect)
{
    EXPECT_EQ(session.LastPass().stoppedAtFrame, -1);
    EXPECT_FALSE(session.LastPass().shapeFailure);

    std::vector<std::int32_t> values(140000, 0);
    for (std::size_t frame = 0; frame < 131072; frame += 2)
        values[frame] = 1;
    testwav::Format format;
    format.channels = 1;
    format.sampleRate = 1000;
    const std::string full = folder.Write(
        "full.wav", testwav::CanonicalWav(format, testwav::EncodeSamples(format, values)));
    session.HoldSettings(DetectionParams{0, 0, 2, 0});
    ASSERT_TRUE(session.Load(full).Ok());
    EXPECT_EQ(session.LastPass().stoppedAtFrame, 131071);
    EXPECT_EQ(session.Segments().size(), static_cast<std::size_t>(MaxSegments));

    // Restore runs no pass and leaves what the last one gave; the next pass tells its own.
    const SessionState fullState = session.State();
    session.Restore(SessionState{});
    EXPECT_EQ(session.LastPass().stoppedAtFrame, 131071);
    const DetectOutcome quiet = session.DetectWith(DefaultDetectorSettings());
    EXPECT_EQ(quiet.stoppedAtFrame, -1);
    EXPECT_EQ(session.LastPass().stoppedAtFrame, -1);
    EXPECT_TRUE(session.Segments().empty());
    session.Restore(fullState);
    EXPECT_EQ(session.DetectWith(DetectionParams{0, 0, 2, 0}).stoppedAtFrame, 131071);
}

TEST_F(SessionTest, NamesTravelThroughLabelFiles)
{
    ASSERT_TRUE(session.Rename(0, "intro"));
    ASSERT_TRUE(session.Rename(2, "middle part"));
    const std::string labels = (folder.Path() / "labels.txt").string();
    ASSERT_TRUE(session.ExportLabels(labels).Ok());

    Session other;
    ASSERT_TRUE(other.Load(path).Ok());
    const Result<LabelRegions> read = other.ImportLabels(labels);
    ASSERT_TRUE(read.Ok()) << read.Reason();
    EXPECT_EQ(other.Segments(), session.Segments());
    // Unnamed segments are written with their number, which comes back as no name.
    EXPECT_EQ(other.Names(), SegmentNames({"intro", "", "middle part", ""}));
    EXPECT_TRUE(other.EditedByHand());

    // A bad file changes nothing and says why.
    const SessionState before = other.State();
    const Result<LabelRegions> bad =
        other.ImportLabels(folder.Write("bad.txt", {'a', '\t', 'b', '\n'}));
    EXPECT_FALSE(bad.Ok());
    EXPECT_FALSE(bad.Reason().empty());
    EXPECT_EQ(other.State(), before);
}

TEST_F(SessionTest, LabelsAreNeverWrittenOverTheRecording)
{
    std::ifstream original(path, std::ios::binary);
    const std::string bytesBefore{std::istreambuf_iterator<char>(original), {}};
    const std::filesystem::path link = folder.Path() / "link.wav";
    std::filesystem::create_symlink(path, link);
    const std::filesystem::path hardLink = folder.Path() / "same.wav";
    std::filesystem::create_hard_link(path, hardLink);
    for (const std::string &target : {path, link.string(), hardLink.string()}) {
        const Result<void> written = session.ExportLabels(target);
        EXPECT_FALSE(written.Ok()) << target;
        EXPECT_EQ(written.Reason(), "would overwrite the input") << target;
    }
    std::ifstream after(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(after), {}), bytesBefore);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    // A name beside it is written as before.
    EXPECT_TRUE(session.ExportLabels((folder.Path() / "take.txt").string()).Ok());
}

TEST_F(SessionTest, LabelsReadFirstAreTakenLater)
{
    ASSERT_TRUE(session.Rename(1, "verse"));
    const std::string labels = (folder.Path() / "labels.txt").string();
    ASSERT_TRUE(session.ExportLabels(labels).Ok());
    ASSERT_TRUE(session.DeleteSegment(0));
    ASSERT_TRUE(session.SplitAt(InSecondBurst));

    // Reading changes nothing.
    const SessionState before = session.State();
    const Result<LabelRegions> read = session.ReadLabels(labels);
    ASSERT_TRUE(read.Ok()) << read.Reason();
    EXPECT_EQ(session.State(), before);

    // Labels that were not read are not taken.
    const Result<LabelRegions> bad = session.ReadLabels((folder.Path() / "missing.txt").string());
    EXPECT_FALSE(bad.Ok());
    EXPECT_FALSE(session.ImportLabels(bad));
    EXPECT_EQ(session.State(), before);

    // Taken, they are the table as exported, with the name, edited by hand; no pass runs.
    EXPECT_TRUE(session.ImportLabels(read));
    EXPECT_EQ(session.Segments(), PassAlone(path, DefaultDetectorSettings()));
    EXPECT_EQ(session.Names(), SegmentNames({"", "verse", "", ""}));
    EXPECT_TRUE(session.EditedByHand());
    EXPECT_EQ(session.PassCount(), 1);
}

TEST_F(SessionTest, RestorePutsAStateBackWithoutAPass)
{
    const SessionState detected = session.State();
    ASSERT_TRUE(session.SplitAt(InSecondBurst));
    ASSERT_TRUE(session.Rename(2, "second half"));
    const SessionState edited = session.State();
    DetectionParams loud;
    loud.attackThreshold = 64000;
    session.DetectWith(loud);
    ASSERT_NE(session.State(), edited);
    const std::int64_t passes = session.PassCount();

    session.Restore(edited);
    EXPECT_EQ(session.State(), edited);
    EXPECT_EQ(session.Names()[2], "second half");
    EXPECT_TRUE(session.EditedByHand());
    session.Restore(detected);
    EXPECT_EQ(session.State(), detected);
    EXPECT_EQ(session.Settings().attackThreshold, DefaultDetectorSettings().attackThreshold);
    EXPECT_EQ(session.PassCount(), passes);
}

TEST_F(SessionTest, SuggestTakesTheSuggestionOrNothing)
{
    DetectionParams held = DefaultDetectorSettings();
    held.releaseSpeed = 250;
    session.DetectWith(held);
    const SessionState before = session.State();

    // Stopped at once: nothing changes, no pass runs.
    const std::int64_t passes = session.PassCount();
    EXPECT_FALSE(session.Suggest([](std::int64_t, std::int64_t) { return false; }).has_value());
    EXPECT_EQ(session.State(), before);
    EXPECT_EQ(session.PassCount(), passes);

    const std::optional<AutoSettings> suggested = session.Suggest();
    ASSERT_TRUE(suggested.has_value());
    // All four, the hold too: the bursts' pauses are of one kind, so the default hold.
    const DetectionParams alone = SuggestedAlone(path);
    EXPECT_TRUE(SameSettings(session.Settings(), alone));
    EXPECT_EQ(session.Settings().releaseSpeed, 300);
    EXPECT_EQ(session.PassCount(), passes + 1);
    EXPECT_EQ(session.Segments(), PassAlone(path, session.Settings()));
}

// On phrases of words, Suggest chooses a hold longer than the pauses between words and shorter
// than those between phrases, as tondrel-cli suggest does: one segment per phrase.
TEST(SessionSuggest, CutsPhraseStructuredSpeechAtItsPhrases)
{
    testwav::TempDir folder;
    const std::string path = folder.Write("phrases.wav", Phrases(PhrasePausesMs));
    Session session;
    ASSERT_TRUE(session.Load(path).Ok());
    // A hold of 0 ends a segment at the first quiet window: the words come apart.
    DetectionParams held = DefaultDetectorSettings();
    held.releaseSpeed = 0;
    session.HoldSettings(held);

    ASSERT_TRUE(session.Suggest().has_value());
    EXPECT_GT(session.Settings().releaseSpeed, 0);
    EXPECT_TRUE(SameSettings(session.Settings(), SuggestedAlone(path)));
    EXPECT_EQ(session.Segments().size(), PhrasePausesMs.size())
        << testing::PrintToString(session.Segments());
    EXPECT_EQ(session.LastPass().stoppedAtFrame, -1);
}

TEST_F(SessionTest, ASuggestionMeasuredFirstIsTakenLater)
{
    DetectionParams held = DefaultDetectorSettings();
    held.releaseSpeed = 250;
    session.DetectWith(held);
    ASSERT_TRUE(session.DeleteSegment(2));
    const SessionState before = session.State();
    const std::int64_t passes = session.PassCount();

    // Stopped at once: nothing is measured.
    EXPECT_FALSE(
        session.MeasureSuggestion([](std::int64_t, std::int64_t) { return false; }).has_value());
    // Measured to the end: the four settings of tondrel-cli suggest, and nothing changes.
    std::int64_t asked = 0;
    const std::optional<AutoSettings> measured =
        session.MeasureSuggestion([&asked](std::int64_t, std::int64_t) {
            ++asked;
            return true;
        });
    ASSERT_TRUE(measured.has_value());
    EXPECT_GT(asked, 0);
    const DetectionParams alone = SuggestedAlone(path);
    EXPECT_TRUE(SameSettings(measured->params, alone));
    EXPECT_EQ(session.State(), before);
    EXPECT_EQ(session.PassCount(), passes);

    // Taken after the release speed moved: all four as measured, in one pass that replaces the
    // hand edit.
    held.releaseSpeed = 400;
    session.HoldSettings(held);
    const DetectOutcome pass = session.Suggest(*measured);
    EXPECT_EQ(pass.stoppedAtFrame, -1);
    EXPECT_EQ(session.PassCount(), passes + 1);
    EXPECT_TRUE(SameSettings(session.Settings(), alone));
    EXPECT_FALSE(session.EditedByHand());
    EXPECT_EQ(session.Segments(), PassAlone(path, session.Settings()));
}

// ---- what an undo state compares ----

struct StateCase
{
    std::string name;
    std::function<void(SessionState &)> change; // one field of the state changed
};

class StateComparison : public ::testing::TestWithParam<StateCase>
{
};

SessionState SomeState()
{
    SessionState state;
    state.segments = {{100, 200}, {300, 400}};
    state.names = {"intro", ""};
    state.settings.gateThreshold = 5;
    state.settings.attackThreshold = 100;
    return state;
}

TEST_P(StateComparison, SeesEveryField)
{
    const SessionState base = SomeState();
    EXPECT_EQ(base, SomeState());
    SessionState changed = base;
    GetParam().change(changed);
    EXPECT_NE(base, changed);
    EXPECT_NE(changed, base);
}

INSTANTIATE_TEST_SUITE_P(
    Session, StateComparison,
    ::testing::Values(
        StateCase{"SegmentStart", [](SessionState &s) { s.segments[1].start = 301; }},
        StateCase{"SegmentEnd", [](SessionState &s) { s.segments[0].end = 199; }},
        StateCase{"OneSegmentMore",
                  [](SessionState &s) {
                      s.segments.push_back({500, 600});
                      s.names.push_back("");
                  }},
        StateCase{"Name", [](SessionState &s) { s.names[1] = "outro"; }},
        StateCase{"Gate", [](SessionState &s) { s.settings.gateThreshold = 6; }},
        StateCase{"Attack", [](SessionState &s) { s.settings.attackThreshold = 101; }},
        StateCase{"Release", [](SessionState &s) { s.settings.releaseThreshold = 7; }},
        StateCase{"ReleaseSpeed", [](SessionState &s) { s.settings.releaseSpeed = 7; }},
        StateCase{"EditedByHand", [](SessionState &s) { s.editedByHand = true; }},
        StateCase{"PadBefore", [](SessionState &s) { s.cutOptions.padBeforeMs = 20.0; }},
        StateCase{"PadAfter", [](SessionState &s) { s.cutOptions.padAfterMs = 20.0; }},
        StateCase{"MinPause", [](SessionState &s) { s.cutOptions.minPauseMs = 20.0; }},
        StateCase{"MinLength", [](SessionState &s) { s.cutOptions.minLengthMs = 20.0; }},
        StateCase{"MaxLength", [](SessionState &s) { s.cutOptions.maxLengthMs = 20.0; }},
        StateCase{"Tile", [](SessionState &s) { s.cutOptions.tile = true; }},
        StateCase{"SpeechOnly", [](SessionState &s) { s.cutOptions.speechOnly = true; }},
        StateCase{"Automatic", [](SessionState &s) { s.automatic = true; }}),
    testwav::CaseName);

TEST(SessionStateComparison, MissingNamesCountAsEmpty)
{
    SessionState fitted = SomeState();
    SessionState shorter = fitted;
    fitted.names = {"intro", ""};
    shorter.names = {"intro"};
    EXPECT_EQ(fitted, shorter);
}

} // namespace
