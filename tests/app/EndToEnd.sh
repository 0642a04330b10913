#!/usr/bin/env bash
# The program end to end under Xvfb: clicks Load, types the path of a generated recording (three
# tone bursts between silences), checks in a screenshot that the view shows the segments in
# their colours with lime bars, clicks Save, types a name and checks the files written.
# Exit code 77 (skipped) when Xvfb is not installed.
# Usage: EndToEnd.sh <path of the tondrel executable>
set -euo pipefail

if ! command -v Xvfb >/dev/null; then
  echo "Xvfb is not installed; skipped"
  exit 77
fi
for tool in realpath xdotool convert import sox soxi; do
  if ! command -v "$tool" >/dev/null; then
    echo "$tool is missing" >&2
    exit 1
  fi
done
program="$(realpath "$1")"

work="$(mktemp -d)"
source "$(dirname "$0")/XvfbSession.sh"
trap 'stop_session; rm -rf "$work"' EXIT

# 0.3 s silence, then three times 0.5 s of 1 kHz at half scale and 0.5 s silence (the last one
# 0.3 s). At 44100 Hz and scale 1 a view column is 441 frames, 1/100 s, so the bursts fill
# columns 30..80, 130..180 and 230..280. No dither: the silences stay exactly 0.
sox -D -n -r 44100 -c 1 -b 16 "$work/pause.wav" trim 0 0.5
sox -D -n -r 44100 -c 1 -b 16 "$work/lead.wav" trim 0 0.3
sox -D -n -r 44100 -c 1 -b 16 "$work/tone.wav" synth 0.5 sine 1000 vol 0.5
sox -D "$work/lead.wav" "$work/tone.wav" "$work/pause.wav" "$work/tone.wav" "$work/pause.wav" \
  "$work/tone.wav" "$work/lead.wav" "$work/take.wav"
mkdir "$work/out"

start_xvfb "$work"
start_program "$program" "Tondrel v1.0"
echo "window at $window_x,$window_y, size ${WIDTH}x${HEIGHT}, client area at $client_x,$client_y"
# The client area, 411 pixels high, lies between the menu bar and the status bar.
menu_height=$((client_y - window_y))
if [ "$WIDTH" != 951 ] || [ "$menu_height" -lt 10 ] || [ "$HEIGHT" -lt $((menu_height + 411 + 10)) ]; then
  echo "the window is ${WIDTH}x${HEIGHT} with the client area $menu_height pixels down" >&2
  exit 1
fi

# Load: the button's centre.
click_in_window $((14 + 24)) $((329 + 13 + 11))
answer_file_dialog "Load WAV file to cut" "$work/take.wav"

# The view (image at 6,6 in the window, 289 rows, centre row 144) at the columns' middles:
# segment backgrounds on row 270, lime on the centre row, black between the bursts.
view_x=$((client_x + 6))
view_y=$((client_y + 6))
expect=(
  "55 270 004000 segment 0 background (dark green)"
  "155 270 404000 segment 1 background (dark olive)"
  "255 270 004040 segment 2 background (dark teal)"
  "105 270 000000 pause between segments 0 and 1"
  "55 144 00ff00 bar in segment 0"
  "155 144 00ff00 bar in segment 1"
  "255 144 00ff00 bar in segment 2"
  "105 144 000000 no bar in the pause"
)
# The view shows the file at the next tick of its timer; allow a few.
for attempt in $(seq 30); do
  import -window root "$work/screen.png"
  failures=()
  for line in "${expect[@]}"; do
    read -r x y colour what <<<"$line"
    actual=$(pixel_at "$work/screen.png" $((view_x + x)) $((view_y + y)))
    [ "$actual" = "$colour" ] || failures+=("$what at view ($x, $y): $actual, expected $colour")
  done
  [ ${#failures[@]} -eq 0 ] && break
  sleep 0.2
done
if [ ${#failures[@]} -ne 0 ]; then
  printf '%s\n' "${failures[@]}" >&2
  exit 1
fi
echo "the view shows three segments with their bars"

# Save, typing a name without extension: ".wav" is added, then _NN before it.
click_in_window $((69 + 24)) $((329 + 13 + 11))
answer_file_dialog "Save WAV file pieces (will add _NN to the name)" "$work/out/cut"
for _ in $(seq 50); do
  [ "$(xdotool getwindowname "$window")" = "Tondrel v1.0" ] && break
  sleep 0.1
done

written=$(cd "$work/out" && ls)
if [ "$written" != "$(printf 'cut_00.wav\ncut_01.wav\ncut_02.wav')" ]; then
  echo "files written: $written" >&2
  exit 1
fi
for file in "$work"/out/cut_0?.wav; do
  rate=$(soxi -r "$file")
  channels=$(soxi -c "$file")
  seconds=$(soxi -D "$file")
  echo "$(basename "$file"): $rate Hz, $channels channel(s), $seconds s"
  if [ "$rate" != 44100 ] || [ "$channels" != 1 ] ||
    ! awk -v s="$seconds" 'BEGIN { exit !(s > 0.45 && s < 0.56) }'; then
    echo "$file is not one 0.5 s burst at 44100 Hz, mono" >&2
    exit 1
  fi
done
echo "saved three segment files"
