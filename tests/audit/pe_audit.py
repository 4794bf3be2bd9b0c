#!/usr/bin/env python3
"""Audit of the 32-bit Windows executable: what it is and what it may call.

    pe_audit.py EXE [--imports LIST] [--max-size BYTES]
    pe_audit.py EXE --print-imports     # the list to keep in the repository
    pe_audit.py --self-test             # builds two tiny executables and audits them

Checks, each printed as "ok" or "FAIL":
  machine      i386 (0x14c), PE32 (optional-header magic 0x10b)
  subsystem    Windows GUI (2)
  manifest     no RT_MANIFEST (type 24) resource
  nx           DllCharacteristics NX_COMPAT (0x100)
  dynamicbase  DllCharacteristics DYNAMIC_BASE (0x40) with a base relocation
               table (else the loader cannot move the image)
  timestamp    link time stamp 0 (-Wl,--no-insert-timestamp: reproducible)
  dlls         imports only from KERNEL32, USER32, GDI32 and msvcrt
  imports      the sorted list "DLL!function" equals LIST exactly
  denied       no networking, registry, process, hook/keyboard-capture or
               file-writing function (see DENIED and RUNTIME_ALLOWED)
  size         file size at most --max-size bytes

Standard library only. Exit status 0 when every check passes, 1 otherwise.
"""

import argparse
import difflib
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_IMPORTS = os.path.join(HERE, "imports-i686.txt")
DEFAULT_MAX_SIZE = 96 * 1024

LIST_HEADER = """\
# Every function that the 32-bit product imports, sorted; the audit fails when
# the executable's imports differ. After a deliberate change, regenerate with
#   python3 tests/audit/pe_audit.py build/i686/quolmar-afk.exe --print-imports >tests/audit/imports-i686.txt
"""

ALLOWED_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "msvcrt.dll"}

# Functions the tool must never import, by category. A name matches when a
# pattern matches the whole function name (DLL-independent, case-sensitive).
DENIED = {
    "networking": [
        r"WSA\w*", r"socket", r"connect", r"bind", r"listen", r"accept\w*",
        r"send", r"sendto", r"recv", r"recvfrom", r"closesocket", r"select",
        r"gethostbyname", r"gethostbyaddr", r"getaddrinfo", r"GetAddrInfo\w*",
        r"inet_\w+", r"Internet\w+", r"Http\w+", r"WinHttp\w+", r"Ftp\w+",
        r"URLDownload\w*", r"URLOpen\w*",
    ],
    "registry": [
        # Reg* except the window system's Register*/RegisterClass* calls.
        r"Reg(?!ister)[A-Z]\w*", r"SHReg\w+", r"SHGetValue\w*", r"SHSetValue\w*",
        r"SHDeleteKey\w*", r"SHDeleteValue\w*", r"(Nt|Zw)\w*Key\w*",
    ],
    "process": [
        r"CreateProcess\w*", r"WinExec", r"ShellExecute\w*", r"_w?system",
        r"_w?spawn\w*", r"_w?exec\w*", r"_w?popen",
        r"OpenProcess", r"ReadProcessMemory", r"WriteProcessMemory",
        r"CreateRemoteThread\w*", r"VirtualAllocEx\w*", r"DebugActiveProcess",
    ],
    "hook": [
        r"SetWindowsHookEx?\w*", r"SetWinEventHook", r"RegisterRawInputDevices",
        r"GetRawInputData", r"GetRawInputBuffer", r"GetAsyncKeyState",
    ],
    "file-writing": [
        r"CreateFile\w*", r"WriteFile\w*", r"DeleteFile\w*", r"MoveFile\w*",
        r"CopyFile\w*", r"ReplaceFile\w*", r"CreateDirectory\w*",
        r"RemoveDirectory\w*", r"SetFileAttributes\w*", r"SetEndOfFile",
        r"CreateHardLink\w*", r"CreateSymbolicLink\w*", r"OpenFile",
        r"_lcreat", r"_lopen", r"_lwrite", r"_hwrite", r"WritePrivateProfile\w*",
        r"WriteProfile\w*", r"WriteConsole\w*",
        # msvcrt: opening, creating, removing, renaming files, and writing
        r"w?fopen\w*", r"_w?fopen\w*", r"w?freopen\w*", r"_w?freopen\w*",
        r"_w?fdopen", r"_w?open", r"_w?sopen\w*", r"_w?creat", r"_write",
        r"_w?remove", r"remove", r"_w?rename", r"rename", r"_w?unlink",
        r"_w?mkdir", r"_w?rmdir", r"tmpfile\w*", r"_w?chmod", r"_chsize\w*",
        r"fwrite", r"fputw?s", r"fputw?c", r"_?putw?c", r"_?putw?char", r"_?putws",
        r"puts", r"_putw", r"v?f?w?printf\w*", r"_v?f?w?printf\w*", r"perror",
    ],
}

