#!/usr/bin/env bash
# The bash completion of tondrel-cli, called as bash calls it, against the built program and a
# stand-in that lists every form of option help can show: it offers the commands and each
# command's options exactly as --help lists them, the choices of an option that has them,
# nothing after an option that takes a number, any file after one that takes a path, and WAV
# files and folders where a recording is expected.
# Usage: CompletionTest.sh <tondrel-cli> <completion script>
set -euo pipefail
program="$(realpath "$1")"
# shellcheck source=/dev/null
source "$2"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/files"
cd "$work/files"
mkdir sub
touch a.wav B.WAV notes.txt sub/c.wav sub/d.txt

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# Completes the command line "<program> $@", the last argument being the word under the cursor
# ("" for a new word), and prints the completions sorted, one a line. bash splits "--vary=x"
# into "--vary" "=" "x", and so must the caller.
complete_line() {
  COMP_WORDS=("$completedProgram" "$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE="${COMP_WORDS[*]}"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  _tondrel_cli 2>"$work/stderr"
  if [ -s "$work/stderr" ]; then
    echo "(stderr: $(cat "$work/stderr"))"
  fi
  if [ ${#COMPREPLY[@]} -gt 0 ]; then
    printf '%s\n' "${COMPREPLY[@]}" | sort
  fi
}

# expect <name> <expected lines> <words...>: the completions are exactly the expected lines, in
# any order.
expect() {
  local name="$1" expected
  expected="$(sort <<<"$2" | sed '/^$/d')"
  shift 2
  local actual
  actual="$(complete_line "$@")"
  if [ "$actual" != "$expected" ]; then
    fail "$name: completions of '$*'"
    diff <(echo "$expected") <(echo "$actual") >&2 || true
  fi
}

# What --help lists, read here with a parse of its own: the commands, and a command's options.
commands="$("$program" --help | awk '
  /^[^ ]/ { inList = ($0 == "Subcommands:"); next }
  inList && /^  [a-z]/ { print $1 }')"
options_of() {
  "$program" ${1:+"$1"} --help | awk '
    /^[^ ]/ { inOptions = ($0 == "Options:"); next }
    inOptions && /^  -/ {
      split(substr($0, 3), words, " ")
      count = split(words[1], names, ",")
      for (i = 1; i <= count; ++i) print names[i]
    }'
}
variedSettings="$("$program" sweep --help | sed -n 's/^  --vary [^{]*{\([^}]*\)}.*/\1/p' | tr ',' '\n')"
[ -n "$commands" ] || fail "no commands in tondrel-cli --help"
[ -n "$variedSettings" ] || fail "no choices for --vary in tondrel-cli sweep --help"

wavFiles="a.wav
B.WAV
sub"
completedProgram="$program"

expect Commands "$commands" ""
expect CommandByPrefix "split" sp
expect TopLevelOptions "$(options_of "" | grep '^--')" --
for command in $commands; do
  expect "OptionsOf-$command" "$(options_of "$command" | grep '^--')" "$command" --
  expect "OptionsOf-$command-AfterFile" "$(options_of "$command" | grep '^--')" \
    "$command" a.wav --
done
expect OptionsByPrefix "$(options_of detect | grep '^--release')" detect --release
expect ShortOption "-h" detect a.wav -h
expect Choices "$variedSettings" sweep a.wav --vary ""
expect ChoicesByPrefix "$(grep '^release' <<<"$variedSettings")" sweep a.wav --vary release
expect ChoicesAfterEquals "$variedSettings" sweep a.wav --vary "="
expect ChoicesAfterEqualsByPrefix "$(grep '^g' <<<"$variedSettings")" sweep --vary = g
expect NothingForANumber "" detect --gate ""
expect NothingForANumberAfterEquals "" detect --attack = ""
expect WavFilesAndFolders "$wavFiles" detect ""
expect WavFilesInAFolder "sub/c.wav" split sub/
expect WavFilesAfterAFlag "$wavFiles" split --dry-run ""
expect WavFilesAfterAValue "$wavFiles" split --release-speed 300 ""
expect AnyFileForLabels "a.wav
B.WAV
notes.txt
sub" split a.wav --labels ""
expect AnyFileForOut "sub/c.wav
sub/d.txt" split a.wav --out sub/

# Every form in which help lists an option, from a stand-in program: what an option excludes
# is no value, a type with a range or a default is still a number, and only path-like types
# complete file names.
mkdir "$work/standin"
cat >"$work/standin/tondrel-cli" <<'HELP'
#!/bin/sh
case "$1" in
--help)
  cat <<'TEXT'
stand-in
Usage: tondrel-cli [OPTIONS] SUBCOMMAND

Options:
  -h,--help                   Print this help message and exit
  --version                   Print the version

Subcommands:
  cut                         Cut
  cutall                      Cut all
TEXT
  ;;
cut | cutall)
  cat <<'TEXT'
Usage: tondrel-cli cut [OPTIONS] FILE...

Positionals:
  FILE REQUIRED               The WAV files

Options:
  -h,--help                   Print this help message and exit
  --auto Excludes: --gate --gate-db
                              Choose the settings
  --gate INT=0 Excludes: --auto
                              Gate
  --gate-db DB Excludes: --auto --from-labels
                              Gate in dB
  --digits INT:INT in [1 - 9]=2
                              Digits
  -j,--jobs INT               Files at once
  --hold-ms MS Needs: --auto  Hold
  --from-labels LABELS.txt Excludes: --auto
                              Labels
  --out PATH                  Where the pieces go
  --into DIR                  A folder
  --mode TEXT:{fast,exact} REQUIRED
                              Mode
  --dry-run                   Nothing written
TEXT
  ;;
esac
HELP
chmod +x "$work/standin/tondrel-cli"
completedProgram="$work/standin/tondrel-cli"
standinOptions="--help
--auto
--gate
--gate-db
--digits
--jobs
--hold-ms
--from-labels
--out
--into
--mode
--dry-run"
expect StandinCommands "cut
cutall" ""
expect StandinLongOptions "$standinOptions" cut --
expect StandinAllOptions "$standinOptions
-h
-j" cut a.wav -
expect StandinFlagWithExcludes "$wavFiles" cut --auto ""
expect StandinFlagLastWithExcludes "$wavFiles" cut a.wav --dry-run --auto ""
for numberOption in --gate --gate-db --digits -j --jobs --hold-ms; do
  expect "StandinNumber$numberOption" "" cut "$numberOption" ""
done
expect StandinFileWithExcludes "a.wav
B.WAV
notes.txt
sub" cut --from-labels ""
expect StandinPath "sub/c.wav
sub/d.txt" cut --out sub/
expect StandinFolder "sub" cut --into ""
expect StandinChoices "exact
fast" cutall --mode ""

# A program that cannot be run: no command to offer, but the files still are, and no error
# shows.
completedProgram="$work/missing/tondrel-cli"
expect MissingProgramFirstWord "$wavFiles" ""
expect MissingProgramAfterCommand "$wavFiles" detect ""
expect MissingProgramOptions "" detect --

if [ "$failures" -gt 0 ]; then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "all completions as expected"
