#!/usr/bin/env python3
"""Lays out what a player downloads, and its zip.

    make_release.py PRODUCT README.md RELEASE_DIR ZIP

RELEASE_DIR gets exactly three files: the executable, its SHA256SUMS and
README.txt, the players' part of README.md as plain text (UTF-8 with a byte
order mark and CRLF line ends, so that Windows' Notepad, old or new, shows the
Chinese and the English alike). ZIP holds the same three files in a folder
named after the product; it is byte-identical from build to build: fixed
order, fixed times and attributes, fixed compression.
"""
import hashlib
import os
import re
import shutil
import sys
import zipfile

PLAYERS_HEADING = "## 给玩家 · For players"
FOLDER = "quolmar-afk"
EXE = "quolmar-afk.exe"
# The earliest time a zip can hold; any fixed time would do.
FIXED_TIME = (1980, 1, 1, 0, 0, 0)


def players_text(readme):
    """The players' section of the README, without Markdown's marks."""
    lines = readme.splitlines()
    try:
        start = lines.index(PLAYERS_HEADING)
    except ValueError:
        sys.exit("make_release: README.md has no section '%s'" % PLAYERS_HEADING)
    section = []
    for line in lines[start + 1:]:
        if line.startswith("## "):
            break
        if line.startswith("!["):  # a picture: nothing to show in plain text
            continue
        line = re.sub(r"\*\*(.+?)\*\*", r"\1", line)
        line = re.sub(r"`([^`]+)`", r"\1", line)
        section.append(line)
    while section and not section[-1].strip():
        section.pop()
    while section and not section[0].strip():
        section.pop(0)
    title = "Quolmar挂机工具 (Quolmar AFK tool)"
    return "\r\n".join([title, "=" * 34, ""] + section) + "\r\n"


def main(argv):
    if len(argv) != 5:
        sys.exit(__doc__.strip().splitlines()[2].strip())
    product, readme_path, release_dir, zip_path = argv[1:]
    with open(readme_path, encoding="utf-8") as f:
        readme = players_text(f.read())

    if os.path.isdir(release_dir):
        shutil.rmtree(release_dir)
    os.makedirs(release_dir)
    with open(product, "rb") as f:
        exe = f.read()
    digest = hashlib.sha256(exe).hexdigest()
    files = [
        (EXE, exe),
        # sha256sum's own format: "sha256sum -c SHA256SUMS" beside the executable checks it.
        ("SHA256SUMS", ("%s  %s\n" % (digest, EXE)).encode("ascii")),
        ("README.txt", b"\xef\xbb\xbf" + readme.encode("utf-8")),
    ]
    for name, data in files:
        with open(os.path.join(release_dir, name), "wb") as f:
            f.write(data)

    tmp = zip_path + ".tmp"
    with zipfile.ZipFile(tmp, "w") as z:
        for name, data in files:
            info = zipfile.ZipInfo(FOLDER + "/" + name, date_time=FIXED_TIME)
            info.create_system = 0  # MS-DOS attributes: the same wherever it is built
            info.external_attr = 0x20  # archive bit, read-write
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, data, compresslevel=9)
    os.replace(tmp, zip_path)


if __name__ == "__main__":
    main(sys.argv)
