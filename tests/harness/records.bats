#!/usr/bin/env bats
# Legs side by side that both run build/native's CTest (the two Wine 8 pairs, where this
# kernel runs 32-bit programs; tee_ctest, tests/wine/ctest-leg.sh): each keeps a CTest
# record of its own, which holds its own tests' output alone, and none is written in
# build/native, which they share. The job a runner runs inside its machine or root
# (runner_job) keeps its own too, and brings back its record's LastTest.log. On a copy of the work tree whose build/native holds a
# test list written here: each leg's test waits until the other's has started, so that
# the two pass only side by side.

setup() {
  # shellcheck source=tests/harness/helpers.bash
  . "$BATS_TEST_DIRNAME/helpers.bash"
  copy_repo tests/wine/ctest-leg.sh tests/wine/run-in-wine.sh scripts/lib scripts/junit.py tests/legs/legs.txt \
    tests/vm/make-image.sh tests/wine10/make-root.sh
  unset AFK_TREE_LOCK
  export MARKS=$BATS_TEST_TMPDIR/marks
  mkdir -p "$MARKS" "$repo/build/native" "$repo/build/results"
  # test NAME OTHER: notes that it started, waits (up to 20 s) for OTHER, and says so.
  cat >"$BATS_TEST_TMPDIR/test" <<STANDIN
#!/usr/bin/env bash
. $(printf %q "$repo_real/scripts/lib/poll.sh")
touch "\$MARKS/started-\$1"
poll 20 test -e "\$MARKS/started-\$2" || { echo "\$1: \$2 did not run beside it"; exit 1; }
echo "the output of \$1's test"
STANDIN
  chmod +x "$BATS_TEST_TMPDIR/test"
  local leg other
  for leg in one two; do
    other=one
    [[ "$leg" == two ]] || other=two
    printf 'add_test(%s_test "%s" "%s" "%s")\nset_tests_properties(%s_test PROPERTIES LABELS "wine_%s")\n' \
      "$leg" "$BATS_TEST_TMPDIR/test" "$leg" "$other" "$leg" "$leg"
  done >"$repo/build/native/CTestTestfile.cmake"
}

@test "records: two legs side by side each keep a CTest record of their own, with their own tests alone; none in build/native" {
  local leg other record beside ended
  # A run before's record, which goes.
  mkdir -p "$repo/build/ctest-one/Testing/Temporary"
  echo "a run before" >"$repo/build/ctest-one/Testing/Temporary/LastTestsFailed.log"
  cd "$repo"
  . scripts/lib/legs.sh
  tee_ctest build/ctest-one.log build/results/one.xml -L '^wine_one$' >/dev/null 2>&1 &
  beside=$!
  ended=0
  tee_ctest build/ctest-two.log build/results/two.xml -L '^wine_two$' >/dev/null 2>&1 || ended=$?
  wait "$beside" || ended=$?
  ((ended == 0)) || fail "the legs did not both pass side by side: $(cat build/ctest-*.log)"
  for leg in one two; do
    other=one
    [[ "$leg" == two ]] || other=two
    record=$repo/build/ctest-$leg/Testing/Temporary/LastTest.log
    [[ -f "$record" ]] || fail "$leg kept no record of its own: $(find "$repo/build" -name 'LastTest*.log')"
    grep -q "the output of $leg's test" "$record" || fail "$leg's record lacks its test: $(cat "$record")"
    ! grep -qE "the output of $other's test|${other}_test" "$record" || fail "$leg's record holds $other's test: $(cat "$record")"
    grep -q "name=\"${leg}_test\"" "$repo/build/results/$leg.xml" && ! grep -q "${other}_test" "$repo/build/results/$leg.xml" ||
      fail "$leg's report: $(cat "$repo/build/results/$leg.xml")"
  done
  [[ ! -e "$repo/build/native/Testing" ]] || fail "a record in build/native: $(find "$repo/build/native/Testing" -type f)"
  [[ ! -e "$repo/build/ctest-one/Testing/Temporary/LastTestsFailed.log" ]] || fail "the record of a run before stayed"
}

@test "records: a runner's job keeps its CTest record in its own tree, and brings back its LastTest.log, output and report" {
  local out=build/job-out
  # The job's Wine session: a stand-in that keeps a log.
  # shellcheck disable=SC2016 # the stand-in's own expansions
  printf '#!/bin/sh\necho "session $1" >>build/wine-session.log\n' >"$repo/tests/wine/session.sh"
  chmod +x "$repo/tests/wine/session.sh"
  touch "$MARKS/started-two"
  # shellcheck disable=SC2016 # the writer's own expansions
  bash -c '. "$1/scripts/lib/leg-runner.sh" && runner_options x86_64-wine10 -L "^wine_one\$" &&
    runner_job "$1/build/job.sh" "$2"' writer "$repo" "$out" || fail "the job could not be written"
  run bash -c 'cd "$1" && bash build/job.sh' job "$repo"
  assert_success
  grep -q "name=\"one_test\"" "$repo/$out/junit.xml" || fail "report: $(cat "$repo/$out/junit.xml")"
  grep -qE 'Test +#1: one_test \.+ +Passed' "$repo/$out/ctest.log" || fail "output: $(cat "$repo/$out/ctest.log")"
  grep -q "the output of one's test" "$repo/$out/LastTest.log" || fail "no record came back: $(ls "$repo/$out")"
  grep -qx "session start" "$repo/$out/wine-session.log" || fail "no session log came back: $(ls "$repo/$out")"
  [[ ! -e "$repo/build/native/Testing" ]] || fail "a record in build/native: $(find "$repo/build/native/Testing" -type f)"
}
