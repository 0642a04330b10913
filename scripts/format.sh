#!/usr/bin/env bash
# Lays out every C++ file of the project as .clang-format says. With --check it changes
# nothing, names each file that differs and fails when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -d '' files < <(find align app bench cli detect edit tests view wave \
  \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)

if ! command -v clang-format >/dev/null; then
  echo "clang-format is not installed (scripts/setup.sh installs it)" >&2
  exit 1
fi

if [ "${1:-}" = "--check" ]; then
  # clang-format reports each place that differs as "FILE:LINE:COLUMN: error: ...".
  report=$(clang-format --dry-run -Werror "${files[@]}" 2>&1) || true
  differing=$(grep -oE '^[^:]+:[0-9]+:[0-9]+: error' <<<"$report" | cut -d: -f1 | sort -u || true)
  if [ -n "$differing" ]; then
    echo "$differing" >&2
    echo "$(wc -l <<<"$differing") files differ from .clang-format; ./scripts/format.sh lays them out" >&2
    exit 1
  fi
  echo "${#files[@]} files laid out as .clang-format says"
else
  clang-format -i "${files[@]}"
fi
