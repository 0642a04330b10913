#!/usr/bin/env bash
# tondrel-cli detect on a one-hour FLAC file (44.1 kHz, 16-bit stereo speech: examples/speech.wav
# repeated), that is the decode into the cache and the detection until the segments are found,
# against `ffmpeg -i hour.flac hour.wav` in the same folder; and tondrel-cli split into FLAC
# pieces against sox's silence effect starting a new FLAC file at each pause. Prints the medians
# of RUNS runs, the ratios the goals are set in, and tondrel-cli's peak anonymous memory
# (RssAnon).
#
# Usage: bench/DecodeVsFfmpeg.sh PATH/TO/tondrel-cli [FOLDER (default /var/tmp)] [RUNS (5)]
# Needs sox and ffmpeg; about 1.5 GB free in FOLDER.
set -euo pipefail

# Now, Median, TimeMedian, PeakRssAnon, Ratio and Goal.
source "$(dirname "$(realpath "$0")")/TimingHelpers.sh"

cli=$(realpath "$1")
root=${2:-/var/tmp}
runs=${3:-5}
speech=$(dirname "$(realpath "$0")")/../examples/speech.wav

work=$(mktemp -d "$root/tondrel-decode-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
# The decoded copy goes to the same file system as ffmpeg's output.
export XDG_CACHE_HOME=$work/cache

echo "Generating the one-hour FLAC file..." >&2
# 13.02 s of speech, 277 times: 3606 s.
sox "$speech" -r 44100 -c 2 -b 16 "$work/hour.flac" repeat 276
segmentCount=$("$cli" detect "$work/hour.flac" --json | grep -o '"start"' | wc -l)
echo "recording: $(stat -c %s "$work/hour.flac") bytes of FLAC, tondrel finds $segmentCount segments" >&2

detect=$(TimeMedian ":" "$cli" detect "$work/hour.flac" --json)
ffmpegTime=$(TimeMedian "rm -f '$work/hour.wav'" ffmpeg -hide_banner -nostats -y -i "$work/hour.flac" "$work/hour.wav")
rm -f "$work/hour.wav"
rss=$(PeakRssAnon "$cli" detect "$work/hour.flac" --json)
# Pieces: ours with a hold of 300 ms (as bench/SplitVsTools.sh), sox's cutting at pauses of 0.3 s
# below 0.5 %, so that both cut about the same number of pieces.
split=$(TimeMedian "rm -rf '$work/pieces'; mkdir '$work/pieces'" \
    "$cli" split "$work/hour.flac" --release-speed 300 --format flac --out "$work/pieces/")
pieceCount=$(find "$work/pieces" -name '*.flac' | wc -l)
soxSplit=$(TimeMedian "rm -rf '$work/sox'; mkdir '$work/sox'" \
    sox "$work/hour.flac" "$work/sox/x.flac" silence 1 0.05 0.5% 1 0.3 0.5% : newfile : restart)
soxCount=$(find "$work/sox" -name '*.flac' | wc -l)
splitRss=$(PeakRssAnon "$cli" split "$work/hour.flac" --release-speed 300 --format flac \
    --out "$work/pieces/")

printf '| what | median of %d (s) |\n|---|---|\n' "$runs"
printf '| tondrel-cli detect hour.flac (decode + detect) | %s |\n' "$detect"
printf '| ffmpeg -i hour.flac hour.wav | %s |\n' "$ffmpegTime"
printf '| tondrel-cli split hour.flac --release-speed 300 --format flac (%s pieces) | %s |\n' \
    "$pieceCount" "$split"
printf '| sox hour.flac x.flac silence ... : newfile : restart (%s pieces) | %s |\n' "$soxCount" "$soxSplit"

echo
echo "| goal | measured | met |"
echo "|---|---|---|"
Goal "FLAC hour: tondrel / ffmpeg <= 1.3" "$(Ratio "$detect" "$ffmpegTime")" 1.3
Goal "FLAC hour: peak RssAnon (MiB) <= 64" "$(awk -v k="$rss" 'BEGIN { printf "%.1f", k / 1024 }')" 64
Goal "FLAC hour, split: peak RssAnon (MiB) <= 64" "$(awk -v k="$splitRss" 'BEGIN { printf "%.1f", k / 1024 }')" 64
printf '| FLAC pieces: sox / tondrel >= 2 | %s | %s |\n' "$(Ratio "$soxSplit" "$split")" \
    "$(awk -v a="$soxSplit" -v b="$split" 'BEGIN { print (a / b >= 2) ? "yes" : "NO" }')"
