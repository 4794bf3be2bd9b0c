#!/usr/bin/env bats
# shellcheck disable=SC2030,SC2031 # each test runs in a subshell of its own, and so are its totals
# The counting of results: each leg's in ./test.sh, from the JUnit report its runner
# writes (CTest's, bats') and its exit status, and the run's own results (a leg told by
# its exit status, not run, set-up failed); its closing "N passed, N failed", and
# build/results.xml, which holds them all and which .ci/run counts, here or brought out
# of a bare root. A run must never read as passed when a leg failed or said nothing.

setup() {
  # shellcheck source=tests/harness/helpers.bash
  . "$BATS_TEST_DIRNAME/helpers.bash"
  copy_repo test.sh scripts/lib scripts/junit.py .ci/run
  copy_legs
}

# The reports, as CTest 3.25 and bats 1.8 write them (trimmed to what is read).
ctest_report() {
  cat <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<testsuite name="native" tests="5" failures="2" disabled="0" skipped="1">
  <testcase name="unit" classname="unit" time="1.2" status="run"><system-out/></testcase>
  <testcase name="audit" classname="audit" time="0.3" status="run"><system-out/></testcase>
  <testcase name="wine_prefix_x86_64" classname="p" time="0.4" status="fail"><failure message=""/></testcase>
  <testcase name="wine_x86_64" classname="w" time="0" status="notrun"><skipped message="Fixture dependency failed"/></testcase>
  <testcase name="self" classname="s" time="0" status="notrun"><skipped message="SKIP_RETURN_CODE=77"/></testcase>
</testsuite>
XML
}
bats_report() {
  cat <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<testsuites time="0.2">
<testsuite name="a.bats" tests="3" failures="0" errors="0" skipped="1">
    <testcase classname="a.bats" name="one" time="0.1" />
    <testcase classname="a.bats" name="two" time="0.1" />
    <testcase classname="a.bats" name="three" time="0"><skipped>not root</skipped></testcase>
</testsuite>
</testsuites>
XML
}

# told REPORT STATUS: in a fresh copy of test.sh's results, the leg "native" whose runner
# left REPORT (ctest, bats, cut: a report cut short, empty: one with no test in it, none:
# no report) and exited with STATUS; prints "PASSED FAILED SKIPPED RESULT-LINE".
told() {
  (
    . "$repo/test.sh"
    rm -rf "$results_dir"
    mkdir -p "$results_dir"
    case $1 in
      ctest) ctest_report >"$results_dir/native.xml" ;;
      bats) bats_report >"$results_dir/native.xml" ;;
      cut) bats_report | head -n 4 >"$results_dir/native.xml" ;;
      empty) echo '<testsuites><testsuite name="none" tests="0"/></testsuites>' >"$results_dir/native.xml" ;;
    esac
    result_leg native "$2" 2>/dev/null
    tally
    echo "$passed $failed $skipped ${results[*]}"
  )
}

@test "counts: a leg's report, a failing test and one not run, a skip, none, one cut short, one with no test, a failure no test accounts for" {
  local report status want
  # REPORT | STATUS | PASSED FAILED SKIPPED RESULT
  while IFS='|' read -r report status want; do
    [[ "$(told "$report" "$status")" == "$want" ]] ||
      fail "report $report, exit $status: $(told "$report" "$status"), not $want"
  done <<'CASES'
ctest|8|2 2 1 native: 2 of 5 passed, 1 skipped
bats|0|2 0 1 native: 2 of 3 passed, 1 skipped
bats|1|2 1 1 native: 2 of 4 passed, 1 skipped; exit status 1, though no test failed
ctest|0|2 2 1 native: 2 of 5 passed, 1 skipped
none|0|0 1 0 native: FAILED, no results (its runner's words are above)
none|124|0 1 0 native: FAILED, no results (its runner's words are above)
cut|1|0 1 0 native: FAILED, no results (its runner's words are above)
empty|0|0 1 0 native: FAILED, ran no test
CASES
}

@test "counts: the run's own results, the closing line and build/results.xml, which .ci/run reads, here and from a bare root" {
  local out=$BATS_TEST_TMPDIR/test.log
  # A run: a leg with a report, the fuzz leg failed, a leg passed by its exit status, one
  # not run here under CI, and the set-up failed.
  (
    # shellcheck source=/dev/null # test.sh: followed once, in told; each more costs shellcheck seconds
    . "$repo/test.sh"
    mkdir -p "$results_dir"
    ctest_report >"$results_dir/native.xml"
    result_leg native 8
    result_exit fuzz 1
    result_exit harness 0
    result_fail i686-vm "not run here: not root"
    run_failed "set-up failed"
  ) >"$out" 2>&1 && fail "the run passed with failures: $(cat "$out")"
  [[ "$(tail -n 1 "$out")" == "3 passed, 5 failed, 1 skipped" ]] || fail "$(cat "$out")"
  grep -qx 'test: fuzz: FAILED, exit status 1' "$out" || fail "$(cat "$out")"
  grep -qx 'test: harness: passed' "$out" || fail "$(cat "$out")"
  grep -qx 'test: run: FAILED, set-up failed' "$out" || fail "$(cat "$out")"

  # .ci/run counts the run's whole report: here, or as tests/fresh/run.sh brings it out.
  . "$repo/.ci/run"
  cd "$repo"
  passed=0 failed=0 skipped=0
  count build/results.xml || fail "no report"
  ((passed == 3 && failed == 5 && skipped == 1)) || fail ".ci/run read $passed passed, $failed failed"

  # No report, or one that is none (./test.sh killed, say): count fails, which .ci/run
  # counts as a failure.
  rm build/results.xml
  run count build/results.xml
  assert_failure
  echo '<?xml version="1.0"?><testsuites>' >build/results.xml
  run count build/results.xml
  assert_failure
}

@test "counts: a run whose results cannot be written (no Python before set-up) still fails" {
  local out=$BATS_TEST_TMPDIR/test.log
  (
    # shellcheck source=/dev/null # test.sh: followed once, in told; each more costs shellcheck seconds
    . "$repo/test.sh"
    junit=$BATS_TEST_TMPDIR/no-such-program
    run_failed "set-up failed"
  ) >"$out" 2>&1 && fail "the run passed: $(cat "$out")"
  grep -qxE '0 passed, [1-9][0-9]* failed' "$out" || fail "$(cat "$out")"
}

@test "counts: all reports told in one reading; one that cannot be read fails, and the others still count" {
  (
    # shellcheck source=/dev/null # test.sh: followed once, in told; each more costs shellcheck seconds
    . "$repo/test.sh"
    mkdir -p "$results_dir"
    ctest_report >"$results_dir/native.xml"
    echo '<testsuite><testcase' >"$results_dir/harness.xml"
    bats_report >"$results_dir/x86_64.xml"
    tally 2>/dev/null
    [[ "${results[*]/%/;}" == "native: 2 of 5 passed, 1 skipped; harness: FAILED, its report could not be read; x86_64: 2 of 3 passed, 1 skipped;" ]] ||
      fail "results: ${results[*]}"
    ((passed == 4 && failed == 3 && skipped == 2)) || fail "$passed passed, $failed failed, $skipped skipped"
    # A reading that fails whole (no Python, say) leaves no report uncounted.
    junit=false
    tally
    ((failed == 1)) && [[ "${results[*]}" == "run: FAILED, the reports could not all be read" ]] ||
      fail "$failed failed: ${results[*]}"
  )
}
