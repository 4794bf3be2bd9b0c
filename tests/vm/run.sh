#!/usr/bin/env bash
# Runs the native build's CTest inside the emulated machine (tests/vm/make-image.sh),
# for the tests that need a kernel running 32-bit programs where this one runs none:
# ./test.sh runs the i686 leg so, `tests/vm/run.sh -L '^wine_i686$'`.
#
# Usage (as root): tests/vm/run.sh [--env NAME=VALUE]... [--result FILE] CTEST-ARGS...
#   --env      set for the run inside (e.g. GTEST_FILTER, while trying something out);
#   --result   where CTest's output from inside goes (default build/vm-ctest.log), or,
#              where no machine could be made, one line "not run: REASON".
# The machine gets a second disk holding what the tests need, at the same absolute path
# as this work tree, so the build tree's test lists (which name tests/wine/run-in-wine.sh
# and the programs by absolute path) hold unchanged: build/native's CTestTestfile.cmake
# files, tests/wine/*.sh, the product build/i686/quolmar-afk.exe and the programs of
# build/i686-tests, laid out by tests/wine/stage.sh. The root image itself is never
# changed: runs write to a throw-away layer. The machine's whole serial console is kept
# in build/vm-i686.log.
#
# Time limits: each program inside has run-in-wine.sh's (AFK_VM_WINE_TIMEOUT, default
# 600 s: Wine runs some 3 to 5 times slower emulated than here) and CTest's, a minute
# more; the machine has its own (AFK_VM_TIMEOUT, default 2400 s). A machine stopped at
# its limit fails the run naming the test it was running.
# Exit: CTest's exit status inside; 1 when the machine failed or was stopped; 3 where no
# machine can be made here.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
cd "$repo"

result=build/vm-ctest.log
envs=()
while (($#)); do
  case $1 in
    --env) [[ "${2:-}" == [A-Za-z_]*=* ]] || { echo "$0: --env NAME=VALUE" >&2; exit 2; }
      envs+=("$2"); shift 2 ;;
    --result) result=${2:?}; shift 2 ;;
    *) break ;;
  esac
done
(($#)) || { echo "usage: $0 [--env NAME=VALUE]... [--result FILE] CTEST-ARGS..." >&2; exit 2; }
machine_limit=${AFK_VM_TIMEOUT:-2400}
wine_limit=${AFK_VM_WINE_TIMEOUT:-600}
for n in "$machine_limit" "$wine_limit"; do
  [[ "$n" =~ ^[1-9][0-9]*$ ]] || { echo "$0: bad time limit: $n" >&2; exit 2; }
done

say() { echo "vm: $*" >&2; }
mkdir -p build
rm -f "$result"

image_status=0
image=$("$here/make-image.sh") || image_status=$?
if ((image_status == 3)); then
  echo "not run: no emulated machine can be made here: $image" >"$result"
  exit 3
fi
((image_status == 0)) || { say "FAILED: the emulated machine's image could not be made"; exit 1; }
guest_prefix=$(sed -n 's/^wine prefix: //p' "$image/manifest.txt")
[[ -n "$guest_prefix" ]] || { say "FAILED: $image/manifest.txt names no Wine prefix"; exit 1; }

# ---- the work disk's contents
vm=build/vm-i686
stage=$vm/stage
rm -rf "$vm"
mkdir -p "$stage/.afk-vm/out"
tests/wine/stage.sh "$stage" build/i686/quolmar-afk.exe build/i686-tests/*.exe ||
  { say "FAILED: staging the test programs"; exit 1; }
printf '%s\n' "$repo" >"$stage/.afk-vm/repo"
{
  echo 'set -u'
  printf 'export AFK_WINE_PREFIX=%q AFK_WINE_TIMEOUT=%q\n' "$guest_prefix" "$wine_limit"
  for e in ${envs[@]+"${envs[@]}"}; do printf 'export %q=%q\n' "${e%%=*}" "${e#*=}"; done
  echo 'echo "guest: $(nproc) processors, $(wine --version), kernel $(uname -r)"'
  echo 'tests/wine/session.sh start || { cp -f build/wine-session.log .afk-vm/out/ 2>/dev/null; exit 1; }'
  printf 'ctest --test-dir build/native --output-on-failure --no-tests=error --timeout %q' "$((wine_limit + 60))"
  printf ' %q' "$@"
  echo ' 2>&1 | tee .afk-vm/out/ctest.log'
  echo 'status=${PIPESTATUS[0]}'
  echo 'tests/wine/session.sh stop'
  echo 'cp -f build/wine-session.log build/native/Testing/Temporary/LastTest.log .afk-vm/out/ 2>/dev/null'
  echo 'exit "$status"'
} >"$stage/.afk-vm/job.sh"

# ---- the run
log=build/vm-i686.log
boot_status=0
"$here/boot.sh" "$image" "$stage" "$vm/out" "$log" "$machine_limit" || boot_status=$?
[[ ! -f "$vm/out/ctest.log" ]] || cp "$vm/out/ctest.log" "$result"
if ((boot_status == 124)); then
  # CTest announces each test as "Start N: NAME"; GoogleTest each case as "[ RUN ] NAME".
  last_test=$(sed -nE 's/\r$//; s/^afk-guest\| +Start +[0-9]+: (.*)/\1/p' "$log" | tail -n 1)
  last_case=$(sed -nE 's/\r$//; s/^afk-guest\| \[ RUN +\] (.*)/\1/p' "$log" | tail -n 1)
  say "FAILED: the machine was stopped at its limit of $machine_limit s while running ${last_test:-no test yet}${last_case:+ (last case started: $last_case)}; see $log"
  exit 1
fi
((boot_status == 0)) || { say "FAILED: the emulated machine did not complete its run; see $log"; exit 1; }
status=$(cat "$vm/out/status")
[[ -f "$result" ]] || { say "FAILED: no CTest output came back (exit status $status inside); see $log"; exit 1; }
[[ "$status" =~ ^[0-9]+$ ]] || { say "FAILED: bad status from inside: $status"; exit 1; }
exit "$status"
