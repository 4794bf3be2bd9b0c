#!/usr/bin/env bash
# Runs the i686 leg in the emulated machine (tests/vm/make-image.sh), where this kernel
# runs no 32-bit programs: the native build's CTest, inside, for the product and the
# 32-bit test programs. ./test.sh runs it as the leg i686-vm.
#
# Usage (as root): tests/vm/run.sh [--env NAME=VALUE]... [--result FILE] [--junit FILE] [CTEST-ARGS...]
#   --env       set for the run inside (e.g. GTEST_FILTER, while trying something out);
#   --result    where CTest's output from inside goes (default build/ctest-i686-vm.log);
#   --junit     where its JUnit report goes (default build/junit-i686-vm.xml);
#   CTEST-ARGS  which tests (default: the leg's, as tests/legs/legs.txt names them).
# The machine gets a second disk, the work disk, holding what the tests need, at the
# same absolute path as this work tree, so the build tree's test lists (which name
# tests/wine/run-in-wine.sh and the programs by absolute path) hold unchanged: laid out
# by tests/wine/stage.sh with the product build/i686/quolmar-afk.exe and the programs of
# build/i686-tests. The kept image itself is never changed: runs write to a throw-away
# layer. The machine's whole serial console is kept in build/vm-i686.log. The maker, when
# this run asks it, and the machine run in namespaces of their own (run_waited,
# scripts/lib/process.sh), so that stopped any way, a SIGKILL to this script alone too,
# the run leaves no emulator.
#
# Time limits (their defaults: scripts/lib/limits.sh): each program inside has
# run-in-wine.sh's (AFK_VM_WINE_TIMEOUT, longer than here: Wine runs some 3 to 5 times
# slower emulated) and CTest's, a minute more; the machine has its own
# (AFK_VM_TIMEOUT). A machine stopped at its limit fails the run naming the test it was
# running.
# Exit: CTest's exit status inside; 1 when the machine failed or was stopped.
#
# By hand, it waits for a ./test.sh of this work tree (build/test.lock), whose i686-vm leg
# uses build/vm-i686, which this run makes afresh.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=scripts/lib/leg-runner.sh
. "$here/../../scripts/lib/leg-runner.sh"

# Checked as the table of legs was read (limits_check, scripts/lib/limits.sh).
machine_limit=${AFK_VM_TIMEOUT:-${limits[AFK_VM_TIMEOUT]}}
wine_limit=${AFK_VM_WINE_TIMEOUT:-${limits[AFK_VM_WINE_TIMEOUT]}}
runner_start vm i686-vm "$@"

say() { echo "vm: $*" >&2; }
runner_kept "$here/make-image.sh" "the emulated machine's image"

# ---- the work disk's contents
vm=build/vm-i686
job=$vm/job
rm -rf "$vm"
mkdir -p "$job/.afk-vm/out"
tests/wine/stage.sh "$job" build/i686/quolmar-afk.exe build/i686-tests/*.exe ||
  { say "FAILED: laying out the test programs"; exit 1; }
printf '%s\n' "$repo" >"$job/.afk-vm/repo"
runner_job "$job/.afk-vm/job.sh" .afk-vm/out "AFK_WINE_TIMEOUT=$wine_limit"

# ---- the run
# The machine in namespaces of its own (run_waited), as the Wine 10 leg's root: the
# emulator ends with this run, however it ends, a SIGKILL to this script alone too.
log=build/vm-i686.log
boot_status=0
run_waited "$here/boot.sh" "$kept" "$job" "$vm/out" "$log" "$machine_limit" || boot_status=$?
runner_results "$vm/out"
if ((boot_status == 124)); then
  say "FAILED: the machine was $(runner_stopped "$machine_limit" "$log"); see $log"
  exit 1
fi
((boot_status == 0)) || { say "FAILED: the emulated machine did not complete its run; see $log"; exit 1; }
status=$(cat "$vm/out/status")
[[ -f "$result" ]] || { say "FAILED: no CTest output came back (exit status $status inside); see $log"; exit 1; }
[[ "$status" =~ ^[0-9]+$ ]] || { say "FAILED: bad status from inside: $status"; exit 1; }
exit "$status"
