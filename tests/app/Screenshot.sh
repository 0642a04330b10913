#!/usr/bin/env bash
# Takes a screenshot of the window under Xvfb with a recording loaded, for the README:
# clicks Load, types the recording's path, optionally raises the release speed with the page
# keys, and saves the window's picture.
# Usage: Screenshot.sh <tondrel executable> <recording.wav> <picture.png> [release speed]
set -euo pipefail

program="$(realpath "$1")"
recording="$(realpath "$2")"
picture="$3"
release_speed="${4:-0}"

work="$(mktemp -d)"
source "$(dirname "$0")/XvfbSession.sh"
trap 'stop_session; rm -rf "$work"' EXIT

start_xvfb "$work"
start_program "$program" "Tondrel v1.0"
click_in_window $((14 + 24)) $((329 + 13 + 11))
answer_file_dialog "Load WAV file to cut" "$recording"
if [ "$release_speed" -gt 0 ]; then
  # A click at the left end of the release speed slider gives it the focus; each Page Up
  # then adds 2.
  click_in_window $((695 + 10)) $((329 + 47 + 13))
  xdotool key --delay 2 --repeat $((release_speed / 2)) Prior
fi
# Rest the pointer over the view (the status bar shows the time under it), and let the slider's
# value leave the status bar so that the file's line shows.
xdotool mousemove $((client_x + 600)) $((client_y + 200))
sleep 3.5
import -window "$window" "$picture"
echo "wrote $picture"
