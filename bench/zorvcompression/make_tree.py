#!/usr/bin/env python3
# Generates the benchmark's mixed tree (about 200 MB) below the directory given
# as the first argument: 4000 small text files in nested directories, 60
# medium files of 1 MB (text and binary-like), and two large files of 60 MB.
# The content is pseudo-random but fixed (seeded), and compresses about as
# well as source code and logs do.
import os
import random
import sys

root = sys.argv[1] if len(sys.argv) > 1 else "/tmp/zorv-bench-tree"
rng = random.Random(20261215)
words = [("".join(rng.choice("abcdefghijklmnopqrstuvwxyz_") for _ in range(rng.randint(2, 12)))).encode()
         for _ in range(3000)]


def text(size):
    # Lines built from a fixed vocabulary, in chunks that are shuffled, so
    # the result is neither trivial nor random for bzip2.
    lines = []
    total = 0
    while total < size:
        line = b" ".join(rng.choice(words) for _ in range(rng.randint(3, 14))) + b"\n"
        lines.append(line)
        total += len(line)
    return b"".join(lines)[:size]


def binaryish(size):
    block = bytes(rng.getrandbits(8) for _ in range(4096))
    parts = []
    total = 0
    while total < size:
        piece = block[rng.randint(0, 2048):] if rng.random() < 0.7 else text(1024)
        parts.append(piece)
        total += len(piece)
    return b"".join(parts)[:size]


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


pool = text(8 * 1024 * 1024)
for i in range(4000):
    size = rng.randint(200, 9000)
    start = rng.randint(0, len(pool) - size)
    write(os.path.join(root, "src", "m%02d" % (i % 40), "d%d" % (i % 7), "file%04d.txt" % i), pool[start:start + size])
for i in range(60):
    write(os.path.join(root, "medium", "part%02d.%s" % (i, "bin" if i % 3 == 0 else "log")),
          binaryish(1 << 20) if i % 3 == 0 else text(1 << 20))
big = text(30 << 20)
write(os.path.join(root, "large", "big1.log"), big + text(30 << 20))
write(os.path.join(root, "large", "big2.dat"), binaryish(20 << 20) + big[:40 << 20])
