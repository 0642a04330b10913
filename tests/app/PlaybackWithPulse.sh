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
trap 'stop_pulse; rm -rf "$work"' EXIT

start_pulse "$work"
status=0
"$@" || status=$?
if [ "$status" -ne 0 ]; then
  echo "--- PulseAudio log ---" >&2
  tail -n 30 "$pulse_folder/pulse.log" >&2 || true
fi
exit "$status"
