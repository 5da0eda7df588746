#!/usr/bin/env bash
# The patch of a synthetic game file against its previous version (scripts/bench_delta_files.py),
# made and applied with the delta library and, side by side, with the zstd command's own
# --patch-from at the same level (9), each checked to rebuild the file byte for byte. Wall time
# and peak resident memory from /usr/bin/time: the library maps the base, so its peak counts
# the base's pages it read; the anonymous memory it held beyond the mapped and cached files is
# its own figure, and the one the client's bound is about. The zstd command reads the base
# into memory and holds a window as large as the file.
# Usage: scripts/bench_delta.sh BUILD_DIR   (SIZES in MiB and ROUNDS in the environment)
set -euo pipefail
build="$(cd "${1:-build}" && pwd)"
program="$build/bench/delta/delta_patch_bench"
rounds="${ROUNDS:-3}"
sizes="${SIZES:-64 256}"
for tool in zstd cmp /usr/bin/time python3; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (scripts/setup.sh)" >&2; exit 1; }
done
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores, $(zstd --version)"

# Prints "seconds kilobytes" for the command given, its output kept in $work/said.
measure() {
  sync
  /usr/bin/time -f "%e %M" -o "$work/usage" "$@" >"$work/said"
  cat "$work/usage"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
column() { cut -d' ' -f"$2" "$work/$1" | median; }

compare() {
  local size=$1 base="$work/base" target="$work/target.bin"
  python3 "$here/bench_delta_files.py" "$size" "$base" "$target"
  : >"$work/make"; : >"$work/zmake"; : >"$work/apply"; : >"$work/zapply"
  for round in $(seq "$rounds"); do
    echo "$(measure "$program" make "$base" "$target" "$work/pack")" >>"$work/make"
    echo "$(measure zstd -qq -f -9 --patch-from="$base" "$target" -o "$work/ref.zst")" >>"$work/zmake"
    rm -f "$work/out"
    usage=$(measure "$program" apply "$base" "$work/pack" "$work/out")
    echo "$usage $(sed -n 's/.*anonymous memory at most \([0-9]*\) KiB.*/\1/p' "$work/said")" >>"$work/apply"
    cmp -s "$work/out" "$target" || { echo "$size MiB: the library's rebuild differs" >&2; exit 1; }
    decoder=$(sed -n 's/^decoder \([0-9]*\) KiB.*/\1/p' "$work/said")
    echo "$(measure zstd -qq -d -f --long=31 --patch-from="$base" "$work/ref.zst" -o "$work/zout")" >>"$work/zapply"
    cmp -s "$work/zout" "$target" || { echo "$size MiB: the zstd command's rebuild differs" >&2; exit 1; }
  done
  local pack ref target_size
  pack=$(stat -c %s "$work/pack")
  ref=$(stat -c %s "$work/ref.zst")
  target_size=$(stat -c %s "$target")
  awk -v n="$size" -v t="$target_size" -v p="$pack" -v r="$ref" 'BEGIN {
    printf "%s MiB: target %d bytes; patch %d bytes (%.2f %%) vs zstd --patch-from %d bytes (size ratio %.3f)\n",
      n, t, p, 100 * p / t, r, p / r }'
  awk -v n="$size" -v a="$(column make 1)" -v b="$(column zmake 1)" -v c="$(column make 2)" \
    -v d="$(column zmake 2)" 'BEGIN {
    printf "%s MiB make:  median wall %.2f s vs zstd %.2f s (ratio %.2f); peak RSS %d KiB vs %d KiB\n",
      n, a, b, a / b, c, d }'
  awk -v n="$size" -v a="$(column apply 1)" -v b="$(column zapply 1)" -v c="$(column apply 2)" \
    -v d="$(column zapply 2)" -v e="$(cut -d' ' -f3 "$work/apply" | sort -n | tail -1)" -v f="$decoder" 'BEGIN {
    printf "%s MiB apply: median wall %.2f s vs zstd %.2f s (ratio %.2f); peak RSS %d KiB vs %d KiB; library beyond mapped files: at most %d KiB anonymous, decoder %d KiB\n",
      n, a, b, a / b, c, d, e, f }'
}

for size in $sizes; do
  compare "$size"
done
