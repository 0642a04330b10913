#!/usr/bin/env bash
# The program end to end under Xvfb: clicks Load, types the path of a generated recording (three
# tone bursts between silences), checks in a screenshot that the view shows the segments in
# their colours with lime bars; clicks a segment (outlined), deletes it with Del and brings it
# back with Ctrl+Z, zooms in with Ctrl+= and fits the file again with Ctrl+F, exports the labels
# with Ctrl+E; renames segment 1 in the segment list (a click on its row selects it in the view
# too; F2, a name, Enter); clicks Save, types a name and checks the files written, the renamed
# segment's with its name. Then it listens: selects the third segment, presses Space and has the
# checker
# compare what a private PulseAudio daemon's null sink played (recorded with parec) with that
# segment. The listening is left out when PulseAudio is not installed or no checker is given.
# Exit code 77 (skipped) when Xvfb is not installed.
# Usage: EndToEnd.sh <path of the tondrel executable> [<path of the PlaybackCheck executable>]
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

checker=""
if [ $# -ge 2 ] && command -v pulseaudio >/dev/null && command -v parec >/dev/null &&
  command -v pactl >/dev/null; then
  checker="$(realpath "$2")"
fi

work="$(mktemp -d)"
source "$(dirname "$0")/XvfbSession.sh"
source "$(dirname "$0")/PulseSession.sh"
stop_recording() {
  if [ -n "${parec_pid:-}" ]; then
    kill "$parec_pid" 2>/dev/null || true
    wait "$parec_pid" 2>/dev/null || true
    parec_pid=
  fi
}
# The sound server goes first: stop_session waits for every child of this shell.
trap 'stop_recording; stop_pulse; stop_session; rm -rf "$work"' EXIT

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
# The program finds the sound server through what start_pulse exports.
[ -z "$checker" ] || start_pulse "$work"
start_program "$program" "Tondrel v1.0"
echo "window at $window_x,$window_y, size ${WIDTH}x${HEIGHT}, client area at $client_x,$client_y"
# The client area, 951 x 411, lies between the menu bar and the status bar, with the segment
# list docked on its right.
menu_height=$((client_y - window_y))
if [ "$WIDTH" -le 951 ] || [ "$menu_height" -lt 10 ] || [ "$HEIGHT" -lt $((menu_height + 411 + 10)) ]; then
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
# Waits until every "x y rrggbb what" row given holds in the view (it shows changes at the latest
# at the next tick of its timer); fails naming the rows that do not.
wait_for_view() {
  local line x y colour what actual failures=()
  for attempt in $(seq 30); do
    import -window root "$work/screen.png"
    failures=()
    for line in "$@"; do
      read -r x y colour what <<<"$line"
      actual=$(pixel_at "$work/screen.png" $((view_x + x)) $((view_y + y)))
      [ "$actual" = "$colour" ] || failures+=("$what at view ($x, $y): $actual, expected $colour")
    done
    [ ${#failures[@]} -eq 0 ] && return 0
    sleep 0.2
  done
  printf '%s\n' "${failures[@]}" >&2
  return 1
}

wait_for_view \
  "55 270 004000 segment 0 background (dark green)" \
  "155 270 404000 segment 1 background (dark olive)" \
  "255 270 004040 segment 2 background (dark teal)" \
  "105 270 000000 pause between segments 0 and 1" \
  "55 144 00ff00 bar in segment 0" \
  "155 144 00ff00 bar in segment 1" \
  "255 144 00ff00 bar in segment 2" \
  "105 144 000000 no bar in the pause"
echo "the view shows three segments with their bars"

# A click inside segment 1 selects it: a white outline along the view's top row over its
# columns, none over segment 0. The checks keep off the clicked column, where the insertion
# cursor stands.
click_in_window $((6 + 155)) $((6 + 200))
wait_for_view \
  "153 0 ffffff outline over the selected segment 1" \
  "55 0 004000 no outline over segment 0"
echo "a click selects segment 1"

# Del deletes it: its columns turn black, and segment 2 takes number 1 and its colour.
xdotool windowfocus --sync "$window"
xdotool key Delete
wait_for_view \
  "153 270 000000 no segment where segment 1 was" \
  "153 0 000000 no outline once the selection is gone" \
  "255 270 404000 the last segment, now number 1 (dark olive)"
echo "Del deletes the selected segment"

# Ctrl+Z brings it back.
xdotool key ctrl+z
wait_for_view \
  "153 270 404000 segment 1 again (dark olive)" \
  "255 270 004040 segment 2 again (dark teal)"
echo "Ctrl+Z brings the segment back"

# Ctrl+= zooms in to scale 2 (220 frames a column: segment 0 now fills columns 60..160, and
# column 55 lies in the lead-in); Ctrl+F fits the file to the window again, which for a file
# this short is scale 1 with the pixels seen above.
xdotool key ctrl+equal
wait_for_view \
  "110 270 004000 segment 0 at scale 2 (dark green)" \
  "55 270 000000 the lead-in at scale 2"
xdotool key ctrl+f
wait_for_view \
  "55 270 004000 segment 0 at scale 1 again (dark green)" \
  "153 270 404000 segment 1 at scale 1 again (dark olive)" \
  "105 270 000000 the pause at scale 1 again"
echo "Ctrl+= zooms in and Ctrl+F fits the file to the window"

# Ctrl+E writes the table shown as a label file: three lines, the bursts' times in seconds.
xdotool key ctrl+e
answer_file_dialog "Export labels" "$work/labels.txt"
for _ in $(seq 50); do
  [ -s "$work/labels.txt" ] && break
  sleep 0.1
done
if ! awk -F '\t' '
    { n++; want = 0.3 + (n - 1); if ($1 < want - 0.05 || $1 > want + 0.05) bad = 1
      if ($2 - $1 < 0.45 || $2 - $1 > 0.56) bad = 1 }
    END { exit !(n == 3 && !bad) }' "$work/labels.txt"; then
  echo "the label file is not the three bursts:" >&2
  cat "$work/labels.txt" >&2
  exit 1
fi
echo "Ctrl+E exported the three segments' labels"

# The segment list: a click on the name cell of row 1 (the dock's title, the header and row 0
# above it) selects segment 1 in the view as well; F2 renames it.
click_in_window 1240 62
wait_for_view \
  "153 0 ffffff outline over segment 1, selected in the list" \
  "55 0 004000 no outline over segment 0"
xdotool key F2
sleep 0.3
xdotool type --delay 10 "Chorus"
xdotool key Return
echo "renamed segment 1 in the list"

# Save, typing a name without extension: ".wav" is added, then _NN (and a name) before it.
click_in_window $((69 + 24)) $((329 + 13 + 11))
answer_file_dialog "Save WAV file pieces (will add _NN to the name)" "$work/out/cut"
for _ in $(seq 50); do
  [ "$(xdotool getwindowname "$window")" = "Tondrel v1.0" ] && break
  sleep 0.1
done

written=$(cd "$work/out" && ls)
if [ "$written" != "$(printf 'cut_00.wav\ncut_01_Chorus.wav\ncut_02.wav')" ]; then
  echo "files written: $written" >&2
  exit 1
fi
for file in "$work"/out/cut_0*.wav; do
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

if [ -z "$checker" ]; then
  echo "PulseAudio or the checker is missing: listening left out"
  exit 0
fi

# Listen: click in the middle of the third segment (column 255), which selects it, and press
# Space. The recording must be the whole segment, not just what follows the click.
parec --device="$TONDREL_TEST_SINK.monitor" --raw --format=s32le --rate=44100 --channels=2 \
  --latency-msec=10 >"$work/heard.raw" &
parec_pid=$!
for _ in $(seq 50); do
  [ -s "$work/heard.raw" ] && break
  sleep 0.1
done
if [ ! -s "$work/heard.raw" ]; then
  echo "parec records nothing" >&2
  exit 1
fi
# The Save's progress dialog may still close under a slow build (the sanitizers'): a click that
# lands on it selects nothing, so the click is given again until the outline shows.
selected=no
for _ in 1 2 3; do
  click_in_window $((6 + 255)) $((6 + 200))
  if wait_for_view "253 0 ffffff outline over the selected segment 2" 2>/dev/null; then
    selected=yes
    break
  fi
done
if [ "$selected" != yes ]; then
  wait_for_view "253 0 ffffff outline over the selected segment 2"
  exit 1
fi
xdotool windowfocus --sync "$window"
xdotool key space
# The burst lasts 0.5 s; what follows is silence.
sleep 1.5
stop_recording
"$checker" "$work/heard.raw" "$work/take.wav" $((255 * 441))
echo "Space played the segment"
