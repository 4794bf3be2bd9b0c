#!/usr/bin/env bash
# run-in-wine.sh [--locale LOCALE] PROGRAM.exe [ARGS...]
# Runs a Windows program in the Wine session (tests/wine/session.sh) and
# exits with the program's exit code. Its output passes through.
# --locale: the program runs under LC_ALL=LOCALE, not the session's zh_CN.UTF-8; Wine
# takes a program's code page from it (C.UTF-8 gives 1252), and the programs it starts
# inherit that code page.
# With no live session, starts one and stops it again at exit. Run by hand, it waits for
# any run of this work tree first (build/test.lock, scripts/lib/run-lock.sh).
# Hard time limit: AFK_WINE_TIMEOUT seconds (default 300); past it the program (and the
# programs it started) are killed and the run fails with 124.
# run-in-wine.sh --limit prints that limit, for CTest's own (tests/wine/ctest-leg.sh).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
limit=${AFK_WINE_TIMEOUT:-300}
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

tree_lock run-in-wine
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
exit "$status"
