#!/usr/bin/env bash
# tondrel-cli split --loudness acx against the plain WAV split of the same generated one-hour
# recording (44.1 kHz, 16-bit stereo, the phrases and pauses of SplitVsTools.sh), on disk and on
# tmpfs (/dev/shm). The loudness split reads each piece twice (measure, then gain and limiter),
# dithers it to 16 bits, writes it, and reads it back through the delivery check (libebur128's
# true peak); the plain one copies the bytes in the kernel. Prints medians of RUNS runs and the
# ratio the goal is set in (at most 2x), with the load of the machine before and after.
#
# Usage: bench/LoudnessVsPlain.sh PATH/TO/tondrel-cli [DISK_FOLDER (default /var/tmp)] [RUNS (3)]
# Needs sox; about 1.3 GB free in DISK_FOLDER and in /dev/shm.
set -euo pipefail

# Now, Median, TimeMedian, Ratio and Goal.
source "$(dirname "$(realpath "$0")")/TimingHelpers.sh"

cli=$(realpath "$1")
diskRoot=${2:-/var/tmp}
runs=${3:-3}

diskWork=$(mktemp -d "$diskRoot/tondrel-loudness.XXXXXX")
shmWork=$(mktemp -d /dev/shm/tondrel-loudness.XXXXXX)
trap 'rm -rf "$diskWork" "$shmWork"' EXIT

tondrelSettings=(--release-speed 300)

echo "Generating the one-hour recording..." >&2
MakeHour "$diskWork/hour.wav" "$diskWork"
cp "$diskWork/hour.wav" "$shmWork/hour.wav"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)" >&2

printf '| what | where | median of %d (s) |\n|---|---|---|\n' "$runs"
declare -A result
for place in disk tmpfs; do
    if [[ $place == disk ]]; then work=$diskWork; else work=$shmWork; fi
    input=$work/hour.wav
    out=$work/out
    result[plain,$place]=$(TimeMedian "rm -rf '$out'; mkdir '$out'" \
        "$cli" split "$input" --out "$out/take.wav" "${tondrelSettings[@]}")
    result[acx,$place]=$(TimeMedian "rm -rf '$out'; mkdir '$out'" \
        "$cli" split "$input" --out "$out/take.wav" "${tondrelSettings[@]}" --loudness acx)
    rm -rf "$out"
    printf '| tondrel-cli split | %s | %s |\n' "$place" "${result[plain,$place]}"
    printf '| tondrel-cli split --loudness acx | %s | %s |\n' "$place" "${result[acx,$place]}"
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)" >&2

echo
echo "| goal | measured | met |"
echo "|---|---|---|"
Goal "on disk: --loudness acx / plain <= 2" "$(Ratio "${result[acx,disk]}" "${result[plain,disk]}")" 2 "<="
Goal "on tmpfs: --loudness acx / plain <= 2" "$(Ratio "${result[acx,tmpfs]}" "${result[plain,tmpfs]}")" 2 "<="
