#!/usr/bin/env bash
# Runs a Wine leg under Debian 13's Wine 10, in its kept root (tests/wine10/make-root.sh),
# against this tree's own bytes and test programs, built by this machine's compilers:
# ./test.sh runs it as the leg x86_64-wine10, and as i686-wine10 where this kernel runs
# 32-bit programs.
#
# Usage (as root): tests/wine10/run.sh BUILD [--env NAME=VALUE]... [--result FILE] [--junit FILE] [CTEST-ARGS...]
#   BUILD       x86_64 or i686 (the product with its 32-bit test programs);
#   --env       set for the run inside (e.g. GTEST_FILTER, while trying something out);
#   --result    where CTest's output goes (default build/ctest-BUILD-wine10.log);
#   --junit     where its JUnit report goes (default build/junit-BUILD-wine10.xml), the
#               test programs' reports of their cases and their screenshots in the
#               folder of its name without .xml;
#   CTEST-ARGS  which tests (default: the leg's, as tests/legs/legs.txt names them).
# The kept root is never changed: a run sees it through an overlay whose changes are
# thrown away. What the tests need is copied into that layer at this work tree's own
# absolute path (tests/wine/stage.sh), so the build tree's test lists hold unchanged,
# and the run's Wine session, build/ files and display are its own. The run has a mount
# and PID namespace of its own (scripts/in-root.sh): its overlay, its display and its
# Wine processes end with it, however it ends.
#
# Time limits (their defaults: scripts/lib/limits.sh): each program has run-in-wine.sh's
# default and CTest's, a minute more; the whole run has AFK_WINE10_TIMEOUT, past which it
# is stopped and fails naming the test it was running.
# Exit: CTest's exit status inside; 1 when the run failed or was stopped.
#
# By hand, it waits for a ./test.sh of this work tree (build/test.lock), whose legs use
# the build trees and logs this run reads and replaces.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=scripts/lib/leg-runner.sh
. "$here/../../scripts/lib/leg-runner.sh"

build=${1:-}
[[ "$build" == x86_64 || "$build" == i686 ]] ||
  { echo "usage: $0 x86_64|i686 [--env NAME=VALUE]... [--result FILE] [--junit FILE] [CTEST-ARGS...]" >&2; exit 2; }
shift
# Checked as the table of legs was read (limits_check, scripts/lib/limits.sh).
limit=${AFK_WINE10_TIMEOUT:-${limits[AFK_WINE10_TIMEOUT]}}
runner_start wine10 "$build-wine10" "$@"
if [[ "$build" == x86_64 ]]; then
  programs=(build/x86_64/*.exe)
else
  programs=(build/i686/quolmar-afk.exe build/i686-tests/*.exe)
fi

say() { echo "wine10: $*" >&2; }
runner_kept "$here/make-root.sh" "the Debian 13 root"
[[ "$build" == x86_64 || -x "$kept/root/usr/lib/wine/wine" ]] ||
  { say "FAILED: the root has no 32-bit Wine: this kernel runs no 32-bit programs"; exit 1; }

work_folder wine10

# Laid out in the overlay's upper layer, which the root shows over the kept one.
upper=$work/upper
mkdir -p "$upper" "$work/overlay-work" "$work/root"
tests/wine/stage.sh "$upper$repo" "${programs[@]}" || { say "FAILED: laying out the test programs"; exit 1; }
out=build/wine10-out
runner_job "$upper$repo/build/wine10-job.sh" "$out"

# The output is kept from inside the root (OUT/ctest.log), where it is whole even when
# the run is stopped. timeout stays in this run's process group (--foreground): a signal
# to the group, a SIGKILL too, reaches unshare, and with it everything inside.
status=0
run_waited timeout --foreground -k 30 "$limit" scripts/in-root.sh --overlay "$kept/root" "$upper" "$work/overlay-work" \
  "$work/root" bash -c "cd $(printf %q "$repo") && exec bash build/wine10-job.sh" </dev/null 2>&1 || status=$?
runner_results "$upper$repo/$out"
if ((status == 124 || status == 137)); then
  say "FAILED: $(runner_stopped "$limit" "$result")"
  exit 1
fi
[[ -f "$result" ]] || { say "FAILED: no CTest output came back (exit status $status)"; exit 1; }
exit "$status"
