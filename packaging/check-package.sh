#!/usr/bin/env bash
# Checks a built Tondrel Debian package before it is installed: its file name, its control
# fields and its file list. Every file the package must bring is there with the right mode, the
# man pages are gzipped, nothing else is packaged, and the dependencies were computed from the
# binaries. Prints each problem found on standard error.
# Usage: check-package.sh <path of tondrel_<version>_<arch>.deb>
# Exit status: 0 when the package passes, 1 when it does not, 2 on a usage error.
set -euo pipefail

if [ $# -ne 1 ] || [ ! -f "$1" ]; then
  echo "usage: $0 tondrel_<version>_<arch>.deb" >&2
  exit 2
fi
deb="$1"

# Each file with its mode, as dpkg-deb lists them.
expected=(
  "-rwxr-xr-x ./usr/bin/tondrel"
  "-rwxr-xr-x ./usr/bin/tondrel-cli"
  "-rw-r--r-- ./usr/share/applications/tondrel.desktop"
  "-rw-r--r-- ./usr/share/bash-completion/completions/tondrel-cli"
  "-rw-r--r-- ./usr/share/doc/tondrel/copyright"
  "-rw-r--r-- ./usr/share/icons/hicolor/scalable/apps/tondrel.svg"
  "-rw-r--r-- ./usr/share/man/man1/tondrel-cli.1.gz"
  "-rw-r--r-- ./usr/share/man/man1/tondrel.1.gz"
  "-rw-r--r-- ./usr/share/metainfo/org.tondrel.Tondrel.metainfo.xml"
)

problems=0
problem() {
  echo "check-package: $deb: $*" >&2
  problems=$((problems + 1))
}

field() {
  dpkg-deb --field "$deb" "$1" 2>/dev/null || true
}

if ! dpkg-deb --info "$deb" >/dev/null 2>&1; then
  problem "not a Debian package"
  exit 1
fi

package="$(field Package)"
version="$(field Version)"
architecture="$(field Architecture)"
[ "$package" = tondrel ] || problem "package name is '$package', not 'tondrel'"
[ -n "$version" ] || problem "no Version field"
[ -n "$architecture" ] || problem "no Architecture field"
if [ "$(basename "$deb")" != "${package}_${version}_${architecture}.deb" ]; then
  problem "file name is not ${package}_${version}_${architecture}.deb"
fi

# dpkg-shlibdeps names the C and C++ runtimes for any program; without them the dependencies
# were not computed from the binaries.
depends="$(field Depends)"
dependedOn=()
IFS=',' read -r -a alternatives <<<"$depends"
for alternative in "${alternatives[@]}"; do
  read -r name _ <<<"$alternative"
  [ -z "$name" ] || dependedOn+=("$name")
done
for library in libc6 libstdc++6; do
  if ! printf '%s\n' "${dependedOn[@]}" | grep -qxF "$library"; then
    problem "Depends does not name $library: '$depends'"
  fi
done

# Regular files and links only: "<mode> <path>". Folders come and go with their files.
listed="$(dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ { print $1, $6 }')"
for entry in "${expected[@]}"; do
  path="${entry#* }"
  found="$(awk -v path="$path" '$2 == path { print }' <<<"$listed")"
  if [ -z "$found" ]; then
    problem "missing $path"
  elif [ "$found" != "$entry" ]; then
    problem "$path has mode ${found%% *}, not ${entry%% *}"
  fi
done
while read -r mode path; do
  [ -n "$path" ] || continue
  if ! printf '%s\n' "${expected[@]}" | awk -v path="$path" '$2 == path { found = 1 } END { exit !found }'; then
    problem "unexpected file $path ($mode)"
  fi
done <<<"$listed"

# man looks pages up by name and unpacks them by their .gz ending.
for page in ./usr/share/man/man1/tondrel.1.gz ./usr/share/man/man1/tondrel-cli.1.gz; do
  if grep -q " $page\$" <<<"$listed" &&
    ! dpkg-deb --fsys-tarfile "$deb" | tar -xOf - "$page" | gzip -t 2>/dev/null; then
    problem "$page is not gzipped"
  fi
done

# The licence travels with the package, in Debian's machine-readable form.
if grep -q " ./usr/share/doc/tondrel/copyright\$" <<<"$listed" &&
  ! dpkg-deb --fsys-tarfile "$deb" | tar -xOf - ./usr/share/doc/tondrel/copyright |
  grep -qx 'License: MIT'; then
  problem "the copyright file does not give the MIT licence"
fi

if [ "$problems" -gt 0 ]; then
  echo "check-package: $deb: $problems problem(s)" >&2
  exit 1
fi
echo "check-package: $deb: ${#expected[@]} files, Depends: $depends"
