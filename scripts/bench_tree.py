# Writes the benchmarks' trees: text-like content, lines drawn from a fixed vocabulary,
# compressible but not trivially.
#   many TARGET: 20,000 small files in 1,000 folders
#   big TARGET:  one 1 GiB file
#   pak TARGET:  a modpak's worth: 150 text files of 1 MiB (scripts, maps) beside 150 of 300 KiB
#                that no method compresses (textures and sounds are compressed already)
import os, random, sys
mode, target = sys.argv[1], sys.argv[2]
rng = random.Random(7)
words = [''.join(rng.choice('abcdefghijklmnopqrstuvwxyz') for _ in range(rng.randint(2, 10))) for _ in range(4000)]
def text(size):
    out, length = [], 0
    while length < size:
        line = ' '.join(rng.choice(words) for _ in range(12)) + '\n'
        out.append(line)
        length += len(line)
    return ''.join(out)[:size].encode()
if mode == 'many':
    pool = text(4 << 20)
    for i in range(20000):
        path = os.path.join(target, 'd%02d' % (i % 50), 'e%02d' % (i // 50 % 20), 'f%05d.txt' % i)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        size = rng.randint(2000, 28000)
        start = rng.randrange(len(pool) - size)
        with open(path, 'wb') as f:
            f.write(pool[start:start + size])
elif mode == 'pak':
    for i in range(150):
        folder = os.path.join(target, 'p%02d' % (i % 15))
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, 'script%03d.txt' % i), 'wb') as f:
            f.write(text(1 << 20))
        with open(os.path.join(folder, 'texture%03d.dds' % i), 'wb') as f:
            f.write(rng.randbytes(300 << 10))
else:
    chunk = text(8 << 20)
    with open(os.path.join(target, 'big.bin'), 'wb') as f:
        for i in range(128):
            f.write(chunk[i:] + chunk[:i])
