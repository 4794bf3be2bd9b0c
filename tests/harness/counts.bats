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
  server_pid=''
}

teardown() {
  [[ -z "$server_pid" ]] || end_pid "$server_pid"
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

# told REPORT STATUS [LEG]: in a fresh copy of test.sh's results, the leg LEG (native)
# whose runner left REPORT (ctest, bats, cut: a report cut short, empty: one with no test
# in it, none: no report; or "gtest ENTRY...", a Wine leg's CTest report and its
# programs' reports of their cases, gtest_leg_report) and exited with STATUS; or, for
# REPORT run, LEG's own command, its output in $BATS_TEST_TMPDIR/leg.log, once a run
# before left reports of cases in its folder. Prints "PASSED FAILED SKIPPED RESULT-LINE".
told() {
  (
    local leg=${3:-native} status=$2 entries entry
    . "$repo/test.sh"
    rm -rf "$results_dir"
    mkdir -p "$results_dir"
    case $1 in
      ctest) ctest_report >"$results_dir/$leg.xml" ;;
      bats) bats_report >"$results_dir/$leg.xml" ;;
      cut) bats_report | head -n 4 >"$results_dir/$leg.xml" ;;
      empty) echo '<testsuites><testsuite name="none" tests="0"/></testsuites>' >"$results_dir/$leg.xml" ;;
      gtest\ *)
        read -r -a entries <<<"${1#gtest }"
        mkdir -p "$results_dir/$leg"
        gtest_leg_report "${entries[@]}" >"$results_dir/$leg.xml"
        for entry in "${entries[@]}"; do
          [[ "${entry#*:}" == - ]] || gtest_report "${entry#*:}" >"$results_dir/$leg/${entry%%=*}_$leg.xml"
        done ;;
      run)
        mkdir -p "$results_dir/$leg"
        gtest_report passing | tee "$results_dir/$leg/wine_code_page_$leg.xml" >"$results_dir/$leg/soak_short_$leg.xml"
        leg_command "$leg"
        "${command[@]}" >"$BATS_TEST_TMPDIR/leg.log" 2>&1 || status=$? ;;
    esac
    result_leg "$leg" "$status" 2>/dev/null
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

# gtest_leg_report ENTRY...: a Wine leg's CTest report, its tests as the ENTRYs name them
# ("NAME=STATUS:CASES", NAME without the leg's suffix, STATUS CTest's run, fail or
# notrun), each with CASES, the report of its GoogleTest program's cases that told puts
# in the leg's folder (gtest_report; -: none).
gtest_leg_report() {
  local entry name status
  echo '<?xml version="1.0" encoding="UTF-8"?>'
  echo '<testsuite name="x86_64" tests="3" failures="0" disabled="0" skipped="0">'
  for entry in "$@"; do
    name=${entry%%=*}_x86_64 status=${entry#*=} status=${status%%:*}
    case $status in
      run) echo "<testcase name=\"$name\" classname=\"$name\" time=\"1\" status=\"run\"><system-out/></testcase>" ;;
      fail) echo "<testcase name=\"$name\" classname=\"$name\" time=\"1\" status=\"fail\"><failure message=\"Failed\"/></testcase>" ;;
      notrun) echo "<testcase name=\"$name\" classname=\"$name\" time=\"0\" status=\"notrun\"><skipped message=\"Fixture dependency failed\"/></testcase>" ;;
    esac
  done
  echo '</testsuite>'
}
# The reports of a GoogleTest program's cases, as GoogleTest 1.12 writes them
# (--gtest_output=xml; trimmed to what is read): passing, two cases that pass;
# mixed, a case of each kind: passing, failing, skipped (GTEST_SKIP) and disabled
# (DISABLED_); clean, the same less the failure; cut, one cut short.
gtest_report() {
  local cases
  case $1 in
    passing) cases='<testcase name="Draws" status="run" result="completed" time="0.1" classname="WinePrefix" />
    <testcase name="Sizes" status="run" result="completed" time="0.1" classname="WinePrefix" />' ;;
    mixed | clean | cut) cases='<testcase name="Opens" status="run" result="completed" time="0.3" classname="MainWindow" />
    <testcase name="Closes" status="run" result="completed" time="0.2" classname="MainWindow" />'
      [[ $1 == clean ]] || cases+='
    <testcase name="Reads" status="run" result="completed" time="0.1" classname="MainWindow">
      <failure message="main_window_test.cpp:40&#x0A;Expected: true" type=""><![CDATA[main_window_test.cpp:40
Expected: true]]></failure>
    </testcase>'
      cases+='
    <testcase name="Waits" status="run" result="skipped" time="0" classname="MainWindow">
      <skipped message="main_window_test.cpp:52&#x0A;no timer here"><![CDATA[main_window_test.cpp:52
no timer here]]></skipped>
    </testcase>
    <testcase name="DISABLED_Resizes" status="notrun" result="suppressed" time="0" classname="MainWindow" />' ;;
  esac
  {
    echo '<?xml version="1.0" encoding="UTF-8"?>'
    echo '<testsuites tests="5" failures="1" disabled="1" errors="0" time="0.6" name="AllTests">'
    echo '  <testsuite name="MainWindow" tests="5" failures="1" disabled="1" skipped="1" errors="0" time="0.6">'
    echo "    $cases"
    echo '  </testsuite>'
    echo '</testsuites>'
  } | if [[ $1 == cut ]]; then sed -n 1,5p; else cat; fi
}

