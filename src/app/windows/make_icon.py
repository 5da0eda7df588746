#!/usr/bin/env python3
"""Draws the program's icon and writes it as a Windows .ico with several sizes.

The design: a teal rounded square with a white arrow coming down onto a white bar, the
files arriving in place. Each size is drawn from the shapes themselves, with 4 x 4 samples
a pixel, so small sizes stay crisp instead of being shrunk from a large picture. Sizes up
to 48 are stored as 32-bit bitmaps, 256 as PNG, as the system expects.

Usage: make_icon.py <output.ico>
"""

import struct
import sys
import zlib

SIZES = (16, 24, 32, 48, 256)
SAMPLES = 4
BACKGROUND = (0x17, 0x6B, 0x87)
FOREGROUND = (0xFF, 0xFF, 0xFF)


def in_rounded_square(x, y):
    margin, radius = 0.03, 0.2
    nearest_x = min(max(x, margin + radius), 1 - margin - radius)
    nearest_y = min(max(y, margin + radius), 1 - margin - radius)
    inside = margin <= x <= 1 - margin and margin <= y <= 1 - margin
    return inside and (x - nearest_x) ** 2 + (y - nearest_y) ** 2 <= radius ** 2


def in_glyph(x, y):
    """The arrow (shaft and head) and the bar under it; y grows downwards. Straight edges
    fall on sixteenths, pixel edges at 16, 32 and 48 pixels."""
    shaft = 0.375 <= x <= 0.625 and 0.1875 <= y <= 0.5
    head = 0.4375 <= y <= 0.6875 and abs(x - 0.5) <= (0.6875 - y) * 1.2
    bar = 0.1875 <= x <= 0.8125 and 0.75 <= y <= 0.875
    return shaft or head or bar


def pixels(size):
    """Rows top to bottom of (red, green, blue, alpha)."""
    rows = []
    for row in range(size):
        line = []
        for column in range(size):
            covered = glyph = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x = (column + (sx + 0.5) / SAMPLES) / size
                    y = (row + (sy + 0.5) / SAMPLES) / size
                    if in_rounded_square(x, y):
                        covered += 1
                        glyph += in_glyph(x, y)
            total = SAMPLES * SAMPLES
            share = glyph / covered if covered else 0
            colour = tuple(round(b + (f - b) * share) for b, f in zip(BACKGROUND, FOREGROUND))
            line.append(colour + (round(255 * covered / total),))
        rows.append(line)
    return rows


def bitmap(size, rows):
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    colour = b"".join(bytes((b, g, r, a)) for line in reversed(rows) for (r, g, b, a) in line)
    # The mask is unused with an alpha channel, but must be there: all zero, rows of 32 bits.
    mask = bytes(((size + 31) // 32) * 4 * size)
    return header + colour + mask


def png(size, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    raw = b"".join(b"\0" + bytes(v for pixel in line for v in pixel) for line in rows)
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def icon():
    images = []
    for size in SIZES:
        rows = pixels(size)
        images.append((size, png(size, rows) if size >= 256 else bitmap(size, rows)))
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = len(directory) + 16 * len(images)
    entries = b""
    for size, data in images:
        side = size % 256  # 0 stands for 256
        entries += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return directory + entries + b"".join(data for _, data in images)


if __name__ == "__main__":
    with open(sys.argv[1], "wb") as out:
        out.write(icon())
