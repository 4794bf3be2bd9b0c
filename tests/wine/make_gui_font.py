#!/usr/bin/python3
"""Makes the test prefix's GUI font: WenQuanYi Zen Hei Mono with SimSun's line metrics.

Usage: make_gui_font.py DIR     writes DIR/afk-gui-test.ttf and DIR/afk-gui-test-COPYING.txt

A Chinese Windows draws the dialog font, DEFAULT_GUI_FONT, with SimSun at 12 pixels:
12-pixel lines, 6-pixel half-width characters and 12-pixel ideographs. SimSun is not free.
Zen Hei Mono (Debian's fonts-wqy-zenhei) has its widths, half an em and a whole em, but
taller lines: its ascent and descent are 986 + 304 of 1024 units, so a 12-pixel font has
16-pixel lines. Here its vertical metrics become SimSun's proportions, an ascent of 220
and a descent of 36 of every 256 units: the line is one em, so 12 pixels at 12 pixels.
The glyphs are left as they are. It is renamed, as a family of its own, so that the
prefix can name it and a test can tell it from the font it was made from.

The output depends only on the source font: the same package version gives the same bytes.
"""
import pathlib
import shutil
import sys

from fontTools.ttLib import TTFont

SOURCE = "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc"
SOURCE_FAMILY = "WenQuanYi Zen Hei Mono"
SOURCE_LICENCE = "/usr/share/doc/fonts-wqy-zenhei/copyright"
FAMILY = "AFK GUI Test"
FILE = "afk-gui-test.ttf"
ASCENT, DESCENT, OF = 220, 36, 256


def source_face():
    index = 0
    while True:
        font = TTFont(SOURCE, fontNumber=index, recalcTimestamp=False, recalcBBoxes=False)
        if font["name"].getDebugName(1) == SOURCE_FAMILY:
            return font
        index += 1  # past the last face, TTFont raises


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_gui_font.py DIR")
    out = pathlib.Path(sys.argv[1])
    font = source_face()
    em = font["head"].unitsPerEm
    ascent, descent = round(em * ASCENT / OF), round(em * DESCENT / OF)

    os2, hhea = font["OS/2"], font["hhea"]
    os2.usWinAscent, os2.usWinDescent = ascent, descent
    os2.sTypoAscender, os2.sTypoDescender, os2.sTypoLineGap = ascent, -descent, 0
    hhea.ascent, hhea.descent, hhea.lineGap = ascent, -descent, 0

    # Only the names below, in English for Windows: a localised family name left
    # from the source would give the font a second name to be found by.
    name = font["name"]
    kept = {i: name.getDebugName(i) for i in (0, 5, 13, 14)}
    name.names = []
    version = kept[5]
    records = {
        0: kept[0],
        1: FAMILY,
        2: "Regular",
        3: f"{FAMILY} {version}",
        4: FAMILY,
        5: version,
        6: FAMILY.replace(" ", ""),
        10: (f"A test fixture of the Quolmar AFK tool, made from {SOURCE_FAMILY} {version} "
             f"(Debian's fonts-wqy-zenhei) with its ascent and descent set to {ASCENT} and "
             f"{DESCENT} of {OF} units, SimSun's proportions. Not for use outside its tests."),
        13: kept[13],
        14: kept[14],
    }
    for name_id, text in records.items():
        name.setName(text, name_id, 3, 1, 0x409)

    out.mkdir(parents=True, exist_ok=True)
    font.save(out / FILE)
    shutil.copyfile(SOURCE_LICENCE, out / "afk-gui-test-COPYING.txt")


if __name__ == "__main__":
    main()
