# Sourced: one run at a time per work tree, for the runs that share its build tree and
# Wine session (./test.sh, ./bench.sh, tests/soak/run.sh): two would mix their key
# presses and foreground windows.
#
#   run_locked WHO COMMAND...   takes build/test.lock, waiting up to 30 min for another
#                               run, and runs COMMAND (a function of the caller) holding it
#
# COMMAND runs with the lock's descriptor closed: bash keeps its own copy of it
# close-on-exec, so no program started under COMMAND (a display or Wine server started
# detached, an emulator) holds the lock once this shell has gone, however it ended.
run_locked() {
  local who=$1; shift
  mkdir -p build
  exec 8>build/test.lock
  if ! flock -n 8; then
    echo "$who: another run holds build/test.lock; waiting (up to 30 min)"
    flock -w 1800 8 || { echo "$who: still locked; giving up" >&2; return 1; }
  fi
  "$@" 8>&-
}
