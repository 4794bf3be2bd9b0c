#!/usr/bin/env python3
"""Lays out what a player downloads, and its zip.

    make_release.py PRODUCT README.md RELEASE_DIR ZIP
    make_release.py --packages      the names of the packages the record lists

RELEASE_DIR gets exactly four files: the executable, its SHA256SUMS,
README.txt, the players' part of README.md as plain text, and BUILDINFO.txt,
the build record: the commit of the git work tree that holds README.md and
whether that tree was clean, the Debian release, the versions of the packages
that shape the bytes, and how to rebuild and check the release. Both texts are
UTF-8 with a byte order mark and CRLF line ends, so that Windows' Notepad, old
or new, shows the Chinese and the English alike. ZIP holds the same files in a
folder named after the product; it is byte-identical from build to build of
one commit with the same packages: fixed order, fixed times and attributes,
fixed compression, and a record that holds nothing of the machine itself.

Run it with Debian's /usr/bin/python3: the record names that interpreter's
packages, and it refuses to run under any other.
"""
import hashlib
import os
import re
import shutil
import subprocess
import sys
import zipfile

PLAYERS_HEADING = "## 给玩家 · For players"
FOLDER = "quolmar-afk"
EXE = "quolmar-afk.exe"
# The earliest time a zip can hold; any fixed time would do.
FIXED_TIME = (1980, 1, 1, 0, 0, 0)

# The packages that shape the release's bytes, each group under the heading the
# record gives it. Their owners were found with dpkg -S on what the build runs and
# reads; tests/release/check_release.py checks that they still are. Left out, as
# they change no byte: the compilers' own libraries (gmp, mpfr, mpc, isl),
# gcc-mingw-w64-base (documents only), the -runtime packages (DLLs; the product
# links statically), libc6 and libc6-dev (make_icon only writes its file with
# them), make (it only starts the commands), git, and the test tools.
PACKAGES = [
    ("编译本工具（32 位 Windows） · Compiles the tool (32-bit Windows)", [
        "g++-mingw-w64-i686-win32",  # the C++ compiler and the C++ library linked in
        "gcc-mingw-w64-i686-win32",  # the driver, libgcc; the resource compiler's preprocessor
        "binutils-mingw-w64-i686",  # assembler, linker, resource compiler
        "mingw-w64-common",  # the Windows headers
        "mingw-w64-i686-dev",  # the start-up code and the system's import libraries
    ]),
    ("画图标（tools/make_icon） · Draws the icon (tools/make_icon)", [
        "g++-12",  # the host compiler; its arithmetic decides the pixels
        "libstdc++-12-dev",  # the C++ library's headers (sorting, maps)
        "binutils-x86-64-linux-gnu",  # assembler and linker
    ]),
    ("写出编译命令 · Writes the compile commands", [
        "cmake",
        "cmake-data",  # the default flags of each build type
    ]),
    ("制作 zip · Makes the zip", [
        "python3.11-minimal",  # /usr/bin/python3, with the zlib binding built in
        "libpython3.11-minimal",  # zipfile
        "zlib1g",  # the compression itself
    ]),
]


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
        line = re.sub(r"^#{3,6} +", "", line)  # a heading inside the section: its words alone
        line = re.sub(r"\*\*(.+?)\*\*", r"\1", line)
        line = re.sub(r"`([^`]+)`", r"\1", line)
        section.append(line)
    while section and not section[-1].strip():
        section.pop()
    while section and not section[0].strip():
        section.pop(0)
    title = "Quolmar挂机工具 (Quolmar AFK tool)"
    return "\r\n".join([title, "=" * 34, ""] + section) + "\r\n"


def run(command):
    """The output of a command that must succeed; any failure ends the release."""
    try:
        done = subprocess.run(command, capture_output=True, text=True)
    except OSError as e:
        sys.exit("make_release: cannot run %s: %s" % (command[0], e))
    if done.returncode != 0:
        sys.exit("make_release: %s failed (exit %d): %s" % (" ".join(command), done.returncode, done.stderr.strip()))
    return done.stdout


def os_name():
    """The Debian release as /etc/os-release names it, the same in every point release."""
    with open("/etc/os-release", encoding="utf-8") as f:
        for line in f:
            key, _, value = line.strip().partition("=")
            if key == "PRETTY_NAME" and value.strip('"'):
                return value.strip('"')
    sys.exit("make_release: /etc/os-release has no PRETTY_NAME")


def package_versions(names):
    """{package: version} as dpkg reports them, for this machine's own architecture."""
    native = run(["dpkg", "--print-architecture"]).strip()
    found = {}
    # A package installed for a second architecture too (zlib1g:i386 beside Wine's
    # 32-bit half) gives one line per architecture; the build runs the native one.
    out = run(["dpkg-query", "-W", "-f=${Package}\t${Architecture}\t${db:Status-Abbrev}\t${Version}\n"] + names)
    for line in out.splitlines():
        name, arch, status, version = line.split("\t")
        if arch in (native, "all") and status.strip() == "ii":
            found.setdefault(name, set()).add(version)
    for name in names:
        if len(found.get(name, ())) != 1:
            sys.exit("make_release: dpkg-query gives no single installed %s for %s" % (name, native))
    return {name: found[name].pop() for name in names}


