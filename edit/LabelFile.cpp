/*
 * Turns segments into label text and label text back into segments. Writing builds the whole text
 * in memory and hands it to WriteFileAtomically in one call. Reading loads the file whole and
 * passes it to ParseLabelText, which takes a line at a time, checks it against the lines before it
 * and stops at the first bad one. Cuts are gathered along the way and become pieces only after the
 * last line. Number and IsOwnNumber have to agree on how an unnamed segment's number looks, or
 * such numbers come back as names.
 */
#include "edit/LabelFile.h"

#include "wave/TimeText.h"
#include "wave/write/AtomicFile.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <system_error>
#include <vector>

namespace {

std::string Number(std::size_t index, std::int32_t minDigits)
{
    std::string number = std::to_string(index);
    // A negative minDigits counts as 0 here; cast directly, it would become a huge size and ask
    // for endless padding. With minDigits 2, index 7 gives "07" and 355 stays "355".
    if (number.size() < static_cast<std::size_t>(std::max(minDigits, 0)))
        number.insert(0, static_cast<std::size_t>(minDigits) - number.size(), '0');
    return number;
}

// Takes off spaces only, so a line holding just tabs does not count as blank. The result points
// into text and lives no longer than the characters behind it.
std::string_view Trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

// A plain decimal number of seconds ("12", "0.5", "1.250000", "1e-3"); no sign, no "inf".
bool ParseSeconds(std::string_view field, double &seconds)
{
    field = Trimmed(field);
    if (field.empty() || field.front() == '-' || field.front() == '+')
        return false;
    // from_chars ignores the locale, so the decimal mark is '.' everywhere. The check of ptr
    // refuses leftovers such as "1.5x" or "1,5", ec refuses "1e999" as out of range, and isfinite
    // refuses "inf" and "nan", which from_chars accepts.
    const auto result = std::from_chars(field.data(), field.data() + field.size(), seconds);
    return result.ec == std::errc() && result.ptr == field.data() + field.size() &&
           std::isfinite(seconds);
}

// The text of segment index's line: its name on one line, or its number when it has none.
std::string LabelText(const SegmentNames &names, std::size_t index, std::int32_t minDigits)
{
    std::string text(NameOf(names, static_cast<std::int32_t>(index)));
    if (text.empty())
        return Number(index, minDigits);
    // Replaced one for one, so "\r\n" inside a name becomes two spaces. A line end left in would
    // make the reader take the rest of the name for a new entry.
    for (char &character : text) {
        if (character == '\t' || character == '\n' || character == '\r')
            character = ' ';
    }
    return text;
}

// lineNumber counts from 1 and includes the skipped lines, so it matches what a text editor shows.
Failure Refuse(std::size_t lineNumber, const std::string &what)
{
    return {"line " + std::to_string(lineNumber) + ": " + what};
}

} // namespace

Result<void> WriteLabelFile(const std::string &path, const SegmentList &segments,
                            std::int32_t sampleRate, std::int32_t minDigits)
{
    return WriteLabelFile(path, segments, SegmentNames{}, sampleRate, minDigits);
}

Result<void> WriteLabelFile(const std::string &path, const SegmentList &segments,
                            const SegmentNames &names, std::int32_t sampleRate,
                            std::int32_t minDigits)
{
    if (sampleRate <= 0)
        return Failure{"cannot write labels: the sample rate is " + std::to_string(sampleRate)};

    std::string text;
    for (std::size_t index = 0; index < segments.size(); ++index) {
        // At 44100 Hz an unnamed first segment of frames 22050 to 55125 gives "0.500000",
        // "1.250000" and "00", separated by tabs.
        text += SecondsText(segments[index].start, sampleRate) + '\t' +
                SecondsText(segments[index].end, sampleRate) + '\t' +
                LabelText(names, index, minDigits) + '\n';
    }

    return WriteFileAtomically(path, text);
}

