/*
 * Keeps segment names in step with the segment list through each hand edit. Every edit changes the
 * list first and returns before touching names if that is refused. Names are then fitted to the
 * size the list had before the edit, so that one erase or insert at the right index lines them up
 * again.
 */
#include "edit/SegmentNames.h"

#include "edit/TableEdits.h"

#include <cstddef>
#include <utility>

namespace {

std::size_t ToSize(std::int32_t index)
{
    return static_cast<std::size_t>(index);
}

} // namespace

SegmentNames FittedNames(SegmentNames names, std::size_t segmentCount)
{
    names.resize(segmentCount);
    return names;
}

// The view points into names and holds only until names is changed.
std::string_view NameOf(const SegmentNames &names, std::int32_t index)
{
    if (index < 0 || ToSize(index) >= names.size())
        return {};
    return names[ToSize(index)];
}

bool DeleteNamedSegment(SegmentList &list, SegmentNames &names, std::int32_t index)
{
    if (!DeleteSegment(list, index))
        return false;
    // Fitted to the list as it was, so that the erase below takes the deleted segment's name.
    names = FittedNames(std::move(names), list.size() + 1);
    names.erase(names.begin() + index);
    return true;
}

bool MergeNamedWithNext(SegmentList &list, SegmentNames &names, std::int32_t index)
{
    if (!MergeWithNext(list, index))
        return false;
    names = FittedNames(std::move(names), list.size() + 1);
    // Merging the first two of segments named a, b, c erases entry 1 and leaves a, c.
    names.erase(names.begin() + index + 1);
    return true;
}

bool SplitNamedSegmentAt(SegmentList &list, SegmentNames &names, std::int64_t frame)
{
    // Looked up before the split, while one segment still covers the frame; afterwards the index
    // could be that of the later piece.
    const std::int32_t index = SegmentIndexAt(list, frame);
    if (!SplitSegmentAt(list, frame))
        return false;
    names = FittedNames(std::move(names), list.size() - 1);
    names.insert(names.begin() + index + 1, std::string());
    return true;
}

bool AddNamedSegmentInPause(SegmentList &list, SegmentNames &names, std::int64_t anchorFrame,
                            std::int64_t otherFrame, std::int64_t frameCount,
                            std::int32_t *addedIndex)
{
    std::int32_t added = -1;
    if (!AddSegmentInPause(list, anchorFrame, otherFrame, frameCount, &added))
        return false;
    names = FittedNames(std::move(names), list.size() - 1);
    names.insert(names.begin() + added, std::string());
    if (addedIndex != nullptr)
        *addedIndex = added;
    return true;
}

bool RenameSegment(SegmentNames &names, std::size_t segmentCount, std::int32_t index,
                   std::string_view text)
{
    // The range is checked against segmentCount, not names.size(), so a segment whose name entry
    // is still missing can be named.
    if (index < 0 || ToSize(index) >= segmentCount || NameOf(names, index) == text)
        return false;
    names = FittedNames(std::move(names), segmentCount);
    names[ToSize(index)] = std::string(text);
    return true;
}
