#!/usr/bin/env bash
# Runs every test: installs what is missing, builds the three trees, starts a Wine
# session and runs the native build's CTest (unit tests, and the Windows test programs
# under Wine through tests/wine/run-in-wine.sh); then tests/fuzz/run.sh when present.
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

# CTest ends with "NN% tests passed, F tests failed out of T".
log=build/ctest.log
status=0
ctest --test-dir build/native --output-on-failure --no-tests=error 2>&1 | tee "$log" || status=$?
counts=$(sed -nE 's/^[0-9]+% tests passed, ([0-9]+) tests? failed out of ([0-9]+).*/\1 \2/p' "$log" | tail -n 1)
if [[ -n "$counts" ]]; then
  read -r ctest_failed ctest_total <<<"$counts"
  passed=$((passed + ctest_total - ctest_failed))
  failed=$((failed + ctest_failed))
  # A CTest failure that no test accounts for still fails the run.
  ((status == 0 || ctest_failed > 0)) || failed=$((failed + 1))
else
  echo "test: ctest reported no results" >&2
  failed=$((failed + 1))
fi

if [[ -f tests/fuzz/run.sh ]]; then
  echo "test: tests/fuzz/run.sh"
  fuzz=(bash tests/fuzz/run.sh)
  [[ ! -x tests/fuzz/run.sh ]] || fuzz=(tests/fuzz/run.sh)
  if "${fuzz[@]}"; then
    passed=$((passed + 1))
  else
    echo "test: tests/fuzz/run.sh failed" >&2
    failed=$((failed + 1))
  fi
fi

summary
