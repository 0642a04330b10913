#!/usr/bin/env bash
# Runs a command (the playback test) against a private PulseAudio daemon with a null sink, and
# stops the daemon afterwards, also when the command fails. Exit code 77 (skipped) when
# PulseAudio or its tools are not installed.
# Usage: PlaybackWithPulse.sh <command> [arguments...]
set -euo pipefail

for tool in pulseaudio pactl parec; do
  if ! command -v "$tool" >/dev/null; then
    echo "$tool is not installed; skipped"
    exit 77
  fi
done

work="$(mktemp -d)"
source "$(dirname "$0")/PulseSession.sh"
stop_all() {
  if [ -n "${test_pid:-}" ]; then kill "$test_pid" 2>/dev/null || true; fi
  stop_pulse
  rm -rf "$work"
}
trap stop_all EXIT
# A signal (ctest's timeout) ends the script through the EXIT trap at once: the command runs in
# the background so that the shell is not stuck waiting for it.
trap 'exit 143' TERM INT HUP

start_pulse "$work"
"$@" &
test_pid=$!
status=0
wait "$test_pid" || status=$?
test_pid=
if [ "$status" -ne 0 ]; then
  echo "--- PulseAudio log ---" >&2
  tail -n 30 "$pulse_folder/pulse.log" >&2 || true
fi
exit "$status"
