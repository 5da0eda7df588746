#!/usr/bin/env bash
# Installs the Debian packages that building, testing and the demo need.
# As root it installs what is missing; otherwise it prints the apt-get line and stops.
set -euo pipefail

packages=(
  g++ cmake ninja-build make pkg-config python3 git
  libcurl4-openssl-dev libarchive-dev libfltk1.3-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  7zip libarchive-tools curl openssl time
  xvfb xauth xdotool x11-utils imagemagick
)

# `setup.sh windows`: also the cross toolchain, the prebuilt zlib, dpkg-source for the
# vendored library sources, and Wine to run the Windows program and its tests.
if [ "${1:-}" = windows ]; then
  packages+=(g++-mingw-w64-x86-64-posix libz-mingw-w64-dev dpkg-dev wine wine64 fonts-wine)
fi

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages. Install them with:" >&2
  echo "  sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
