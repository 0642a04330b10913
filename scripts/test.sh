#!/usr/bin/env bash
# Builds Tondrel with warnings as errors, runs every test registered with CTest, builds, checks
# and installs the Debian package, runs the whole suite again under the sanitizers and fuzzes
# the core for a minute. At the end (also when a step fails) it prints how long each step took.
# scripts/setup.sh first installs (apt-get update, then apt-get install) what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

stepNames=()
stepSeconds=()
runStart=$SECONDS

printStepTimes() {
  local status=$?
  echo
  echo "Step times:"
  local index
  for index in "${!stepNames[@]}"; do
    printf '  %-34s %5d s\n' "${stepNames[$index]}" "${stepSeconds[$index]}"
  done
  printf '  %-34s %5d s\n' "total" $((SECONDS - runStart))
  exit "$status"
}
trap printStepTimes EXIT

# step NAME COMMAND...: runs COMMAND and keeps its time under NAME (a failure ends the run).
step() {
  local name=$1
  shift
  local start=$SECONDS
  echo "== $name"
  if ! "$@"; then
    stepNames+=("$name (failed)")
    stepSeconds+=($((SECONDS - start)))
    return 1
  fi
  stepNames+=("$name")
  stepSeconds+=($((SECONDS - start)))
}

step "install what is missing" ./scripts/setup.sh

# Every C++ file laid out as .clang-format says; a file that differs fails the run.
step "format check" ./scripts/format.sh --check

releaseBuild() {
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DTONDREL_WERROR=ON &&
    cmake --build build -j2
}
step "release build" releaseBuild
step "release tests" ctest --test-dir build --output-on-failure -j2

# The Debian package from the tree above: built with cpack, its file list checked, its desktop
# entry and metainfo validated, then installed, and the installed tondrel-cli --version and
# man pages checked.
step "package" ./scripts/package.sh build

# The whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer, the window's
# offscreen tests included. Any report ends the test that made it, and so fails the run. Each
# GoogleTest binary runs as a few shards rather than one process per case (start-up under the
# sanitizers costs more than most cases); optimised at -O1, as the sanitizers' authors advise,
# which compiles in about half the time of -O3.
sanitizerBuild() {
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Release -DTONDREL_WERROR=ON \
    -DTONDREL_SANITIZE=ON -DTONDREL_BENCH=OFF "-DCMAKE_CXX_FLAGS_RELEASE=-O1 -DNDEBUG" &&
    cmake --build build-asan -j2
}
step "sanitizer build" sanitizerBuild
step "sanitizer tests" env ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j2

# A minute of fuzzing the core from the seed corpus the release build wrote (clang's libFuzzer
# with the sanitizers, at -O1 as for the sanitizer build). A crash or a broken check fails the
# run; the input that caused it is left in build-fuzz/fuzz-artifacts/.
fuzzBuild() {
  cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=clang++ \
    -DTONDREL_FUZZ=ON -DTONDREL_GUI=OFF -DTONDREL_BENCH=OFF -DTONDREL_WERROR=ON \
    "-DCMAKE_CXX_FLAGS_RELEASE=-O1 -DNDEBUG" &&
    cmake --build build-fuzz -j2 --target tondrel_fuzz_wavefile
}
step "fuzz build" fuzzBuild

fuzz() {
  rm -rf build-fuzz/fuzz-work &&
    mkdir -p build-fuzz/fuzz-work build-fuzz/fuzz-artifacts || return 1
  if ! build-fuzz/tests/fuzz/tondrel_fuzz_wavefile -max_total_time=60 -max_len=4096 -timeout=30 \
    -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix=build-fuzz/fuzz-artifacts/ \
    build-fuzz/fuzz-work build/tests/fuzz/corpus >build-fuzz/fuzz.log 2>&1; then
    tail -n 200 build-fuzz/fuzz.log
    echo "The fuzz target failed; its input is in build-fuzz/fuzz-artifacts/" >&2
    return 1
  fi
  tail -n 7 build-fuzz/fuzz.log
}
step "fuzzing" fuzz
