#!/usr/bin/env python3
"""Checks what a player downloads: build/release/ and build/quolmar-afk.zip.

    check_release.py REPO

- the folder holds exactly the product's bytes, a SHA256SUMS that sha256sum -c
  accepts, README.txt and BUILDINFO.txt;
- README.txt is what Notepad shows right: a UTF-8 byte order mark, CRLF line
  ends only, the players' text in both languages and none of the developers',
  its commands each on an indented line of its own;
- BUILDINFO.txt, encoded alike, names the commit checked out in REPO and says
  whether the tree has uncommitted changes, names this machine's Debian release
  and holds nothing else of the machine, nor a placeholder; its packages are exactly those that own
  what the build ran and read (compilers, libraries linked in, headers, cmake,
  the interpreter and compression that make the zip), at the versions dpkg
  reports here;
- in a scratch git repository, each kind of change to the tree (edited, staged,
  deleted; an untracked file is none) gives the record that says so;
- the zip holds the same files in one folder, and scripts/make_release.py
  run again elsewhere gives the same zip, byte for byte.
"""
import glob
import hashlib
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import zipfile

# What scripts/make_release.py must run under: the record names its packages.
DEBIAN_PYTHON = "/usr/bin/python3"

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def output(command, **kwargs):
    """The output of a command that must succeed."""
    done = subprocess.run(command, capture_output=True, text=True, **kwargs)
    if done.returncode != 0:
        shown = " ".join(command)
        shown = shown if len(shown) < 300 else shown[:300] + " ..."
        sys.exit("release: %s failed (exit %d): %s" % (shown, done.returncode, done.stderr.strip()))
    return done.stdout


def notepad_text(name, data):
    """The text of a file written for Notepad, after checking its encoding."""
    check(data.startswith(b"\xef\xbb\xbf"), "%s has no UTF-8 byte order mark" % name)
    body = data[3:]
    check(b"\r\n" in body and b"\n" not in body.replace(b"\r\n", b""), "%s has line ends other than CRLF" % name)
    return body.decode("utf-8")


def tree_modified(repo):
    return bool(output(["git", "-C", repo, "status", "--porcelain", "--untracked-files=no"]).strip())


def record_facts(text):
    """(commits named, the tree's state as said in each language, {package: version})."""
    text = text.replace("\r\n", "\n")
    commits = set(re.findall(r"\b[0-9a-f]{40}\b", text))
    states = (("有改动" in text, "干净" in text), ("Source tree: MODIFIED" in text, "Source tree: clean" in text))
    packages_part = text.split("软件包 · Packages", 1)[-1].split("命令 · Commands", 1)[0]
    packages = dict(re.findall(r"^    (\S+) (\S+)$", packages_part, re.M))
    return commits, states, packages


def state_said(said):
    """What one language's part says of the tree, from record_facts' (modified?, clean?)."""
    return {(True, False): "modified", (False, True): "clean"}.get(said, "both or neither")


def installed_versions(names):
    """{package: version} for this machine's own architecture (or none), by dpkg-query."""
    native = output(["dpkg", "--print-architecture"]).strip()
    out = output(["dpkg-query", "-W", "-f=${Package}\t${Architecture}\t${Version}\n"] + sorted(names))
    return {name: version for name, arch, version in (line.split("\t") for line in out.splitlines())
            if arch in (native, "all")}


def link_target(path):
    """The file a chain of links ends at. Only the file's own links are followed: dpkg
    knows a library by the folder it installed it in (/lib, not /usr/lib, on merged /usr)."""
    path = os.path.abspath(path)
    while os.path.islink(path):
        path = os.path.normpath(os.path.join(os.path.dirname(path), os.readlink(path)))
    return path


def owners(paths):
    """The packages that own these files, by dpkg -S; a file no package owns is a failure."""
    found = set()
    for line in output(["dpkg-query", "-S"] + sorted({link_target(p) for p in paths})).splitlines():
        if line.startswith("diversion by"):
            continue
        found.update(owner.split(":")[0] for owner in line.rsplit(": ", 1)[0].split(", "))
    return found


def cmake_cached(tree, key):
    with open(os.path.join(tree, "CMakeCache.txt"), encoding="utf-8") as f:
        for line in f:
            if line.startswith(key + ":"):
                return line.split("=", 1)[1].strip()
    sys.exit("release: %s has no %s" % (tree, key))


def program(name):
    path = shutil.which(name)
    if path is None:
        sys.exit("release: %s is not on PATH" % name)
    return path


