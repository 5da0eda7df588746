#!/usr/bin/env bash
# Downloads a 1 GiB file from the loopback test server, in turn with the updater's
# downloader, with the downloader checking the file's size and SHA-256 as it streams, and
# with the curl tool, and compares wall time and peak resident memory.
# With RATE (bytes per second) the server holds the connection to that speed, as a real link
# would, and three rounds are run.
# Usage: scripts/bench_fetch.sh BUILD_DIR [RATE]
set -euo pipefail
build="$(cd "${1:-build}" && pwd)"
rate="${2:-0}"
program="$build/bench/fetch/fetch_download_bench"
rounds=5
if [ "$rate" != 0 ]; then rounds=3; fi

# shellcheck source=scripts/bench_common.sh
source "$(dirname "$0")/bench_common.sh"

mkdir "$work/site" "$work/out"
# A sparse file: the server reads zeros from the page cache, not the disk.
truncate -s 1G "$work/site/big.bin"
size=$(stat -c %s "$work/site/big.bin")

start_server "$work/site" "$rate"
url="${url}big.bin"
digest=$(sha256sum "$work/site/big.bin" | cut -d' ' -f1)

# Downloads with the command given and sets `seconds` and `kilobytes` (peak resident).
measure() {
  local output=$1; shift
  sync
  local start end
  start=$(date +%s.%N)
  /usr/bin/time -f "%M" -o "$work/rss" "$@" >/dev/null
  end=$(date +%s.%N)
  if [ "$(stat -c %s "$output" 2>/dev/null)" != "$size" ]; then
    echo "download incomplete: $output" >&2
    exit 1
  fi
  rm -f "$output"
  seconds=$(awk -v s="$start" -v e="$end" 'BEGIN { print e - s }')
  kilobytes=$(cat "$work/rss")
}


# Untimed: the first read fills the page cache, which whoever went first would pay for.
curl -s -o /dev/null "$url"

: > "$work/ours"
: > "$work/checked"
: > "$work/curl"
for round in $(seq "$rounds"); do
  measure "$work/out/ours.bin" "$program" "$url" "$work/out/ours.bin"
  ours_s=$seconds ours_kb=$kilobytes
  measure "$work/out/checked.bin" "$program" "$url" "$work/out/checked.bin" "$size" "$digest"
  checked_s=$seconds checked_kb=$kilobytes
  measure "$work/out/curl.bin" curl -s -o "$work/out/curl.bin" "$url"
  curl_s=$seconds curl_kb=$kilobytes
  printf 'round %d: downloader %.3f s %6d KiB | checked %.3f s %6d KiB | curl %.3f s %6d KiB\n' \
    "$round" "$ours_s" "$ours_kb" "$checked_s" "$checked_kb" "$curl_s" "$curl_kb"
  echo "$ours_s $ours_kb" >> "$work/ours"
  echo "$checked_s $checked_kb" >> "$work/checked"
  echo "$curl_s $curl_kb" >> "$work/curl"
done

ours_time=$(cut -d' ' -f1 "$work/ours" | median)
checked_time=$(cut -d' ' -f1 "$work/checked" | median)
checked_rss=$(cut -d' ' -f2 "$work/checked" | sort -n | tail -1)
curl_time=$(cut -d' ' -f1 "$work/curl" | median)
ours_rss=$(cut -d' ' -f2 "$work/ours" | sort -n | tail -1)
curl_rss=$(cut -d' ' -f2 "$work/curl" | sort -n | tail -1)
if [ "$rate" = 0 ]; then link=""; else link=" held to $rate bytes/s"; fi
awk -v link="$link" -v n="$rounds" -v ot="$ours_time" -v ct="$curl_time" -v om="$ours_rss" -v cm="$curl_rss" \
    -v kt="$checked_time" -v km="$checked_rss" 'BEGIN {
  printf "1 GiB over loopback%s, median of %d: downloader %.3f s, curl %.3f s, ratio %.3f\n", link, n, ot, ct, ot / ct
  printf "checked (size and SHA-256 while streaming) %.3f s, ratio to unchecked %.3f\n", kt, kt / ot
  printf "peak resident memory: downloader %.1f MiB, checked %.1f MiB, curl %.1f MiB\n", om / 1024, km / 1024, cm / 1024
}'
