#!/bin/bash
# Fails when files of the window include one another in a circle. A module is a header with its
# sources (UnitMain*.cpp all belong to UnitMain); each edge is one module including another's
# header, and tsort finds any loop among them.
set -u
appFolder="$1/app"
edges=$(
    cd "$appFolder" || exit 2
    for file in *.h *.cpp; do
        from=$(sed -E 's/\.(h|cpp)$//; s/^UnitMain.*/UnitMain/' <<<"$file")
        grep -oE '^#include "app/[A-Za-z0-9_]+\.h"' "$file" |
            sed -E 's/.*app\/([A-Za-z0-9_]+)\.h"/\1/' |
            while read -r to; do
                if [ "$to" != "$from" ]; then echo "$from $to"; fi
            done
    done
) || exit 2
if [ -z "$edges" ]; then
    echo "no includes found under $appFolder" >&2
    exit 1
fi
if ! loops=$(tsort <<<"$edges" 2>&1 >/dev/null) || [ -n "$loops" ]; then
    echo "the window's files include one another in a circle:" >&2
    echo "$loops" >&2
    exit 1
fi
echo "$(wc -l <<<"$edges") includes among the window's files, no circle"
