#!/usr/bin/env bash
# Builds Tondrel with warnings as errors, runs every test registered with CTest, and builds,
# checks and installs the Debian package.
# scripts/setup.sh first installs (apt-get update, then apt-get install) what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/setup.sh

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DTONDREL_WERROR=ON
cmake --build build -j2
ctest --test-dir build --output-on-failure -j2

# The Debian package from the tree above: built with cpack, its file list checked, its desktop
# entry and metainfo validated, then installed, and the installed tondrel-cli --version and
# man pages checked.
./scripts/package.sh build

# The whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer, the window's
# offscreen tests included. Any report ends the test that made it, and so fails the run.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Release -DTONDREL_WERROR=ON \
  -DTONDREL_SANITIZE=ON -DTONDREL_BENCH=OFF
cmake --build build-asan -j2
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j2

# A minute of fuzzing the core from the seed corpus (clang's libFuzzer with the sanitizers).
# A crash or a broken check fails the run; the input that caused it is left in
# build-fuzz/fuzz-artifacts/.
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=clang++ \
  -DTONDREL_FUZZ=ON -DTONDREL_GUI=OFF -DTONDREL_BENCH=OFF -DTONDREL_WERROR=ON
cmake --build build-fuzz -j2 --target tondrel_fuzz_wavefile
rm -rf build-fuzz/fuzz-work
mkdir -p build-fuzz/fuzz-work build-fuzz/fuzz-artifacts
if ! build-fuzz/tests/fuzz/tondrel_fuzz_wavefile -max_total_time=60 -max_len=4096 -timeout=30 \
  -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix=build-fuzz/fuzz-artifacts/ \
  build-fuzz/fuzz-work build-fuzz/tests/fuzz/corpus >build-fuzz/fuzz.log 2>&1; then
  tail -n 200 build-fuzz/fuzz.log
  echo "The fuzz target failed; its input is in build-fuzz/fuzz-artifacts/" >&2
  exit 1
fi
tail -n 7 build-fuzz/fuzz.log
