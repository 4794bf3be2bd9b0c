#!/usr/bin/env bash
# Runs the harness's own tests (tests/harness/*.bats, each named for what it checks:
# grep -h '^@test' tests/harness/*.bats lists them) with bats, printing TAP: "1..T", then
# "ok N NAME" or "not ok N NAME" for each test; with --junit FILE, bats' JUnit report of
# the run too, which ./test.sh reads its result from.
#
# Usage: tests/harness/run.sh [--junit FILE] [BATS-ARGS...]   (-f REGEX: only the tests it matches)
# Exit: 0 when every test passed; non-zero otherwise, 124 when stopped at its limit.
#
# Each test has a limit, AFK_HARNESS_TEST_TIMEOUT: past it, bats ends it and reports it
# as "not ok N NAME # timeout after 60s". The whole run has another, AFK_HARNESS_TIMEOUT,
# should bats itself hang (their defaults: scripts/lib/limits.sh); this then says which
# file's test was running. AFK_HARNESS_JOBS files (default two for each processor this
# run may use) run at once, each file's tests one after another: most of the tests wait
# on processes of their own, and bats prints each file's lines once the file has ended.
# The tests need bats, bats-support, bats-assert and GNU parallel (scripts/setup.sh),
# run on copies in temporary folders, and touch neither build/ nor what the machine keeps.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=../../scripts/lib/limits.sh
. "$here/../../scripts/lib/limits.sh"
test_limit=${AFK_HARNESS_TEST_TIMEOUT:-${limits[AFK_HARNESS_TEST_TIMEOUT]}}
limit=${AFK_HARNESS_TIMEOUT:-${limits[AFK_HARNESS_TIMEOUT]}}
jobs=${AFK_HARNESS_JOBS:-$((2 * $(nproc)))}
junit=''
if [[ "${1:-}" == --junit ]]; then
  junit=${2:?usage: $0 [--junit FILE] [BATS-ARGS...]}
  shift 2
fi
for n in "$test_limit" "$limit"; do
  [[ "$n" =~ ^[1-9][0-9]*$ ]] || { echo "harness: bad time limit: $n" >&2; exit 2; }
done
# This run's own limits, not the tests': their runs of ./test.sh check those in use.
unset AFK_HARNESS_TEST_TIMEOUT AFK_HARNESS_TIMEOUT
[[ "$jobs" =~ ^[1-9][0-9]*$ ]] || { echo "harness: bad AFK_HARNESS_JOBS: $jobs" >&2; exit 2; }
command -v bats >/dev/null || { echo "harness: bats is not installed (scripts/setup.sh)" >&2; exit 1; }
# bats runs files side by side through GNU parallel.
command -v parallel >/dev/null || { echo "harness: GNU parallel is not installed (scripts/setup.sh)" >&2; exit 1; }

# bats and the tests keep their files in a folder of this run's own, removed at its end
# even when the run was stopped at its limit, which leaves bats no time to.
scratch=$(mktemp -d "${TMPDIR:-/tmp}/afk-harness.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
tap=$scratch/tap.txt
report=()
if [[ -n "$junit" ]]; then
  rm -f "$junit"
  mkdir -p "$scratch/report"
  report=(--report-formatter junit --output "$scratch/report")
fi
status=0
# bats 1.8 leaves its report's writer running once it has itself ended: all that the run
# starts holds this lock, which the kernel lets go once the last of them has ended.
exec {held}>"$scratch/bats.lock"
flock "$held"
TMPDIR=$scratch BATS_TEST_TIMEOUT=$test_limit timeout -k 10 "$limit" bats --tap \
  --jobs "$jobs" --no-parallelize-within-files ${report[@]+"${report[@]}"} "$@" "$here" |
  tee "$tap" || status=$?
exec {held}>&-
flock -w 60 "$scratch/bats.lock" true || echo "harness: what bats started still runs 60 s after it ended" >&2
# A run stopped at its limit may leave a report of the tests that had reported, and of
# the one it stopped as passed: it is not kept, so the leg fails with no results, and the
# words below name that test's file.
if [[ -n "$junit" && -f "$scratch/report/report.xml" ]] && ((status != 124 && status != 137)); then
  cp "$scratch/report/report.xml" "$junit"
fi

# running_file: the file of the first test that had not reported when the run was
# stopped: bats prints the files' lines in the order of their names, each file's once it
# has ended, so that file had not ended (nor, maybe, some after it, run beside it).
running_file() {
  local reported file tests
  reported=$(grep -cE '^(not )?ok [0-9]+' "$tap") || true
  while IFS= read -r -d '' file; do
    tests=$(grep -c '^@test ' "$file") || true
    ((reported >= tests)) || { echo "${file##*/}"; return; }
    reported=$((reported - tests))
  done < <(find "$here" -maxdepth 1 -name '*.bats' -print0 | sort -z)
  echo "none (all had reported)"
}
if ((status == 124 || status == 137)); then
  if (($#)); then
    echo "harness: stopped at its limit of $limit s, after $(grep -cE '^(not )?ok ' "$tap" || true) tests"
  else
    echo "harness: stopped at its limit of $limit s while running a test of $(running_file) ($jobs files at a time)"
  fi
fi
exit "$status"