# Denied names that the static C runtime of mingw-w64 imports by itself, not
# the program. They are allowed only here, one by one, with the reason.
RUNTIME_ALLOWED = {
    "msvcrt.dll!fwrite": "mingw start-up code (pseudo-reloc.o): its "
                         "'runtime failure' report to the standard error stream",
    "msvcrt.dll!vfprintf": "mingw start-up code (pseudo-reloc.o): same report",
    "msvcrt.dll!fprintf": "mingw start-up code (merr.o, _matherr): math error "
                          "report to the standard error stream",
}


class PEError(Exception):
    pass


class PE:
    """The parts of a PE file that the audit reads."""

    def __init__(self, data):
        self.data = data
        if data[:2] != b"MZ":
            raise PEError("no MZ header")
        pe = self.u32(0x3C)
        if data[pe:pe + 4] != b"PE\0\0":
            raise PEError("no PE signature")
        (self.machine, nsections, self.timestamp, _, _, opt_size,
         self.characteristics) = struct.unpack_from("<HHIIIHH", data, pe + 4)
        opt = pe + 24
        self.magic = self.u16(opt)
        if self.magic == 0x10B:
            self.pe32plus = False
            dirs_at, ndirs_at = opt + 96, opt + 92
        elif self.magic == 0x20B:
            self.pe32plus = True
            dirs_at, ndirs_at = opt + 112, opt + 108
        else:
            raise PEError("unknown optional-header magic 0x%x" % self.magic)
        self.subsystem = self.u16(opt + 68)
        self.dll_characteristics = self.u16(opt + 70)
        ndirs = self.u32(ndirs_at)
        self.dirs = [struct.unpack_from("<II", data, dirs_at + 8 * i)
                     for i in range(min(ndirs, 16))]
        self.dirs += [(0, 0)] * (16 - len(self.dirs))
        self.sections = []
        for i in range(nsections):
            at = opt + opt_size + 40 * i
            name = data[at:at + 8].rstrip(b"\0").decode("latin-1")
            vsize, va, rawsize, rawptr = struct.unpack_from("<IIII", data, at + 8)
            self.sections.append((name, va, max(vsize, rawsize), rawptr, rawsize))

    def u16(self, at):
        return struct.unpack_from("<H", self.data, at)[0]

    def u32(self, at):
        return struct.unpack_from("<I", self.data, at)[0]

    def offset(self, rva):
        for _, va, size, rawptr, rawsize in self.sections:
            if va <= rva < va + size:
                if rva - va >= rawsize:
                    raise PEError("RVA 0x%x lies in uninitialised data" % rva)
                return rawptr + rva - va
        raise PEError("RVA 0x%x outside every section" % rva)

    def cstring(self, rva):
        at = self.offset(rva)
        end = self.data.index(b"\0", at)
        return self.data[at:end].decode("latin-1")

    def _thunk_names(self, dll, rva):
        names = []
        width, ordinal_flag = (8, 1 << 63) if self.pe32plus else (4, 1 << 31)
        fmt = "<Q" if self.pe32plus else "<I"
        while True:
            (entry,) = struct.unpack_from(fmt, self.data, self.offset(rva))
            if entry == 0:
                return names
            if entry & ordinal_flag:
                names.append("%s!#%d" % (dll, entry & 0xFFFF))
            else:
                names.append("%s!%s" % (dll, self.cstring((entry & 0x7FFFFFFF) + 2)))
            rva += width

    def imports(self):
        """Every imported function as "DLL!name" (ordinals "DLL!#n"),
        from the import table and the delay-load import table."""
        result = []
        rva, size = self.dirs[1]
        if size:
            at = self.offset(rva)
            while True:
                lookup, _, _, name, iat = struct.unpack_from("<IIIII", self.data, at)
                if lookup == 0 and name == 0 and iat == 0:
                    break
                result += self._thunk_names(self.cstring(name), lookup or iat)
                at += 20
        rva, size = self.dirs[13]
        if size:
            at = self.offset(rva)
            while True:
                fields = struct.unpack_from("<8I", self.data, at)
                if fields[1] == 0:
                    break
                result += self._thunk_names(self.cstring(fields[1]), fields[4])
                at += 32
        return result

    def resource_types(self):
        """The type ids of the resource directory's root (named types as str)."""
        rva, size = self.dirs[2]
        if not size:
            return []
        root = self.offset(rva)
        named, ids = struct.unpack_from("<HH", self.data, root + 12)
        types = []
        for i in range(named + ids):
            ident, _ = struct.unpack_from("<II", self.data, root + 16 + 8 * i)
            if ident & 0x80000000:
                at = root + (ident & 0x7FFFFFFF)
                length = self.u16(at)
                types.append(self.data[at + 2:at + 2 + 2 * length].decode("utf-16-le"))
            else:
                types.append(ident)
        return types


