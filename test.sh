#!/usr/bin/env bash
# Runs every test: installs what is missing, builds the trees, starts a Wine session and
# runs the native build's CTest: first the unit tests and the checks of the executables,
# then the Windows test programs under Wine (tests/wine/run-in-wine.sh), one leg per
# build: x86_64, and i686 (the product itself, with 32-bit test programs) where the
# kernel runs 32-bit programs; then tests/fuzz/run.sh when present.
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

# The legs under Wine: each build whose programs this machine can run.
legs=(x86_64)
not_run=''
if scripts/runs-i386.sh; then
  legs+=(i686)
else
  not_run='i686: not run: this kernel runs no 32-bit programs'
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

# run_ctest NAME CTEST-ARGS...: one CTest run, its counts added to the totals and
# reported as "NAME: N passed, N failed".
# CTest ends with "NN% tests passed, F tests failed out of T".
run_ctest() {
  local name=$1; shift
  local log="build/ctest-$name.log" status=0 counts ctest_failed ctest_total
  echo "test: $name"
  ctest --test-dir build/native --output-on-failure --no-tests=error "$@" 2>&1 | tee "$log" || status=$?
  counts=$(sed -nE 's/^[0-9]+% tests passed, ([0-9]+) tests? failed out of ([0-9]+).*/\1 \2/p' "$log" | tail -n 1)
  if [[ -z "$counts" ]]; then
    echo "test: $name: ctest reported no results" >&2
    failed=$((failed + 1))
    return
  fi
  read -r ctest_failed ctest_total <<<"$counts"
  # A CTest failure that no test accounts for still fails the run.
  ((status == 0 || ctest_failed > 0)) || ctest_failed=$((ctest_failed + 1))
  passed=$((passed + ctest_total - ctest_failed))
  failed=$((failed + ctest_failed))
  results+=("$name: $((ctest_total - ctest_failed)) of $ctest_total passed")
}

results=()
run_ctest native -LE '^wine_'
for leg in "${legs[@]}"; do
  run_ctest "$leg" -L "^wine_${leg}\$"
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
[[ -z "$not_run" ]] || echo "$not_run"
summary
