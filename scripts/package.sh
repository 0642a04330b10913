#!/usr/bin/env bash
# Builds the Debian package from a configured and built tree, checks it and installs it:
# 1. `cpack -G DEB` in the build folder gives tondrel_<version>_<arch>.deb;
# 2. packaging/check-package.sh checks its name, dependencies and file list;
# 3. desktop-file-validate and appstreamcli validate the files it holds;
# 4. apt-get installs it, and the installed tondrel-cli --version and man pages are checked.
# Usage: scripts/package.sh [build folder, default build]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"

rm -f "$build"/tondrel_*.deb
(cd "$build" && cpack -G DEB)
debs=("$build"/tondrel_*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
  echo "package.sh: cpack did not leave one tondrel_*.deb in $build" >&2
  exit 1
fi
deb="$(realpath "${debs[0]}")"
./packaging/check-package.sh "$deb"

unpacked="$(mktemp -d)"
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb --extract "$deb" "$unpacked"
desktop-file-validate "$unpacked"/usr/share/applications/*.desktop
appstreamcli validate --no-net "$unpacked"/usr/share/metainfo/*.metainfo.xml

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends -o DPkg::Lock::Timeout=300 \
  --reinstall "$deb"

version="$(dpkg-deb --field "$deb" Version)"
installedVersion="$(/usr/bin/tondrel-cli --version)"
if [ "$installedVersion" != "tondrel-cli $version" ]; then
  echo "package.sh: the installed tondrel-cli says '$installedVersion', not 'tondrel-cli $version'" >&2
  exit 1
fi
for page in tondrel-cli tondrel; do
  found="$(man -w "$page")"
  if [ "$found" != "/usr/share/man/man1/$page.1.gz" ]; then
    echo "package.sh: man -w $page finds '$found'" >&2
    exit 1
  fi
done
echo "Installed $(basename "$deb"): $installedVersion; man pages in /usr/share/man/man1"
