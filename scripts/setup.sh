#!/usr/bin/env bash
# Installs the Debian packages a task needs on a minimal Debian 12: building, testing and
# the demo by default, and the named extra groups on request (scripts/setup.sh lint).
# As root it installs what is missing; otherwise it prints the apt-get line and stops.
# Packages are installed without their recommendations, so every package a task uses is
# named here, never assumed.
set -euo pipefail

build_packages=(
  g++ cmake ninja-build make pkg-config python3 git ca-certificates
  libcurl4-openssl-dev libssl-dev libarchive-dev libsodium-dev libzstd-dev libgtest-dev libgmock-dev libbenchmark-dev
  # FLTK's CMake package names its fluid program, and configuring fails without it.
  libfltk1.3-dev fluid
  7zip libarchive-tools curl openssl time minisign zstd
  xvfb xauth xdotool x11-utils imagemagick
)
lint_packages=(clang-format clang-tidy)
clean_room_packages=(mmdebstrap git)
# The cross toolchain, the prebuilt zlib, dpkg-source for the vendored library sources, the
# autotools that libsodium's source needs before it can be configured, and Wine to run the
# Windows program and its tests, and osslsigncode to sign it (openssl, above, makes the
# tests' certificates).
windows_packages=(g++-mingw-w64-x86-64-posix libz-mingw-w64-dev dpkg-dev autoconf automake libtool
                  wine wine64 fonts-wine osslsigncode)

packages=("${build_packages[@]}")
for group in "$@"; do
  case "$group" in
    lint) packages+=("${lint_packages[@]}") ;;
    clean-room) packages+=("${clean_room_packages[@]}") ;;
    windows) packages+=("${windows_packages[@]}") ;;
    *) echo "setup.sh: unknown group: $group" >&2; exit 64 ;;
  esac
done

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
