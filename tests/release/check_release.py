#!/usr/bin/env python3
"""Checks what a player downloads: build/release/ and build/quolmar-afk.zip.

    check_release.py REPO

- the folder holds exactly the product's bytes, a SHA256SUMS that sha256sum -c
  accepts, and README.txt;
- README.txt is what Notepad shows right: a UTF-8 byte order mark, CRLF line
  ends only, the players' text in both languages and none of the developers';
- the zip holds the same three files in one folder, and scripts/make_release.py
  run again elsewhere gives the same zip, byte for byte.
"""
import hashlib
import os
import subprocess
import sys
import tempfile
import zipfile

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def main(repo):
    build = os.path.join(repo, "build")
    release = os.path.join(build, "release")
    product_path = os.path.join(build, "i686", "quolmar-afk.exe")
    zip_path = os.path.join(build, "quolmar-afk.zip")
    with open(product_path, "rb") as f:
        product = f.read()

    names = sorted(os.listdir(release))
    check(names == ["README.txt", "SHA256SUMS", "quolmar-afk.exe"], "release holds %s" % names)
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

    readme = files.get("README.txt", b"")
    check(readme.startswith(b"\xef\xbb\xbf"), "README.txt has no UTF-8 byte order mark")
    body = readme[3:]
    check(b"\r\n" in body and b"\n" not in body.replace(b"\r\n", b""), "README.txt has line ends other than CRLF")
    text = body.decode("utf-8")
    for wanted in ("开始挂机", "关闭挂机", "Start", "Stop", "SHA256SUMS", "certutil -hashfile quolmar-afk.exe SHA256",
                   "管理员", "administrator"):
        check(wanted in text, "README.txt lacks %r" % wanted)
    for unwanted in ("**", "`", "![", "./test.sh", "For developers", "wine"):
        check(unwanted not in text, "README.txt holds %r" % unwanted)

    with zipfile.ZipFile(zip_path) as z:
        entries = {info.filename: z.read(info) for info in z.infolist()}
        check(z.testzip() is None, "the zip fails its own check")
    check(entries == {"quolmar-afk/" + name: data for name, data in files.items()},
          "the zip holds %s, not the release folder" % sorted(entries))

    with tempfile.TemporaryDirectory() as work:
        again = os.path.join(work, "again.zip")
        subprocess.run([sys.executable, os.path.join(repo, "scripts", "make_release.py"), product_path,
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