def used_files(repo):
    """What the release's build ran and read, as build/i686 and this machine name it."""
    tree = os.path.join(repo, "build", "i686")
    compilers = glob.glob(os.path.join(tree, "CMakeFiles", "*", "CMakeCXXCompiler.cmake"))
    check(len(compilers) == 1, "build/i686 holds %d compiler descriptions" % len(compilers))
    with open(compilers[0], encoding="utf-8") as f:
        cxx = re.search(r'set\(CMAKE_CXX_COMPILER "([^"]+)"\)', f.read()).group(1)
    host = cmake_cached(tree, "AFK_HOST_CXX")
    files = [cxx, program("i686-w64-mingw32-windres"),
             # windres preprocesses with the unsuffixed gcc beside it
             program("i686-w64-mingw32-gcc"),
             cmake_cached(tree, "CMAKE_COMMAND"),
             os.path.join(cmake_cached(tree, "CMAKE_ROOT"), "Modules", "Compiler", "GNU.cmake"),
             host]
    for compiler in (cxx, host):
        for prog in ("cc1plus", "as", "ld"):
            name = output([compiler, "-print-prog-name=" + prog]).strip()
            files.append(name if os.path.isabs(name) else program(name))
    for lib in ("libstdc++.a", "libgcc.a", "crt2.o", "libmingw32.a", "libkernel32.a"):
        files.append(output([cxx, "-print-file-name=" + lib]).strip())
    # Every header the product's sources read, as the compiler listed them.
    depfiles = glob.glob(os.path.join(tree, "*", "CMakeFiles", "*.dir", "*.d"))
    check(len(depfiles) >= 10, "build/i686 holds %d dependency files" % len(depfiles))
    for depfile in depfiles:
        with open(depfile, encoding="utf-8") as f:
            files += [p for p in f.read().replace("\\\n", " ").split()
                      if p.startswith("/") and not p.startswith(repo + os.sep)]
    # The icon drawer's C++ library headers; the C library's only declare what it calls.
    deps = output([host, "-std=c++17", "-M", os.path.join(repo, "tools", "make_icon", "make_icon.cpp")])
    files += [p for p in deps.replace("\\\n", " ").split() if "/c++/" in p]
    # The zip's maker: the interpreter, its zipfile and the compression library.
    python = os.path.realpath(DEBIAN_PYTHON)
    files.append(python)
    files.append(output([python, "-c", "import zipfile; print(zipfile.__file__)"]).strip())
    libz = re.findall(r"^\s*libz\.so\S* => (\S+)", output(["ldd", python]), re.M)
    check(len(libz) == 1, "ldd %s names no single libz" % python)
    return files + libz


def check_record(repo, text):
    commits, (zh, en), packages = record_facts(text)
    head = output(["git", "-C", repo, "rev-parse", "HEAD"]).strip()
    check(commits == {head}, "BUILDINFO.txt names %s, not the commit checked out, %s" % (sorted(commits), head))
    modified = tree_modified(repo)
    for language, said in (("Chinese", zh), ("English", en)):
        check(said == (modified, not modified),
              "BUILDINFO.txt's %s part says %s, the tree is %s (rebuild?)"
              % (language, state_said(said), "modified" if modified else "clean"))
    with open("/etc/os-release", encoding="utf-8") as f:
        pretty = re.search(r'^PRETTY_NAME="?([^"\n]+)', f.read(), re.M).group(1)
    check(pretty in text, "BUILDINFO.txt does not name %r" % pretty)
    for private in (repo, os.path.realpath(repo), "/home/", "/root/", "/tmp/"):
        check(private not in text, "BUILDINFO.txt holds %r, which is this machine's" % private)
    host = socket.gethostname()
    check(not re.search(r"(?<![\w.-])%s(?![\w.-])" % re.escape(host), text), "BUILDINFO.txt names this host, %s" % host)
    check(not re.search(r"\b(19|20)\d\d-\d\d-\d\d\b", text), "BUILDINFO.txt holds a date")
    placeholder = re.search(r"[<‹][^<>‹›\n]*[>›]", text)
    check(placeholder is None, "BUILDINFO.txt holds a placeholder, %r" % (placeholder and placeholder.group(0)))

    used = owners(used_files(repo))
    check(set(packages) == used, "BUILDINFO.txt lacks %s, which the build used, and lists %s, which it did not"
          % (sorted(used - set(packages)), sorted(set(packages) - used)))
    versions = installed_versions(packages)
    for name, version in sorted(packages.items()):
        check(versions.get(name) == version,
              "BUILDINFO.txt says %s %s, dpkg-query %s" % (name, version, versions.get(name)))


# A scratch repository's changes, and whether the record must call the tree modified.
TREE_STATES = [
    ("clean", [], False),
    ("a tracked file edited", [["edit", "notes.txt"]], True),
    ("an edit staged", [["edit", "notes.txt"], ["git", "add", "notes.txt"]], True),
    ("an edit committed", [["edit", "notes.txt"], ["git", "commit", "-qam", "more"]], False),
    ("a tracked file deleted", [["delete", "notes.txt"]], True),
    ("an untracked file only", [["create", "stray.txt"]], False),
]