namespace {

const char *const MixedLabelsReason = "point labels (cuts) and regions cannot be mixed in one file";

// The pieces from cut to cut over the frames 0..frameCount: the first from 0, the last to
// frameCount, cuts in any order, repeated ones and those at either end making no empty piece.
SegmentList PiecesBetweenCuts(std::vector<std::int64_t> cuts, std::int64_t frameCount)
{
    // With both ends added, sorting and dropping repeats leaves only rising borders: cuts 300,
    // 100, 300 in 500 frames give 0-100, 100-300 and 300-500. With frameCount 0 a single border
    // remains and there are no pieces. The cuts must already lie within 0..frameCount.
    cuts.push_back(0);
    cuts.push_back(frameCount);
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    SegmentList pieces;
    for (std::size_t index = 0; index + 1 < cuts.size(); ++index)
        pieces.push_back({cuts[index], cuts[index + 1]});
    return pieces;
}

// Whether text is the number that the label files we write give an unnamed segment at index:
// two digits or more (00, 01, ..., 355), with the index's value. Such a label names nothing, so
// that labels exported from unnamed segments come back unnamed.
bool IsOwnNumber(std::string_view text, std::size_t index)
{
    // Eighteen digits at most keep the value below 10^18, so the sum in the loop cannot overflow
    // 64 bits. A single digit such as "7" stays a name.
    if (text.size() < 2 || text.size() > 18 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    std::uint64_t value = 0;
    for (const char digit : text)
        value = value * 10 + static_cast<std::uint64_t>(digit - '0');
    return value == index;
}

} // namespace

Result<LabelRegions> ParseLabelText(std::string_view text, std::int32_t sampleRate,
                                    std::int64_t frameCount)
{
    if (sampleRate <= 0)
        return Failure{"cannot read labels: the sample rate is " + std::to_string(sampleRate)};

    LabelRegions result;
    // Point labels (start equal to end) are cuts; a file holds either cuts or regions.
    std::vector<std::int64_t> cuts;
    // Lines count from 1, so 0 means that no line of this kind has been seen yet.
    std::size_t firstCutLine = 0;
    std::size_t firstRegionLine = 0;
    std::size_t lineNumber = 0;
    while (!text.empty()) {
        ++lineNumber;
        const std::size_t lineEnd = text.find('\n');
        std::string_view line = text.substr(0, lineEnd);
        // A last line without '\n' is taken whole and leaves text empty, which ends the loop.
        text.remove_prefix(lineEnd == std::string_view::npos ? text.size() : lineEnd + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // The blank test comes first because front() needs a line with at least one character.
        if (Trimmed(line).empty() || line.front() == '\\')
            continue;

        const std::size_t firstTab = line.find('\t');
        if (firstTab == std::string_view::npos)
            return Refuse(lineNumber, "expected start<TAB>end[<TAB>text] in seconds");
        const std::size_t secondTab = line.find('\t', firstTab + 1);
        double startSeconds = 0;
        double endSeconds = 0;
        if (!ParseSeconds(line.substr(0, firstTab), startSeconds) ||
            !ParseSeconds(line.substr(firstTab + 1, secondTab == std::string_view::npos
                                                        ? std::string_view::npos
                                                        : secondTab - firstTab - 1),
                          endSeconds))
            return Refuse(lineNumber,
                          "expected start<TAB>end[<TAB>text] with times in seconds, not below 0");
        if (endSeconds < startSeconds)
            return Refuse(lineNumber, "the end lies before the start");

        // Compared as doubles first, so that a time far past the end cannot overflow a frame.
        const double startFrames = std::round(startSeconds * sampleRate);
        const double endFrames = std::round(endSeconds * sampleRate);
        // Compares the seconds, not the rounded frames: two different times that round to the same
        // frame are a region without frames, refused further down, and not a cut.
        if (startSeconds == endSeconds) {
            if (firstRegionLine != 0)
                return Refuse(lineNumber, MixedLabelsReason);
            // A cut at the very end is allowed: it cuts nothing off.
            if (startFrames > static_cast<double>(frameCount))
                return Refuse(lineNumber, "lies after the end of the recording (" +
                                              SecondsText(frameCount, sampleRate) + " s)");
            if (firstCutLine == 0)
                firstCutLine = lineNumber;
            cuts.push_back(static_cast<std::int64_t>(startFrames));
            continue;
        }
        if (firstCutLine != 0)
            return Refuse(lineNumber, MixedLabelsReason);
        if (firstRegionLine == 0)
            firstRegionLine = lineNumber;
        if (startFrames >= static_cast<double>(frameCount))
            return Refuse(lineNumber, "starts at or after the end of the recording (" +
                                          SecondsText(frameCount, sampleRate) + " s)");
        const auto start = static_cast<std::int64_t>(startFrames);
        // The end is compared while still a double, so a huge time becomes frameCount without ever
        // being cast.
        const auto end = endFrames >= static_cast<double>(frameCount)
                             ? frameCount
                             : static_cast<std::int64_t>(endFrames);
        if (end <= start)
            return Refuse(lineNumber, "the region holds no frame");
        // Only the region just above needs checking, since each accepted region starts at or after
        // the end of the one before it. A start equal to that end passes.
        if (!result.segments.empty() && start < result.segments.back().end)
            return Refuse(lineNumber, "starts before the end of the region above it");
        result.segments.push_back({start, end});
        const std::string_view labelText =
            secondTab == std::string_view::npos ? std::string_view() : line.substr(secondTab + 1);
        // The segment has already been added, so its index is size() - 1. A name is added for each
        // region, even an empty one, which keeps names and segments in step.
        result.names.emplace_back(
            IsOwnNumber(labelText, result.segments.size() - 1) ? std::string_view() : labelText);
    }
    // A cut seen means no region was accepted, because mixing the two has been refused above;
    // segments is still empty here.
    if (firstCutLine != 0) {
        result.segments = PiecesBetweenCuts(std::move(cuts), frameCount);
        result.names.clear();
    }
    return result;
}

Result<LabelRegions> ReadLabelFile(const std::string &path, std::int32_t sampleRate,
                                   std::int64_t frameCount)
{
    // Opened as binary so that the bytes arrive unchanged; ParseLabelText deals with "\r\n"
    // itself.
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        const int openError = LastSystemError();
        return Failure::FromSystem(SystemErrorText(openError), openError);
    }
    std::string text;
    char buffer[65536];
    std::size_t count = 0;
    while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        text.append(buffer, count);
    // fread returns 0 at the end of the file and on an error alike; only ferror tells them apart.
    const bool failed = std::ferror(file) != 0;
    // Saved before fclose, which may change errno.
    const int errorNumber = errno;
    std::fclose(file);
    if (failed) {
        // EIO stands in when errno holds nothing, so that a failed read never reports error number
        // 0.
        const int readError = errorNumber != 0 ? errorNumber : EIO;
        return Failure::FromSystem(SystemErrorText(readError), readError);
    }
    return ParseLabelText(text, sampleRate, frameCount);
}
