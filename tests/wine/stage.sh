#!/usr/bin/env bash
# stage.sh DEST FILE...: lays out in DEST what a CTest run of the Wine legs needs
# elsewhere (an emulated machine, another Debian's root), each at its path in this work
# tree: build/native's CTestTestfile.cmake files, tests/wine/*.sh with the helpers they
# source (scripts/lib/*.sh), the GUI font's maker (whose text the prefix's key holds)
# and the FILEs (the programs the run drives). Whatever mounts DEST at this work tree's
# absolute path can run the build tree's test lists unchanged, since they name scripts
# and programs so.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
(($# >= 2)) || { echo "usage: $0 DEST FILE..." >&2; exit 2; }
dest=$1; shift
[[ -f build/native/CTestTestfile.cmake ]] || { echo "stage: no build/native/CTestTestfile.cmake: run ./build.sh first" >&2; exit 1; }
for f in "$@"; do
  [[ -f "$f" ]] || { echo "stage: no $f: run ./build.sh first" >&2; exit 1; }
done
{
  find build/native -name CTestTestfile.cmake
  ls tests/wine/*.sh tests/wine/make_gui_font.py scripts/lib/*.sh
  printf '%s\n' "$@"
} | while read -r f; do
  mkdir -p "$dest/$(dirname "$f")"
  cp -p "$f" "$dest/$f"
done
