#pragma once

// The work on one recording, without a user interface: the loaded file with its level cache,
// the detector settings, the cut options and the automatic mode, and the segment table shown
// (the detected table shaped by the cut options, or edited by hand) with the segments' names.
// The window wraps one Session; every change of the table goes through it. What may fail or be
// cancelled (the measure behind a suggestion, reading a label file) can be done first without
// a change, so that the window pushes the undo step that makes the change only once there is
// one to make.

#include "detect/AutoSettings.h"
#include "detect/LevelCache.h"
#include "detect/SegmentTable.h"
#include "edit/CutOptions.h"
#include "edit/LabelFile.h"
#include "edit/ScriptCut.h"
#include "edit/SegmentList.h"
#include "edit/SegmentNames.h"
#include "edit/TableEdits.h"
#include "wave/read/LoadResult.h"
#include "wave/read/WaveFile.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// A frame position or count, as the segment table holds it.
using FramePosition = decltype(Segment::start);

// Everything one change of the table can change, and what undo gives back: the segments shown
// with their names (one per segment), the detector settings held (those the last pass read,
// unless new ones were held since), whether the segments were edited by hand since that pass,
// the cut options and the automatic mode.
struct SessionState
{
    SegmentList segments;
    SegmentNames names;
    DetectionParams settings;
    bool editedByHand = false;
    CutOptions cutOptions;
    bool automatic = false;

    bool operator==(const SessionState &other) const;
};

// What a pass gave beside the table.
struct DetectOutcome
{
    // The table filled up before the end of the file: the frame where detection stopped, or -1.
    decltype(SegmentTable::stoppedAtFrame) stoppedAtFrame = -1;
    // Why the cut options could not shape the table (it is then shown as detected); none when
    // they could.
    std::optional<Failure> shapeFailure;
    // The pieces of the table shown still longer than the maximum length, as indices (see
    // ShapedDetection::overLimitPieces).
    std::vector<std::size_t> overLimitPieces;
    // The settings the pass compared its windows with: those held, or in the automatic mode
    // gate, attack and release chosen from the file (and the release speed, when the hold was
    // chosen too).
    DetectionParams settingsUsed{};
    // The automatic mode chose the hold from the file's pauses (its release speed was 0).
    bool holdChosen = false;
};

class Session
{
public:
    Session();
    ~Session();
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    // Loads path (a compressed file through progress, as WaveFile::Load). Only a file that
    // loaded replaces the one held: beforeReplacing runs first (whoever still reads the bytes
    // of the file held lets go of them there), then the table is detected anew with the
    // settings, cut options and mode held (LastPass() tells what that pass gave), and nothing
    // is edited by hand. A path that cannot be opened, a refused file and a cancelled decode
    // change nothing and run no beforeReplacing; the result says which, with the message to
    // show.
    LoadResult Load(const std::string &path, const DecodeProgress &progress = {},
                    const std::function<void()> &beforeReplacing = {});
    // Load in two halves, for a caller that decodes on another thread: Open loads path into a
    // file of its own and touches no session (any thread may call it); Take gives what Open
    // gave to the session, as Load does once its file has loaded (a failure changes nothing).
    struct OpenedFile
    {
        std::unique_ptr<WaveFile> file;
        LoadResult result;
    };
    static OpenedFile Open(const std::string &path, const DecodeProgress &progress = {});
    LoadResult Take(OpenedFile opened, const std::function<void()> &beforeReplacing = {});

    // The file held (an empty WaveFile, with no frames, before the first load).
    const WaveFile &File() const { return *file; }
    // The level sums of the file kept between passes (the view reads them too).
    LevelCache &Levels() { return levelCache; }

    const DetectionParams &Settings() const { return settings; }
    const CutOptions &Options() const { return cutOptions; }
    bool Automatic() const { return automatic; }
    const SegmentList &Segments() const { return segments; }
    // One name per segment ("" for none).
    const SegmentNames &Names() const { return names; }
    bool EditedByHand() const { return editedByHand; }
    // Whether the table shown is what a pass with the settings, cut options and mode held gives:
    // not edited by hand, and no settings held without a pass since (a state put back by
    // Restore was taken between changes, each of which ends with its pass). A save skips its
    // pass then.
    bool ShowsPassOfHeld() const { return !editedByHand && !heldWithoutPass; }

    // One pass with the settings held (the automatic mode's rules when it is on, with the hold
    // held) over the whole file, shaped by the cut options: DetectShaped (edit/ShapedDetection.h),
    // as every command of tondrel-cli. The table shown, with no names and not edited by hand.
    // Counts one pass.
    DetectOutcome Detect();
    // Take new settings (any value from 0 up, past the sliders' ranges too), cut options or
    // mode, and detect with them.
    DetectOutcome DetectWith(const DetectionParams &newSettings);
    DetectOutcome DetectWith(const CutOptions &newOptions, bool newAutomatic);
    // Takes new settings without a pass (a slider shown at a new place, say): the table stays
    // as it is, and the next pass reads them.
    void HoldSettings(const DetectionParams &newSettings);
    // What the last pass (of Load, Detect, DetectWith or Suggest) gave beside the table; no
    // full table and no shape failure before the first pass. Restore leaves it as it is.
    const DetectOutcome &LastPass() const { return lastPass; }