def check_interpreter(versions):
    """Stops unless this is Debian's python, whose packages the record names."""
    path = os.path.realpath(sys.executable)
    found = subprocess.run(["dpkg-query", "-S", path], capture_output=True, text=True)
    owners = found.stdout.splitlines()[0].rsplit(": ", 1)[0].split(", ") if found.returncode == 0 else []
    if not {owner.split(":")[0] for owner in owners} & set(versions):
        sys.exit("make_release: %s is not the interpreter the record names (dpkg-query -S: %s); "
                 "run it with /usr/bin/python3" % (path, (found.stdout or found.stderr).strip()))


def build_record(source):
    """The build record, as text: what it was built from and how to rebuild it."""
    commit = run(["git", "-C", source, "rev-parse", "--verify", "HEAD^{commit}"]).strip()
    if not re.fullmatch(r"[0-9a-f]{40}", commit):
        sys.exit("make_release: git names the commit %r" % commit)
    # Changes to tracked files, staged or not. Untracked files are not counted: the
    # product's build names each of its sources, so none of them reaches the bytes.
    modified = bool(run(["git", "-C", source, "status", "--porcelain", "--untracked-files=no"]).strip())
    system = os_name()
    versions = package_versions([name for _, names in PACKAGES for name in names])
    check_interpreter(versions)

    if modified:
        state_zh = ("- 源代码状态：有改动（MODIFIED）。构建时有尚未提交的改动，这些文件不是上面那个提交的原样，"
                    "不能用下面的步骤重现。")
        state_en = ("- Source tree: MODIFIED. It had uncommitted changes when this was built, so these files are "
                    "not that commit as it stands and cannot be rebuilt from it.")
    else:
        state_zh = "- 源代码状态：干净（clean），与上面那个提交完全相同。"
        state_en = "- Source tree: clean, exactly that commit."
    lines = [
        "Quolmar挂机工具 构建记录 (Quolmar AFK tool build record)",
        "=" * 56,  # as wide as the title, each Chinese character two columns
        "",
        "中文",
        "",
        "- 本版本由源代码提交 %s 构建。" % commit,
        state_zh,
        "- 系统：%s。下面列出决定这些文件每个字节的软件包，版本是构建时从软件包管理器读到的。" % system,
        "- 自己重新构建并核对：在 %s 上运行下面的命令（标着 root 的两行以 root 身份运行：先装 git，再由 scripts/setup.sh 安装构建所需的软件包）。"
        "本记录不含源代码仓库的地址：用 git clone 克隆你下载这个 zip 的页面所写的仓库。"
        "DOWNLOAD 是解压下载的 zip 的文件夹。重新构建的 quolmar-afk.exe 要通过 sha256sum -c 对下载的 SHA256SUMS "
        "的核对（显示 OK，中文环境下显示“成功”），两个 zip 的 sha256 值要相同。如果 exe 相同而 zip 不同，比较两份 BUILDINFO.txt："
        "软件包版本不同会让这个文件不同。" % system,
        "",
        "English",
        "",
        "- Built from source commit %s." % commit,
        state_en,
        "- System: %s. Below are the packages that shape every byte of these files, with the versions the "
        "package manager reported when this was built." % system,
        "- To rebuild and check it yourself, run the commands below on %s (the two marked root run as root: "
        "git first, then scripts/setup.sh installs the packages the build needs). This record does not hold the address of the "
        "source repository: git clone the repository that the page you downloaded this zip from names. "
        "DOWNLOAD is the folder where you unpacked the zip you downloaded. "
        "The rebuilt quolmar-afk.exe must pass sha256sum -c against the downloaded SHA256SUMS (it prints OK), "
        "and the two zips must show the same sha256. If the exe is the same but the zip is not, compare the two "
        "BUILDINFO.txt files: other package versions make this file differ." % system,
        "",
        "软件包 · Packages",
    ]
    for heading, names in PACKAGES:
        lines += ["", heading] + ["    %s %s" % (name, versions[name]) for name in names]
    lines += [
        "",
        "命令 · Commands",
        "",
        "    apt-get install git                # root / 以 root 身份",
        # The release cannot know where its sources are published; the page the zip
        # came from names the repository.
        "    # git clone：你下载这个 zip 的页面所写的仓库，克隆到文件夹 quolmar-afk",
        "    # git clone: the repository named on the page you downloaded this zip from, into a folder quolmar-afk",
        "    cd quolmar-afk",
        "    git checkout %s" % commit,
        "    scripts/setup.sh                   # root / 以 root 身份",
        "    ./build.sh",
        "    cd build/release",
        "    sha256sum -c DOWNLOAD/quolmar-afk/SHA256SUMS",
        "    sha256sum ../quolmar-afk.zip DOWNLOAD/quolmar-afk.zip",
    ]
    return "\r\n".join(lines) + "\r\n"


def notepad_text(text):
    """UTF-8 with a byte order mark: what Notepad, old or new, reads as UTF-8."""
    return b"\xef\xbb\xbf" + text.encode("utf-8")


def main(argv):
    if argv[1:] == ["--packages"]:
        # For scripts/setup.sh, which brings them to the registry's current versions.
        print("\n".join(name for _, names in PACKAGES for name in names))
        return
    if len(argv) != 5:
        sys.exit(__doc__.strip().splitlines()[2].strip())
    product, readme_path, release_dir, zip_path = argv[1:]
    with open(readme_path, encoding="utf-8") as f:
        readme = players_text(f.read())
    record = build_record(os.path.dirname(os.path.abspath(readme_path)))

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
        ("README.txt", notepad_text(readme)),
        ("BUILDINFO.txt", notepad_text(record)),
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
