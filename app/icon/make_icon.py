#!/usr/bin/env python3
"""Draws the program's icon: a report page with a banner and table rows.

Writes tabrix.ico beside this script with nine images, 48, 32 and 16
pixels square, each in 16 colours, 256 colours and 24-bit colour. Uses
the standard library only; run it again after changing the drawing and
commit the new tabrix.ico.
"""

import os
import struct

SIZES = (48, 32, 16)
DEPTHS = (4, 8, 24)

OUTLINE = (64, 64, 64)
PAGE = (255, 255, 255)
FOLD = (192, 192, 192)
BANNER = (0, 64, 192)
KEY = (192, 32, 0)
ROW = (128, 128, 128)

# The 16 colours every display shows.
VGA_COLOURS = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]


def palette_256():
    """The 16 standard colours, a 6x6x6 colour cube and 24 greys."""
    levels = (0, 51, 102, 153, 204, 255)
    cube = [(r, g, b) for r in levels for g in levels for b in levels]
    greys = [(8 + 10 * i,) * 3 for i in range(24)]
    return VGA_COLOURS + cube + greys


def draw(size):
    """Returns rows of pixels, top row first; None is transparent."""
    s = size / 48.0

    def px(units):
        return int(round(units * s))

    pixels = [[None] * size for _ in range(size)]

    def fill(x0, y0, x1, y1, colour):  # inclusive pixel bounds
        for y in range(max(0, y0), min(size - 1, y1) + 1):
            for x in range(max(0, x0), min(size - 1, x1) + 1):
                pixels[y][x] = colour

    left, top, right, bottom = px(7), px(2), size - 1 - px(8), size - 1 - px(2)
    fold = max(3, px(10))
    # The page, its corner folded down toward the reader.
    for y in range(top, bottom + 1):
        for x in range(left, right + 1):
            into_corner = (x - (right - fold)) - (y - top)
            if into_corner > 0:
                continue
            edge = x in (left, right) or y in (top, bottom) or into_corner == 0
            pixels[y][x] = OUTLINE if edge else PAGE
    for y in range(top, top + fold + 1):
        for x in range(right - fold, right + 1):
            offset_x, offset_y = x - (right - fold), y - top
            if offset_x <= offset_y:
                edge = offset_x == 0 or y == top + fold or offset_x == offset_y
                pixels[y][x] = OUTLINE if edge else FOLD

    inner_left, inner_right = left + max(2, px(3)), right - fold - 1
    banner_top = top + max(2, px(4))
    banner_bottom = banner_top + max(1, px(5)) - 1
    fill(inner_left, banner_top, inner_right, banner_bottom, BANNER)

    pitch = max(3, px(6))
    height = max(1, px(2))
    key_right = inner_left + max(1, px(5))
    y = banner_bottom + pitch
    while y + height - 1 <= bottom - max(2, px(3)):
        fill(inner_left, y, key_right, y + height - 1, KEY)
        fill(key_right + max(2, px(3)), y, right - max(2, px(3)), y + height - 1, ROW)
        y += pitch
    return pixels


def nearest(colour, palette):
    return min(range(len(palette)),
               key=lambda i: sum((a - b) ** 2 for a, b in zip(colour, palette[i])))


def padded(row_bytes):
    return row_bytes + b"\0" * (-len(row_bytes) % 4)


def encode_image(pixels, depth):
    """One icon image: header, palette, colour bitmap and transparency mask."""
    size = len(pixels)
    palette = {4: VGA_COLOURS, 8: palette_256()}.get(depth, [])
    colour_rows, mask_rows = [], []
    for row in reversed(pixels):  # bitmaps are stored bottom row first
        if depth == 24:
            data = b"".join(bytes((b, g, r)) if c else b"\0\0\0"
                            for c in row for (r, g, b) in [c or (0, 0, 0)])
        else:
            indices = [nearest(c, palette) if c else 0 for c in row]
            if depth == 8:
                data = bytes(indices)
            else:
                data = bytes((indices[i] << 4) | indices[i + 1] for i in range(0, size, 2))
        colour_rows.append(padded(data))
        mask = bytearray((size + 7) // 8)
        for x, c in enumerate(row):
            if c is None:
                mask[x // 8] |= 0x80 >> (x % 8)
        mask_rows.append(padded(bytes(mask)))
    bitmap = b"".join(colour_rows)
    mask = b"".join(mask_rows)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, depth, 0,
                         len(bitmap) + len(mask), 0, 0, 0, 0)
    table = b"".join(struct.pack("<BBBB", b, g, r, 0) for (r, g, b) in palette)
    return header + table + bitmap + mask


def build_icon():
    images = []
    for size in SIZES:
        pixels = draw(size)
        for depth in DEPTHS:
            images.append((size, depth, encode_image(pixels, depth)))
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = len(directory) + 16 * len(images)
    entries, blobs = [], []
    for size, depth, blob in images:
        colours = 16 if depth == 4 else 0
        entries.append(struct.pack("<BBBBHHII", size, size, colours, 0, 1, depth, len(blob), offset))
        blobs.append(blob)
        offset += len(blob)
    return directory + b"".join(entries) + b"".join(blobs)


def main():
    target = os.path.join(os.path.dirname(os.path.abspath(__file__)), "tabrix.ico")
    with open(target, "wb") as out:
        out.write(build_icon())


if __name__ == "__main__":
    main()
