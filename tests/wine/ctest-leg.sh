#!/usr/bin/env bash
# ctest-leg.sh [--cases FOLDER] RECORD CTEST-ARGS...: runs the native build's CTest as every
# leg does, here, in the emulated machine or in the Wine 10 root: its output on failure,
# no tests matched a failure, and each test's time limit a minute over run-in-wine.sh's
# (ctest_margin, scripts/lib/limits.sh), so that the program's own limit, which names it,
# comes first.
# --cases FOLDER: the leg's own folder, made afresh, for its test programs' reports of
# their cases and their screenshots (AFK_CASES, tests/wine/run-in-wine.sh); the leg's
# count reads them with CTest's report (scripts/junit.py cases), where Python is.
# RECORD, a folder named from the work tree's top, holds this run's own CTest record:
# RECORD/Testing/Temporary/LastTest.log, every test's whole output. CTest keeps its record
# in the build tree it runs, and two legs side by side that both ran build/native would
# write the same files; so CTest runs RECORD, whose only test list names build/native's
# (subdirs). The tests, their labels, fixtures and working folders stay build/native's.
# The record of a run before goes first.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=../../scripts/lib/limits.sh
. "$here/../../scripts/lib/limits.sh"
limit=$("$here/run-in-wine.sh" --limit)
if [[ "${1:-}" == --cases ]]; then
  [[ -n "${2:-}" ]] || { echo "ctest-leg: --cases needs a folder" >&2; exit 2; }
  rm -rf "$2"
  mkdir -p "$2"
  # CTest runs each test from its own folder of the build tree.
  AFK_CASES=$(cd "$2" && pwd)
  export AFK_CASES
  shift 2
fi
cd "$here/../.."
(($# >= 1)) || { echo "usage: $0 [--cases FOLDER] RECORD CTEST-ARGS..." >&2; exit 2; }
record=$1; shift
[[ -f build/native/CTestTestfile.cmake ]] ||
  { echo "ctest-leg: no build/native/CTestTestfile.cmake: run ./build.sh first" >&2; exit 1; }
mkdir -p "$record"
rm -rf "$record/Testing"
# The path as a CMake quoted argument: \, " and $ escaped.
native=$PWD/build/native
native=${native//\\/\\\\} native=${native//\"/\\\"} native=${native//\$/\\\$}
printf 'subdirs("%s")\n' "$native" >"$record/CTestTestfile.cmake"
exec ctest --test-dir "$record" --output-on-failure --no-tests=error --timeout "$((limit + ctest_margin))" "$@"
