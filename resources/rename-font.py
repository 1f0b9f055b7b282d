#!/usr/bin/env python3
"""Copies a TrueType font under another family name.

The interface's styles and forms name their fonts by family ("Tahoma"); the font that
stands for one is registered under that name, so every widget that asks for the family
gets it, whatever fonts the machine has.

    rename-font.py SOURCE TARGET FAMILY STYLE     (STYLE: Regular or Bold)
"""
import logging
import sys

from fontTools.ttLib import TTFont

# Carlito counts its creation time from 1970 where the format counts from 1904. fontTools
# reads it as such and says so on every read; the copy stores the time counted from 1904
# (main reads the header for that), so the notice tells only what the copy mends.
logging.getLogger("fontTools.ttLib.tables._h_e_a_d").setLevel(logging.ERROR)

# Family, subfamily, full name, PostScript name, typographic family and subfamily,
# WWS family and subfamily, variations prefix: every record that says what the font is.
NAME_IDS = (1, 2, 3, 4, 6, 16, 17, 21, 22, 25)


def main(source, target, family, style):
    # The copy keeps the source's modification time: the same source gives the same bytes.
    font = TTFont(source, recalcTimestamp=False)
    font["head"]  # read, so that the copy is written with its times set right
    table = font["name"]
    table.names = [record for record in table.names if record.nameID not in NAME_IDS]
    full = family if style == "Regular" else f"{family} {style}"
    records = {
        1: family,
        2: style,
        3: f"{full};parvox",
        4: full,
        6: full.replace(" ", "-"),
    }
    for name_id, text in records.items():
        table.setName(text, name_id, 3, 1, 0x409)  # Windows, Unicode
        table.setName(text, name_id, 1, 0, 0)      # Macintosh, Roman
    font.save(target)


if __name__ == "__main__":
    if len(sys.argv) != 5 or sys.argv[4] not in ("Regular", "Bold"):
        sys.exit(__doc__)
    main(*sys.argv[1:])
