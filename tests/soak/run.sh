#!/usr/bin/env bash
# tests/soak/run.sh [--long] [SOAK ARGUMENTS...]
# Builds the trees (./build.sh) and runs the soak under Wine (tests/wine/run-in-wine.sh),
# in the Wine session (started here when none is live, and stopped again at the end): for
# each build this machine runs, build/i686-tests/afk_soak.exe (32-bit, driving the
# product) where the kernel runs 32-bit programs, and build/x86_64/afk_soak.exe.
# Exits 0 when every run passed.
#   short (default): 100 cycles in this process, 20 runs of the tool in processes of
#                    its own; well under a minute. The suite runs the same (CTest soak_short).
#   --long:          5000 cycles and 200 runs; about ten minutes.
# Further arguments go to the soak (--cycles N, --reopen-every K, --processes P), after
# and so over the ones above.
set -euo pipefail
cd "$(dirname "$0")/../.."
# shellcheck source=scripts/lib/process.sh
. scripts/lib/process.sh
# shellcheck source=scripts/lib/run-lock.sh
. scripts/lib/run-lock.sh
# shellcheck source=scripts/lib/wine-session.sh
. scripts/lib/wine-session.sh

# The soak's key presses would land in another run's windows: one run at a time.
soak() {
  local build status=0 args=(--cycles 100 --reopen-every 5 --processes 20) limit=300
  if [[ "${1:-}" == --long ]]; then
    shift
    args=(--cycles 5000 --reopen-every 10 --processes 200)
    limit=3600
  fi
  ./build.sh
  trap session_done EXIT
  session_use
  [[ "$(session_builds)" == *i686* ]] || echo "soak: i686: not run: this kernel runs no 32-bit programs"
  for build in $(session_builds); do
    session_pick "$build"
    echo "soak: $tests/afk_soak.exe ${args[*]} $*"
    AFK_WINE_TIMEOUT=$limit tests/wine/run-in-wine.sh "$tests/afk_soak.exe" "${args[@]}" "$@" || status=1
  done
  return "$status"
}
run_locked soak tests/soak/run.sh soak "$@"
