# Sourced: the Wine session a script of this work tree runs its programs in
# (tests/wine/session.sh), and which build those programs come from. The caller holds
# the work tree's lock (scripts/lib/run-lock.sh).
#
#   session_use            uses the live session, or starts one that is this script's
#                          own, and exports its settings (WINEPREFIX, DISPLAY, AFK_WINE,
#                          AFK_WINE32...), its programs under AFK_WINE_LOCALE (a live
#                          one under another fails: session.sh start says so, for
#                          both); a session this script started is ended by
#                          session_done, or, should this script be killed first, by the
#                          next holder of the lock (session_sweep: it records its owner)
#   session_done           ends the session if session_use started it (for an EXIT trap)
#   session_sweep          ends what is left of a session that has ended, or of a run's
#                          that was killed before it could end it, so that its programs
#                          stop now: under the lock, a run's session is an ended run's
#   session_builds         prints the builds this machine runs, the product's first:
#                          i686 where the kernel runs 32-bit programs and Wine has its
#                          32-bit half, then x86_64
#   session_pick BUILD     sets tool, tests (the folder of that build's test programs)
#                          and loader (the Wine loader that runs them) for BUILD
session_repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
session_script=$session_repo/tests/wine/session.sh
session_owned=0

session_use() {
  "$session_script" status || session_owned=1
  # A live session is only checked: one under another locale would give the programs
  # another code page than the one asked for.
  AFK_SESSION_OWNER=${0##*/} "$session_script" start || return 1
  # shellcheck source=/dev/null
  . "$("$session_script" env)"
}

session_done() {
  ((session_owned == 0)) || "$session_script" stop
  session_owned=0
}

session_sweep() { "$session_script" sweep; }

session_builds() {
  if [[ -n "${AFK_WINE32:-}" ]] && "$session_repo/scripts/runs-i386.sh"; then
    echo i686
  fi
  echo x86_64
}

session_pick() {
  local dir=$session_repo/build
  # shellcheck disable=SC2034,SC2153 # tool, tests and loader are the caller's; AFK_WINE is the session's
  case $1 in
    i686) tool=$dir/i686/quolmar-afk.exe tests=$dir/i686-tests loader=$AFK_WINE32 ;;
    x86_64) tool=$dir/x86_64/quolmar-afk.exe tests=$dir/x86_64 loader=$AFK_WINE ;;
    *) echo "wine-session: no build $1" >&2; return 1 ;;
  esac
}
