#!/usr/bin/env bash
# Proves that the README's two commands work on a fresh machine: a minimal Debian 12 root
# holding nothing but a clean clone of the current commit runs `make demo` and then
# `make check`, as root, with no standard input. Fails when either fails; prints the time
# of each stage. Only the base root is cached (a week at most); the project never is.
set -euo pipefail

repo=$(git -C "$(dirname "$0")/.." rev-parse --show-toplevel)
release=bookworm
cache=/var/cache/zorva-clean-room
base="$cache/$release-minbase.tar"
max_age_minutes=$((7 * 24 * 60))

if [ "$(id -u)" -ne 0 ]; then
  echo "clean-room: run as root (it builds a root file system and mounts into it)" >&2
  exit 1
fi
"$repo/scripts/setup.sh" clean-room

stage=""
stage_start=0
begin() { stage=$1; stage_start=$SECONDS; echo "== clean room: $stage"; }
finish() { echo "== clean room: $stage took $((SECONDS - stage_start)) s"; }

room=$(mktemp -d /var/tmp/zorva-clean-room.XXXXXX)
mounted=()
leave_room() {
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount --recursive --lazy "${mounted[i]}" 2>/dev/null || true
  done
  rm -rf --one-file-system "$room"
}
trap leave_room EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

mount_in_room() { # TYPE-OR-BIND SOURCE TARGET
  mkdir -p "$room/$3"
  if [ "$1" = bind ]; then
    mount --rbind "$2" "$room/$3"
    mount --make-rslave "$room/$3"
  else
    mount -t "$1" "$2" "$room/$3"
  fi
  mounted+=("$room/$3")
}

# The same archive the machine uses: its own sources, and its tolerance of a mirror that
# serves a frozen snapshot whose Release file has passed its validity date.
mirrors() {
  local file
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [ -s "$file" ] && echo "$file"
  done
}

begin "base root"
mkdir -p "$cache"
if [ -z "$(find "$base" -mmin -"$max_age_minutes" 2>/dev/null)" ]; then
  mapfile -t sources < <(mirrors)
  mmdebstrap --variant=minbase --include=make \
    --aptopt='Acquire::Check-Valid-Until "false"' \
    "$release" "$cache/partial.tar" "${sources[@]}" </dev/null
  mv "$cache/partial.tar" "$base"
else
  echo "cached: $base"
fi
finish

begin "unpack and clone"
tar -C "$room" -xf "$base"
cp /etc/resolv.conf "$room/etc/resolv.conf"
git clone --quiet --no-hardlinks "$repo" "$room/work/zorva"
git -C "$room/work/zorva" checkout --quiet "$(git -C "$repo" rev-parse HEAD)"
# The room's root is a mount point of its own, as a machine's is: tests that give a program a
# private view of the file system (unshare --mount) need one to make its mounts private.
mount --bind "$room" "$room"
mount --make-rslave "$room"
mounted+=("$room")
mount_in_room proc proc /proc
mount_in_room bind /dev /dev
mount_in_room tmpfs tmpfs /tmp
finish

# CI, when set, is passed on: it makes warnings errors in every tree.
in_room() {
  chroot "$room" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    LANG=C.UTF-8 CI="${CI:-}" /bin/bash -c "cd /work/zorva && $1" </dev/null
}

begin "make demo"
in_room "make demo"
finish

begin "make check"
in_room "make check"
finish

echo "== clean room: passed in $SECONDS s"
