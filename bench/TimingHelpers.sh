# Shell functions the benchmark scripts share: source this file.

# Seconds since the epoch, with nanoseconds.
Now() { date +%s.%N; }

# The median of the numbers given.
Median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Runs "$@" RUNS times (the caller's variable runs), each after PREPARE (a command string, not
# timed) and a sync, and prints the median wall time in seconds.
TimeMedian()
{
    local prepare=$1
    shift
    local times=() start end
    for ((run = 0; run < runs; ++run)); do
        eval "$prepare"
        sync
        start=$(Now)
        "$@" >/dev/null 2>&1
        end=$(Now)
        times+=("$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.4f", e - s }')")
    done
    Median "${times[@]}"
}

# The peak RssAnon (KiB) of "$@", read from /proc while it runs.
PeakRssAnon()
{
    "$@" >/dev/null 2>&1 &
    local pid=$! peak=0 key value unit
    while kill -0 "$pid" 2>/dev/null; do
        while read -r key value unit; do
            if [[ $key == RssAnon: ]] && ((value > peak)); then peak=$value; fi
        done <"/proc/$pid/status" 2>/dev/null || true
    done
    wait "$pid" || true
    echo "$peak"
}

# a / b with two decimals.
Ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# One row of a goal table: what, the value measured, and whether it is at most the limit (or at
# least, when the fourth argument is ">=").
Goal() { printf '| %s | %s | %s |\n' "$1" "$2" "$(awk -v v="$2" -v l="$3" -v op="${4:-<=}" 'BEGIN { print ((op == ">=") ? (v >= l) : (v <= l)) ? "yes" : "NO" }')"; }
