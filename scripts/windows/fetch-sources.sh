#!/usr/bin/env bash
# Refreshes the vendored Debian source packages of the Windows dependencies in
# third_party/win-src and rewrites its SHA256SUMS. Not part of a build: the archive's
# pool moves and superseded versions disappear, so builds use the vendored copies.
# Uses a private apt configuration; the machine's own stays untouched.
set -euo pipefail
cd "$(dirname "$0")/../.."
destination=$PWD/third_party/win-src
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

mkdir -p "$scratch/sources" "$scratch/lists/partial" "$scratch/cache/archives/partial"
cat >"$scratch/sources/debian.sources" <<'SOURCES'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

# FLTK 1.3.8 has left bookworm's pool; the next release carries 1.3.11.
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: trixie
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES

private_apt=(-o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$scratch/sources"
             -o "Dir::State::Lists=$scratch/lists" -o "Dir::Cache=$scratch/cache"
             -o APT::Get::Only-Source=true -o APT::Sandbox::User=root)
apt-get "${private_apt[@]}" update -qq

# One package per call: a single missing pool file fails a whole call.
# libzstd's security update is in the index but not in the pool.
packages=(curl/bookworm libarchive/bookworm xz-utils/bookworm bzip2/bookworm
          libzstd=1.5.4+dfsg2-5 googletest/bookworm libsodium/bookworm)
mkdir -p "$scratch/fetched"
for package in "${packages[@]}"; do
  (cd "$scratch/fetched" && apt-get "${private_apt[@]}" source --download-only -qq "$package")
done
# FLTK's .dsc and Debian patches are missing from the pool; its upstream tarball is there.
(cd "$scratch/fetched" && apt-get "${private_apt[@]}" source --download-only -qq fltk1.3/trixie) || true
rm -f "$scratch"/fetched/fltk1.3_*.dsc "$scratch"/fetched/fltk1.3_*.debian.tar.*
ls "$scratch"/fetched/fltk1.3_*.orig.tar.gz >/dev/null

rm -rf "$destination"
mkdir -p "$destination"
cp "$scratch"/fetched/* "$destination"/
(cd "$destination" && sha256sum -- * >SHA256SUMS)
ls -l "$destination"
