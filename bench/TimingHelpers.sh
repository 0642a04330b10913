# Shell functions the benchmark scripts share: source this file.

# Seconds since the epoch, with nanoseconds.
Now() { date +%s.%N; }

# The median of the numbers given.
Median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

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

# One row of a goal table: what, the value measured, and whether it is at most the limit.
Goal() { printf '| %s | %s | %s |\n' "$1" "$2" "$(awk -v v="$2" -v l="$3" 'BEGIN { print (v <= l) ? "yes" : "NO" }')"; }