    // Asked before each stretch of a long measure with the blocks done and the file's blocks;
    // false stops the measure (SuggestSettings).
    using KeepGoing = std::function<bool(std::int64_t blocksDone, std::int64_t blockCount)>;
    // All four settings as tondrel-cli suggest chooses them, without taking them: gate, attack
    // and release from the levels of every frequency of the file (SuggestSettingsFromSums), and
    // the release speed from the pauses those thresholds show (ChooseHold), so that a pass with
    // them cuts between phrases rather than at every word or not at all. Nothing changes. Reads
    // the file in stretches, asking keepGoing before each; when it stops the measure, nothing is
    // returned. Takes 8 bytes per millisecond of audio while it runs.
    std::optional<AutoSettings> MeasureSuggestion(const KeepGoing &keepGoing = {}) const;
    // Takes the four settings of suggestion (as MeasureSuggestion gave it), then one pass.
    DetectOutcome Suggest(const AutoSettings &suggestion);
    // Both at once: the measure, then the pass with what it found. When keepGoing stops the
    // measure, nothing changes and nothing is returned.
    std::optional<AutoSettings> Suggest(const KeepGoing &keepGoing = {});

    // The hand edits of edit/TableEdits with the names kept beside their segments (see
    // edit/SegmentNames.h). Each marks the table edited by hand and returns true when it
    // changed it; a refused edit changes nothing.
    bool DeleteSegment(std::int32_t index);
    bool MergeWithNext(std::int32_t index);
    bool SplitAt(FramePosition frame);
    bool AddInPause(FramePosition anchorFrame, FramePosition otherFrame,
                    std::int32_t *addedIndex = nullptr);
    bool MoveEdge(std::int32_t index, SegmentEdge edge, FramePosition frame);
    bool Rename(std::int32_t index, std::string_view name);

    // An Audacity label file read for the file held (its rate and length), changing nothing:
    // the regions and their texts, or why the file cannot be read or which line is bad.
    Result<LabelRegions> ReadLabels(const std::string &path) const;
    // Replaces the table with labels read before (ReadLabels), their texts as names (edited by
    // hand). Labels that were not read (a failure) change nothing; returns whether they were.
    bool ImportLabels(const Result<LabelRegions> &labels);
    // Both at once: a file that cannot be read or has a bad line changes nothing, and the
    // result says why.
    Result<LabelRegions> ImportLabels(const std::string &path);
    // Writes the table shown, with the names, as an Audacity label file; refuses the path of
    // the file held, or another name of it ("would overwrite the input").
    Result<void> ExportLabels(const std::string &path) const;

    // A script's cut of the file held (edit/ScriptCut.h), changing nothing: a pass of the
    // automatic mode with the cut options held (on level sums of its own, so that the table and
    // the cache stay as they are), then units, the script's (align/ScriptUnits.h), spoken by the
    // espeak-ng program at programPath (FindSpeechProgram in align/SpokenScript.h) in voice,
    // aligned with the file and placed on that pass's stretches of speech. Takes about a
    // fiftieth of the recording's length (espeak-ng's runs the most of it): for a thread of its
    // own. Fails, with the reason, as CutToScript does.
    Result<ScriptCut> MeasureScriptCut(const std::vector<std::string> &units,
                                       const std::string &programPath,
                                       const std::string &voice) const;
    // Replaces the table with a cut measured before (MeasureScriptCut), each unit's text as its
    // segment's name ("retake: <text>" for an earlier take, see RetakeMarkedNames) (edited by hand,
    // as imported labels are). A failed cut changes nothing; returns whether the cut was taken.
    bool ApplyScriptCut(const Result<ScriptCut> &cut);

    // The state now, and putting one back exactly, without a pass (undo and redo).
    SessionState State() const;
    void Restore(const SessionState &state);

    // How many detection passes the session has run (for checks that a change runs one).
    std::int64_t PassCount() const { return passCount; }

private:
    std::unique_ptr<WaveFile> file;
    LevelCache levelCache;
    // The detected table before shaping; large, so it is kept rather than made for each pass.
    std::unique_ptr<SegmentTable> detected;
    DetectionParams settings;
    CutOptions cutOptions{};
    bool automatic = false;
    SegmentList segments;
    SegmentNames names;
    bool editedByHand = false;
    bool heldWithoutPass = false;
    DetectOutcome lastPass;
    std::int64_t passCount = 0;

    // Walks the mapping of the file held on a thread of its own, from its first pass on
    // (WaveFile::WarmMapping), so that the passes after it read the mapped bytes at full
    // speed; stopped before the file is replaced and when the session ends.
    void StartWarming();
    void StopWarming();
    std::thread warmer;
    std::atomic<bool> stopWarming{false};
};
