#!/usr/bin/env bash
# tondrel-cli detect on a five-hour RF64 recording (48 kHz, 24-bit stereo, about 5.2 GB:
# examples/speech.wav at that format, repeated by ffmpeg, which writes RF64 past 4 GiB) against
# `cat file >/dev/null`, both with the file in the page cache. Prints the medians of RUNS runs,
# the ratio the goal is set in, and tondrel-cli detect's peak anonymous memory (RssAnon).
#
# Usage: bench/Rf64VsCat.sh PATH/TO/tondrel-cli [FOLDER (default /var/tmp)] [RUNS (5)]
#                           [SECONDS (18000)]
# Needs sox and ffmpeg; about 5.2 GB free in FOLDER and as much free memory, so that the file
# stays in the page cache. SECONDS makes a shorter recording, to try the script quickly.
set -euo pipefail

cli=$(realpath "$1")
root=${2:-/var/tmp}
runs=${3:-5}
seconds=${4:-18000}
speech=$(dirname "$(realpath "$0")")/../examples/speech.wav

work=$(mktemp -d "$root/tondrel-rf64-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Now, Median, TimeMedian, PeakRssAnon, Ratio and Goal.
source "$(dirname "$(realpath "$0")")/TimingHelpers.sh"

recording=$work/long.wav
echo "Generating the RF64 recording ($seconds s)..." >&2
sox "$speech" -r 48000 -c 2 -b 24 "$work/unit.wav"
ffmpeg -hide_banner -nostats -loglevel error -stream_loop -1 -i "$work/unit.wav" -t "$seconds" \
    -c:a pcm_s24le -rf64 always "$recording"
rm -f "$work/unit.wav"
layout=$("$cli" info "$recording" --json | grep -o '"layout":"[a-z0-9]*"' || true)
bytes=$(stat -c %s "$recording")
segmentCount=$("$cli" detect "$recording" --json | grep -o '"start"' | wc -l)
echo "recording: $bytes bytes, $layout, tondrel finds $segmentCount segments" >&2
availableKiB=$(awk '/^MemAvailable:/ { print $2 }' /proc/meminfo)
if ((availableKiB * 1024 < bytes + bytes / 5)); then
    echo "warning: $((availableKiB / 1024)) MiB of memory available: the file may not stay in the page cache" >&2
fi

# The file is read whole before each run, so that every run finds it in the page cache.
inCache="cat '$recording' >/dev/null"
detect=$(TimeMedian "$inCache" "$cli" detect "$recording" --json)
catTime=$(TimeMedian "$inCache" cat "$recording")
rss=$(PeakRssAnon "$cli" detect "$recording" --json)

printf '| what | median of %d (s) |\n|---|---|\n' "$runs"
printf '| tondrel-cli detect long.wav (%s bytes, in the page cache) | %s |\n' "$bytes" "$detect"
printf '| cat long.wav >/dev/null | %s |\n' "$catTime"

echo
echo "| goal | measured | met |"
echo "|---|---|---|"
Goal "RF64 $seconds s: detect / cat <= 1.3" "$(Ratio "$detect" "$catTime")" 1.3
Goal "RF64 $seconds s: detect's peak RssAnon (MiB) <= 64" "$(awk -v k="$rss" 'BEGIN { printf "%.1f", k / 1024 }')" 64
