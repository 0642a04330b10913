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

# The one-hour test recording at $1 (44.1 kHz 16-bit stereo): four phrases of pink noise with a
# syllable-rate tremolo, each with the pause behind it, 15.32 s in all; 235 rounds make 3600 s
# and 940 phrases. Its parts are made in a folder of their own inside $2, removed after.
MakeHour()
{
    local output=$1 units
    units=$(mktemp -d "$2/units.XXXXXX")
    local index=0 phraseAndPause phrase pause
    for phraseAndPause in "2.4 1.4" "1.6 0.7" "3.1 1.9" "2.2 2.02"; do
        read -r phrase pause <<<"$phraseAndPause"
        index=$((index + 1))
        sox -n -r 44100 -c 2 -b 16 "$units/phrase$index.wav" \
            synth "$phrase" pinknoise tremolo 4.5 40 vol 0.5 pad 0 "$pause"
    done
    sox "$units"/phrase{1,2,3,4}.wav "$units/round.wav"
    sox "$units/round.wav" "$output" repeat 234
    rm -rf "$units"
}
