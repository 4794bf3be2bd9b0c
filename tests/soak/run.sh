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
repo=$(pwd)

args=(--cycles 100 --reopen-every 5 --processes 20)
limit=300
if [[ "${1:-}" == --long ]]; then
  shift
  args=(--cycles 5000 --reopen-every 10 --processes 200)
  limit=3600
fi

# One test run at a time per tree, as test.sh: the runs share one build and one Wine
# session, and the soak's key presses would land in another run's windows.
mkdir -p build
exec 8>build/test.lock
if ! flock -n 8; then
  echo "soak: another test run holds build/test.lock; waiting (up to 30 min)"
  flock -w 1800 8 || { echo "soak: still locked; giving up" >&2; exit 1; }
fi

./build.sh 8>&-

session=tests/wine/session.sh
if ! "$session" status; then
  trap '"$repo/$session" stop 8>&-' EXIT
  "$session" start 8>&-
fi

builds=(build/x86_64)
if scripts/runs-i386.sh; then
  builds=(build/i686-tests build/x86_64)
else
  echo "soak: i686: not run: this kernel runs no 32-bit programs"
fi
status=0
for dir in "${builds[@]}"; do
  echo "soak: $dir/afk_soak.exe ${args[*]} $*"
  AFK_WINE_TIMEOUT=$limit tests/wine/run-in-wine.sh "$dir/afk_soak.exe" "${args[@]}" "$@" 8>&- || status=1
done
exit "$status"
