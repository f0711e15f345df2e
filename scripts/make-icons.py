#!/usr/bin/env python3
"""Draws the Korvane program icon and writes it as RGBA PNG files and one SVG.

The picture is a blue rounded square with white viewfinder corners (the
screenshot side of the program) framing three rising amber bars (the
earnings side). Only the standard library is used: every pixel is
supersampled from a few vector shapes, then written with zlib and struct;
the same shapes are written out as the scalable SVG.

The program carries the sizes of its multi-size icon (16, 32, 48, 128, 256);
the desktop's icon theme takes every size here and the SVG.

Usage: scripts/make-icons.py [output-dir]   (default: resources/icons)
"""

import os
import struct
import sys
import zlib

SIZES = (16, 22, 24, 32, 48, 64, 128, 256)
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
STROKE = 0.055  # width of the corner marks
BARS = ((0.27, 0.39, 0.58), (0.44, 0.56, 0.45), (0.61, 0.73, 0.30))  # left, right, top
BAR_BOTTOM = 0.74


def in_rounded_square(x, y):
    lo, hi, r = TILE_INSET, 1.0 - TILE_INSET, TILE_RADIUS
    if not (lo <= x <= hi and lo <= y <= hi):
        return False
    cx = min(max(x, lo + r), hi - r)
    cy = min(max(y, lo + r), hi - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def in_bars(x, y):
    return any(left <= x <= right and top <= y <= BAR_BOTTOM for left, right, top in BARS)


def frame_marks(stroke):
    """The four L-shaped corner marks of a viewfinder, as rectangles (left, top, width, height): two arms
    from each corner inwards."""
    lo, hi = FRAME_INSET, 1.0 - FRAME_INSET
    marks = []
    for corner_x, dir_x in ((lo, 1), (hi, -1)):
        for corner_y, dir_y in ((lo, 1), (hi, -1)):
            for width, height in ((FRAME_ARM, stroke), (stroke, FRAME_ARM)):
                left = corner_x if dir_x > 0 else corner_x - width
                top = corner_y if dir_y > 0 else corner_y - height
                marks.append((left, top, width, height))
    return marks


def in_rects(x, y, rects):
    return any(left <= x <= left + width and top <= y <= top + height for left, top, width, height in rects)


def sample(x, y, marks):
    """Colour (r, g, b) and coverage (0 or 1) of one point of the picture."""
    if not in_rounded_square(x, y):
        return (0, 0, 0), 0
    if in_bars(x, y):
        return BAR_COLOUR, 1
    if in_rects(x, y, marks):
        return FRAME_COLOUR, 1
    t = (y - TILE_INSET) / (1.0 - 2 * TILE_INSET)
    return tuple(round(a + (b - a) * t) for a, b in zip(TOP_COLOUR, BOTTOM_COLOUR)), 1


def render(size):
    """Rows of straight (non-premultiplied) RGBA bytes."""
    marks = frame_marks(max(STROKE, 1.2 / size))  # keep the corner marks at least about a pixel wide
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
                    colour, cover = sample(x, y, marks)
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


def encode_svg():
    """The same shapes as vector graphics, in unit coordinates scaled by the view box."""
    def colour(rgb):
        return "#%02x%02x%02x" % rgb

    def rect(left, top, width, height, fill, extra=""):
        return ('  <rect x="%.4g" y="%.4g" width="%.4g" height="%.4g"%s fill="%s"/>\n'
                % (left, top, width, height, extra, fill))

    side = 1.0 - 2 * TILE_INSET
    parts = ['<?xml version="1.0" encoding="UTF-8"?>\n',
             '<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 1 1">\n',
             '  <linearGradient id="tile" gradientUnits="userSpaceOnUse" x1="0" y1="%.4g" x2="0" y2="%.4g">\n'
             % (TILE_INSET, 1.0 - TILE_INSET),
             '    <stop offset="0" stop-color="%s"/>\n' % colour(TOP_COLOUR),
             '    <stop offset="1" stop-color="%s"/>\n' % colour(BOTTOM_COLOUR),
             '  </linearGradient>\n',
             rect(TILE_INSET, TILE_INSET, side, side, "url(#tile)",
                  ' rx="%.4g"' % TILE_RADIUS)]
    parts += [rect(*mark, colour(FRAME_COLOUR)) for mark in frame_marks(STROKE)]
    parts += [rect(left, top, right - left, BAR_BOTTOM - top, colour(BAR_COLOUR)) for left, right, top in BARS]
    parts.append("</svg>\n")
    return "".join(parts).encode("utf-8")


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "resources", "icons")
    os.makedirs(out_dir, exist_ok=True)
    for size in SIZES:
        path = os.path.join(out_dir, "korvane-%d.png" % size)
        with open(path, "wb") as f:
            f.write(encode_png(size, render(size)))
        print(path)
    path = os.path.join(out_dir, "korvane.svg")
    with open(path, "wb") as f:
        f.write(encode_svg())
    print(path)


if __name__ == "__main__":
    main()