@test "counts: a Wine leg counts its GoogleTest programs' cases: passing, failing, skipped, disabled; a crash with no report, a failure at exit, a report cut short" {
  local entries status want got
  # ENTRIES | STATUS | PASSED FAILED SKIPPED RESULT
  while IFS='|' read -r entries status want; do
    got=$(told "gtest $entries" "$status" x86_64)
    [[ "$got" == "$want" ]] || fail "$entries, exit $status: $got, not $want"
  done <<'CASES'
wine_prefix=run:passing wine=run:clean wine_code_page=run:passing soak_short=run:-|0|7 0 2 x86_64: 7 of 9 passed, 2 skipped
wine_prefix=run:passing wine=fail:mixed soak_short=run:-|8|5 1 2 x86_64: 5 of 8 passed, 2 skipped
wine_prefix=run:passing wine=fail:- soak_short=run:-|8|3 1 0 x86_64: 3 of 4 passed
wine_prefix=run:passing wine=fail:clean soak_short=run:-|8|5 1 2 x86_64: 5 of 8 passed, 2 skipped
wine_prefix=fail:mixed wine=notrun:- soak_short=run:-|8|3 2 2 x86_64: 3 of 7 passed, 2 skipped
wine_prefix=run:passing wine=fail:cut soak_short=run:-|8|3 1 0 x86_64: 3 of 4 passed
wine_prefix=run:cut wine=run:clean soak_short=run:-|0|3 1 2 x86_64: 3 of 6 passed, 2 skipped
CASES
}