def check_tree_states(repo, product):
    git = ["git", "-c", "user.name=release check", "-c", "user.email=release@check", "-c", "init.defaultBranch=main"]
    for name, steps, modified in TREE_STATES:
        with tempfile.TemporaryDirectory() as work:
            source = os.path.join(work, "source")
            os.makedirs(source)
            shutil.copy(os.path.join(repo, "README.md"), source)
            with open(os.path.join(source, "notes.txt"), "w") as f:
                f.write("first\n")
            output(git + ["init", "-q", source])
            output(git + ["-C", source, "add", "."])
            output(git + ["-C", source, "commit", "-qm", "first"])
            for step in steps:
                path = os.path.join(source, step[-1])
                if step[0] == "edit":
                    with open(path, "a") as f:
                        f.write("again\n")
                elif step[0] == "delete":
                    os.remove(path)
                elif step[0] == "create":
                    open(path, "w").close()
                else:
                    output(git + ["-C", source] + step[1:])
            head = output(["git", "-C", source, "rev-parse", "HEAD"]).strip()
            release = os.path.join(work, "release")
            output([DEBIAN_PYTHON, os.path.join(repo, "scripts", "make_release.py"), product,
                    os.path.join(source, "README.md"), release, os.path.join(work, "release.zip")])
            with open(os.path.join(release, "BUILDINFO.txt"), "rb") as f:
                commits, states, _ = record_facts(f.read()[3:].decode("utf-8"))
            check(commits == {head}, "%s: the record names %s, not %s" % (name, sorted(commits), head))
            check(states == ((modified, not modified),) * 2,
                  "%s: the record says %s in Chinese and %s in English, not %s"
                  % (name, state_said(states[0]), state_said(states[1]), "modified" if modified else "clean"))


def main(repo):
    build = os.path.join(repo, "build")
    release = os.path.join(build, "release")
    product_path = os.path.join(build, "i686", "quolmar-afk.exe")
    zip_path = os.path.join(build, "quolmar-afk.zip")
    with open(product_path, "rb") as f:
        product = f.read()

    names = sorted(os.listdir(release))
    check(names == ["BUILDINFO.txt", "README.txt", "SHA256SUMS", "quolmar-afk.exe"], "release holds %s" % names)
    files = {}
    for name in names:
        with open(os.path.join(release, name), "rb") as f:
            files[name] = f.read()
    check(files.get("quolmar-afk.exe") == product, "release executable differs from build/i686's")
    sums = subprocess.run(["sha256sum", "-c", "SHA256SUMS"], cwd=release, capture_output=True, text=True)
    check(sums.returncode == 0 and sums.stdout.strip() == "quolmar-afk.exe: OK",
          "sha256sum -c SHA256SUMS: %r %r" % (sums.stdout, sums.stderr))
    check(files.get("SHA256SUMS", b"").split()[0].decode() == hashlib.sha256(product).hexdigest(),
          "SHA256SUMS does not hold the product's hash")

    text = notepad_text("README.txt", files.get("README.txt", b""))
    for wanted in ("开始挂机", "关闭挂机", "Start", "Stop", "SHA256SUMS", "管理员", "administrator"):
        check(wanted in text, "README.txt lacks %r" % wanted)
    # Without Markdown's backquotes, a command inside a sentence runs into the words
    # around it, and a copy takes them too: each stands indented, ending its line.
    lines = text.split("\r\n")
    for command in ("certutil -hashfile quolmar-afk.exe SHA256", "wine quolmar-afk.exe"):
        check(any(line.startswith("    ") and line.rstrip().endswith(command) for line in lines),
              "README.txt has no indented line ending with the command %r" % command)
    # The players' part names Wine's own command; the harness's scripts and prefix are
    # the developers'.
    for unwanted in ("**", "`", "![", "\n###", "./test.sh", "For developers", "run-in-wine", "tests/wine", "wineprefix"):
        check(unwanted not in text, "README.txt holds %r" % unwanted)

    check_record(repo, notepad_text("BUILDINFO.txt", files.get("BUILDINFO.txt", b"")))
    check_tree_states(repo, product_path)

    with zipfile.ZipFile(zip_path) as z:
        entries = {info.filename: z.read(info) for info in z.infolist()}
        check(z.testzip() is None, "the zip fails its own check")
    check(entries == {"quolmar-afk/" + name: data for name, data in files.items()},
          "the zip holds %s, not the release folder" % sorted(entries))

    with tempfile.TemporaryDirectory() as work:
        again = os.path.join(work, "again.zip")
        subprocess.run([DEBIAN_PYTHON, os.path.join(repo, "scripts", "make_release.py"), product_path,
                        os.path.join(repo, "README.md"), os.path.join(work, "release"), again], check=True)
        with open(zip_path, "rb") as a, open(again, "rb") as b:
            check(a.read() == b.read(), "a second zip made elsewhere differs")

    for failure in failures:
        print("release: FAILED:", failure)
    if not failures:
        print("release: passed (zip sha256 %s)" % hashlib.sha256(open(zip_path, "rb").read()).hexdigest())
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
