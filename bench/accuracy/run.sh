#!/usr/bin/env bash
# Cut accuracy: builds the corpus (unless it is there already) and scores tondrel-cli's
# automatic settings against sox's silence effect and ffmpeg's silencedetect in the same run.
#
#   bench/accuracy/run.sh [TONDREL_CLI] [CORPUS_DIR]
#
# TONDREL_CLI defaults to build/tondrel-cli, CORPUS_DIR to build/accuracy-corpus. The
# corpus (about 200 MB of WAV files) is generated audio: keep it out of the repository.
# Environment: TRACKS and PHRASES size a new corpus (default 8 tracks of 10 phrases, 96 files
# with every background, SNR and format), JOBS the parallel jobs (default 2).
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
cli="$(realpath "${1:-$root/build/tondrel-cli}")"
corpus="${2:-$root/build/accuracy-corpus}"
jobs="${JOBS:-2}"

for tool in espeak-ng sox ffmpeg python3; do
  command -v "$tool" >/dev/null || { echo "run.sh: $tool is needed" >&2; exit 2; }
done
[ -x "$cli" ] || { echo "run.sh: no tondrel-cli at $cli (build the tondrel-cli target)" >&2; exit 2; }

if [ ! -f "$corpus/corpus.json" ]; then
  python3 "$here/make_corpus.py" "$corpus" --tracks "${TRACKS:-8}" --phrases "${PHRASES:-10}" \
    --jobs "$jobs"
fi
python3 "$here/score.py" "$corpus" --cli "$cli" --jobs "$jobs" --json "$corpus/scores.json"
