#!/usr/bin/env bash
# A prototype of unpacking while the archive downloads, for two archives served on 127.0.0.1
# held to RATE bytes per second per connection: a solid LZMA2 modpak of about 100 MB
# (bench_tree.py pak) and a BCJ2 archive of the system's twelve largest shared libraries. In
# alternate rounds, each timed whole:
#   (a) curl -o alone;
#   (b) curl -o, then bsdtar -xf;
#   (b') curl -o, then the updater's extraction of the whole file;
#   (c) curl -o, with the updater's extraction following the part file as it fills, each 1 MiB
#       block checked against the block list before libarchive is given it, the end header and
#       the BCJ2 side streams fetched by range requests of its own.
# Then the CPU time and peak memory of (c)'s unpacking beside the whole-file extraction, and
# the cost of checking blocks of each size on one core.
# Usage: scripts/bench_arriving.sh BUILD_DIR [RATE] (default 20000000; ROUNDS, default 3)
set -euo pipefail
build="$(cd "${1:-build}" && pwd)"
rate="${2:-20000000}"
here="$(cd "$(dirname "$0")" && pwd)"
arriving="$build/bench/apply/apply_arriving_extract_bench"
extract="$build/bench/apply/apply_extract_bench"
rounds="${ROUNDS:-3}"
for tool in 7zz bsdtar curl /usr/bin/time python3; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (scripts/setup.sh, apt-get install time)" >&2; exit 1; }
done

# shellcheck source=scripts/bench_common.sh
source "$(dirname "$0")/bench_common.sh"

mkdir "$work/site" "$work/pak" "$work/exe"
python3 "$here/bench_tree.py" pak "$work/pak"
(cd "$work/pak" && 7zz a -bd -bso0 -mmt=4 "$work/site/lzma2.7z" -m0=LZMA2 -ms=on .)
find /usr/lib/x86_64-linux-gnu -maxdepth 1 -type f -name '*.so*' -printf '%s %p\n' | sort -rn |
  awk 'NR <= 12 { print $2 }' | while read -r library; do cp "$library" "$work/exe/"; done
(cd "$work/exe" && 7zz a -bd -bso0 -mmt=4 "$work/site/bcj2.7z" -mf=BCJ2 -m0=LZMA2 .)
rm -rf "$work/pak" "$work/exe"
for archive in lzma2.7z bcj2.7z; do
  "$arriving" list "$work/site/$archive" "$work/$archive.blocks"
  printf '%s: %d bytes, block list %d bytes\n' "$archive" "$(stat -c %s "$work/site/$archive")" \
    "$(stat -c %s "$work/$archive.blocks")"
done

start_server "$work/site" "$rate"

fresh() { rm -rf "$work/out" && mkdir -p "$work/out/tree"; }

curl_alone() { fresh; seconds_of curl -s -o "$work/out/a.7z" "$url$1"; }
curl_bsdtar() {
  fresh
  seconds_of sh -c "curl -s -o '$work/out/a.7z' '$url$1' && bsdtar -xf '$work/out/a.7z' -C '$work/out/tree'"
}
curl_extract() {
  fresh
  seconds_of sh -c "curl -s -o '$work/out/a.7z' '$url$1' && '$extract' '$work/out/a.7z' '$work/out/tree'"
}
# The unpacking's own CPU time and peak memory go to $work/arriving.time.
arriving() {
  local size
  size=$(stat -c %s "$work/site/$1")
  fresh
  seconds_of sh -c "curl -s -o '$work/out/a.7z.part' '$url$1' & /usr/bin/time -f '%U %S %M' -o '$work/arriving.time' '$arriving' unpack '$work/$1.blocks' $size '$work/out/a.7z.part' '$url$1' '$work/out/tree' 2> '$work/arriving.err'; status=\$?; wait; exit \$status"
}

compare() {
  local archive=$1 round a b e c
  curl -s -o /dev/null "$url$archive" # untimed: the server's first read fills the page cache
  # The tree through the block source is the tree bsdtar makes of the whole file.
  fresh
  curl -s -o "$work/out/a.7z" "$url$archive"
  bsdtar -xf "$work/out/a.7z" -C "$work/out/tree"
  mv "$work/out/tree" "$work/expected"
  arriving "$archive" > /dev/null
  diff -r "$work/expected" "$work/out/tree" > /dev/null || { echo "$archive: the trees differ" >&2; exit 1; }
  rm -rf "$work/expected"
  for figure in a b e c; do : > "$work/$figure"; done
  for round in $(seq "$rounds"); do
    a=$(curl_alone "$archive")
    b=$(curl_bsdtar "$archive")
    e=$(curl_extract "$archive")
    c=$(arriving "$archive")
    printf '%s round %d: (a) curl %.2f s | (b) curl + bsdtar %.2f s | (b'"'"') curl + extraction %.2f s | (c) unpacked as it arrives %.2f s (%s)\n' \
      "$archive" "$round" "$a" "$b" "$e" "$c" "$(tail -n 1 "$work/arriving.err")"
    for figure in a b e c; do echo "${!figure}" >> "$work/$figure"; done
  done
  awk -v w="$archive" -v n="$rounds" -v r="$rate" -v a="$(median < "$work/a")" -v b="$(median < "$work/b")" \
      -v e="$(median < "$work/e")" -v c="$(median < "$work/c")" 'BEGIN {
    printf "%s at %d MB/s, median of %d: (a) %.2f s, (b) %.2f s (%.3f of a), (b'"'"') %.2f s (%.3f of a), (c) %.2f s: %.3f of (a), %.3f of (b), %.3f of (b'"'"'); it ends %.2f s after curl\n", w, r / 1e6, n, a, b, b / a, e, e / a, c, c / a, c / b, c / e, c - a
  }'
  # CPU and memory: the unpacking as it arrives, beside the extraction of the whole file.
  fresh
  curl -s -o "$work/out/a.7z" "$url$archive"
  /usr/bin/time -f '%U %S %M' -o "$work/whole.time" "$extract" "$work/out/a.7z" "$work/out/tree"
  read -r wu ws wm < "$work/whole.time"
  arriving "$archive" > /dev/null
  read -r cu cs cm < "$work/arriving.time"
  awk -v w="$archive" -v wu="$wu" -v ws="$ws" -v wm="$wm" -v cu="$cu" -v cs="$cs" -v cm="$cm" 'BEGIN {
    printf "%s: CPU %.2f s and peak %d MB unpacking as it arrives, %.2f s and %d MB extracting the whole file (%.3f and %.3f of it)\n", w, cu + cs, cm / 1024, wu + ws, wm / 1024, (cu + cs) / (wu + ws), cm / wm
  }'
  echo "$archive: checking its blocks on one core, by block size:"
  "$arriving" check "$work/site/$archive"
}

compare lzma2.7z
compare bcj2.7z
