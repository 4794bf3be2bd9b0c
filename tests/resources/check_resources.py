#!/usr/bin/env python3
"""Checks the resources of a built quolmar-afk.exe, read back with wrestool.

usage: check_resources.py EXE   (normally run through check_resources.sh)

Checks:
- the first icon group is DEFAULT_ICON, language-neutral, with six images:
  48, 32, 16 pixels at 8 bits, then 48, 32, 16 pixels at 32 bits, colour count 0;
- the RCDATA resource MAIN_ICON_SET is an ICO file holding the same six images,
  byte for byte, with the same directory entries;
- the version record: versions 1.0.0.0, VOS__WINDOWS32, VFT_APP, no flags, one
  string table "080404B0" whose FileDescription and Comments are the title,
  and the translation entry 0x0804, 0x04B0;
- no manifest (RT_MANIFEST) at all.
Every mismatch is printed; the exit code is 1 if there is any.
"""

import re
import struct
import subprocess
import sys

TITLE = "Quolmar\u6302\u673a\u5de5\u5177"  # "Quolmar挂机工具"
ICON_GROUP = "DEFAULT_ICON"
ICON_SET = "MAIN_ICON_SET"
ICON_SIZES = [48, 32, 16, 48, 32, 16]
ICON_BITS = [8, 8, 8, 32, 32, 32]

RT_ICON, RT_RCDATA, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 10, 14, 16, 24
VS_FIXEDFILEINFO_SIGNATURE = 0xFEEF04BD
VOS__WINDOWS32 = 0x00000004  # (VOS_NT_WINDOWS32 would be 0x00040004)
VFT_APP = 1


class Unreadable(Exception):
    """A resource that cannot be read at all; the checks stop there."""


problems = []


def expect(condition, message):
    if not condition:
        problems.append(message)
    return condition


def wrestool(exe, *args):
    result = subprocess.run(["wrestool", *args, exe], capture_output=True)
    if result.returncode != 0:
        raise Unreadable("wrestool %s: %s" % (" ".join(args), result.stderr.decode(errors="replace").strip()))
    return result.stdout


def extract(exe, rtype, name, language=None):
    args = ["-x", "-R", "--type=%d" % rtype, "--name=%s" % name]
    if language is not None:
        args.append("--language=%d" % language)
    data = wrestool(exe, *args)
    if not data:
        raise Unreadable("no resource of type %d named %s" % (rtype, name))
    return data


def listing(exe):
    """(type, name, language) of every resource, in the file's directory order."""
    entries = []
    for line in wrestool(exe, "-l").decode(errors="replace").splitlines():
        m = re.match(r"--type=(\S+) --name=(\S+) --language=(\S+)", line)
        if m:
            entries.append(tuple(v.strip("'") for v in m.groups()))
    return entries


def unpack(fmt, data, offset, what):
    if offset + struct.calcsize(fmt) > len(data):
        raise Unreadable("%s: cut short" % what)
    return struct.unpack_from(fmt, data, offset)


# --- icons -------------------------------------------------------------------

def check_icon_group(exe, resources):
    groups = [(name, lang) for rtype, name, lang in resources if rtype == str(RT_GROUP_ICON)]
    if not expect(groups, "no icon group (RT_GROUP_ICON) at all"):
        return None
    expect(groups[0][0] == ICON_GROUP, "first icon group is %r, not %r" % (groups[0][0], ICON_GROUP))
    expect(groups[0][1] == "0", "icon group %s has language %s, not 0 (neutral)" % (groups[0][0], groups[0][1]))

    data = extract(exe, RT_GROUP_ICON, ICON_GROUP, 0)
    reserved, kind, count = unpack("<HHH", data, 0, "icon group header")
    expect(reserved == 0 and kind == 1, "icon group header is %d, %d, not 0, 1" % (reserved, kind))
    if not expect(count == len(ICON_SIZES), "icon group holds %d images, not %d" % (count, len(ICON_SIZES))):
        return None
    entries = []
    for i in range(count):
        w, h, colours, _, planes, bits, size, icon_id = unpack("<BBBBHHIH", data, 6 + 14 * i, "icon group entry")
        entries.append((w, h, colours, planes, bits, size, icon_id))
        expect((w, h) == (ICON_SIZES[i], ICON_SIZES[i]),
               "icon group image %d is %dx%d, not %dx%d" % (i + 1, w, h, ICON_SIZES[i], ICON_SIZES[i]))
        expect(bits == ICON_BITS[i], "icon group image %d has %d bits per pixel, not %d" % (i + 1, bits, ICON_BITS[i]))
        expect(colours == 0, "icon group image %d has colour count %d, not 0" % (i + 1, colours))
    images = []
    for i, entry in enumerate(entries):
        image = extract(exe, RT_ICON, str(entry[6]))
        expect(len(image) == entry[5], "icon image %d holds %d bytes, its group entry says %d" % (i + 1, len(image), entry[5]))
        images.append(image)
    return entries, images


