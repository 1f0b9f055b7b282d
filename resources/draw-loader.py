#!/usr/bin/env python3
"""Draws the loader animation of the main window, images/loader.gif.

A ring of twelve dots, 128 x 128 pixels, whose bright dot goes round once in
twelve frames, on a transparent background. Edges are blended towards white,
the colour of the pages the loader lies on. Python alone, no imaging library:

    python3 resources/draw-loader.py resources/images/loader.gif
"""

import math
import struct
import sys

SIZE = 128
DOTS = 12
RING = 44.0  # radius of the dots' centres
DOT = 9.0  # radius of a dot
SAMPLES = 4  # per pixel side, for the edges
COLOUR = (0x00, 0xC9, 0xF3)
LEVELS = 63  # blend levels between white and COLOUR; index 0 is transparent
DELAY_CS = 8  # hundredths of a second per frame


def palette():
    entries = [(255, 255, 255)]
    for level in range(1, LEVELS + 1):
        a = level / LEVELS
        entries.append(tuple(round(255 * (1 - a) + c * a) for c in COLOUR))
    return b"".join(bytes(e) for e in entries)


def coverage():
    """For each pixel, which dot covers it and how much (0..1)."""
    cover = []
    step = 1.0 / SAMPLES
    centres = [(SIZE / 2 + RING * math.sin(2 * math.pi * d / DOTS),
                SIZE / 2 - RING * math.cos(2 * math.pi * d / DOTS)) for d in range(DOTS)]
    for y in range(SIZE):
        for x in range(SIZE):
            best = (0, 0.0)
            for d, (cx, cy) in enumerate(centres):
                if abs(x + 0.5 - cx) > DOT + 1 or abs(y + 0.5 - cy) > DOT + 1:
                    continue
                hits = 0
                for sy in range(SAMPLES):
                    for sx in range(SAMPLES):
                        px = x + (sx + 0.5) * step
                        py = y + (sy + 0.5) * step
                        if (px - cx) ** 2 + (py - cy) ** 2 <= DOT * DOT:
                            hits += 1
                if hits:
                    best = (d, hits / (SAMPLES * SAMPLES))
            cover.append(best)
    return cover


def frame(cover, head):
    """Palette indices of the frame whose brightest dot is `head`."""
    pixels = bytearray()
    for dot, amount in cover:
        if amount == 0.0:
            pixels.append(0)
            continue
        behind = (head - dot) % DOTS  # 0 for the head, then its fading trail
        strength = max(0.15, 1.0 - behind / (DOTS - 2))
        pixels.append(max(1, round(amount * strength * LEVELS)))
    return bytes(pixels)


def lzw(pixels, min_size):
    """GIF's variable-length LZW, with a clear code whenever the table is full."""
    clear, end = 1 << min_size, (1 << min_size) + 1
    out, bits, nbits = bytearray(), 0, 0

    def put(code, size):
        nonlocal bits, nbits
        bits |= code << nbits
        nbits += size
        while nbits >= 8:
            out.append(bits & 0xFF)
            bits >>= 8
            nbits -= 8

    def reset():
        return {bytes([i]): i for i in range(clear)}, min_size + 1, end + 1

    table, size, next_code = reset()
    put(clear, size)
    prefix = pixels[:1]
    for value in pixels[1:]:
        word = prefix + bytes([value])
        if word in table:
            prefix = word
            continue
        put(table[prefix], size)
        if next_code >= (1 << size) and size < 12:
            size += 1
        if next_code >= 4095:
            put(clear, size)
            table, size, next_code = reset()
        else:
            table[word] = next_code
            next_code += 1
        prefix = bytes([value])
    put(table[prefix], size)
    if next_code >= (1 << size) and size < 12:
        size += 1
    put(end, size)
    if nbits:
        out.append(bits & 0xFF)
    return bytes(out)


def blocks(data):
    return b"".join(bytes([len(data[i:i + 255])]) + data[i:i + 255]
                    for i in range(0, len(data), 255)) + b"\0"


def main(path):
    cover = coverage()
    gif = bytearray(b"GIF89a")
    gif += struct.pack("<HHBBB", SIZE, SIZE, 0xF5, 0, 0)  # global table of 64 colours
    gif += palette()
    gif += b"\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00"  # loop for ever
    for head in range(DOTS):
        # Each frame replaces the last (disposal 2) and index 0 is transparent.
        gif += struct.pack("<BBBBHBB", 0x21, 0xF9, 4, 0x09, DELAY_CS, 0, 0)
        gif += struct.pack("<BHHHHB", 0x2C, 0, 0, SIZE, SIZE, 0)
        gif += bytes([6]) + blocks(lzw(frame(cover, head), 6))
    gif += b"\x3B"
    with open(path, "wb") as out:
        out.write(gif)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "loader.gif")
