#!/usr/bin/env bats
# The harness's own run (tests/harness/run.sh) stopped at its limit, AFK_HARNESS_TIMEOUT:
# bats' report would hold the test it stopped as passed, so none is kept, and the run
# says which test was running. On a copy of run.sh beside a suite of stand-in tests.

setup() {
  # shellcheck source=tests/harness/helpers.bash
  . "$BATS_TEST_DIRNAME/helpers.bash"
  copy_repo tests/harness/run.sh
  # shellcheck disable=SC2016 # the stand-in suite's own expansions
  printf '%s\n' '@test "quick" { true; }' '@test "hangs" { sleep 60; }' '@test "never reached" { true; }' \
    >"$repo/tests/harness/suite.bats"
}

@test "harness run: stopped at its limit, it keeps no report and names the test it stopped" {
  AFK_HARNESS_TIMEOUT=3 run "$repo/tests/harness/run.sh" --junit "$BATS_TEST_TMPDIR/report.xml"
  assert_failure 124
  assert_output --partial "harness: stopped at its limit of 3 s while running: hangs"
  [[ ! -e "$BATS_TEST_TMPDIR/report.xml" ]] || fail "a report was kept: $(cat "$BATS_TEST_TMPDIR/report.xml")"
}
