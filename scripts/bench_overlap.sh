#!/usr/bin/env bash
# A whole headless update of three modpaks (20,000 small files; one 1 GiB file stored; the
# same file packed with LZMA2) from the loopback server held to each RATE in bytes per second
# per connection, against `curl -o` + `bsdtar -xf` of each archive in turn. The updater
# downloads ahead while it unpacks and flushes one modpak while the next unpacks. It is
# measured against two bounds: the longer of all downloads and all extractions, plus the
# first download, which nothing can overlap; and the in-order pipeline of the same downloads
# and extractions, which also counts an extraction that waits for its download. Then, from a
# server that holds nothing back, a single file of the first archive's size downloaded with
# `--limit-rate 10M` by the updater and by `curl --limit-rate 10M`, each timed whole.
# Usage: scripts/bench_overlap.sh BUILD_DIR [RATES] (default "100000000 20000000"; ROUNDS,
# default 3)
set -euo pipefail
build="$(cd "${1:-build}" && pwd)"
rates="${2:-100000000 20000000}"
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

update() {
  rm -rf "$work/root"
  mkdir "$work/root"
  echo "{\"os\":\"linux\",\"url\":\"$url\",\"zorvaVersion\":3}" > "$work/root/zorvaconfig.json"
  seconds_of "$program" --headless --root "$work/root"
  grep -q '"lzma.7z"' "$work/root/zorvamodlocal.json" || { echo "the update failed" >&2; exit 1; }
  rm -rf "$work/root"
}

# Each archive in turn, its download and its extraction timed apart; prints
# "downloads extractions first-download pipeline". The pipeline is the least an update can
# take that downloads one archive at a time and unpacks them in order, with these times:
# each download follows the one before, and each extraction waits for its download and for
# the extraction before it.
sequential() {
  rm -rf "$work/plain"
  mkdir "$work/plain"
  local downloads=0 extractions=0 first="" unpacked=0 d x
  for archive in $archives; do
    d=$(seconds_of curl -s -o "$work/plain/$archive" "$url$archive")
    x=$(seconds_of bsdtar -xf "$work/plain/$archive" -C "$work/plain")
    rm "$work/plain/$archive"
    first=${first:-$d}
    downloads=$(awk -v a="$downloads" -v b="$d" 'BEGIN { print a + b }')
    extractions=$(awk -v a="$extractions" -v b="$x" 'BEGIN { print a + b }')
    unpacked=$(awk -v a="$downloads" -v b="$unpacked" -v c="$x" 'BEGIN { print (a > b ? a : b) + c }')
  done
  rm -rf "$work/plain"
  echo "$downloads $extractions $first $unpacked"
}


# The rounds at one rate, and their medians.
measure_at() {
  local rate=$1 round ours theirs bound downloads extractions first pipeline
  start_server "$work/site" "$rate"
  : > "$work/ours"; : > "$work/theirs"; : > "$work/bound"; : > "$work/pipeline"
  for round in $(seq "$rounds"); do
    ours=$(update)
    read -r downloads extractions first pipeline <<< "$(sequential)"
    theirs=$(awk -v a="$downloads" -v b="$extractions" 'BEGIN { print a + b }')
    bound=$(awk -v a="$downloads" -v b="$extractions" -v f="$first" 'BEGIN { print (a > b ? a : b) + f }')
    printf 'round %d at %d MB/s: update %.1f s | curl + bsdtar in turn %.1f s (downloads %.1f s, extractions %.1f s, first download %.1f s, pipeline %.1f s)\n' \
      "$round" $(( rate / 1000000 )) "$ours" "$theirs" "$downloads" "$extractions" "$first" "$pipeline"
    echo "$ours" >> "$work/ours"; echo "$theirs" >> "$work/theirs"; echo "$bound" >> "$work/bound"
    echo "$pipeline" >> "$work/pipeline"
  done
  stop_server
  awk -v r="$rate" -v n="$rounds" -v a="$(median < "$work/ours")" -v b="$(median < "$work/theirs")" \
      -v c="$(median < "$work/bound")" -v p="$(median < "$work/pipeline")" 'BEGIN {
    printf "three modpaks at %d MB/s, median of %d: update %.1f s, curl -o + bsdtar -xf in turn %.1f s, ratio %.3f\n", r / 1000000, n, a, b, a / b
    printf "max(all downloads, all extractions) + first download %.1f s; the update takes %.3f of it\n", c, a / c
    printf "in-order pipeline of those downloads and extractions %.1f s; the update takes %.3f of it\n", p, a / p
  }'
}

stop_server() {
  kill "$server_pid" 2>/dev/null || true
  wait "$server_pid" 2>/dev/null || true
  server_pid=""
}

# The capped download, timed whole for the updater (its documents are a few bytes) and for
# curl, against 10 MiB/s, what "10M" means to both, and 10 MB/s.
measure_cap() {
  local capped="$work/capped"
  mkdir "$capped"
  cp "$work/site/many.7z" "$capped/capped.bin"
  cp "$work/site/zorvaconfigremote.json" "$work/site/zorvafile.json" "$capped/"
  echo '[{"modPakNum":1,"name":"capped.bin"}]' > "$capped/zorvamodremote1.json"
  start_server "$capped" 0
  rm -rf "$work/root"
  mkdir "$work/root"
  echo "{\"os\":\"linux\",\"url\":\"$url\",\"zorvaVersion\":3}" > "$work/root/zorvaconfig.json"
  local ours theirs bytes
  ours=$(seconds_of "$program" --headless --limit-rate 10M --root "$work/root")
  grep -q '"capped.bin"' "$work/root/zorvamodlocal.json" || { echo "the capped update failed" >&2; exit 1; }
  bytes=$(stat -c %s "$capped/capped.bin")
  theirs=$(seconds_of curl -s --limit-rate 10M -o "$work/capped.curl" "${url}capped.bin")
  stop_server
  rm -rf "$work/root" "$capped" "$work/capped.curl"
  awk -v o="$ours" -v b="$bytes" -v t="$theirs" 'BEGIN {
    u = b / o / 1e6; c = b / t / 1e6
    printf "--limit-rate 10M over %d MB: updater %.2f MB/s (%.3f of 10 MiB/s, %.3f of 10 MB/s); curl --limit-rate 10M %.2f MB/s (%.3f of 10 MiB/s)\n", b / 1e6, u, u / 10.48576, u / 10, c, c / 10.48576
  }'
}

for rate in $rates; do
  measure_at "$rate"
done
measure_cap
