#!/usr/bin/env bats
# The harness's own run (tests/harness/run.sh) stopped at its limit, AFK_HARNESS_TIMEOUT:
# bats' report would hold the test it stopped as passed, so none is kept, and the run
# says which file's test was running. On a copy of run.sh beside stand-in tests.

setup() {
  # shellcheck source=tests/harness/helpers.bash
  . "$BATS_TEST_DIRNAME/helpers.bash"
  copy_repo tests/harness/run.sh scripts/lib/limits.sh
  printf '%s\n' '@test "quick" { true; }' '@test "hangs" { sleep 60; }' '@test "never reached" { true; }' \
    >"$repo/tests/harness/b.bats"
  printf '%s\n' '@test "first" { true; }' >"$repo/tests/harness/a.bats"
  printf '%s\n' '@test "last" { true; }' >"$repo/tests/harness/c.bats"
}

@test "harness run: stopped at its limit, it keeps no report and names the file of the test it stopped" {
  AFK_HARNESS_TIMEOUT=3 AFK_HARNESS_JOBS=2 run "$repo/tests/harness/run.sh" --junit "$BATS_TEST_TMPDIR/report.xml"
  assert_failure 124
  assert_output --partial "harness: stopped at its limit of 3 s while running a test of b.bats (2 files at a time)"
  [[ ! -e "$BATS_TEST_TMPDIR/report.xml" ]] || fail "a report was kept: $(cat "$BATS_TEST_TMPDIR/report.xml")"
}
