# Writes a synthetic game file and its next version, for scripts/bench_delta.sh:
#   BASE: SIZE MiB of records (text with numbers) and incompressible blocks, as a game's
#         tables and its already-compressed assets lie side by side in one data file
#   TARGET: BASE with a record changed every 64 KiB or so, and forty inserts and removals
#         of up to 64 KiB that shift everything after them
# Usage: bench_delta_files.py SIZE BASE TARGET
import random, sys
size, base_path, target_path = int(sys.argv[1]) << 20, sys.argv[2], sys.argv[3]
rng = random.Random(11)
words = [bytes(rng.choice(b'abcdefghijklmnopqrstuvwxyz') for _ in range(rng.randint(2, 10)))
         for _ in range(4000)]

def records(want):
    out, length = [], 0
    while length < want:
        record = b' '.join(rng.choice(words) for _ in range(8)) + b'\x00' + rng.randbytes(8)
        out.append(record)
        length += len(record)
    return b''.join(out)[:want]

parts, length = [], 0
while length < size:
    want = rng.randint(4096, 262144)
    part = rng.randbytes(want) if rng.random() < 0.5 else records(want)
    parts.append(part)
    length += len(part)
base = bytearray(b''.join(parts)[:size])
target = bytearray(base)
for _ in range(size // (64 << 10)):
    at, count = rng.randrange(len(target) - 256), rng.randint(4, 200)
    target[at:at + count] = records(count) if rng.random() < 0.7 else rng.randbytes(count)
for _ in range(40):
    at, count = rng.randrange(len(target)), rng.randint(100, 65536)
    if rng.random() < 0.7:
        target[at:at] = records(count) if rng.random() < 0.5 else rng.randbytes(count)
    else:
        del target[at:at + count]
open(base_path, 'wb').write(base)
open(target_path, 'wb').write(target)
