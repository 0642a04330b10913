#!/usr/bin/env bash
# The files installed beside the programs agree with the programs and with each other:
# - both man pages format without a warning from man or groff;
# - tondrel-cli(1) names every command and every option that tondrel-cli --help lists, and no
#   option that it does not;
# - the desktop entry and the AppStream metainfo validate, the metainfo launches the desktop
#   entry, which starts the program and names the icon, and the metainfo's newest release is
#   the build's version.
# Usage: DocsTest.sh <tondrel-cli> <folder of the built man pages> <packaging source folder>
#        <project version>
set -euo pipefail
cli="$1"
manFolder="$2"
source="$3"
version="$4"

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# --- man pages ---
for page in "$manFolder"/*.1; do
  warnings="$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 \
    man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)"
  [ -z "$warnings" ] || fail "$(basename "$page"): $warnings"
  grep -q "^\.TH .* \"Tondrel $version\"" "$page" || fail "$(basename "$page"): not version $version"
done

# The page as plain text: options are written \-\- so that they copy as typed, and ASCII
# output turns them back into "--".
manText="$(MANWIDTH=100 man -E ascii -l -Tascii "$manFolder/tondrel-cli.1" 2>/dev/null | col -bx)"

# The commands listed under "Subcommands:" in the program's help.
commands="$("$cli" --help | awk '
  /^[^ ]/ { inList = ($0 == "Subcommands:"); next }
  inList && /^  [a-z]/ { print $1 }')"
[ -n "$commands" ] || fail "tondrel-cli --help lists no commands"

# The option names listed under "Options:" in "$cli $1 --help", one a line.
options_of() {
  "$cli" ${1:+"$1"} --help | awk '
    /^[^ ]/ { inOptions = ($0 == "Options:"); next }
    inOptions && /^  -/ {
      split(substr($0, 3), words, " ")
      count = split(words[1], names, ",")
      for (i = 1; i <= count; ++i) print names[i]
    }'
}

# Whether the man text holds $1 as a whole option or command name: "--gate" is not found in
# "--gate-db" alone.
mentions() {
  grep -qE -- "(^|[^a-z0-9-])$1([^a-z0-9-]|\$)" <<<"$manText"
}

for option in $(options_of ""); do
  mentions "$option" || fail "tondrel-cli(1) does not describe $option"
done
for command in $commands; do
  grep -qE "^ +tondrel-cli $command( |\$)" <<<"$manText" ||
    fail "tondrel-cli(1) has no synopsis for $command"
  mentions "$command" || fail "tondrel-cli(1) does not name $command"
  for option in $(options_of "$command"); do
    mentions "$option" || fail "tondrel-cli(1) does not describe $option of $command"
  done
done

# And the other way: every option the page names is one that some command takes, apart from
# the options of other programs in its examples.
foreignOptions="--sshlogin"
allOptions="$(for command in "" $commands; do options_of "$command"; done | sort -u)"
namedOptions="$(grep -oE -- '(^|[^a-z0-9-])--?[a-z][a-z0-9-]*' <<<"$manText" | sed 's/^[^-]*//' |
  sort -u)"
for option in $namedOptions; do
  if ! grep -qxF -- "$option" <<<"$allOptions" && ! grep -qxF -- "$option" <<<"$foreignOptions"
  then
    fail "tondrel-cli(1) describes $option, which no command takes"
  fi
done

# --- desktop entry and AppStream metainfo ---
desktop="$(ls "$source"/*.desktop)"
metainfo="$(ls "$source"/*.metainfo.xml)"
desktop-file-validate "$desktop" || fail "desktop-file-validate: $desktop"
if ! validation="$(appstreamcli validate --no-net "$metainfo" 2>&1)"; then
  fail "appstreamcli validate: $validation"
fi

appId="$(basename "$metainfo" .metainfo.xml)"
grep -qF "<id>$appId</id>" "$metainfo" || fail "the metainfo's id is not $appId"
grep -qF "<launchable type=\"desktop-id\">$(basename "$desktop")</launchable>" "$metainfo" ||
  fail "the metainfo does not launch $(basename "$desktop")"
newestRelease="$(grep -o '<release [^>]*version="[^"]*"' "$metainfo" | head -n 1 |
  sed 's/.*version="\([^"]*\)"/\1/')"
[ "$newestRelease" = "$version" ] ||
  fail "the metainfo's newest release is '$newestRelease', not $version"
grep -qx "Exec=tondrel %f" "$desktop" || fail "the desktop entry does not start tondrel with a file"
for type in audio/x-wav audio/wav audio/vnd.wave; do
  grep -q "^MimeType=.*$type;" "$desktop" || fail "the desktop entry does not list $type"
done
icon="$(sed -n 's/^Icon=//p' "$desktop")"
[ -f "$source/$icon.svg" ] || fail "the desktop entry's icon $icon has no $icon.svg"

if [ "$failures" -gt 0 ]; then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "man pages, desktop entry and metainfo agree with tondrel-cli $version"
