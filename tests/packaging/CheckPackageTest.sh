#!/usr/bin/env bash
# packaging/check-package.sh against packages built here from the build folder's install tree:
# it passes the complete package and, for each broken one, fails and names the fault.
# Usage: CheckPackageTest.sh <check-package.sh> <build folder> <project version>
set -euo pipefail
check="$1"
build="$2"
version="$3"
architecture="$(dpkg --print-architecture)"
debName="tondrel_${version}_${architecture}.deb"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
stage="$work/stage"
DESTDIR="$stage" cmake --install "$build" --prefix /usr >/dev/null

# Writes the control file of tree with the given Depends field (none when empty).
write_control() {
  mkdir -p "$1/DEBIAN"
  {
    echo "Package: tondrel"
    echo "Version: $version"
    echo "Architecture: $architecture"
    echo "Maintainer: Test <test@example.org>"
    [ -z "$2" ] || echo "Depends: $2"
    echo "Description: test package"
  } >"$1/DEBIAN/control"
}
computedDepends="qt6-qpa-plugins, libc6 (>= 2.34), libqt6core6 (>= 6.4.0), libstdc++6 (>= 11)"

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# Builds a package from a copy of the install tree changed by the command $2 (run inside the
# copy), saved as $3, and checks that the check's exit status is $4 and that its standard error
# holds $5.
check_case() {
  local name="$1" change="$2" fileName="$3" status="$4" complaint="$5"
  local tree="$work/$name"
  rm -rf "$tree"
  cp -a "$stage" "$tree"
  write_control "$tree" "$computedDepends"
  (cd "$tree" && eval "$change")
  mkdir -p "$work/out-$name"
  dpkg-deb --root-owner-group -Znone --build "$tree" "$work/out-$name/$fileName" >/dev/null
  local actual=0
  "$check" "$work/out-$name/$fileName" >"$work/$name.out" 2>"$work/$name.err" || actual=$?
  if [ "$actual" != "$status" ]; then
    fail "$name: exit status $actual, not $status"
    cat "$work/$name.err" >&2
  fi
  if [ -n "$complaint" ] && ! grep -qF -- "$complaint" "$work/$name.err"; then
    fail "$name: standard error does not say '$complaint'"
    cat "$work/$name.err" >&2
  fi
  if [ "$status" = 0 ] && [ -s "$work/$name.err" ]; then
    fail "$name: passed with complaints"
    cat "$work/$name.err" >&2
  fi
}

check_case Complete ":" "$debName" 0 ""
check_case MissingManPage "rm usr/share/man/man1/tondrel-cli.1.gz" "$debName" 1 \
  "missing ./usr/share/man/man1/tondrel-cli.1.gz"
check_case MissingMetainfo "rm -r usr/share/metainfo" "$debName" 1 \
  "missing ./usr/share/metainfo/org.tondrel.Tondrel.metainfo.xml"
check_case MissingProgram "rm usr/bin/tondrel" "$debName" 1 "missing ./usr/bin/tondrel"
check_case UnexpectedFile "mkdir -p usr/lib && touch usr/lib/libtondrel_wave.a" "$debName" 1 \
  "unexpected file ./usr/lib/libtondrel_wave.a"
check_case ProgramNotExecutable "chmod 644 usr/bin/tondrel-cli" "$debName" 1 \
  "./usr/bin/tondrel-cli has mode -rw-r--r--, not -rwxr-xr-x"
check_case ManPageNotGzipped "echo '.TH TONDREL 1' >usr/share/man/man1/tondrel.1.gz" "$debName" 1 \
  "./usr/share/man/man1/tondrel.1.gz is not gzipped"
check_case DependsNotComputed "write_control . qt6-qpa-plugins" "$debName" 1 \
  "Depends does not name libc6"
check_case NoDepends "write_control . ''" "$debName" 1 "Depends does not name libstdc++6"
check_case OtherFileName ":" "tondrel.deb" 1 "file name is not $debName"

# A file that is not a package at all.
echo "not a package" >"$work/$debName"
status=0
"$check" "$work/$debName" 2>"$work/text.err" >/dev/null || status=$?
[ "$status" = 1 ] || fail "NotAPackage: exit status $status, not 1"
grep -qF "not a Debian package" "$work/text.err" || fail "NotAPackage: not named"

if [ "$failures" -gt 0 ]; then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "all cases passed"
