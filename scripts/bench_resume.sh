#!/usr/bin/env bash
# Downloads a 1 GiB file from the loopback test server with the updater's downloader, in
# turn whole and continued from a part file that an interrupted run left at 90% (with its
# record of the URL and the validator), and compares wall time.
# Usage: scripts/bench_resume.sh BUILD_DIR
set -euo pipefail
build="$(cd "${1:-build}" && pwd)"
program="$build/bench/fetch/fetch_download_bench"
rounds=3

# shellcheck source=scripts/bench_common.sh
source "$(dirname "$0")/bench_common.sh"

mkdir "$work/site" "$work/out"
# A sparse file: the server reads zeros from the page cache, not the disk.
truncate -s 1G "$work/site/big.bin"
size=$(stat -c %s "$work/site/big.bin")
kept=$((size * 9 / 10))

start_server "$work/site"
url="${url}big.bin"
etag=$(curl -s -D - -o /dev/null "$url" | tr -d '\r' | awk -F': ' 'tolower($1) == "etag" { print $2 }')
if [ -z "$etag" ]; then
  echo "the server named no ETag" >&2
  exit 1
fi

# Runs the command given and sets `seconds`; the output must then be complete.
measure() {
  local output=$1; shift
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null
  end=$(date +%s.%N)
  if [ "$(stat -c %s "$output" 2>/dev/null)" != "$size" ]; then
    echo "download incomplete: $output" >&2
    exit 1
  fi
  rm -f "$output"
  seconds=$(awk -v s="$start" -v e="$end" 'BEGIN { print e - s }')
}


# Untimed: the first read fills the page cache, which whoever went first would pay for.
curl -s -o /dev/null "$url"

: > "$work/full"
: > "$work/resumed"
for round in $(seq "$rounds"); do
  sync
  measure "$work/out/full.bin" "$program" "$url" "$work/out/full.bin"
  full_s=$seconds
  # What a run killed at 90% leaves, already on disk as after a while.
  head -c "$kept" /dev/zero > "$work/out/resumed.bin.part"
  printf '%s\n%s\n' "$url" "$etag" > "$work/out/resumed.bin.part.resume"
  sync
  measure "$work/out/resumed.bin" "$program" "$url" "$work/out/resumed.bin"
  resumed_s=$seconds
  if [ -e "$work/out/resumed.bin.part" ] || [ -e "$work/out/resumed.bin.part.resume" ]; then
    echo "part file or record left behind" >&2
    exit 1
  fi
  printf 'round %d: whole %.3f s | resumed from 90%% %.3f s\n' "$round" "$full_s" "$resumed_s"
  echo "$full_s" >> "$work/full"
  echo "$resumed_s" >> "$work/resumed"
done

full_time=$(median < "$work/full")
resumed_time=$(median < "$work/resumed")
awk -v n="$rounds" -v f="$full_time" -v r="$resumed_time" 'BEGIN {
  printf "1 GiB over loopback, median of %d: whole %.3f s, resumed from 90%% %.3f s, ratio %.3f\n", n, f, r, r / f
}'
