#!/usr/bin/env bash
# A small cut-accuracy check for CTest: 2 tracks of 4 phrases over pink noise, brown noise and
# hum at SNR 30 and 20 dB (12 files, 48 phrases), scored like the full corpus. Fails unless
# tondrel-cli's automatic mode finds at least 95 % of the phrases, clips at most 1 % of their
# ends (against where they are last heard over the noise), opens 95 % of them at most 10 ms
# after they are first heard and makes no false segment (the peers are left to the full run,
# to keep this well under a minute).
#
#   bench/accuracy/smoke.sh TONDREL_CLI
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
cli="$(realpath "$1")"
corpus="$(mktemp -d "${TMPDIR:-/tmp}/tondrel-accuracy.XXXXXX")"
trap 'rm -rf "$corpus"' EXIT

python3 "$here/make_corpus.py" "$corpus" --tracks 2 --phrases 4 --snrs 30,20 --seed 3
python3 "$here/score.py" "$corpus" --cli "$cli" --only-ours --check-recall 95 --check-snr 20 \
  --check-clipped 1 --check-late 10
