#!/usr/bin/env bash
# run-in-wine.sh [--locale LOCALE] PROGRAM.exe [ARGS...]
# Runs a Windows program in the Wine session (tests/wine/session.sh) and
# exits with the program's exit code. Its output passes through.
# --locale: the program runs under LC_ALL=LOCALE, not the session's zh_CN.UTF-8; Wine
# takes a program's code page from it (C.UTF-8 gives 1252), and the programs it starts
# inherit that code page.
# With no live session, starts one and stops it again at exit. Run by hand, it waits for
# any run of this work tree first (build/test.lock, scripts/lib/run-lock.sh).
# Hard time limit: AFK_WINE_TIMEOUT seconds (its default: scripts/lib/limits.sh); past it
# the program (and the programs it started) are killed and the run fails with 124.
# run-in-wine.sh --limit prints that limit, for CTest's own (tests/wine/ctest-leg.sh).
# AFK_CASES=FOLDER (a leg's own, from tests/wine/ctest-leg.sh --cases): the program keeps
# its screenshots there (AFK_SCREENSHOTS, tests/wine/support.cpp), not beside itself,
# where another leg running the same program would write over them; and with
# AFK_CASES_NAME=NAME (the CTest test's, tests/CMakeLists.txt), a GoogleTest program,
# it writes its own report of its cases as FOLDER/NAME.xml (GTEST_OUTPUT), which the
# leg's count reads (scripts/junit.py cases): one that ends well without it fails.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=../../scripts/lib/limits.sh
. "$here/../../scripts/lib/limits.sh"
limit=${AFK_WINE_TIMEOUT:-${limits[AFK_WINE_TIMEOUT]}}
if ! [[ "$limit" =~ ^[1-9][0-9]*$ ]]; then
  echo "run-in-wine: bad AFK_WINE_TIMEOUT: $limit" >&2
  exit 2
fi
[[ "${1:-}" != --limit ]] || { echo "$limit"; exit 0; }

locale=''
if [[ "${1:-}" == --locale ]]; then
  [[ -n "${2:-}" ]] || { echo "run-in-wine: --locale needs a locale" >&2; exit 2; }
  locale=$2; shift 2
fi
(($# >= 1)) || { echo "usage: $0 [--locale LOCALE] PROGRAM.exe [ARGS...] | --limit" >&2; exit 2; }
program=$1; shift
[[ -f "$program" ]] || { echo "run-in-wine: no such program: $program" >&2; exit 2; }
# shellcheck source=../../scripts/lib/process.sh
. "$here/../../scripts/lib/process.sh"
# shellcheck source=../../scripts/lib/wine-session.sh
. "$here/../../scripts/lib/wine-session.sh"
# shellcheck source=../../scripts/lib/run-lock.sh
. "$here/../../scripts/lib/run-lock.sh"

# pe_machine FILE: the PE header's machine field in hex (14c for i386, 8664 for x86-64).
pe_machine() {
  local offset
  offset=$(od -An -tu4 -j 60 -N 4 "$1" | tr -d ' ')
  [[ -n "$offset" ]] || return 0
  od -An -tx2 -j $((offset + 4)) -N 2 "$1" | tr -d ' ' | sed 's/^0*//'
}

# windows_path PATH: PATH as the Windows program opens it, on the drive that the
# prefix maps to the Unix root (as session.sh's winepath_of).
windows_path() { printf 'Z:%s' "${1//\//\\}"; }
cases_report=''
if [[ -n "${AFK_CASES:-}" ]]; then
  [[ "$AFK_CASES" == /* && -d "$AFK_CASES" ]] || { echo "run-in-wine: AFK_CASES is no folder's absolute path: $AFK_CASES" >&2; exit 2; }
  AFK_SCREENSHOTS=$(windows_path "$AFK_CASES/")
  export AFK_SCREENSHOTS
  if [[ -n "${AFK_CASES_NAME:-}" ]]; then
    cases_report=$AFK_CASES/$AFK_CASES_NAME.xml
    GTEST_OUTPUT=xml:$(windows_path "$cases_report")
    export GTEST_OUTPUT
  fi
fi

tree_lock run-in-wine
# A report that a run before left is not this one's.
[[ -z "$cases_report" ]] || rm -f "$cases_report"
trap session_done EXIT
session_use
[[ -z "$locale" ]] || export LC_ALL="$locale"

# A 32-bit program runs under the 32-bit loader, as WoW64 in the 64-bit prefix; the
# machine field of its PE header says which it is.
loader=$AFK_WINE
if [[ "$(pe_machine "$program")" == 14c ]]; then
  [[ -n "${AFK_WINE32:-}" ]] || { echo "run-in-wine: $program is a 32-bit program and wine32 is not installed (this kernel runs no 32-bit programs?)" >&2; exit 2; }
  loader=$AFK_WINE32
fi

# timeout signals its whole process group, which holds the program and every Windows
# process it starts (Wine's own services and desktop are detached, in other sessions).
# It runs in the background so that an interrupt of this script reaches it too.
started=$(date +%s%N)
timeout -k 5 "$limit" "${fixed_layout[@]}" "$loader" "$program" "$@" 0<&0 8>&- &
child=$!
interrupted=0
trap 'interrupted=1; kill -TERM "$child" 2>/dev/null || true' INT TERM HUP
status=0
wait_ended "$child" || status=$?
trap - INT TERM HUP
elapsed_ms=$((($(date +%s%N) - started) / 1000000))
if ((interrupted)); then
  echo "run-in-wine: interrupted; $(basename "$program") ended" >&2
  exit 130
fi
# 124 (TERM took it) or 137 (KILL took it) at the limit means the limit was hit;
# a program that itself exits with 124 before the limit keeps its code.
if ((status == 124 || status == 137)) && ((elapsed_ms >= limit * 1000)); then
  echo "run-in-wine: $(basename "$program") did not end within $limit s; killed" >&2
  exit 124
fi
if ((status == 0)) && [[ -n "$cases_report" && ! -s "$cases_report" ]]; then
  echo "run-in-wine: $(basename "$program") ended well but wrote no report of its cases ($cases_report): is it a GoogleTest program?" >&2
  exit 1
fi
exit "$status"
