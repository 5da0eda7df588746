#!/usr/bin/env bash
# Extracts two generated 7-Zip archives, alternately with the updater's extraction and with
# bsdtar, and compares wall time and peak resident memory:
#   many: 20,000 small files (fast LZMA2, solid), a few hundred MB in all
#   big:  one 1 GiB file stored with the copy method
# Usage: scripts/bench_apply.sh BUILD_DIR   (ROUNDS in the environment changes the rounds)
set -euo pipefail
build="$(cd "${1:-build}" && pwd)"
program="$build/bench/apply/apply_extract_bench"
rounds="${ROUNDS:-3}"
for tool in 7zz bsdtar /usr/bin/time python3; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (scripts/setup.sh, apt-get install time)" >&2; exit 1; }
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

generate() { python3 "$(dirname "$0")/bench_tree.py" "$@"; }

make_archive() {
  local name=$1; shift
  mkdir "$work/src-$name"
  generate "$name" "$work/src-$name"
  (cd "$work/src-$name" && 7zz a -bd -bso0 "$work/$name.7z" "$@" .)
  du -sb "$work/src-$name" | awk -v n="$name" '{ printf "%s: %d bytes unpacked", n, $1 }'
  find "$work/src-$name" -type f | wc -l | awk '{ printf ", %d files", $1 }'
  stat -c %s "$work/$name.7z" | awk '{ printf ", archive %d bytes\n", $1 }'
  rm -rf "$work/src-$name"
}

# Prints "seconds kilobytes cpu-seconds" for one extraction into $work/out by the command
# given; the processor time is steadier than the wall time on a busy machine.
measure() {
  rm -rf "$work/out"
  mkdir "$work/out"
  sync
  /usr/bin/time -f "%e %M %U %S" -o "$work/usage" "$@" >/dev/null
  awk '{ print $1, $2, $3 + $4 }' "$work/usage"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

compare() {
  local name=$1 archive="$work/$1.7z"
  : > "$work/ours"
  : > "$work/bsdtar"
  for round in $(seq "$rounds"); do
    read -r ours_s ours_kb ours_cpu < <(measure "$program" "$archive" "$work/out")
    ours_tree=$(cd "$work/out" && find . -type f -printf '%p %s\n' | sort | md5sum)
    read -r tar_s tar_kb tar_cpu < <(measure bsdtar -xf "$archive" -C "$work/out")
    tar_tree=$(cd "$work/out" && find . -type f -printf '%p %s\n' | sort | md5sum)
    [ "$ours_tree" = "$tar_tree" ] || { echo "$name: the extractions differ" >&2; exit 1; }
    printf '%s round %d: extractArchive %6.2f s (cpu %5.2f) %7d KiB | bsdtar %6.2f s (cpu %5.2f) %7d KiB\n' \
      "$name" "$round" "$ours_s" "$ours_cpu" "$ours_kb" "$tar_s" "$tar_cpu" "$tar_kb"
    echo "$ours_s $ours_kb $ours_cpu" >> "$work/ours"
    echo "$tar_s $tar_kb $tar_cpu" >> "$work/bsdtar"
  done
  local ours_time tar_time ours_rss tar_rss ours_cpu tar_cpu
  ours_time=$(cut -d' ' -f1 "$work/ours" | median)
  tar_time=$(cut -d' ' -f1 "$work/bsdtar" | median)
  ours_cpu=$(cut -d' ' -f3 "$work/ours" | median)
  tar_cpu=$(cut -d' ' -f3 "$work/bsdtar" | median)
  ours_rss=$(cut -d' ' -f2 "$work/ours" | sort -n | tail -1)
  tar_rss=$(cut -d' ' -f2 "$work/bsdtar" | sort -n | tail -1)
  awk -v n="$name" -v a="$ours_time" -v b="$tar_time" -v c="$ours_rss" -v d="$tar_rss" \
    -v e="$ours_cpu" -v f="$tar_cpu" 'BEGIN {
    printf "%s: median wall %.2f s vs bsdtar %.2f s (ratio %.3f); median cpu %.2f s vs %.2f s (ratio %.3f); peak RSS %d KiB vs %d KiB (ratio %.3f)\n",
      n, a, b, (b > 0 ? a / b : 0), e, f, (f > 0 ? e / f : 0), c, d, (d > 0 ? c / d : 0) }'
  rm -rf "$work/out"
}

make_archive many -m0=LZMA2 -mx=1 -ms=on
make_archive big -m0=Copy
compare many
compare big
