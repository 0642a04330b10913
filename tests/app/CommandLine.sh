#!/usr/bin/env bash
# The program's own command line: --help and --version print and end before any window opens
# (no display is set, so a window would fail), and an unknown option is refused with the usage
# and exit code 2, also with no display.
# Usage: CommandLine.sh <tondrel> <version>
set -u
program="$1"
version="$2"
failed=0

# check NAME STATUS STREAM FIRST-LINE ARGUMENT...: the run ends with STATUS, and the first line
# it writes to STREAM (out or err) is FIRST-LINE.
check() {
  local name="$1" status="$2" stream="$3" first="$4"
  shift 4
  local out err got
  out="$(mktemp)"
  err="$(mktemp)"
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" "$@" >"$out" 2>"$err"
  got=$?
  local line
  if [ "$stream" = out ]; then line="$(head -n 1 "$out")"; else line="$(head -n 1 "$err")"; fi
  if [ "$got" != "$status" ] || [ "$line" != "$first" ]; then
    echo "FAIL $name: status $got (want $status), first line on std$stream: '$line' (want '$first')"
    echo "--- stdout"; cat "$out"; echo "--- stderr"; cat "$err"
    failed=1
  else
    echo "ok   $name"
  fi
  rm -f "$out" "$err"
}

check "--help" 0 out "Usage: tondrel [FILE]" --help
check "-h" 0 out "Usage: tondrel [FILE]" -h
check "--help after a file" 0 out "Usage: tondrel [FILE]" take.wav --help
check "--version" 0 out "tondrel $version" --version
check "unknown option" 2 err "tondrel: unknown option --bogus" --bogus
check "unknown short option" 2 err "tondrel: unknown option -x" -x
exit "$failed"
