#!/usr/bin/env bash
# Downloads a 1 GiB file from the loopback test server with the updater's downloader, in
# turn whole and continued from a part file that an interrupted run left at 90% (with its
# record of the URL and the validator), and compares wall time. Also times what the flush
# before the rename costs on its own: fsync of a freshly written 1 GiB file.
# Usage: scripts/bench_resume.sh BUILD_DIR
set -euo pipefail
build="$(cd "${1:-build}" && pwd)"
repo="$(cd "$(dirname "$0")/.." && pwd)"
program="$build/bench/fetch/fetch_download_bench"
rounds=3

work="$(mktemp -d)"
server_pid=""
cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

mkdir "$work/site" "$work/out"
# A sparse file: the server reads zeros from the page cache, not the disk.
truncate -s 1G "$work/site/big.bin"
size=$(stat -c %s "$work/site/big.bin")
kept=$((size * 9 / 10))

coproc SERVER { exec python3 "$repo/tests/support/http_server.py" --root "$work/site"; }
server_pid=$SERVER_PID
read -r -t 30 _ port <&"${SERVER[0]}" || true
if [ -z "${port:-}" ]; then
  echo "the loopback server did not start" >&2
  exit 1
fi
url="http://127.0.0.1:$port/big.bin"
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

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# Untimed: the first read fills the page cache, which whoever went first would pay for.
curl -s -o /dev/null "$url"

: > "$work/full"
: > "$work/resumed"
: > "$work/flush"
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
  sync
  head -c "$size" /dev/zero > "$work/out/flushed.bin"
  start=$(date +%s.%N)
  sync "$work/out/flushed.bin"
  end=$(date +%s.%N)
  rm -f "$work/out/flushed.bin"
  flush_s=$(awk -v s="$start" -v e="$end" 'BEGIN { print e - s }')
  printf 'round %d: whole %.3f s | resumed from 90%% %.3f s | fsync of 1 GiB %.3f s\n' \
    "$round" "$full_s" "$resumed_s" "$flush_s"
  echo "$full_s" >> "$work/full"
  echo "$resumed_s" >> "$work/resumed"
  echo "$flush_s" >> "$work/flush"
done

full_time=$(median < "$work/full")
resumed_time=$(median < "$work/resumed")
flush_time=$(median < "$work/flush")
awk -v n="$rounds" -v f="$full_time" -v r="$resumed_time" -v s="$flush_time" 'BEGIN {
  printf "1 GiB over loopback, median of %d: whole %.3f s, resumed from 90%% %.3f s, ratio %.3f\n", n, f, r, r / f
  printf "flush before rename (fsync of a freshly written 1 GiB file): %.3f s\n", s
}'