def check_icon_set(exe, resources, group):
    if not expect((str(RT_RCDATA), ICON_SET) in [(t, n) for t, n, _ in resources],
                  "no RCDATA resource %s" % ICON_SET):
        return
    data = extract(exe, RT_RCDATA, ICON_SET)
    reserved, kind, count = unpack("<HHH", data, 0, ICON_SET + " header")
    expect(reserved == 0 and kind == 1, "%s is not an ICO file (header %d, %d)" % (ICON_SET, reserved, kind))
    if group is None:
        return
    entries, images = group
    if not expect(count == len(entries), "%s holds %d images, the icon group %d" % (ICON_SET, count, len(entries))):
        return
    for i in range(count):
        w, h, colours, _, planes, bits, size, offset = unpack("<BBBBHHII", data, 6 + 16 * i, ICON_SET + " entry")
        expect((w, h, colours, planes, bits, size) == entries[i][:6],
               "%s entry %d is %s, the icon group's %s" % (ICON_SET, i + 1, (w, h, colours, planes, bits, size), entries[i][:6]))
        expect(data[offset:offset + size] == images[i],
               "%s image %d differs from the icon group's image" % (ICON_SET, i + 1))


# --- version record ----------------------------------------------------------

def align4(n):
    return (n + 3) & ~3


def parse_block(data, pos):
    """One node of a VS_VERSIONINFO tree: (key, type, value bytes, children)."""
    length, value_length, vtype = unpack("<HHH", data, pos, "version block")
    end = pos + length
    if length < 6 or end > len(data):
        raise Unreadable("version block at %d has length %d" % (pos, length))
    key_end = pos + 6
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
        if key_end >= end:
            raise Unreadable("version block at %d: key not terminated" % pos)
    key = data[pos + 6:key_end].decode("utf-16-le")
    p = align4(key_end + 2)
    value_bytes = value_length * 2 if vtype == 1 else value_length
    value = data[p:p + value_bytes]
    p = align4(p + value_bytes)
    children = []
    while p < end:
        child, child_end = parse_block(data, p)
        children.append(child)
        p = align4(child_end)
    return (key, vtype, value, children), end


def text(value):
    return value.decode("utf-16-le").rstrip("\0")


def check_version(exe, resources):
    records = [r for r in resources if r[0] == str(RT_VERSION)]
    if not expect(len(records) == 1, "%d version records, not 1" % len(records)):
        return
    data = extract(exe, RT_VERSION, records[0][1])
    (key, _, fixed, children), _ = parse_block(data, 0)
    expect(key == "VS_VERSION_INFO", "version record key is %r" % key)

    (signature, _, file_ms, file_ls, product_ms, product_ls, flags_mask, flags, os_, ftype, _, _, _) = \
        unpack("<13I", fixed, 0, "VS_FIXEDFILEINFO")
    expect(signature == VS_FIXEDFILEINFO_SIGNATURE, "fixed part signature is 0x%08X" % signature)
    expect((file_ms, file_ls) == (0x00010000, 0), "file version is 0x%08X 0x%08X, not 1.0.0.0" % (file_ms, file_ls))
    expect((product_ms, product_ls) == (0x00010000, 0),
           "product version is 0x%08X 0x%08X, not 1.0.0.0" % (product_ms, product_ls))
    expect(flags & flags_mask == 0, "file flags are 0x%X" % (flags & flags_mask))
    expect(os_ == VOS__WINDOWS32, "file OS is 0x%08X, not VOS__WINDOWS32" % os_)
    expect(ftype == VFT_APP, "file type is %d, not VFT_APP" % ftype)

    by_key = {c[0]: c for c in children}
    string_info = by_key.get("StringFileInfo")
    if expect(string_info is not None, "no StringFileInfo"):
        tables = string_info[3]
        expect([t[0].upper() for t in tables] == ["080404B0"],
               "string tables are %s, not only 080404B0" % [t[0] for t in tables])
        strings = {s[0]: text(s[2]) for t in tables for s in t[3]}
        for name, wanted in [("FileDescription", TITLE), ("Comments", TITLE),
                             ("FileVersion", "1.0.0.0"), ("ProductVersion", "1.0.0.0")]:
            expect(strings.get(name) == wanted, "%s is %r, not %r" % (name, strings.get(name), wanted))
        for name in ["ProductName", "CompanyName", "LegalCopyright"]:
            expect(strings.get(name), "%s is missing or empty" % name)

    var_info = by_key.get("VarFileInfo")
    if expect(var_info is not None, "no VarFileInfo"):
        translations = [v[2] for v in var_info[3] if v[0] == "Translation"]
        expect(translations == [struct.pack("<HH", 0x0804, 0x04B0)],
               "translation entry is %s, not 0x0804 0x04B0" % [t.hex() for t in translations])


def main():
    if len(sys.argv) != 2:
        print("usage: check_resources.py EXE", file=sys.stderr)
        return 2
    exe = sys.argv[1]
    try:
        with open(exe, "rb"):
            pass
        resources = listing(exe)
        expect(not [r for r in resources if r[0] == str(RT_MANIFEST)], "the executable carries a manifest (RT_MANIFEST)")
        group = check_icon_group(exe, resources)
        check_icon_set(exe, resources, group)
        check_version(exe, resources)
    except (OSError, Unreadable) as e:
        problems.append(str(e))
    for p in problems:
        print("check_resources: %s: %s" % (exe, p), file=sys.stderr)
    if problems:
        return 1
    print("check_resources: %s: icon group, icon set and version record as expected, no manifest" % exe)
    return 0


if __name__ == "__main__":
    sys.exit(main())
