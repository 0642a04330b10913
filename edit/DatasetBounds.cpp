/*
 * Works on copies of the segments and names: joins each short piece to a neighbour in place, then
 * sorts the outcome into kept, too short and too long. One index walks the list. It moves on only
 * past a piece that is long enough or that no neighbour fits, and each join removes an entry, so
 * the walk must end.
 */
#include "edit/DatasetBounds.h"

#include <optional>
#include <string>
#include <utility>

namespace {

std::int64_t LengthOf(const Segment &segment)
{
    return segment.end - segment.start;
}

std::string JoinedName(const std::string &first, const std::string &second)
{
    if (first.empty())
        return second;
    if (second.empty())
        return first;
    return first + " " + second;
}

} // namespace

BoundedTable FitToBounds(const SegmentList &segments, const SegmentNames &names,
                         const DatasetBounds &bounds)
{
    SegmentList joined = segments;
    // From here on both lists are indexed and erased in step, so they must keep the same size.
    SegmentNames joinedNames = FittedNames(names, segments.size());
    // Whether piece index may be joined with piece index + 1, and the pause between them.
    const auto joinable = [&](std::size_t index) -> std::optional<std::int64_t> {
        const std::int64_t pauseFrames = joined[index + 1].start - joined[index].end;
        const std::int64_t lengthFrames = joined[index + 1].end - joined[index].start;
        // Both limits are inclusive, and touching pieces (pause 0) may join even when
        // maxJoinedPauseFrames is 0.
        if (pauseFrames > bounds.maxJoinedPauseFrames ||
            (bounds.maxFrames > 0 && lengthFrames > bounds.maxFrames))
            return std::nullopt;
        return pauseFrames;
    };
    // With minFrames 100 and a pause limit of 50, pieces 0-40, 60-90 and 200-400 give 0-90 first;
    // that is still short, but the next pause is 110, so it ends up in tooShort.
    std::size_t index = 0;
    while (index < joined.size()) {
        if (LengthOf(joined[index]) >= bounds.minFrames) {
            ++index;
            continue;
        }
        // joinable reads the entry after its argument unchecked, so the list's two ends are ruled
        // out before it is called.
        const std::optional<std::int64_t> before =
            index > 0 ? joinable(index - 1) : std::optional<std::int64_t>();
        const std::optional<std::int64_t> after =
            index + 1 < joined.size() ? joinable(index) : std::optional<std::int64_t>();
        if (!before && !after) {
            ++index;
            continue;
        }
        // Join first with first + 1; the joined piece is looked at again, as it may still be
        // short.
        const std::size_t first = before && (!after || *before <= *after) ? index - 1 : index;
        joined[first].end = joined[first + 1].end;
        joinedNames[first] = JoinedName(joinedNames[first], joinedNames[first + 1]);
        joined.erase(joined.begin() + static_cast<std::ptrdiff_t>(first + 1));
        joinedNames.erase(joinedNames.begin() + static_cast<std::ptrdiff_t>(first + 1));
        index = first;
    }
    BoundedTable table;
    for (std::size_t place = 0; place < joined.size(); ++place) {
        const std::int64_t lengthFrames = LengthOf(joined[place]);
        if (lengthFrames < bounds.minFrames)
            table.tooShort.push_back(joined[place]);
        else if (bounds.maxFrames > 0 && lengthFrames > bounds.maxFrames)
            table.tooLong.push_back(joined[place]);
        else {
            table.segments.push_back(joined[place]);
            table.names.push_back(std::move(joinedNames[place]));
        }
    }
    return table;
}
