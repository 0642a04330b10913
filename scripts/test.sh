#!/usr/bin/env bash
# Builds Tondrel with warnings as errors and runs every test registered with CTest.
# scripts/setup.sh first installs (apt-get update, then apt-get install) what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/setup.sh

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DTONDREL_WERROR=ON
cmake --build build -j2
ctest --test-dir build --output-on-failure -j2
