#!/usr/bin/env bash
# Runs one case of SaveWriteFailureTest where segment files cannot be written:
#   full   - in a private mount namespace, with a tmpfs of 64 KiB mounted on an empty folder whose
#            path goes to the test in TONDREL_SMALL_FOLDER. The mount lives only in that
#            namespace and is unmounted when the test ends; afterwards the script checks that
#            nothing is mounted there.
#   closed - as a user that permission checks apply to: as is when not root, and as user and
#            group 65534 when root (root writes into any folder).
# Exit code 77 (skipped) when that cannot be arranged here, or when the test itself skipped.
# Usage: SaveWriteFailure.sh full|closed <path of SaveWriteFailureTest>
set -uo pipefail

readonly skipped=77
readonly nobody=65534
readonly script="$(realpath "$0")"

# Runs the test function $1 with the command in the remaining arguments put before the test
# program, prints its output, and returns its exit code, or $skipped when the function skipped.
run_test() {
  local function="$1"
  shift
  local output status
  output="$("$@" "$program" "$function" 2>&1)"
  status=$?
  printf '%s\n' "$output"
  if [ "$status" -eq 0 ] && grep -q '^SKIP' <<<"$output"; then
    return "$skipped"
  fi
  return "$status"
}

mode="${1:-}"
if [ $# -ne 2 ] && ! { [ "$mode" = inside-full ] && [ $# -eq 3 ]; }; then
  echo "usage: $0 full|closed <path of SaveWriteFailureTest>" >&2
  exit 2
fi
program="$(realpath "$2")"

case "$mode" in
full)
  # A private mount namespace: root makes one as it is; another user through a user namespace
  # where it is root, where the kernel allows that.
  namespace=()
  for candidate in "unshare --mount --propagation private" \
    "unshare --user --map-root-user --mount --propagation private"; do
    read -ra words <<<"$candidate"
    if "${words[@]}" true 2>/dev/null; then
      namespace=("${words[@]}")
      break
    fi
  done
  if [ ${#namespace[@]} -eq 0 ]; then
    echo "a private mount namespace cannot be made here; skipped"
    exit "$skipped"
  fi

  work="$(mktemp -d)"
  mountPoint="$work/small"
  mkdir "$mountPoint"
  trap 'rm -rf "$work"' EXIT

  "${namespace[@]}" bash "$script" inside-full "$program" "$mountPoint"
  status=$?
  if mountpoint -q "$mountPoint" || grep -qF " $mountPoint " /proc/self/mountinfo; then
    echo "$mountPoint is still mounted after the test" >&2
    umount --lazy "$mountPoint"
    exit 1
  fi
  exit "$status"
  ;;

inside-full)
  mountPoint="$3"
  if ! mount -t tmpfs -o size=64k,mode=0755 tondrel-save-test "$mountPoint"; then
    echo "mounting a tmpfs is not allowed here; skipped"
    exit "$skipped"
  fi
  TONDREL_SMALL_FOLDER="$mountPoint" run_test saveOnFullFileSystem env
  status=$?
  if ! umount "$mountPoint"; then
    echo "$mountPoint could not be unmounted" >&2
    exit 1
  fi
  exit "$status"
  ;;

closed)
  if [ "$(id -u)" -ne 0 ]; then
    run_test saveIntoClosedFolder env
    exit $?
  fi
  become_nobody=(setpriv --reuid="$nobody" --regid="$nobody" --clear-groups)
  if ! "${become_nobody[@]}" true 2>/dev/null; then
    echo "running as root and unable to become user $nobody; skipped"
    exit "$skipped"
  fi
  if ! "${become_nobody[@]}" test -x "$program"; then
    echo "user $nobody cannot run $program; skipped"
    exit "$skipped"
  fi
  # A home and a temporary folder of the user's own, for the recording and the closed folder.
  work="$(mktemp -d)"
  trap 'rm -rf "$work"' EXIT
  chown "$nobody:$nobody" "$work"
  run_test saveIntoClosedFolder "${become_nobody[@]}" env HOME="$work" TMPDIR="$work"
  exit $?
  ;;

*)
  echo "usage: $0 full|closed <path of SaveWriteFailureTest>" >&2
  exit 2
  ;;
esac
