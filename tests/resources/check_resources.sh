#!/usr/bin/env bash
# Checks the resources of a built quolmar-afk.exe, read back from the file with
# icoutils' wrestool: the icon group DEFAULT_ICON, the main window's icon set
# MAIN_ICON_SET, the version record, and that there is no manifest.
# usage: check_resources.sh EXE
# Prints every mismatch and exits non-zero if there is any.
set -euo pipefail

if [[ $# -ne 1 ]]; then
  echo "usage: $0 EXE" >&2
  exit 2
fi
if ! command -v wrestool >/dev/null; then
  echo "check_resources: wrestool not found (Debian package icoutils)" >&2
  exit 2
fi
exec python3 "$(dirname "$0")/check_resources.py" "$1"
