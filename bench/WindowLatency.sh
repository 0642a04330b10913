#!/usr/bin/env bash
# Runs bench_window_latency in a real window under Xvfb (no window manager) and prints its rows.
# Needs Xvfb and xdotool. Run it alone: other work on the machine shows in the times.
# Usage: WindowLatency.sh <path of bench_window_latency>
set -euo pipefail

program="$(realpath "$1")"
work="$(mktemp -d)"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
export DISPLAY=":$(head -n 1 "$work/display")"
QT_QPA_PLATFORM=xcb "$program"
