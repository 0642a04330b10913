#!/usr/bin/env bash
# Installs, through apt-get, the Debian packages that building, running and testing Tondrel
# need, and only those that are missing. Runs `apt-get update` once, and only when something
# has to be installed.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-qpa-plugins qt6-multimedia-dev fonts-dejavu-core fonts-dejavu-extra
  libcli11-dev nlohmann-json3-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  sox mp3splt mpg123 lame libsndfile1-dev libsoxr-dev libebur128-dev libwebrtc-audio-processing-dev espeak-ng ffmpeg
  parallel
  xvfb xauth xdotool imagemagick
  pulseaudio pulseaudio-utils
  clang libclang-rt-14-dev clang-format
  dpkg-dev file desktop-file-utils appstream man-db
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi
