#!/usr/bin/env bash
# tondrel-cli split and detect on a generated one-hour recording (44.1 kHz, 16-bit stereo,
# phrase-like noise bursts and pauses, 940 segments) against sox, ffmpeg and cp + fsync, all in
# the same run, on disk and on tmpfs (/dev/shm). Prints medians of RUNS runs, the ratios the
# goals are set in, and the peak anonymous memory (RssAnon) of detect and split.
#
# Usage: bench/SplitVsTools.sh PATH/TO/tondrel-cli [DISK_FOLDER (default /var/tmp)] [RUNS (5)]
# Needs sox and ffmpeg; about 2.6 GB free in DISK_FOLDER and in /dev/shm.
set -euo pipefail

# Now, Median, TimeMedian, PeakRssAnon, Ratio and Goal.
source "$(dirname "$(realpath "$0")")/TimingHelpers.sh"

cli=$(realpath "$1")
diskRoot=${2:-/var/tmp}
runs=${3:-5}

diskWork=$(mktemp -d "$diskRoot/tondrel-bench.XXXXXX")
shmWork=$(mktemp -d /dev/shm/tondrel-bench.XXXXXX)
trap 'rm -rf "$diskWork" "$shmWork"' EXIT

# Settings that find each phrase: a hold of 300 ms, and the peers' equivalents (0.5 % of full
# scale is about -46 dBFS).
tondrelSettings=(--release-speed 300)
soxSilence=(silence 1 0.05 0.5% 1 0.3 0.5% : newfile : restart)
ffmpegFilter="silencedetect=n=-46dB:d=0.3"

CopyAndSync() { cp "$1" "$2" && sync "$2"; }

echo "Generating the one-hour recording..." >&2
MakeHour "$diskWork/hour.wav" "$diskWork"
cp "$diskWork/hour.wav" "$shmWork/hour.wav"
segmentCount=$("$cli" detect "$diskWork/hour.wav" "${tondrelSettings[@]}" --json | grep -o '"start"' | wc -l)
fileBytes=$(stat -c %s "$diskWork/hour.wav")
echo "recording: $fileBytes bytes, tondrel finds $segmentCount segments" >&2

printf '| what | where | median of %d (s) |\n|---|---|---|\n' "$runs"
declare -A result
for place in disk tmpfs; do
    if [[ $place == disk ]]; then work=$diskWork; else work=$shmWork; fi
    input=$work/hour.wav
    out=$work/out
    result[split,$place]=$(TimeMedian "rm -rf '$out'; mkdir '$out'" \
        "$cli" split "$input" --out "$out/take.wav" "${tondrelSettings[@]}")
    soxPieces=$work/soxcount
    result[sox,$place]=$(TimeMedian "rm -rf '$out'; mkdir '$out'" \
        sox "$input" "$out/take.wav" "${soxSilence[@]}")
    result[cp,$place]=$(TimeMedian "rm -rf '$out'; mkdir '$out'" CopyAndSync "$input" "$out/copy.wav")
    rm -rf "$out"
    printf '| tondrel-cli split | %s | %s |\n' "$place" "${result[split,$place]}"
    printf '| sox silence : newfile : restart | %s | %s |\n' "$place" "${result[sox,$place]}"
    printf '| cp + fsync | %s | %s |\n' "$place" "${result[cp,$place]}"
done
result[detect]=$(TimeMedian ":" "$cli" detect "$shmWork/hour.wav" "${tondrelSettings[@]}" --json)
result[ffmpeg]=$(TimeMedian ":" ffmpeg -hide_banner -nostats -i "$shmWork/hour.wav" -af "$ffmpegFilter" -f null -)
result[cat]=$(TimeMedian ":" cat "$shmWork/hour.wav")
printf '| tondrel-cli detect | tmpfs | %s |\n' "${result[detect]}"
printf '| ffmpeg silencedetect | tmpfs | %s |\n' "${result[ffmpeg]}"
printf '| cat | tmpfs | %s |\n' "${result[cat]}"

mkdir -p "$shmWork/out"
detectRss=$(PeakRssAnon "$cli" detect "$shmWork/hour.wav" "${tondrelSettings[@]}" --json)
splitRss=$(PeakRssAnon "$cli" split "$shmWork/hour.wav" --out "$shmWork/out/take.wav" "${tondrelSettings[@]}")
soxRss=$(PeakRssAnon sox "$shmWork/hour.wav" "$shmWork/out/sox.wav" "${soxSilence[@]}")
rm -rf "$shmWork/out"

echo
echo "| goal | measured | met |"
echo "|---|---|---|"
Goal "split on disk: sox / tondrel >= 5" "$(Ratio "${result[sox,disk]}" "${result[split,disk]}")" 5 ">="
Goal "split on disk: tondrel / (cp + fsync) <= 1.2" "$(Ratio "${result[split,disk]}" "${result[cp,disk]}")" 1.2 "<="
Goal "split on tmpfs: sox / tondrel >= 5" "$(Ratio "${result[sox,tmpfs]}" "${result[split,tmpfs]}")" 5 ">="
Goal "detect: ffmpeg / tondrel >= 8" "$(Ratio "${result[ffmpeg]}" "${result[detect]}")" 8 ">="
Goal "detect peak RssAnon (MiB) <= 32" "$(awk -v k="$detectRss" 'BEGIN { printf "%.1f", k / 1024 }')" 32 "<="
Goal "split peak RssAnon (MiB) <= 32" "$(awk -v k="$splitRss" 'BEGIN { printf "%.1f", k / 1024 }')" 32 "<="
echo "(sox's own peak RssAnon: $(awk -v k="$soxRss" 'BEGIN { printf "%.1f", k / 1024 }') MiB)"
