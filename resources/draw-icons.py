#!/usr/bin/env python3
"""Draws the icons of the personal files page (folders, file types, the
right-click menu's entries) and the file types of the engine's windows, small
RGBA PNGs. Python alone, no imaging library:

    python3 resources/draw-icons.py resources/images/icones
"""

import os
import struct
import sys
import zlib

SIZE = 16


def png(pixels):
    raw = b"".join(b"\x00" + bytes(v for p in row for v in p) for row in pixels)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def blank():
    return [[(0, 0, 0, 0) for _ in range(SIZE)] for _ in range(SIZE)]


def rect(pixels, x0, y0, x1, y1, colour):
    for y in range(y0, y1 + 1):
        for x in range(x0, x1 + 1):
            pixels[y][x] = colour + (255,)


def folder(open_):
    p = blank()
    rect(p, 1, 3, 6, 4, (0xE0, 0xA8, 0x20))
    rect(p, 1, 5, 14, 13, (0xF5, 0xC5, 0x42))
    if open_:
        rect(p, 3, 8, 15, 13, (0xFB, 0xDD, 0x7A))
    return p


def page(band):
    p = blank()
    rect(p, 3, 1, 12, 14, (0x9A, 0x9F, 0xA6))
    rect(p, 4, 2, 11, 13, (0xFF, 0xFF, 0xFF))
    rect(p, 4, 9, 11, 12, band)
    for y in (4, 6):
        rect(p, 5, y, 10, y, (0xC0, 0xC4, 0xC8))
    return p


def symbol(colour, shape):
    p = blank()
    for y in range(SIZE):
        for x in range(SIZE):
            if shape(x, y):
                p[y][x] = colour + (255,)
    return p


FILE_TYPES = {
    "txt": (0x8A, 0x8F, 0x96), "doc": (0x2B, 0x57, 0x9A), "application": (0x4A, 0x4A, 0x4A),
    "zip": (0xC8, 0x9B, 0x3C), "music": (0x9B, 0x4D, 0xCA), "pdf": (0xD9, 0x30, 0x25),
    "picture": (0x2E, 0xA0, 0x5A), "psd": (0x1F, 0x8F, 0xD1), "xls": (0x1D, 0x6F, 0x42),
    "film": (0x33, 0x33, 0x66), "html": (0xE4, 0x6F, 0x1A),
}

MENU = {
    "icon_envoyer": ((0x00, 0xC9, 0xF3), lambda x, y: 2 <= x <= 13 and abs(y - 8) <= (13 - x) // 2),
    "icon_download": ((0x2E, 0xA0, 0x5A), lambda x, y: (6 <= x <= 9 and y <= 8) or (y >= 8 and abs(x - 7.5) <= 13 - y)),
    "icon_renommer": ((0x72, 0x79, 0x81), lambda x, y: abs(x - y) <= 1 and 2 <= x <= 13),
    "icon_deplacer": ((0xC8, 0x9B, 0x3C), lambda x, y: (abs(x - 7.5) <= 1 and 2 <= y <= 13) or (abs(y - 7.5) <= 1 and 2 <= x <= 13)),
    "icon_supprimer": ((0xD9, 0x30, 0x25), lambda x, y: 2 <= x <= 13 and 2 <= y <= 13 and (abs(x - y) <= 1 or abs(x + y - 15) <= 1)),
}


def main(folder_path):
    def write(name, pixels):
        path = os.path.join(folder_path, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(png(pixels))

    write("directory.png", folder(False))
    write("folder_open.png", folder(True))
    for name, band in FILE_TYPES.items():
        write("filetype/%s.png" % name, page(band))
    for name, (colour, shape) in MENU.items():
        write(name + ".png", symbol(colour, shape))


if __name__ == "__main__":
    main(sys.argv[1])
