#!/usr/bin/env bash
# Builds Tondrel and starts the window. Where no display is available it says so and shows
# what tondrel-cli makes of the example recording instead.
# scripts/setup.sh first installs (apt-get update, then apt-get install) what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/setup.sh

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build -j2 --target tondrel-cli
if [ -x build/tondrel ] || cmake --build build -j2 --target tondrel 2>/dev/null; then
  if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    exec ./build/tondrel
  fi
  echo "No display is available, so the window cannot open here."
fi
echo "Showing what tondrel-cli finds in examples/speech.wav instead:"
./build/tondrel-cli info examples/speech.wav
./build/tondrel-cli detect examples/speech.wav
