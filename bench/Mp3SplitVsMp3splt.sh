#!/usr/bin/env bash
# MP3 pieces of a one-hour MP3 (44.1 kHz stereo, 128 kbit/s CBR by ffmpeg's libmp3lame, made
# from the phrase-and-pause recording of SplitVsTools.sh: 940 phrases): tondrel-cli split
# --format mp3, which copies the source's frames, against mp3splt -s, which also cuts at the
# pauses without decoding and encoding again. Both load, find the pauses and write the pieces;
# both run on tmpfs (/dev/shm) so that the disk does not decide. Prints medians of RUNS runs,
# the pieces each wrote, and the ratio the goal is set in.
#
# Usage: bench/Mp3SplitVsMp3splt.sh PATH/TO/tondrel-cli [RUNS (3)]
# Needs sox, ffmpeg and mp3splt; about 1.4 GB free in /dev/shm while the hour is made.
set -euo pipefail

# Now, Median, TimeMedian, PeakRssAnon, Ratio and Goal.
source "$(dirname "$(realpath "$0")")/TimingHelpers.sh"

cli=$(realpath "$1")
runs=${2:-3}

work=$(mktemp -d /dev/shm/tondrel-mp3bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

# A hold of 300 ms; mp3splt's equivalent: a pause of at least 0.3 s below -46 dBFS.
tondrelSettings=(--release-speed 300)
mp3spltSettings=(-s -p th=-46,min=0.3)

echo "Generating the one-hour MP3..." >&2
MakeHour "$work/hour.wav" "$work"
ffmpeg -v error -y -i "$work/hour.wav" -c:a libmp3lame -b:a 128k "$work/hour.mp3"
rm -f "$work/hour.wav"
echo "hour.mp3: $(stat -c %s "$work/hour.mp3") bytes" >&2

out=$work/out
printf '| what | median of %d (s) | pieces |\n|---|---|---|\n' "$runs"
load=$(TimeMedian ":" "$cli" info "$work/hour.mp3")
tondrel=$(TimeMedian "rm -rf '$out'; mkdir '$out'" \
    "$cli" split "$work/hour.mp3" --format mp3 --out "$out/" "${tondrelSettings[@]}")
tondrelPieces=$(find "$out" -name '*.mp3' | wc -l)
tondrelBytes=$(du -cb "$out"/*.mp3 | tail -1 | cut -f1)
# mp3splt keeps the pauses it found in mp3splt.log in the working folder and takes them from
# there on the next run of the same file: each run starts without it, as tondrel-cli starts
# without a decoded copy.
cd "$work"
mp3splt=$(TimeMedian "rm -rf '$out' '$work/mp3splt.log'; mkdir '$out'" \
    mp3splt -q "${mp3spltSettings[@]}" -d "$out" "$work/hour.mp3")
mp3spltPieces=$(find "$out" -name '*.mp3' | wc -l)
rm -rf "$out"
printf '| tondrel-cli split --format mp3 (frame copy) | %s | %s |\n' "$tondrel" "$tondrelPieces"
printf '| mp3splt -s | %s | %s |\n' "$mp3splt" "$mp3spltPieces"
printf '| of which tondrel-cli loads (info: the decode into the cache) | %s | - |\n' "$load"
echo "(tondrel's pieces: $tondrelBytes bytes together; the source: $(stat -c %s "$work/hour.mp3"))"

echo
echo "| goal | measured | met |"
echo "|---|---|---|"
Goal "MP3 pieces of an MP3 hour: mp3splt / tondrel >= 2" "$(Ratio "$mp3splt" "$tondrel")" 2 ">="
