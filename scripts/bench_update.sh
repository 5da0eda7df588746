#!/usr/bin/env bash
# A whole headless update of one modpak, the 20,000-file archive of bench_apply.sh, served on
# 127.0.0.1, against `curl -o` and `bsdtar -xf` of the same archive, in alternate rounds; the
# updater's figure includes flushing what it wrote to the disk before it records the modpak.
# Then the flush alone, two ways, on the extraction: one syncfs of the file system (what the
# updater does on Linux) and an fsync of every file and folder written.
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

mkdir "$work/site" "$work/tree"
python3 "$here/bench_tree.py" many "$work/tree"
(cd "$work/tree" && 7zz a -bd -bso0 "$work/site/many.7z" -m0=LZMA2 -mx=1 -ms=on .)
rm -rf "$work/tree"
echo '{"os":"linux","url":"","zorvaVersion":3}' > "$work/site/zorvaconfigremote.json"
echo '[]' > "$work/site/zorvafile.json"
echo '[{"modPakNum":1,"name":"many.7z"}]' > "$work/site/zorvamodremote1.json"

start_server "$work/site"


update() {
  rm -rf "$work/root"
  mkdir "$work/root"
  echo "{\"os\":\"linux\",\"url\":\"$url\",\"zorvaVersion\":3}" > "$work/root/zorvaconfig.json"
  seconds_of "$program" --headless --root "$work/root"
}

curl_bsdtar() {
  rm -rf "$work/plain"
  mkdir "$work/plain"
  seconds_of sh -c "curl -s -o '$work/plain/many.7z' '${url}many.7z' && bsdtar -xf '$work/plain/many.7z' -C '$work/plain' && rm '$work/plain/many.7z'"
}

extraction() {
  rm -rf "$work/out"
  seconds_of "$extract" "$work/site/many.7z" "$work/out" "$@"
}


# Untimed: the first read fills the page cache, which whoever went first would pay for.
curl -s -o /dev/null "${url}many.7z"

: > "$work/ours"; : > "$work/theirs"; : > "$work/none"; : > "$work/syncfs"; : > "$work/each"
for round in $(seq "$rounds"); do
  ours=$(update)
  [ "$(cat "$work/root/zorvamodlocal.json")" = '[{"modPakNum":1,"name":"many.7z"}]' ] ||
    { echo "the update did not record the modpak" >&2; exit 1; }
  theirs=$(curl_bsdtar)
  none=$(extraction)
  syncfs=$(extraction syncfs)
  each=$(extraction each)
  printf 'round %d: update %.3f s | curl + bsdtar %.3f s | extraction %.3f s, + syncfs %.3f s, + fsync each %.3f s\n' \
    "$round" "$ours" "$theirs" "$none" "$syncfs" "$each"
  echo "$ours" >> "$work/ours"; echo "$theirs" >> "$work/theirs"; echo "$none" >> "$work/none"
  echo "$syncfs" >> "$work/syncfs"; echo "$each" >> "$work/each"
done
awk -v n="$rounds" -v a="$(median < "$work/ours")" -v b="$(median < "$work/theirs")" \
    -v c="$(median < "$work/none")" -v d="$(median < "$work/syncfs")" -v e="$(median < "$work/each")" 'BEGIN {
  printf "20,000 files, median of %d: update with durability %.3f s, curl -o + bsdtar -xf %.3f s, ratio %.3f\n", n, a, b, a / b
  printf "extraction %.3f s; with one syncfs %.3f s (+%.3f); with an fsync of each file and folder %.3f s (+%.3f)\n", c, d, d - c, e, e - c
}'
