#!/usr/bin/env python3
"""Draws the Korvane program icon and writes it as RGBA PNG files.

The picture is a blue rounded square with white viewfinder corners (the
screenshot side of the program) framing three rising amber bars (the
earnings side). Only the standard library is used: every pixel is
supersampled from a few vector shapes, then written with zlib and struct.

Usage: scripts/make-icons.py [output-dir]   (default: resources/icons)
"""

import os
import struct
import sys
import zlib

SIZES = (16, 32, 48, 128, 256)
SUPERSAMPLE = 4  # samples per pixel along each axis

TOP_COLOUR = (0x2B, 0x8C, 0xEE)
BOTTOM_COLOUR = (0x0B, 0x3C, 0x8A)
FRAME_COLOUR = (0xFF, 0xFF, 0xFF)
BAR_COLOUR = (0xFF, 0xC8, 0x2E)

# Geometry in unit coordinates: (0, 0) is the top-left corner, (1, 1) the bottom-right.
TILE_INSET = 0.03
TILE_RADIUS = 0.20
FRAME_INSET = 0.16
FRAME_ARM = 0.20
BARS = ((0.27, 0.39, 0.58), (0.44, 0.56, 0.45), (0.61, 0.73, 0.30))  # left, right, top
BAR_BOTTOM = 0.74


def in_rounded_square(x, y):
    lo, hi, r = TILE_INSET, 1.0 - TILE_INSET, TILE_RADIUS
    if not (lo <= x <= hi and lo <= y <= hi):
        return False
    cx = min(max(x, lo + r), hi - r)
    cy = min(max(y, lo + r), hi - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def in_frame(x, y, stroke):
    """The four L-shaped corner marks of a viewfinder."""
    lo, hi = FRAME_INSET, 1.0 - FRAME_INSET
    for corner_x, dir_x in ((lo, 1), (hi, -1)):
        for corner_y, dir_y in ((lo, 1), (hi, -1)):
            dx = (x - corner_x) * dir_x  # distance inwards from the corner
            dy = (y - corner_y) * dir_y
            if 0 <= dx <= FRAME_ARM and 0 <= dy <= stroke:
                return True
            if 0 <= dy <= FRAME_ARM and 0 <= dx <= stroke:
                return True
    return False


def in_bars(x, y):
    return any(left <= x <= right and top <= y <= BAR_BOTTOM for left, right, top in BARS)


def sample(x, y, stroke):
    """Colour (r, g, b) and coverage (0 or 1) of one point of the picture."""
    if not in_rounded_square(x, y):
        return (0, 0, 0), 0
    if in_bars(x, y):
        return BAR_COLOUR, 1
    if in_frame(x, y, stroke):
        return FRAME_COLOUR, 1
    t = (y - TILE_INSET) / (1.0 - 2 * TILE_INSET)
    return tuple(round(a + (b - a) * t) for a, b in zip(TOP_COLOUR, BOTTOM_COLOUR)), 1


def render(size):
    """Rows of straight (non-premultiplied) RGBA bytes."""
    stroke = max(0.055, 1.2 / size)  # keep the corner marks at least about a pixel wide
    n = SUPERSAMPLE
    rows = []
    for py in range(size):
        row = bytearray()
        for px in range(size):
            acc = [0, 0, 0]
            covered = 0
            for sy in range(n):
                y = (py + (sy + 0.5) / n) / size
                for sx in range(n):
                    x = (px + (sx + 0.5) / n) / size
                    colour, cover = sample(x, y, stroke)
                    if cover:
                        covered += 1
                        for i in range(3):
                            acc[i] += colour[i]
            if covered:
                row += bytes(round(c / covered) for c in acc)
                row.append(round(255 * covered / (n * n)))
            else:
                row += b"\0\0\0\0"
        rows.append(bytes(row))
    return rows


def png_chunk(tag, data):
    body = tag + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def encode_png(size, rows):
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA, no interlace
    raw = b"".join(b"\0" + row for row in rows)  # filter type 0 on every row
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header)
            + png_chunk(b"IDAT", zlib.compress(raw, 9)) + png_chunk(b"IEND", b""))


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "resources", "icons")
    os.makedirs(out_dir, exist_ok=True)
    for size in SIZES:
        path = os.path.join(out_dir, "korvane-%d.png" % size)
        with open(path, "wb") as f:
            f.write(encode_png(size, render(size)))
        print(path)


if __name__ == "__main__":
    main()
