#!/usr/bin/env bash
# A batch spread with GNU parallel gives what tondrel-cli's own batch gives: the same pieces,
# byte for byte, and the same report, file by file in the order given. The machine list is
# ":" (this machine), the one login every machine has; more machines only add logins to it.
#
# Usage: ParallelBatch.sh TONDREL_CLI
set -euo pipefail

cli=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
# parallel keeps its own state under ~/.parallel.
export HOME="$work"

fail() {
  echo "ParallelBatch: $*" >&2
  exit 1
}

# Six recordings of 1 to 6 tones of 0.1 s, each followed by 0.1 s of silence.
mkdir in
for count in 1 2 3 4 5 6; do
  sox -n -r 8000 -b 16 -c 1 "in/take$count.wav" \
    synth 0.1 sine 1000 vol 0.5 pad 0 0.1 repeat $((count - 1))
done
inputs=(in/take*.wav)

"$cli" split --out batch/ "${inputs[@]}" >batch.txt
parallel --will-cite --keep-order --sshlogin : \
  "$cli" split --out parallel/ {} ::: "${inputs[@]}" >parallel.txt

# 1 + 2 + ... + 6 pieces.
[ "$(wc -l <batch.txt)" -eq 21 ] || fail "the batch wrote $(wc -l <batch.txt) pieces, not 21"
[ "$(find batch -name '*.wav' | wc -l)" -eq 21 ] || fail "batch/ does not hold 21 pieces"
diff <(sed 's|^parallel/|batch/|' parallel.txt) batch.txt || fail "the reports differ"
diff -r batch parallel || fail "the pieces differ"

"$cli" detect --json "${inputs[@]}" >batch.json
parallel --will-cite --keep-order --sshlogin : \
  "$cli" detect --json {} ::: "${inputs[@]}" >parallel.json
# The batch's objects name their file; a lone file's object does not.
diff <(sed 's|^{"file":"[^"]*",|{|' batch.json) parallel.json || fail "the JSON lines differ"
echo "ParallelBatch: 6 files, 21 pieces, alike"
