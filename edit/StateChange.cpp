/*
 * Reduces two session states to the difference between them and carries a state across that
 * difference in either direction. The segment and name lists are trimmed of their common front and
 * back, each on its own, while the remaining fields are copied from both sides. Redo and Undo
 * splice the kept stretches through one helper with the two sides swapped, then overwrite the
 * small fields. The splice goes by position and length alone, so the state handed in has to be the
 * one at the matching end of the change.
 */
#include "edit/StateChange.h"

#include <algorithm>

namespace {

// Equality here decides what gets trimmed away, so a field added to Segment must be compared too,
// or a change in it alone would be lost.
bool SameEntry(const Segment &a, const Segment &b)
{
    return a.start == b.start && a.end == b.end;
}
bool SameEntry(const std::string &a, const std::string &b)
{
    return a == b;
}

// The stretch of before that differs from after: what the two share at the front and at the
// back is left out.
template<class Entry>
ReplacedStretch<Entry> Difference(const std::vector<Entry> &before, const std::vector<Entry> &after)
{
    const std::size_t shorter = std::min(before.size(), after.size());
    std::size_t front = 0;
    while (front < shorter && SameEntry(before[front], after[front]))
        ++front;
    // Stopping at shorter - front keeps the two trims from overlapping. With before {A, A} and
    // after {A}, front is 1 and back must stay 0; counting the lone A of after again would make
    // its range run backwards.
    std::size_t back = 0;
    while (back < shorter - front &&
           SameEntry(before[before.size() - 1 - back], after[after.size() - 1 - back]))
        ++back;
    ReplacedStretch<Entry> stretch;
    stretch.at = front;
    stretch.before.assign(before.begin() + static_cast<std::ptrdiff_t>(front),
                          before.end() - static_cast<std::ptrdiff_t>(back));
    stretch.after.assign(after.begin() + static_cast<std::ptrdiff_t>(front),
                         after.end() - static_cast<std::ptrdiff_t>(back));
    return stretch;
}

// Puts to in place of from at at in list.
template<class Entry>
void Replace(std::vector<Entry> &list, std::size_t at, const std::vector<Entry> &from,
             const std::vector<Entry> &to)
{
    // Position and length are both clamped to the list, so the erase stays in range even on a list
    // shorter than expected.
    const auto first = list.begin() + static_cast<std::ptrdiff_t>(std::min(at, list.size()));
    const auto last = first + static_cast<std::ptrdiff_t>(
                                  std::min(from.size(), list.size() - std::min(at, list.size())));
    // The erase invalidates first and last, so the insert goes by the iterator it returns.
    const auto inserted = list.erase(first, last);
    list.insert(inserted, to.begin(), to.end());
}

template<class Entry> std::size_t BytesOf(const ReplacedStretch<Entry> &stretch)
{
    // Counts capacity, not size, since reserved room takes memory too.
    return (stretch.before.capacity() + stretch.after.capacity()) * sizeof(Entry);
}

// The state without its lists.
SessionState Small(const SessionState &state)
{
    // Filled field by field so the two lists are never copied. A field added to SessionState needs
    // a line here and in PutSmall, or Undo and Redo leave it as it was.
    SessionState small;
    small.settings = state.settings;
    small.editedByHand = state.editedByHand;
    small.cutOptions = state.cutOptions;
    small.automatic = state.automatic;
    return small;
}

void PutSmall(const SessionState &small, SessionState &state)
{
    state.settings = small.settings;
    state.editedByHand = small.editedByHand;
    state.cutOptions = small.cutOptions;
    state.automatic = small.automatic;
}

} // namespace

StateChange StateChange::Between(const SessionState &before, const SessionState &after)
{
    StateChange change;
    change.segments = Difference(before.segments, after.segments);
    change.names = Difference(before.names, after.names);
    change.smallBefore = Small(before);
    change.smallAfter = Small(after);
    return change;
}

void StateChange::Redo(SessionState &state) const
{
    Replace(state.segments, segments.at, segments.before, segments.after);
    Replace(state.names, names.at, names.before, names.after);
    PutSmall(smallAfter, state);
}

void StateChange::Undo(SessionState &state) const
{
    Replace(state.segments, segments.at, segments.after, segments.before);
    Replace(state.names, names.at, names.after, names.before);
    PutSmall(smallBefore, state);
}

bool StateChange::Empty() const
{
    // The stretches are empty exactly when the lists were equal.
    return segments.before.empty() && segments.after.empty() && names.before.empty() &&
           names.after.empty() && smallBefore == smallAfter;
}

std::size_t StateChange::HeldBytes() const
{
    std::size_t bytes = BytesOf(segments) + BytesOf(names);
    // Characters stored inside the string object are already in BytesOf through sizeof(Entry);
    // only a capacity above that of an empty string means a separate allocation.
    for (const std::vector<std::string> *list : {&names.before, &names.after})
        for (const std::string &name : *list)
            if (name.capacity() > std::string().capacity())
                bytes += name.capacity();
    return bytes;
}
