#!/usr/bin/env bats
# The counting of results: each leg's in ./test.sh (count_ctest on CTest's output,
# count_tap on bats'), its closing "N passed, N failed", and .ci/run's reading of that
# line, as ./test.sh prints it here or as tests/fresh/run.sh passes it on from a bare
# root. A run must never read as passed when a leg failed or said nothing.

setup() {
  # shellcheck source=tests/harness/helpers.bash
  . "$BATS_TEST_DIRNAME/helpers.bash"
  copy_repo test.sh scripts/lib .ci/run
}

# counted FUNCTION LOG-TEXT STATUS: in a fresh copy of test.sh's totals, counts one leg
# named "leg" whose log holds LOG-TEXT ("-": no log at all) and whose runner exited
# with STATUS; prints "PASSED FAILED RESULT-LINE".
counted() {
  (
    . "$repo/test.sh"
    log=$BATS_TEST_TMPDIR/leg.log
    rm -f "$log"
    [[ "$2" == - ]] || printf '%b' "$2" >"$log"
    "$1" leg "$log" "$3" 2>/dev/null
    echo "$passed $failed ${results[*]}"
  )
}

@test "counts: CTest's summary, a failing one, none at all, and a failure no test accounts for" {
  local log status want
  # LOG | STATUS | PASSED FAILED RESULT
  while IFS='|' read -r log status want; do
    [[ "$(counted count_ctest "$log" "$status")" == "$want" ]] ||
      fail "log '$log', exit $status: $(counted count_ctest "$log" "$status"), not $want"
  done <<'CASES'
Start 8: soak_short_x86_64\n100% tests passed, 0 tests failed out of 8\n\nTotal Test time (real) = 90.1 sec\n|0|8 0 leg: 8 of 8 passed
75% tests passed, 2 tests failed out of 8\n\nThe following tests FAILED:\n|8|6 2 leg: 6 of 8 passed
100% tests passed, 0 tests failed out of 8\n|1|7 1 leg: 7 of 8 passed
0% tests passed, 1 tests failed out of 1\n|8|0 1 leg: 0 of 1 passed
-|1|0 1 leg: FAILED, no CTest results (its runner's words are above)
Start 3: wine_x86_64\nstopped at its limit of 1800 s\n|1|0 1 leg: FAILED, no CTest results (its runner's words are above)
100% tests passed, 0 tests failed out of 2\n50% tests passed, 1 tests failed out of 2\n|8|1 1 leg: 1 of 2 passed
CASES
}

@test "counts: bats' TAP lines, a failing test, tests that never reported, and no plan" {
  local log status want
  # LOG | STATUS | PASSED FAILED RESULT
  while IFS='|' read -r log status want; do
    [[ "$(counted count_tap "$log" "$status")" == "$want" ]] ||
      fail "log '$log', exit $status: $(counted count_tap "$log" "$status"), not $want"
  done <<'CASES'
1..3\nok 1 one\nok 2 two\nok 3 three\n|0|3 0 leg: 3 of 3 passed
1..3\nok 1 one\nnot ok 2 two ok\n# (in test file x.bats, line 3)\n#   `false' failed\nok 3 three\n|1|2 1 leg: 2 of 3 passed
1..3\nok 1 one\nnot ok 2 two # timeout after 60s\nok 3 three\n|1|2 1 leg: 2 of 3 passed
1..5\nok 1 one\nok 2 two\nharness: stopped at its limit of 300 s\n|124|2 3 leg: 2 of 5 passed
1..2\nok 1 one\nok 2 two\n|1|1 1 leg: 1 of 2 passed
harness: bats is not installed\n|1|0 1 leg: FAILED, no TAP results (its runner's words are above)
-|1|0 1 leg: FAILED, no TAP results (its runner's words are above)
CASES
}

@test "counts: the closing line of ./test.sh is what .ci/run reads, here and from a bare root" {
  local out=$BATS_TEST_TMPDIR/test.log
  # A run of ./test.sh: a leg passed, a leg with a failure, the fuzz leg failed.
  (
    . "$repo/test.sh"
    printf '100%% tests passed, 0 tests failed out of 8\n' >"$BATS_TEST_TMPDIR/a.log"
    printf '1..3\nok 1 one\nnot ok 2 two\nok 3 three\n' >"$BATS_TEST_TMPDIR/b.log"
    count_ctest native "$BATS_TEST_TMPDIR/a.log" 0
    count_tap harness "$BATS_TEST_TMPDIR/b.log" 1
    count_exit fuzz 1
    summary
  ) >"$out" 2>&1 && fail "summary passed a run with failures: $(cat "$out")"
  [[ "$(tail -n 1 "$out")" == "10 passed, 2 failed" ]] || fail "$(cat "$out")"

  # .ci/run: the last such line counts, unmarked or marked as the bare root's run marks
  # every line of ./test.sh inside ("fresh|  ").
  . "$repo/.ci/run"
  passed=0 failed=0
  count "$out"
  ((passed == 10 && failed == 2)) || fail ".ci/run read $passed passed, $failed failed"
  { echo "fresh: a bare bookworm root"; echo "0 passed, 0 failed"; sed 's/^/fresh|  /' "$out"
    echo "fresh: FAILED: ./test.sh inside the bare root failed"; } >"$BATS_TEST_TMPDIR/fresh.log"
  passed=1 failed=0
  count "$BATS_TEST_TMPDIR/fresh.log"
  ((passed == 11 && failed == 2)) || fail ".ci/run read $passed passed, $failed failed"

  # No such line (./test.sh killed, say): count fails, which .ci/run counts as a failure.
  head -n 2 "$out" >"$BATS_TEST_TMPDIR/cut.log"
  passed=0 failed=0
  run count "$BATS_TEST_TMPDIR/cut.log"
  assert_failure
}
