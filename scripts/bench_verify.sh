#!/usr/bin/env bash
# The check of an installation against its content index, side by side with the system's
# sha256sum over the same files run as two parallel processes, and a repair of one file:
#   many: 20,000 small files (the release of bench_apply.sh)
#   big:  one 1 GiB file
# Each round runs both with a warm cache, then both with a cold one (the system's caches
# dropped before each: root only). Peak memory from /usr/bin/time -v.
#   repair: one small file damaged behind a 1 GiB file in a solid archive; a headless
#   --repair against the loopback server: wall time and the bytes fetched.
# Usage: scripts/bench_verify.sh BUILD_DIR   (ROUNDS in the environment changes the rounds)
set -euo pipefail
build="$(cd "${1:-build}" && pwd)"
program="$build/bench/verify/verify_check_bench"
updater="$build/zorvaupdater_cpp"
rounds="${ROUNDS:-3}"
for tool in 7zz sha256sum /usr/bin/time python3; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/bench_common.sh"

echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"
can_drop=no
if [ -w /proc/sys/vm/drop_caches ]; then can_drop=yes; fi

drop_caches() {
  sync
  echo 3 >/proc/sys/vm/drop_caches
}

# The content index of every file below the folder, from sha256sum's own digests.
write_index() {
  local root=$1 index=$2
  (cd "$root" && find . -type f -printf '%P\n' | sort | xargs -d '\n' sha256sum) |
    python3 -c '
import json, os, sys
root = sys.argv[1]
entries = []
for line in sys.stdin:
    digest, path = line.rstrip("\n").split("  ", 1)
    entries.append({"path": path, "modPakNum": 1, "size": os.path.getsize(os.path.join(root, path)), "sha256": digest})
print("[\n" + ",\n".join(json.dumps(e, separators=(",", ":")) for e in entries) + "\n]")
' "$root" >"$index"
}

# "seconds kilobytes" of the command given.
measure() {
  /usr/bin/time -f "%e %M" -o "$work/usage" "$@" >/dev/null
  cat "$work/usage"
}

# sha256sum over the files, half of them to each of two processes running side by side.
two_sha256sum() {
  local root=$1
  (cd "$root" && find . -type f | sort >"$work/all" &&
    split -n l/2 "$work/all" "$work/half." &&
    { xargs -d '\n' -a "$work/half.aa" sha256sum >/dev/null &
      xargs -d '\n' -a "$work/half.ab" sha256sum >/dev/null &
      wait; })
}
export -f two_sha256sum
export work

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

compare() {
  local name=$1 cache=$2 root="$work/$1" index="$work/$1.json"
  : >"$work/ours"
  : >"$work/theirs"
  for round in $(seq "$rounds"); do
    [ "$cache" = cold ] && drop_caches
    read -r ours_s ours_kb < <(measure "$program" "$root" "$index")
    [ "$cache" = cold ] && drop_caches
    read -r sum_s sum_kb < <(measure bash -c "two_sha256sum '$root'")
    printf '%s %s round %d: check %6.2f s %7d KiB | 2 x sha256sum %6.2f s %7d KiB (largest of the shell and both)\n' \
      "$name" "$cache" "$round" "$ours_s" "$ours_kb" "$sum_s" "$sum_kb"
    echo "$ours_s $ours_kb" >>"$work/ours"
    echo "$sum_s $sum_kb" >>"$work/theirs"
  done
  local a b c
  a=$(cut -d' ' -f1 "$work/ours" | median)
  b=$(cut -d' ' -f1 "$work/theirs" | median)
  c=$(cut -d' ' -f2 "$work/ours" | sort -n | tail -1)
  awk -v n="$name" -v k="$cache" -v a="$a" -v b="$b" -v c="$c" 'BEGIN {
    printf "%s, %s cache: median %.2f s vs 2 x sha256sum %.2f s (ratio %.3f); peak RSS of the check %d KiB\n",
      n, k, a, b, (b > 0 ? a / b : 0), c }'
}

for name in many big; do
  mkdir "$work/$name"
  python3 "$here/bench_tree.py" "$name" "$work/$name"
  write_index "$work/$name" "$work/$name.json"
  "$program" "$work/$name" "$work/$name.json" >/dev/null || { echo "$name: the check disagrees with sha256sum" >&2; exit 1; }
  du -sb "$work/$name" | awk -v n="$name" '{ printf "%s: %d bytes", n, $1 }'
  find "$work/$name" -type f | wc -l | awk '{ printf ", %d files\n", $1 }'
  compare "$name" warm
  if [ "$can_drop" = yes ]; then
    compare "$name" cold
  else
    echo "$name: no cold-cache rounds (dropping the caches needs root)"
  fi
done
rm -rf "$work/many"

# The repair: the 1 GiB file and a small one behind it in one solid archive (one block: with
# -ms=on alone 7zz starts a new block within the gigabyte, and the small file's block is then
# reached without unpacking the large one), the small one damaged in the installation.
release="$work/release"
client="$work/big"
mkdir -p "$release" "$work/staging"
mv "$work/big/big.bin" "$work/staging/big.bin"
printf 'the file to repair\n' >"$work/staging/zz-small.txt"
(cd "$work/staging" && 7zz a -bd -bso0 -m0=LZMA2 -mx=1 -ms=100f16g "$release/game.7z" big.bin zz-small.txt)
mv "$work/staging/big.bin" "$client/big.bin"
cp "$work/staging/zz-small.txt" "$client/zz-small.txt"
archive_size=$(stat -c %s "$release/game.7z")
archive_sha=$(sha256sum "$release/game.7z" | cut -d' ' -f1)
write_index "$client" "$release/zorvacontent.json"
start_server "$release"
printf '{"zorvaVersion":3,"url":"%s","os":"linux"}' "$url" >"$client/zorvaconfig.json"
printf '{"os":"linux","url":"","zorvaVersion":3}' >"$release/zorvaconfigremote.json"
printf '[{"modPakNum":1,"name":"game.7z","size":%s,"sha256":"%s"}]' "$archive_size" "$archive_sha" \
  >"$release/zorvamodremote1.json"
printf '[{"modPakNum":1,"name":"game.7z"}]' >"$client/zorvamodlocal.json"
printf 'damaged' >"$client/zz-small.txt"
sync
read -r repair_s repair_kb < <(measure "$updater" --headless --repair --root "$client")
[ "$(cat "$client/zz-small.txt")" = "the file to repair" ] || { echo "repair: the file was not put back" >&2; exit 1; }
echo "repair of one file behind a 1 GiB file in a solid archive: $repair_s s, peak RSS $repair_kb KiB, $archive_size bytes fetched (the whole archive, once)"
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
