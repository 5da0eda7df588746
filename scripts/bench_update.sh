#!/usr/bin/env bash
# A whole headless update of one modpak served on 127.0.0.1, for each archive of
# bench_apply.sh (20,000 small files; one 1 GiB file stored), against `curl -o` and
# `bsdtar -xf` of the same archive, without and with a `sync` after them, in alternate
# rounds; the updater's figure includes flushing what it wrote to the disk before it records
# the modpak. Then the flush alone, two ways, on the extraction: one syncfs of the file
# system (what the updater does on Linux) and an fsync of every file and folder written.
# Usage: scripts/bench_update.sh BUILD_DIR   (ROUNDS in the environment changes the rounds)
set -euo pipefail
build="$(cd "${1:-build}" && pwd)"
here="$(cd "$(dirname "$0")" && pwd)"
program="$build/zorvaupdater_cpp"
extract="$build/bench/apply/apply_extract_bench"
rounds="${ROUNDS:-5}"
for tool in 7zz bsdtar curl /usr/bin/time python3; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (scripts/setup.sh, apt-get install time)" >&2; exit 1; }
done

# shellcheck source=scripts/bench_common.sh
source "$(dirname "$0")/bench_common.sh"

mkdir "$work/site"
make_archive() {
  local name=$1; shift
  mkdir "$work/tree"
  python3 "$here/bench_tree.py" "$name" "$work/tree"
  (cd "$work/tree" && 7zz a -bd -bso0 "$work/site/$name.7z" "$@" .)
  rm -rf "$work/tree"
}
make_archive many -m0=LZMA2 -mx=1 -ms=on
make_archive big -m0=Copy
echo '{"os":"linux","url":"","zorvaVersion":3}' > "$work/site/zorvaconfigremote.json"
echo '[]' > "$work/site/zorvafile.json"

start_server "$work/site"

update() {
  rm -rf "$work/root"
  mkdir "$work/root"
  echo "{\"os\":\"linux\",\"url\":\"$url\",\"zorvaVersion\":3}" > "$work/root/zorvaconfig.json"
  seconds_of "$program" --headless --root "$work/root"
}

# curl and bsdtar, then whatever else is given ("sync").
curl_bsdtar() {
  local archive=$1; shift
  rm -rf "$work/plain"
  mkdir "$work/plain"
  seconds_of sh -c "curl -s -o '$work/plain/$archive' '$url$archive' && bsdtar -xf '$work/plain/$archive' -C '$work/plain' && rm '$work/plain/$archive' $*"
}

extraction() {
  local archive=$1; shift
  rm -rf "$work/out"
  seconds_of "$extract" "$work/site/$archive" "$work/out" "$@"
}

compare() {
  local name=$1 archive="$1.7z" round ours theirs synced none syncfs each
  echo "[{\"modPakNum\":1,\"name\":\"$archive\"}]" > "$work/site/zorvamodremote1.json"
  # Untimed: the first read fills the page cache, which whoever went first would pay for.
  curl -s -o /dev/null "$url$archive"
  for figure in ours theirs synced none syncfs each; do : > "$work/$figure"; done
  for round in $(seq "$rounds"); do
    ours=$(update)
    [ "$(cat "$work/root/zorvamodlocal.json")" = "[{\"modPakNum\":1,\"name\":\"$archive\"}]" ] ||
      { echo "the update did not record the modpak" >&2; exit 1; }
    rm -rf "$work/root"
    theirs=$(curl_bsdtar "$archive")
    synced=$(curl_bsdtar "$archive" "&& sync")
    rm -rf "$work/plain"
    none=$(extraction "$archive")
    syncfs=$(extraction "$archive" syncfs)
    each=$(extraction "$archive" each)
    rm -rf "$work/out"
    printf '%s round %d: update %.3f s | curl + bsdtar %.3f s, + sync %.3f s | extraction %.3f s, + syncfs %.3f s, + fsync each %.3f s\n' \
      "$name" "$round" "$ours" "$theirs" "$synced" "$none" "$syncfs" "$each"
    for figure in ours theirs synced none syncfs each; do echo "${!figure}" >> "$work/$figure"; done
  done
  awk -v w="$name" -v n="$rounds" -v a="$(median < "$work/ours")" -v b="$(median < "$work/theirs")" \
      -v s="$(median < "$work/synced")" -v c="$(median < "$work/none")" \
      -v d="$(median < "$work/syncfs")" -v e="$(median < "$work/each")" 'BEGIN {
    printf "%s, median of %d: update with durability %.3f s; curl -o + bsdtar -xf %.3f s (ratio %.3f), with sync %.3f s (ratio %.3f)\n", w, n, a, b, a / b, s, a / s
    printf "%s: extraction %.3f s; with one syncfs %.3f s (+%.3f); with an fsync of each file and folder %.3f s (+%.3f)\n", w, c, d, d - c, e, e - c
  }'
}

compare many
compare big
