#pragma once

// One change of the session's state as an undo step keeps it: of the segments and of their
// names only the stretch that differs (from the first entry that differs to the last, before and
// after), the rest of the state whole, as it is small. A hand edit of one segment then costs the
// same few bytes whatever the size of the table; a pass that replaces the whole table keeps both
// tables, as it must.

#include "edit/Session.h"

#include <cstddef>
#include <vector>

// The entries of one list that a change replaced: at index at, before gave way to after.
template<class Entry> struct ReplacedStretch
{
    std::size_t at = 0;
    std::vector<Entry> before;
    std::vector<Entry> after;
};

class StateChange
{
public:
    StateChange() = default;

    // The change that turns before into after.
    static StateChange Between(const SessionState &before, const SessionState &after);

    // Turns the state the change started from into the state it left (Redo), or back (Undo).
    // state must be that state; anything else gives a state of no meaning.
    void Redo(SessionState &state) const;
    void Undo(SessionState &state) const;

    // True when the change changes nothing.
    bool Empty() const;

    // The bytes the change holds beside its own size: the stretches of segments and names kept.
    std::size_t HeldBytes() const;

private:
    ReplacedStretch<Segment> segments;
    ReplacedStretch<std::string> names;
    SessionState smallBefore; // the state before, without segments and names
    SessionState smallAfter;  // the state after, without segments and names
};