def sorted_imports(pe):
    """The import list in the order the repository keeps it."""
    return sorted(set(pe.imports()), key=lambda name: (name.lower(), name))


def denied_category(import_name):
    """The category of a denied import "DLL!name", or None."""
    function = import_name.split("!", 1)[1]
    for category, patterns in DENIED.items():
        if any(re.fullmatch(p, function) for p in patterns):
            return category
    return None


def read_list(path):
    with open(path, encoding="utf-8") as f:
        return [line.strip() for line in f
                if line.strip() and not line.lstrip().startswith("#")]


def audit(path, imports_file, max_size):
    """Runs every check; returns a list of (check, ok, message)."""
    results = []

    def check(name, ok, message):
        results.append((name, bool(ok), message))

    with open(path, "rb") as f:
        data = f.read()
    pe = PE(data)

    check("machine", pe.machine == 0x14C and pe.magic == 0x10B,
          "machine 0x%x (i386 is 0x14c), magic 0x%x (PE32 is 0x10b)" % (pe.machine, pe.magic))
    check("subsystem", pe.subsystem == 2,
          "subsystem %d (Windows GUI is 2)" % pe.subsystem)
    types = pe.resource_types()
    check("manifest", 24 not in types,
          "resource types %s (RT_MANIFEST is 24)" % sorted(types, key=lambda t: (isinstance(t, str), str(t).zfill(5))))
    dc = pe.dll_characteristics
    check("nx", dc & 0x100, "DllCharacteristics 0x%04x (NX_COMPAT is 0x100)" % dc)
    relocs = pe.dirs[5][1] > 0 and not pe.characteristics & 0x0001
    check("dynamicbase", dc & 0x40 and relocs,
          "DllCharacteristics 0x%04x (DYNAMIC_BASE is 0x40), base relocation table: %s"
          % (dc, "%d bytes" % pe.dirs[5][1] if relocs else "none"))
    check("timestamp", pe.timestamp == 0, "link time stamp %d" % pe.timestamp)

    imports = sorted_imports(pe)
    dlls = sorted({name.split("!")[0] for name in imports}, key=str.lower)
    foreign = [d for d in dlls if d.lower() not in ALLOWED_DLLS]
    check("dlls", not foreign, "imports from %s%s" % (", ".join(dlls),
          "; not allowed: " + ", ".join(foreign) if foreign else ""))

    expected = read_list(imports_file)
    if imports == expected:
        check("imports", True, "%d functions, as listed in %s"
              % (len(imports), os.path.basename(imports_file)))
    else:
        diff = "".join("\n    " + line.rstrip("\n") for line in difflib.unified_diff(
            expected, imports, imports_file, path, lineterm="", n=0))
        check("imports", False, "the imported functions differ from %s "
              "(update the list in the same change):%s" % (imports_file, diff))

    denied, allowed = [], []
    for name in imports:
        category = denied_category(name)
        if category is None:
            continue
        reason = RUNTIME_ALLOWED.get(name.lower())
        if reason:
            allowed.append("%s (%s) allowed: %s" % (name, category, reason))
        else:
            denied.append("%s (%s)" % (name, category))
    check("denied", not denied,
          ("denied imports: " + ", ".join(denied)) if denied else
          "none of the denied functions" +
          "".join("\n    " + a for a in allowed))

    size = len(data)
    check("size", size <= max_size, "%d bytes (%.1f KB), limit %d bytes (%d KB)"
          % (size, size / 1024, max_size, max_size // 1024))
    return results


def report(path, results):
    print("audit of %s" % path)
    for name, ok, message in results:
        print("  %-4s %-11s %s" % ("ok" if ok else "FAIL", name, message))
    failed = [name for name, ok, _ in results if not ok]
    print("audit: %s" % ("FAILED: " + ", ".join(failed) if failed else "passed"))
    return not failed


GOOD_SOURCE = r"""
#include <windows.h>
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  keybd_event('A', 0, 0, 0);
  return 0;
}
"""

BAD_SOURCE = r"""
#include <windows.h>
int main() {
  STARTUPINFOA si = {sizeof si};
  PROCESS_INFORMATION pi;
  HKEY key;
  CreateProcessA(0, (char*)"x", 0, 0, FALSE, 0, 0, 0, &si, &pi);
  RegOpenKeyExA(HKEY_CURRENT_USER, "x", 0, KEY_READ, &key);
  return 0;
}
"""


def self_test():
    """The audit must pass a clean tiny GUI program and catch a bad one:
    64-bit, console, manifest, no NX, no dynamic base, a time stamp,
    advapi32, CreateProcessA and RegOpenKeyExA, and too big."""
    for tool in ("i686-w64-mingw32-g++", "x86_64-w64-mingw32-g++", "x86_64-w64-mingw32-windres"):
        if not shutil.which(tool):
            print("self-test: %s not found" % tool)
            return False
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        def build(name, source, compiler, flags, objects=()):
            src = os.path.join(tmp, name + ".cpp")
            exe = os.path.join(tmp, name + ".exe")
            with open(src, "w") as f:
                f.write(source)
            subprocess.run([compiler, "-Os", src, *objects, "-o", exe, *flags], check=True)
            return exe

        good = build("good", GOOD_SOURCE, "i686-w64-mingw32-g++",
                     ["-mwindows", "-static", "-s", "-Wl,--no-insert-timestamp", "-Wl,--nxcompat",
                      "-Wl,--dynamicbase", "-Wl,--enable-reloc-section"])
        good_list = os.path.join(tmp, "good.txt")
        with open(good_list, "w") as f:
            with open(good, "rb") as exe:
                f.write("\n".join(sorted_imports(PE(exe.read()))) + "\n")
        results = audit(good, good_list, DEFAULT_MAX_SIZE)
        report(good, results)
        failures += ["good: %s should pass" % n for n, ok, _ in results if not ok]
        if "USER32.dll!keybd_event" not in read_list(good_list):
            failures.append("good: keybd_event not found among the imports")

        manifest = os.path.join(tmp, "manifest.rc")
        with open(manifest, "w") as f:
            f.write('1 24 "bad.manifest"\n')
        with open(os.path.join(tmp, "bad.manifest"), "w") as f:
            f.write("<assembly/>\n")
        res = os.path.join(tmp, "manifest.o")
        subprocess.run(["x86_64-w64-mingw32-windres", "-I", tmp, manifest, "-O", "coff",
                        "-o", res], check=True)
        bad = build("bad", BAD_SOURCE, "x86_64-w64-mingw32-g++",
                    ["-mconsole", "-ladvapi32", "-Wl,--disable-nxcompat",
                     "-Wl,--disable-dynamicbase", "-Wl,--insert-timestamp"], [res])
        results = audit(bad, good_list, 1024)
        report(bad, results)
        failed = {n for n, ok, _ in results if not ok}
        expected = {"machine", "subsystem", "manifest", "nx", "dynamicbase", "timestamp",
                    "dlls", "imports", "denied", "size"}
        failures += ["bad: %s should fail" % n for n in sorted(expected - failed)]
        message = dict((n, m) for n, _, m in results)["denied"]
        for name in ("CreateProcessA (process)", "RegOpenKeyExA (registry)"):
            if name not in message:
                failures.append("bad: %s not reported as denied" % name)

    # The categories, name by name, with the window-system calls that look alike.
    cases = {"WS2_32.dll!connect": "networking", "WININET.dll!InternetOpenA": "networking",
             "ADVAPI32.dll!RegSetValueExW": "registry", "SHELL32.dll!ShellExecuteA": "process",
             "KERNEL32.dll!WinExec": "process", "USER32.dll!SetWindowsHookExA": "hook",
             "KERNEL32.dll!CreateFileW": "file-writing", "KERNEL32.dll!WriteFile": "file-writing",
             "msvcrt.dll!fopen": "file-writing", "msvcrt.dll!_wrename": "file-writing",
             "USER32.dll!RegisterClassA": None, "USER32.dll!GetKeyState": None,
             "USER32.dll!SendMessageA": None, "USER32.dll!keybd_event": None,
             "KERNEL32.dll!ExitProcess": None, "USER32.dll!CreateWindowExA": None}
    for name, category in cases.items():
        if denied_category(name) != category:
            failures.append("category of %s: %s, expected %s"
                            % (name, denied_category(name), category))

    for failure in failures:
        print("self-test: FAIL: " + failure)
    print("self-test: %s" % ("FAILED" if failures else "passed"))
    return not failures


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("exe", nargs="?")
    parser.add_argument("--imports", default=DEFAULT_IMPORTS,
                        help="the expected sorted import list (default: %(default)s)")
    parser.add_argument("--max-size", type=int, default=DEFAULT_MAX_SIZE,
                        help="largest allowed file size in bytes (default: %(default)s)")
    parser.add_argument("--print-imports", action="store_true",
                        help="print the sorted import list and exit")
    parser.add_argument("--self-test", action="store_true")
    args = parser.parse_args()
    if args.self_test:
        return 0 if self_test() else 1
    if not args.exe:
        parser.error("the executable to audit is missing")
    if not os.path.isfile(args.exe):
        print("audit: %s: no such file (build the product first)" % args.exe)
        return 1
    try:
        if args.print_imports:
            with open(args.exe, "rb") as f:
                print(LIST_HEADER + "\n".join(sorted_imports(PE(f.read()))))
            return 0
        return 0 if report(args.exe, audit(args.exe, args.imports, args.max_size)) else 1
    except (PEError, struct.error, ValueError) as e:
        print("audit: %s: not a readable PE file: %s" % (args.exe, e))
        return 1


if __name__ == "__main__":
    sys.exit(main())
