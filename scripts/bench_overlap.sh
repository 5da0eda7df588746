#!/usr/bin/env bash
# A whole headless update of three modpaks (20,000 small files; one 1 GiB file stored; the
# same file packed with LZMA2) from the loopback server held to RATE bytes per second per
# connection, against `curl -o` + `bsdtar -xf` of each archive in turn. The updater downloads
# the next modpak while one unpacks; the bound it is measured against is the longer of all
# downloads and all extractions, plus the first download, which nothing can overlap.
# Usage: scripts/bench_overlap.sh BUILD_DIR [RATE] (default 100000000; ROUNDS, default 3)
set -euo pipefail
build="$(cd "${1:-build}" && pwd)"
rate="${2:-100000000}"
here="$(cd "$(dirname "$0")" && pwd)"
program="$build/zorvaupdater_cpp"
rounds="${ROUNDS:-3}"
for tool in 7zz bsdtar curl python3; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (scripts/setup.sh)" >&2; exit 1; }
done

# shellcheck source=scripts/bench_common.sh
source "$(dirname "$0")/bench_common.sh"

mkdir "$work/site" "$work/many" "$work/big"
python3 "$here/bench_tree.py" many "$work/many"
python3 "$here/bench_tree.py" big "$work/big"
(cd "$work/many" && 7zz a -bd -bso0 "$work/site/many.7z" -m0=LZMA2 -mx=1 -ms=on .)
(cd "$work/big" && 7zz a -bd -bso0 "$work/site/big.7z" -m0=Copy .)
(cd "$work/big" && 7zz a -bd -bso0 "$work/site/lzma.7z" -m0=LZMA2 -mx=1 .)
rm -rf "$work/many" "$work/big"
archives="many.7z big.7z lzma.7z"
echo '{"os":"linux","url":"","zorvaVersion":3}' > "$work/site/zorvaconfigremote.json"
echo '[]' > "$work/site/zorvafile.json"
echo '[{"modPakNum":1,"name":"many.7z"},{"modPakNum":2,"name":"big.7z"},{"modPakNum":3,"name":"lzma.7z"}]' \
  > "$work/site/zorvamodremote1.json"
for archive in $archives; do
  printf '%s %d MB\n' "$archive" $(( $(stat -c %s "$work/site/$archive") / 1000000 ))
done

start_server "$work/site" "$rate"


update() {
  rm -rf "$work/root"
  mkdir "$work/root"
  echo "{\"os\":\"linux\",\"url\":\"$url\",\"zorvaVersion\":3}" > "$work/root/zorvaconfig.json"
  seconds_of "$program" --headless --root "$work/root"
  grep -q '"lzma.7z"' "$work/root/zorvamodlocal.json" || { echo "the update failed" >&2; exit 1; }
  rm -rf "$work/root"
}

# Each archive in turn, its download and its extraction timed apart; prints
# "downloads extractions first-download".
sequential() {
  rm -rf "$work/plain"
  mkdir "$work/plain"
  local downloads=0 extractions=0 first="" d x
  for archive in $archives; do
    d=$(seconds_of curl -s -o "$work/plain/$archive" "$url$archive")
    x=$(seconds_of bsdtar -xf "$work/plain/$archive" -C "$work/plain")
    rm "$work/plain/$archive"
    first=${first:-$d}
    downloads=$(awk -v a="$downloads" -v b="$d" 'BEGIN { print a + b }')
    extractions=$(awk -v a="$extractions" -v b="$x" 'BEGIN { print a + b }')
  done
  rm -rf "$work/plain"
  echo "$downloads $extractions $first"
}


: > "$work/ours"; : > "$work/theirs"; : > "$work/bound"
for round in $(seq "$rounds"); do
  ours=$(update)
  read -r downloads extractions first <<< "$(sequential)"
  theirs=$(awk -v a="$downloads" -v b="$extractions" 'BEGIN { print a + b }')
  bound=$(awk -v a="$downloads" -v b="$extractions" -v f="$first" 'BEGIN { print (a > b ? a : b) + f }')
  printf 'round %d: update %.1f s | curl + bsdtar in turn %.1f s (downloads %.1f s, extractions %.1f s, first download %.1f s)\n' \
    "$round" "$ours" "$theirs" "$downloads" "$extractions" "$first"
  echo "$ours" >> "$work/ours"; echo "$theirs" >> "$work/theirs"; echo "$bound" >> "$work/bound"
done
awk -v r="$rate" -v n="$rounds" -v a="$(median < "$work/ours")" -v b="$(median < "$work/theirs")" \
    -v c="$(median < "$work/bound")" 'BEGIN {
  printf "three modpaks at %d MB/s, median of %d: update %.1f s, curl -o + bsdtar -xf in turn %.1f s, ratio %.3f\n", r / 1000000, n, a, b, a / b
  printf "max(all downloads, all extractions) + first download %.1f s; the update takes %.3f of it\n", c, a / c
}'
