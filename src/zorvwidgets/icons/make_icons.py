#!/usr/bin/env python3
# Copyright (c) ZORV framework developers. All rights reserved.
#
# Draws the library's 16x16 icons and writes them as PNG files into 16x16/.
# Run it again after changing a drawing; the PNG files are committed.
import os
import struct
import zlib

SIZE = 16


def png(pixels):
    raw = b"".join(b"\x00" + bytes(c for px in row for c in px) for row in pixels)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def canvas():
    return [[(0, 0, 0, 0)] * SIZE for _ in range(SIZE)]


def disc(img, colour):
    for y in range(SIZE):
        for x in range(SIZE):
            if (x - 7.5) ** 2 + (y - 7.5) ** 2 <= 7.5 ** 2:
                img[y][x] = colour


def glyph(img, rows, colour, left, top):
    for dy, row in enumerate(rows):
        for dx, c in enumerate(row):
            if c == "#":
                img[top + dy][left + dx] = colour


WHITE = (255, 255, 255, 255)

# The product mark: a blue square with a white V.
vwo = canvas()
for y in range(1, 15):
    for x in range(1, 15):
        vwo[y][x] = (32, 74, 135, 255)
glyph(vwo, ["#.......#", "#.......#", ".#.....#.", ".#.....#.", "..#...#..", "..#...#..", "...#.#...", "....#...."],
      WHITE, 4, 4)

# Quit: a red disc with a white cross.
leave = canvas()
disc(leave, (204, 0, 0, 255))
for i in range(4, 12):
    leave[i][i] = WHITE
    leave[i][15 - i] = WHITE

# Help contents: a blue disc with a white question mark.
contents = canvas()
disc(contents, (52, 101, 164, 255))
glyph(contents, [".###.", "#...#", "....#", "...#.", "..#..", "..#..", ".....", "..#.."], WHITE, 6, 4)

# About: a green disc with a white i.
about = canvas()
disc(about, (78, 154, 6, 255))
glyph(about, ["#", ".", "#", "#", "#", "#", "#", "#"], WHITE, 7, 4)

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "16x16")
for name, img in (("vwo_16x16", vwo), ("application-exit", leave), ("help-contents", contents), ("help-about", about)):
    with open(os.path.join(here, name + ".png"), "wb") as f:
        f.write(png(img))
