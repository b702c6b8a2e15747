#!/usr/bin/env python3
"""Draws the application icon (a white shield with a keyhole on a green disc) and writes
assets/app_icon.png and assets/app_icon.ico (PNG images of 16 to 256 pixels), and
assets/icons/app_icon_<size>.png at the sizes of the desktop's icon theme (16 to 512 pixels,
installed into hicolor). Only the standard library is used, so the icon can be remade anywhere:
python3 make_app_icon.py"""

import math
import os
import struct
import zlib

GREEN = (0x1F, 0xA4, 0x63)
WHITE = (0xFF, 0xFF, 0xFF)
SAMPLES = 4  # per axis, for smooth edges


def in_disc(x, y):
    return (x - 0.5) ** 2 + (y - 0.5) ** 2 <= 0.48 ** 2


def in_shield(x, y):
    dx = abs(x - 0.5)
    if 0.2 <= y <= 0.52:
        # A slight dip in the top edge towards the middle.
        return y >= 0.2 + 0.03 * (1 - dx / 0.24) and dx <= 0.24
    if 0.52 < y <= 0.84:
        t = (y - 0.52) / 0.32
        return dx <= 0.24 * math.sqrt(max(0.0, 1 - t * t))
    return False


def in_keyhole(x, y):
    if (x - 0.5) ** 2 + (y - 0.44) ** 2 <= 0.07 ** 2:
        return True
    if 0.44 <= y <= 0.66:
        return abs(x - 0.5) <= 0.028 + 0.02 * (y - 0.44) / 0.22
    return False


def pixel(px, py, size):
    coverage = {"disc": 0, "shield": 0}
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            x = (px + (sx + 0.5) / SAMPLES) / size
            y = (py + (sy + 0.5) / SAMPLES) / size
            if in_disc(x, y):
                coverage["disc"] += 1
                if in_shield(x, y) and not in_keyhole(x, y):
                    coverage["shield"] += 1
    n = SAMPLES * SAMPLES
    alpha = coverage["disc"] / n
    if coverage["disc"] == 0:
        return (0, 0, 0, 0)
    w = coverage["shield"] / coverage["disc"]
    rgb = tuple(round(g * (1 - w) + c * w) for g, c in zip(GREEN, WHITE))
    return rgb + (round(alpha * 255),)


def png(size):
    rows = b""
    for py in range(size):
        rows += b"\x00" + b"".join(bytes(pixel(px, py, size)) for px in range(size))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")


def ico(images):
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries = b""
    for size, data in images:
        dim = 0 if size >= 256 else size
        entries += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return directory + entries + b"".join(data for _, data in images)


def main():
    assets = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    drawn = {size: png(size) for size in (16, 24, 32, 48, 64, 128, 256, 512)}
    with open(os.path.join(assets, "app_icon.png"), "wb") as out:
        out.write(drawn[256])
    with open(os.path.join(assets, "app_icon.ico"), "wb") as out:
        out.write(ico([(size, drawn[size]) for size in (16, 24, 32, 48, 64, 256)]))
    os.makedirs(os.path.join(assets, "icons"), exist_ok=True)
    for size, data in drawn.items():
        with open(os.path.join(assets, "icons", "app_icon_%d.png" % size), "wb") as out:
            out.write(data)


if __name__ == "__main__":
    main()