@test "counts: a Wine leg's programs report their cases and keep their screenshots in its own folder, made afresh, which its count reads; one that ends well with no report fails" {
  local programs=$BATS_TEST_TMPDIR/programs got
  copy_repo tests/wine/run-in-wine.sh tests/wine/ctest-leg.sh tests/wine/session.sh
  mkdir -p "$repo/build/native" "$programs"
  touch "$programs/beside.bmp"
  printf 'MZ' | tee "$programs/tests.exe" "$programs/silent.exe" >"$programs/soak.exe"
  # The Wine loader's stand-in runs the programs: tests.exe, a GoogleTest program, reports
  # a case that passed and one that skipped itself where GTEST_OUTPUT says, and keeps a
  # screenshot where AFK_SCREENSHOTS says, both as Windows names them; silent.exe, one
  # that reports nothing; soak.exe, no GoogleTest program, is given no report to write.
  cat >"$BATS_TEST_TMPDIR/wine64" <<'STANDIN'
#!/usr/bin/env bash
unix() { local path=${1#Z:}; echo "${path//\\//}"; }
case ${1##*/} in
  tests.exe)
    [[ "$GTEST_OUTPUT" == xml:Z:\\*.xml && "$AFK_SCREENSHOTS" == Z:\\*\\ ]] || exit 3
    printf '<testsuites><testsuite name="Help"><testcase name="Shows" status="run" result="completed"/>%s</testsuite></testsuites>\n' \
      '<testcase name="Waits" status="run" result="skipped"><skipped message="no timer"/></testcase>' >"$(unix "${GTEST_OUTPUT#xml:}")"
    touch "$(unix "$AFK_SCREENSHOTS")screenshot-help.bmp" ;;
  soak.exe) [[ -z "${GTEST_OUTPUT:-}" ]] || exit 3 ;;
esac
STANDIN
  chmod +x "$BATS_TEST_TMPDIR/wine64"
  live_session "$BATS_TEST_TMPDIR/wine64"
  # The leg's tests, as CMake lists them from tests/CMakeLists.txt.
  {
    local name program
    for name in wine_prefix:tests wine:tests wine_code_page:silent soak_short:soak; do
      program=${name#*:} name=${name%:*}_x86_64
      printf 'add_test(%s "%s" "%s")\n' "$name" "$repo/tests/wine/run-in-wine.sh" "$programs/$program.exe"
      printf 'set_tests_properties(%s PROPERTIES LABELS "wine_x86_64"%s)\n' "$name" \
        "$([[ $program == soak ]] || echo " ENVIRONMENT AFK_CASES_NAME=$name")"
    done
  } >"$repo/build/native/CTestTestfile.cmake"
  unset AFK_WINE_LOCALE AFK_CASES AFK_SCREENSHOTS GTEST_OUTPUT
  # A run before's reports in the leg's folder (told) are not this one's.
  got=$(told run 0 x86_64)
  [[ "$got" == "3 1 2 x86_64: 3 of 6 passed, 2 skipped" ]] || fail "$got: $(cat "$BATS_TEST_TMPDIR/leg.log")"
  grep -q "silent.exe ended well but wrote no report of its cases" "$BATS_TEST_TMPDIR/leg.log" ||
    fail "no word of the missing report: $(cat "$BATS_TEST_TMPDIR/leg.log")"
  [[ -f "$repo/build/results/x86_64/screenshot-help.bmp" && ! -e "$programs/screenshot-help.bmp" ]] ||
    fail "the screenshot is not in the leg's folder: $(ls "$repo/build/results/x86_64" "$programs")"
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

@test "counts: the closing line is what build/results.xml holds, from the one reading that writes it: CTest failed though no leg did, a report that cannot be read" {
  local out=$BATS_TEST_TMPDIR/test.log case why want
  . "$repo/.ci/run"
  # CASE | THE RUN'S LINE | THE CLOSING LINE
  while IFS='|' read -r case why want; do
    (
      # shellcheck source=/dev/null # test.sh: followed once, in told; each more costs shellcheck seconds
      . "$repo/test.sh"
      rm -rf "$results_dir" build/results.xml
      mkdir -p "$results_dir"
      bats_report >"$results_dir/harness.xml"
      [[ $case != unreadable ]] || echo '<testsuite><testcase' >"$results_dir/native.xml"
      summary 8
    ) >"$out" 2>&1 && fail "$case: the run passed: $(cat "$out")"
    grep -qx "test: run: FAILED, $why" "$out" && [[ "$(tail -n 1 "$out")" == "$want" ]] || fail "$case: $(cat "$out")"
    # .ci/run counts build/results.xml: the same totals, or none when it could not be written.
    passed=0 failed=0 skipped=0
    if count "$repo/build/results.xml" 2>/dev/null; then
      [[ "$passed passed, $failed failed, $skipped skipped" == "$want" ]] ||
        fail "$case: build/results.xml holds $passed passed, $failed failed, $skipped skipped; the closing line: $want"
    else
      [[ $case == unreadable ]] || fail "$case: no build/results.xml: $(cat "$out")"
    fi
  done <<'CASES'
ctest|CTest failed (exit 8) though no leg did (see above)|2 passed, 1 failed, 1 skipped
unreadable|the results could not be put together in build/results.xml|2 passed, 2 failed, 1 skipped
CASES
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
