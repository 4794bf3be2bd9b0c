#!/usr/bin/env bash
# Runs every test: installs what is missing, builds the trees, starts a Wine session and
# runs the native build's CTest: first the unit tests and the checks of the executables,
# then the Windows test programs under Wine (tests/wine/run-in-wine.sh), one leg per
# build: x86_64, and i686 (the product itself, with 32-bit test programs), here where
# the kernel runs 32-bit programs, elsewhere in an emulated machine (tests/vm/run.sh);
# then the same legs under Debian 13's Wine 10 (tests/wine10/run.sh), the i686 one only
# where this kernel runs it; then tests/fuzz/run.sh when present.
# Ends with one line "N passed, N failed" and a non-zero exit on any failure.
set -euo pipefail
cd "$(dirname "$0")"
repo=$(pwd)
mkdir -p build

# One test run at a time per tree: two runs would share one build and one Wine session.
exec 8>build/test.lock
if ! flock -n 8; then
  echo "test: another test run holds build/test.lock; waiting (up to 30 min)"
  flock -w 1800 8 || { echo "test: still locked; giving up" >&2; exit 1; }
fi

passed=0
failed=0
summary() {
  echo "$passed passed, $failed failed"
  ((failed == 0))
}

if ! scripts/setup.sh || ! ./build.sh; then
  echo "test: set-up or build failed" >&2
  failed=1
  summary || exit 1
fi

# The legs under Wine: each build whose programs this machine can run; i686 in an
# emulated machine where this kernel runs no 32-bit programs.
legs=(x86_64)
emulated=0
if scripts/runs-i386.sh; then
  legs+=(i686)
else
  emulated=1
fi

session=tests/wine/session.sh
if ! "$session" status; then
  # Ended when this run ends, pass or fail.
  trap '"$repo/$session" stop' EXIT
  if ! "$session" start; then
    echo "test: the Wine session did not start" >&2
    failed=1
    summary || exit 1
  fi
fi

# count_ctest NAME LOG STATUS: the counts of one CTest run, from its output in LOG and
# its exit STATUS, added to the totals and reported as "NAME: N of T passed".
# CTest ends with "NN% tests passed, F tests failed out of T".
count_ctest() {
  local name=$1 log=$2 status=$3 counts ctest_failed ctest_total
  counts=$(sed -nE 's/^[0-9]+% tests passed, ([0-9]+) tests? failed out of ([0-9]+).*/\1 \2/p' "$log" 2>/dev/null | tail -n 1)
  if [[ -z "$counts" ]]; then
    echo "test: $name: ctest reported no results" >&2
    failed=$((failed + 1))
    results+=("$name: FAILED, no results")
    return
  fi
  read -r ctest_failed ctest_total <<<"$counts"
  # A CTest failure that no test accounts for still fails the run.
  ((status == 0 || ctest_failed > 0)) || ctest_failed=$((ctest_failed + 1))
  passed=$((passed + ctest_total - ctest_failed))
  failed=$((failed + ctest_failed))
  results+=("$name: $((ctest_total - ctest_failed)) of $ctest_total passed")
}

# run_leg NAME RUNNER CTEST-ARGS...: one CTest run, reported as NAME. RUNNER is called
# as `RUNNER --result LOG CTEST-ARGS...` and writes CTest's output to LOG
# (build/ctest-NAME.log, NAME spelt for a file name): local_ctest here, tests/vm/run.sh
# in the emulated machine, tests/wine10/run.sh in the Debian 13 root. A RUNNER that
# exits 3 could not run here and has written "not run: REASON" to LOG.
run_leg() {
  local name=$1 runner=$2; shift 2
  local log status=0
  log="build/ctest-$(tr -cs 'A-Za-z0-9_' '-' <<<"$name" | sed 's/-*$//').log"
  echo "test: $name"
  "$runner" --result "$log" "$@" || status=$?
  if ((status == 3)) && [[ "$(head -c 9 "$log")" == "not run: " ]]; then
    not_run+=("$name: $(cat "$log")")
    return
  fi
  count_ctest "$name" "$log" "$status"
}

local_ctest() {
  local log=$2; shift 2
  ctest --test-dir build/native --output-on-failure --no-tests=error "$@" 2>&1 | tee "$log"
}

results=()
not_run=()
run_leg native local_ctest -LE '^wine_'
for leg in "${legs[@]}"; do
  name=$leg
  [[ "$leg" != i686 ]] || name='i686 (this kernel)'
  run_leg "$name" local_ctest -L "^wine_${leg}\$"
done
((!emulated)) || run_leg 'i686 (emulated machine)' tests/vm/run.sh -L '^wine_i686$'
# The same legs under the next Wine: Debian 13's, in a root of its own. Where the i686
# leg runs in the emulated machine, it runs under Debian 12's Wine only.
for leg in "${legs[@]}"; do
  run_leg "$leg (Wine 10)" tests/wine10/run.sh -L "^wine_${leg}\$"
done

if [[ -f tests/fuzz/run.sh ]]; then
  echo "test: tests/fuzz/run.sh"
  fuzz=(bash tests/fuzz/run.sh)
  [[ ! -x tests/fuzz/run.sh ]] || fuzz=(tests/fuzz/run.sh)
  if "${fuzz[@]}"; then
    passed=$((passed + 1))
    results+=("fuzz: passed")
  else
    echo "test: tests/fuzz/run.sh failed" >&2
    failed=$((failed + 1))
    results+=("fuzz: FAILED")
  fi
fi

printf 'test: %s\n' "${results[@]}"
((${#not_run[@]} == 0)) || printf '%s\n' "${not_run[@]}"
summary
