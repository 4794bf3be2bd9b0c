#!/usr/bin/env bats
# shellcheck disable=SC2030,SC2031 # each test runs in a subshell of its own, and so are its totals
# The choice of legs and their schedule in ./test.sh, through its functions on a copy
# of it (sourced, it runs nothing): names that are no leg, legs this machine cannot run,
# and which legs run beside which. Nothing is built and no Wine program runs: the legs'
# commands are stand-ins.

teardown() { end_marked; }

setup() {
  # shellcheck source=tests/harness/helpers.bash
  . "$BATS_TEST_DIRNAME/helpers.bash"
  copy_repo test.sh scripts/lib scripts/junit.py
  copy_legs
  . "$repo/test.sh"
  # A machine whose kernel runs no 32-bit programs: its legs, as the table has them.
  local leg
  no_i386=()
  for leg in "${all_legs[@]}"; do [[ "${leg_kernel[$leg]}" == i386 ]] || no_i386+=("$leg"); done
  available=("${no_i386[@]}")
}

@test "legs: a name that is no leg is refused with exit 2, before the lock is taken" {
  local args
  for args in "bogus" "native bogus" "x86_64 i686-vm2" "''"; do
    eval "run cli $args"
    assert_failure 2
    assert_output --regexp "^test: no leg [^ ]*; the legs: native fuzz harness x86_64 "
  done
  # Refused at once: a mistyped name does not wait up to 30 min for another run's lock.
  [[ ! -e "$repo/build/test.lock" ]] || fail "the lock was taken"
}

@test "legs: a bad row stops the run before anything starts, naming its line and its fault" {
  local row want line first_fuzz
  first_fuzz=$(grep -n '^fuzz ' "$repo_real/tests/legs/legs.txt" | cut -d: -f1)
  # the row added to the table | the fault said of it
  while IFS='|' read -r row want; do
    cp "$repo_real/tests/legs/legs.txt" "$repo/tests/legs/legs.txt"
    echo "$row" >>"$repo/tests/legs/legs.txt"
    line=$(wc -l <"$repo/tests/legs/legs.txt")
    rm -rf "$repo/build"
    run "$repo/test.sh" native
    assert_failure 2
    assert_output --partial "tests/legs/legs.txt:$line: ${want/FUZZ/$first_fuzz}"
    assert_output --partial "legs: tests/legs/legs.txt refused: nothing runs"
    # Nothing started: no lock taken, no set-up, no schedule.
    [[ ! -e "$repo/build" ]] || fail "$row: $(find "$repo/build")"
  done <<'CASES'
bogus any sometimes - - - 600 exit - true|bogus: bad kind: sometimes (untimed|timed|tcg)
bogus any untimed - - - 600 junit - true|bogus: bad result: junit (ctest|tap|exit)
bogus mips untimed - - - 600 exit - true|bogus: bad kernel: mips (any|i386|no-i386)
bogus any untimed - tests/vm/no-such.sh - 600 exit - true|bogus: its maker tests/vm/no-such.sh is no program of the work tree
bogus any untimed - /usr/bin/true - 600 exit - true|bogus: bad maker: /usr/bin/true
bogus any untimed - - - 10m exit - true|bogus: bad limit: 10m ([1-9][0-9]*)
bogus any untimed - - - 600 exit -|bogus: 9 fields, not the 9 columns and a command
fuzz any untimed - - - 600 exit - true|a second leg fuzz (the first: line FUZZ)
bogus any timed - - native 600 exit - true|bogus: beside native, which is no timed leg of its own test
bogus any timed - - x86_64-wine10 600 exit - true|bogus: beside x86_64-wine10, which is no timed leg of its own test
bogus any untimed - - x86_64 600 exit - true|bogus: beside x86_64, but not timed itself
bogus any timed C.UTF-8 - x86_64 600 exit - true|bogus: a session under C.UTF-8, beside x86_64's under zh_CN.UTF-8: they share one
bogus any untimed - - - 600 ctest - true|bogus: its result is its runner's report, and its command names no REPORT
bogus any untimed - - - 600 exit - run -L TESTS|bogus: its command names TESTS, and it has none
CASES
}

@test "limits: the defaults pass; a limit not above the one inside it stops the run before anything starts, naming both" {
  local env row want line faults=() ctest
  # CTest's limit of each test, over a program's default (run-in-wine.sh's).
  ctest=$((limits[AFK_WINE_TIMEOUT] + ctest_margin))
  # The defaults, as scripts/lib/limits.sh and the table have them: nothing refused.
  unset "${!limits[@]}"
  run limits_check
  assert_success
  assert_output ''
  # Each case, a table of the copy's own (with the row given, LINE its line) and the
  # environment given: ./test.sh stops with exit 2 before anything starts, saying the
  # fault. Every case is tried, and each that fails is said.
  # the environment | a row added to the table | the fault said
  while IFS='|' read -r env row want; do
    cp "$repo_real/tests/legs/legs.txt" "$repo/tests/legs/legs.txt"
    [[ -z "$row" ]] || echo "$row" >>"$repo/tests/legs/legs.txt"
    line=$(wc -l <"$repo/tests/legs/legs.txt")
    rm -rf "$repo/build"
    # shellcheck disable=SC2086 # the case's assignments, a word each
    run env $env "$repo/test.sh" native
    if ((status != 2)) || [[ "$output" != *"legs: ${want/LINE/$line}"* || -e "$repo/build" ||
      "$output" != *"legs: a time limit refused (docs/time-limits.md): nothing runs"* ]]; then
      faults+=("${env:-$row}: exit $status: $output")
    fi
  done <<CASES
|bogus no-i386 tcg - tests/vm/make-image.sh - ${limits[AFK_VM_TIMEOUT]} ctest wine_i686 tests/vm/run.sh --result LOG --junit REPORT -L TESTS|tests/legs/legs.txt:LINE: bogus: limit ${limits[AFK_VM_TIMEOUT]} s is not above its runner's AFK_VM_TIMEOUT ${limits[AFK_VM_TIMEOUT]} s
AFK_VM_TIMEOUT=99999||tests/legs/legs.txt:${leg_line[i686-vm]}: i686-vm: limit ${leg_limit[i686-vm]} s is not above its runner's AFK_VM_TIMEOUT 99999 s
|bogus any timed - tests/wine10/make-root.sh - ${limits[AFK_WINE10_TIMEOUT]} ctest wine_x86_64 tests/wine10/run.sh x86_64 --result LOG --junit REPORT -L TESTS|tests/legs/legs.txt:LINE: bogus: limit ${limits[AFK_WINE10_TIMEOUT]} s is not above its runner's AFK_WINE10_TIMEOUT ${limits[AFK_WINE10_TIMEOUT]} s
|bogus any untimed - - - ${limits[AFK_WINE_TIMEOUT]} ctest - tee_ctest LOG REPORT -LE ^wine_|tests/legs/legs.txt:LINE: bogus: limit ${limits[AFK_WINE_TIMEOUT]} s is not above its runner's CTest limit of each test $ctest s (AFK_WINE_TIMEOUT + $ctest_margin)
|bogus any untimed - - - ${limits[AFK_HARNESS_TIMEOUT]} tap - tee_log LOG tests/harness/run.sh --junit REPORT|tests/legs/legs.txt:LINE: bogus: limit ${limits[AFK_HARNESS_TIMEOUT]} s is not above its runner's AFK_HARNESS_TIMEOUT ${limits[AFK_HARNESS_TIMEOUT]} s
AFK_VM_TIMEOUT=$ctest AFK_VM_WINE_TIMEOUT=${limits[AFK_WINE_TIMEOUT]}||AFK_VM_TIMEOUT $ctest s is not above its CTest limit of each test $ctest s (AFK_VM_WINE_TIMEOUT + $ctest_margin)
AFK_WINE_TIMEOUT=1 AFK_WINE10_TIMEOUT=${limits[AFK_WINE_TIMEOUT]}||AFK_WINE10_TIMEOUT ${limits[AFK_WINE_TIMEOUT]} s is not above its CTest limit of each test $ctest s (run-in-wine.sh's default + $ctest_margin)
AFK_HARNESS_TEST_TIMEOUT=${limits[AFK_HARNESS_TIMEOUT]}||AFK_HARNESS_TIMEOUT ${limits[AFK_HARNESS_TIMEOUT]} s is not above AFK_HARNESS_TEST_TIMEOUT ${limits[AFK_HARNESS_TIMEOUT]} s
AFK_FRESH_TIMEOUT=${limits[build_limit]}||AFK_FRESH_TIMEOUT ${limits[build_limit]} s is not above build_limit ${limits[build_limit]} s (the largest limit of what the ./test.sh inside waits for)
AFK_FRESH_TIMEOUT=4000|bogus any untimed - - - 5000 exit - true|AFK_FRESH_TIMEOUT 4000 s is not above bogus's limit 5000 s (the largest limit of what the ./test.sh inside waits for)
AFK_FRESH_TIMEOUT=${limits[ci]}||CI's limit of .ci/run ${limits[ci]} s is not above AFK_FRESH_TIMEOUT ${limits[ci]} s
AFK_HARNESS_TIMEOUT=5m||bad time limit AFK_HARNESS_TIMEOUT: 5m (whole seconds above 0)
CASES
  ((${#faults[@]} == 0)) || fail "$(printf '%s\n\n' "${faults[@]}")"
}

@test "legs: named legs run in the machine's order; a leg this machine lacks fails the run" {
  capable=1
  pick_legs x86_64 native
  [[ "${legs[*]}" == "native x86_64" ]] || fail "legs: ${legs[*]}"
  tally
  ((failed == 0))

  run pick_legs native i686
  assert_failure
  assert_output --partial "no leg i686 on this machine; its legs: native fuzz harness x86_64 i686-vm"
}

@test "legs: where a root cannot be made, its legs are not run; with CI=true or named, that fails" {
  local ci named want_legs want_failed want_result leg
  # mount refused from the start, as on a machine or container that forbids it
  stub mount 32
  capable=1
  root_capable || capable=0
  ((capable == 0)) && [[ -n "$root_incapable" ]] || fail "root_capable held with mount refused"

  # CI | legs named | legs that run | failures | what the root legs' lines say
  while IFS='|' read -r ci named want_legs want_failed want_result; do
    legs=() notes=()
    rm -rf "$results_dir"
    # shellcheck disable=SC2086 # the legs named, one word each, or none
    CI=$ci pick_legs $named
    tally
    [[ "${legs[*]}" == "$want_legs" ]] || fail "CI=$ci, named '$named': legs ${legs[*]}"
    ((failed == want_failed)) || fail "CI=$ci, named '$named': $failed failed"
    for leg in i686-vm x86_64-wine10; do
      [[ -z "$named" || " $named " == *" $leg "* ]] || continue
      [[ " ${results[*]/%/;} ${notes[*]/%/;} " == *" $leg: $want_result: $root_incapable; "* ]] ||
        fail "CI=$ci, named '$named': results: ${results[*]}; notes: ${notes[*]}"
    done
  done <<'CASES'
||native fuzz harness x86_64|0|not run
true||native fuzz harness x86_64|2|FAILED, not run here
false||native fuzz harness x86_64|0|not run
|x86_64-wine10 native|native|1|FAILED, not run here
CASES

  # Where a root can be made, every leg runs, CI or not.
  capable=1 legs=() notes=()
  rm -rf "$results_dir"
  CI=true pick_legs
  tally
  [[ "${legs[*]}" == "${available[*]}" && ${#results[@]} == 0 && ${#notes[@]} == 0 && $failed == 0 ]] ||
    fail "capable: legs ${legs[*]}; results ${results[*]}; notes ${notes[*]}"
}

# The schedule (tests/legs/), run whole by CTest on a copy of the work tree whose builds,
# makers, Wine sessions and legs are stand-ins that note, in $MARKS, when each started
# and ended (in nanoseconds), on which processors it ran and what it was given. A leg's
# stand-in first waits (up to 20 s) until each leg in $MARKS/wait-LEG has started: two
# legs that wait for each other pass only when they run at the same time. A stand-in
# hangs with $MARKS/hangs-NAME, and fails with $MARKS/fails-NAME.
setup_schedule() {
  export MARKS=$BATS_TEST_TMPDIR/marks AFK_TEST_MARK=$BATS_TEST_TMPDIR
  unset AFK_SHARED_CPUS AFK_WINE_SESSION AFK_PRIVATE_DISPLAY AFK_KEPT
  mkdir -p "$MARKS"
  cat >"$BATS_TEST_TMPDIR/stand-in" <<'STANDIN'
#!/usr/bin/env bash
# stand-in NAME [KIND REPORT]: notes its run; a leg of KIND ctest or tap writes REPORT.
set -euo pipefail
name=$1 kind=${2:-} report=${3:-}
echo "$(date +%s%N) start $name" >>"$MARKS/events"
touch "$MARKS/started-$name"
sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' /proc/self/status >"$MARKS/cpus-$name"
echo "${AFK_WINE_SESSION:-main}${AFK_KEPT:+ $AFK_KEPT}" >"$MARKS/given-$name"
echo "${AFK_WINE_LOCALE:-}" >"$MARKS/locale-$name"
if [[ -e "$MARKS/hangs-$name" ]]; then
  # What it starts detached, as a Wine server detaches itself, is no longer its child:
  # CTest's kill at the limit, which ends the test's children, misses it; its namespaces
  # do not.
  setsid -f sleep 300
  sleep 300
fi
for other in $(cat "$MARKS/wait-$name" 2>/dev/null); do
  deadline=$((SECONDS + 20))
  until [[ -e "$MARKS/started-$other" ]]; do
    ((SECONDS < deadline)) || { echo "$name: $other did not run beside it"; exit 1; }
    sleep 0.05
  done
done
sleep 0.3
case $kind in
  ctest | tap) echo "<testsuite><testcase name=\"$name\"/></testsuite>" >"$report" ;;
esac
echo "$(date +%s%N) end $name" >>"$MARKS/events"
[[ ! -e "$MARKS/fails-$name" ]]
STANDIN
  chmod +x "$BATS_TEST_TMPDIR/stand-in"
  standin_table
  # The builds and the makers (each prints the folder it made or found).
  printf '#!/bin/sh\nexec %q "build $*"\n' "$BATS_TEST_TMPDIR/stand-in" >"$repo/build.sh"
  mkdir -p "$repo/tests/vm" "$repo/tests/wine10" "$repo/tests/wine"
  printf '#!/bin/sh\n%q make-vm >&2 && echo /kept/vm\n' "$BATS_TEST_TMPDIR/stand-in" >"$repo/tests/vm/make-image.sh"
  printf '#!/bin/sh\n%q make-wine10 >&2 && echo /kept/wine10\n' "$BATS_TEST_TMPDIR/stand-in" >"$repo/tests/wine10/make-root.sh"
  # The Wine session: none is live; each start and sweep is noted; the session NAME does
  # not start with $MARKS/no-session-NAME.
  # shellcheck disable=SC2016 # the stand-in's own expansions
  printf '%s\n' '#!/usr/bin/env bash' 'name=${AFK_WINE_SESSION:-main}' \
    'case $1 in' \
    '  status) exit 1 ;;' \
    '  start | sweep) echo "$1 $name ${AFK_PRIVATE_DISPLAY:-}" >>"$MARKS/sessions"; [[ "$1" == sweep || ! -e "$MARKS/no-session-$name" ]] ;;' \
    '  env) echo /dev/null ;;' \
    'esac' >"$repo/tests/wine/session.sh"
  printf '#!/bin/sh\nexit 0\n' >"$repo/scripts/setup.sh"
  chmod +x "$repo/build.sh" "$repo/tests/vm/make-image.sh" "$repo/tests/wine10/make-root.sh" \
    "$repo/tests/wine/session.sh" "$repo/scripts/setup.sh"
}

# standin_table: the table of legs as its reader read it (with any change a test made to
# its columns), each leg's command the stand-in.
standin_table() {
  local leg
  for leg in "${all_legs[@]}"; do
    legs_row "$leg" "$BATS_TEST_TMPDIR/stand-in $leg ${leg_result[$leg]} REPORT"
  done >"$repo/tests/legs/legs.txt"
  legs_read
}

# run_schedule CPUS KVM MACHINE [LEG...]: ./test.sh's run of the LEGs (all when none is
# named), on the processors CPUS ("0 1"), with KVM (yes or no), on a machine whose legs
# are MACHINE ("native fuzz ..."): its output in $BATS_TEST_TMPDIR/out, and results
# and totals set as its summary found them.
run_schedule() {
  local standin_cpus=$1 kvm=$2 machine=$3
  shift 3
  rm -rf "$repo/build"
  (
    cd "$repo"
    # shellcheck disable=SC2317 # main calls them
    machine_legs() { read -r -a available <<<"$machine"; }
    # shellcheck disable=SC2317
    root_capable() { return 0; }
    # shellcheck disable=SC2317
    cpus_allowed() { tr ' ' '\n' <<<"$standin_cpus"; }
    # shellcheck disable=SC2317
    kvm_usable() { [[ "$kvm" == yes ]]; }
    local ended=0
    main "$@" || ended=$?
    printf '%s\n' "${results[@]}" >"$BATS_TEST_TMPDIR/results"
    exit "$ended"
  ) >"$BATS_TEST_TMPDIR/out" 2>&1 && status=0 || status=$?
  mapfile -t results <"$BATS_TEST_TMPDIR/results"
}

# started NAME, ended NAME: when NAME's stand-in started, ended (ns).
started() { sed -n "s/^\([0-9]*\) start $1\$/\1/p" "$MARKS/events"; }
ended() { sed -n "s/^\([0-9]*\) end $1\$/\1/p" "$MARKS/events"; }
# after FIRST SECOND: whether SECOND started after FIRST had ended.
after() { (($(started "$2") > $(ended "$1"))); }

# The processors this process may ask for, whatever its affinity now.
machine_cpus() {
  local cpu
  cpus=()
  for cpu in $(cpus_listed "$(cat /sys/devices/system/cpu/online)"); do
    ! taskset -c "$cpu" true 2>/dev/null || cpus+=("$cpu")
  done
}

@test "schedule: on two processors, a timed leg runs beside nothing untimed, no build, no maker, not the emulated machine" {
  local cpus name leg
  machine_cpus
  ((${#cpus[@]} >= 2)) || skip "this machine has one processor"
  setup_schedule
  local one=${cpus[0]} two=${cpus[1]}
  # The untimed legs side by side; the Wine leg beside its Wine 10 leg.
  echo "fuzz harness" >"$MARKS/wait-native"
  echo x86_64-wine10 >"$MARKS/wait-x86_64"
  run_schedule "$one $two" no "${no_i386[*]}"
  ((status == 0)) || fail "$(cat "$BATS_TEST_TMPDIR/out")"
  [[ "${results[*]/%/;}" == "native: 1 of 1 passed; fuzz: passed; harness: 1 of 1 passed; x86_64: 1 of 1 passed; i686-vm: 1 of 1 passed; x86_64-wine10: 1 of 1 passed;" ]] ||
    fail "results: ${results[*]}; $(cat "$BATS_TEST_TMPDIR/out")"
  grep -qx '6 passed, 0 failed' "$BATS_TEST_TMPDIR/out" || fail "$(cat "$BATS_TEST_TMPDIR/out")"
  # The timed legs: after every build, maker and untimed leg; on the first processor.
  for leg in x86_64 x86_64-wine10; do
    for name in "build i686 i686-tests" "build native x86_64" make-vm make-wine10 native fuzz harness; do
      after "$name" "$leg" || fail "$leg started before $name ended: $(cat "$MARKS/events")"
    done
    [[ "$(cat "$MARKS/cpus-$leg")" == "$one" ]] || fail "$leg ran on $(cat "$MARKS/cpus-$leg")"
  done
  # The emulated machine: on the second, to itself, once its trees and image are there;
  # all that starts once it may run keeps to the first.
  [[ "$(cat "$MARKS/cpus-i686-vm")" == "$two" ]] || fail "i686-vm ran on $(cat "$MARKS/cpus-i686-vm")"
  after "build i686 i686-tests" i686-vm && after make-vm i686-vm || fail "events: $(cat "$MARKS/events")"
  for name in "build native x86_64" native fuzz harness; do
    [[ "$(cat "$MARKS/cpus-$name")" == "$one" ]] || fail "$name ran on $(cat "$MARKS/cpus-$name")"
  done
  # Each maker ran once, and the legs that need it were given its folder.
  (($(grep -c ' start make-vm$' "$MARKS/events") == 1)) || fail "events: $(cat "$MARKS/events")"
  [[ "$(cat "$MARKS/given-i686-vm")" == "main /kept/vm" && "$(cat "$MARKS/given-x86_64-wine10")" == "main /kept/wine10" ]] ||
    fail "given: $(cat "$MARKS"/given-*)"
  [[ "$(cat "$MARKS/sessions")" == "start main " ]] || fail "sessions: $(cat "$MARKS/sessions")"
}

@test "schedule: a leg added by one row is scheduled as its kind says, in a session under its locale, run and counted" {
  local cpus machine=() leg
  machine_cpus
  setup_schedule
  # A timed leg of its own: the x86_64 build's Wine tests under code page 1252.
  echo "x86_64-c any timed C.UTF-8 - - 600 ctest wine_x86_64 $BATS_TEST_TMPDIR/stand-in x86_64-c ctest REPORT" \
    >>"$repo/tests/legs/legs.txt"
  legs_read
  for leg in "${all_legs[@]}"; do [[ "${leg_kernel[$leg]}" != any ]] || machine+=("$leg"); done
  run_schedule "${cpus[*]:0:2}" no "${machine[*]}"
  ((status == 0)) || fail "$(cat "$BATS_TEST_TMPDIR/out")"
  [[ " ${results[*]/%/;} " == *" x86_64-c: 1 of 1 passed; "* ]] || fail "results: ${results[*]}"
  grep -qx "${#machine[@]} passed, 0 failed" "$BATS_TEST_TMPDIR/out" || fail "$(cat "$BATS_TEST_TMPDIR/out")"
  [[ "$(cat "$MARKS/locale-x86_64-c")" == C.UTF-8 && "$(cat "$MARKS/locale-x86_64")" == zh_CN.UTF-8 ]] ||
    fail "locales: $(cat "$MARKS"/locale-x86_64*)"
  for name in "build native x86_64" native fuzz harness; do
    after "$name" x86_64-c || fail "x86_64-c started before $name ended: $(cat "$MARKS/events")"
  done
  grep -q 'Test #[0-9]*: x86_64-c \.' "$BATS_TEST_TMPDIR/out" || fail "$(cat "$BATS_TEST_TMPDIR/out")"
}

@test "schedule: where the kernel runs 32-bit programs, the pairs side by side, each on its processor, in its session" {
  local cpus leg want
  machine_cpus
  ((${#cpus[@]} >= 2)) || skip "this machine has one processor"
  setup_schedule
  # Each leg waits for the other pair's too: run one pair after the other, they fail.
  echo "x86_64-wine10 i686" >"$MARKS/wait-x86_64"
  echo "i686-wine10 x86_64" >"$MARKS/wait-i686"
  run_schedule "${cpus[0]} ${cpus[1]}" no "x86_64 i686 x86_64-wine10 i686-wine10"
  ((status == 0)) || fail "$(cat "$BATS_TEST_TMPDIR/out")"
  # leg | its processor | its session and kept folder
  while read -r leg cpu want; do
    [[ "$(cat "$MARKS/cpus-$leg")" == "${cpus[cpu]}" ]] || fail "$leg ran on $(cat "$MARKS/cpus-$leg")"
    [[ "$(cat "$MARKS/given-$leg")" == "$want" ]] || fail "$leg was given $(cat "$MARKS/given-$leg")"
  done <<'CASES'
x86_64 0 main 
x86_64-wine10 0 main /kept/wine10
i686 1 side_1 
i686-wine10 1 side_1 /kept/wine10
CASES
  # The second pair's session: any left by an ended run ended first, on a display of its own.
  [[ "$(sort "$MARKS/sessions" | tr '\n' ';')" == "start main ;start side_1 1;sweep side_1 1;" ]] ||
    fail "sessions: $(cat "$MARKS/sessions")"
}

@test "schedule: with no processor of its own, the emulated machine runs alone, after everything else" {
  local cpus name
  machine_cpus
  setup_schedule
  # One processor here; under KVM too, the emulated machine has none of its own (below,
  # the resources file).
  run_schedule "${cpus[0]}" no "${no_i386[*]}"
  ((status == 0)) || fail "$(cat "$BATS_TEST_TMPDIR/out")"
  for name in "build i686 i686-tests" "build native x86_64" make-vm make-wine10 native fuzz harness x86_64 x86_64-wine10; do
    after "$name" i686-vm || fail "i686-vm started before $name ended: $(cat "$MARKS/events")"
  done
}

@test "schedule: a maker that fails, or a session that does not start, fails those legs unrun; the rest run" {
  local cpus case want
  machine_cpus
  setup_schedule
  # what fails | the results
  while IFS='|' read -r case want; do
    rm -rf "${MARKS:?}"/*
    touch "$MARKS/$case"
    run_schedule "${cpus[0]}" no "x86_64 i686-vm x86_64-wine10"
    ((status != 0)) || fail "$case: the run passed: $(cat "$BATS_TEST_TMPDIR/out")"
    [[ "${results[*]/%/;}" == "$want" ]] || fail "$case: results: ${results[*]}; $(cat "$BATS_TEST_TMPDIR/out")"
  done <<'CASES'
fails-make-wine10|x86_64: FAILED, not run, or stopped before its result: see CTest's words above, and build/legs/Testing/Temporary/LastTest.log; i686-vm: 1 of 1 passed; x86_64-wine10: FAILED, what it runs in could not be made (build/kept-wine10.log);
no-session-main|x86_64: FAILED, not run: the Wine session did not start; i686-vm: 1 of 1 passed; x86_64-wine10: FAILED, not run: the Wine session did not start;
fails-build native x86_64|x86_64: FAILED, not run, or stopped before its result: see CTest's words above, and build/legs/Testing/Temporary/LastTest.log; i686-vm: 1 of 1 passed; x86_64-wine10: FAILED, not run, or stopped before its result: see CTest's words above, and build/legs/Testing/Temporary/LastTest.log; build: FAILED, ./build.sh native x86_64 failed;
CASES
  # A Wine 10 leg named without its partner runs in a test of its own.
  rm -rf "${MARKS:?}"/*
  run_schedule "${cpus[0]}" no "x86_64 i686-vm x86_64-wine10" x86_64-wine10
  ((status == 0)) && [[ "${results[*]}" == "x86_64-wine10: 1 of 1 passed" ]] ||
    fail "results: ${results[*]}; $(cat "$BATS_TEST_TMPDIR/out")"
  grep -q 'Test #[0-9]*: x86_64-wine10 \.' "$BATS_TEST_TMPDIR/out" || fail "$(cat "$BATS_TEST_TMPDIR/out")"
}

@test "schedule: a leg past its limit fails, its test named; in a contained run, nothing it started is left" {
  local cpus
  machine_cpus
  run_containable || skip "this machine makes no PID and mount namespace (not root?)"
  setup_schedule
  # native's limit: 3 s.
  # shellcheck disable=SC2034 # standin_table writes it
  leg_limit[native]=3
  standin_table
  touch "$MARKS/hangs-native"
  # shellcheck disable=SC2317 # main calls it
  run_is_contained() { return 0; }
  run_schedule "${cpus[0]}" no "native fuzz"
  ((status != 0)) || fail "the run passed: $(cat "$BATS_TEST_TMPDIR/out")"
  [[ "${results[*]/%/;}" == "native: FAILED, not run, or stopped before its result: see CTest's words above, and build/legs/Testing/Temporary/LastTest.log; fuzz: passed;" ]] ||
    fail "results: ${results[*]}; $(cat "$BATS_TEST_TMPDIR/out")"
  grep -qE 'Test +#[0-9]+: native \.+\*\*\*Timeout' "$BATS_TEST_TMPDIR/out" || fail "$(cat "$BATS_TEST_TMPDIR/out")"
  poll 10 test -z "$(marked)" || fail "left: $(ps -o pid,args -p "$(marked | paste -sd,)")"
}

@test "schedule: the resources file, from the processors, KVM and the legs" {
  local list kvm legs tcg want
  # processors | KVM | legs | TCG_CPU | the resources it lists
  while IFS='|' read -r list kvm legs tcg want; do
    # shellcheck disable=SC2317 # schedule calls them
    cpus_allowed() { tr ' ' '\n' <<<"$list"; }
    # shellcheck disable=SC2317
    kvm_usable() { [[ "$kvm" == yes ]]; }
    cmake() { echo "$*" >"$BATS_TEST_TMPDIR/cmake"; }
    # shellcheck disable=SC2086 # the legs, a word each
    schedule "$BATS_TEST_TMPDIR/legs" OFF $legs
    [[ "$(cat "$BATS_TEST_TMPDIR/legs/resources.json")" == "{\"version\":{\"major\":1,\"minor\":0},\"local\":[{$want}]}" ]] ||
      fail "$list, kvm $kvm, $legs: $(cat "$BATS_TEST_TMPDIR/legs/resources.json"); shared $AFK_SHARED_CPUS"
    grep -qE -- "-DTCG_CPU=$tcg( |\$)" "$BATS_TEST_TMPDIR/cmake" || fail "$list, kvm $kvm, $legs: cmake $(cat "$BATS_TEST_TMPDIR/cmake")"
  done <<'CASES'
0 1|no|native i686-vm|ON|"cpus":[{"id":"0","slots":1}],"sessions":[{"id":"main","slots":1}],"tcg":[{"id":"1","slots":1}]
2 5 7|no|i686-vm x86_64|ON|"cpus":[{"id":"2","slots":1},{"id":"5","slots":1}],"sessions":[{"id":"main","slots":1},{"id":"side_1","slots":1}],"tcg":[{"id":"7","slots":1}]
0 1|yes|native i686-vm|OFF|"cpus":[{"id":"0","slots":1},{"id":"1","slots":1}],"sessions":[{"id":"main","slots":1},{"id":"side_1","slots":1}]
0|no|i686-vm|OFF|"cpus":[{"id":"0","slots":1}],"sessions":[{"id":"main","slots":1}]
0 1|no|native x86_64|OFF|"cpus":[{"id":"0","slots":1},{"id":"1","slots":1}],"sessions":[{"id":"main","slots":1},{"id":"side_1","slots":1}]
CASES
}

@test "legs: a runner that stops before it writes its report is not given the last run's results" {
  mkdir -p "$repo/build/results"
  # The last run's report, as a run that passed left it; now the runner stops at once,
  # as on a mistake in how it is called, before it could write one.
  local leg=i686-vm
  printf '#!/bin/sh\necho "vm: stopped at once" >&2\nexit 2\n' >"$repo/tests/vm/run.sh"
  chmod +x "$repo/tests/vm/run.sh"
  echo '<testsuite><testcase name="wine_i686" status="run"/></testsuite>' >"$repo/build/results/$leg.xml"
  echo /kept/vm >"$repo/build/kept-vm.path"
  run "$repo/tests/legs/step.sh" legs "$leg"
  assert_failure
  assert_output --partial 'vm: stopped at once'
  tally
  [[ "${results[*]}" == "$leg: FAILED, no results (its runner's words are above)" ]] ||
    fail "results: ${results[*]}"
  ((passed == 0 && failed == 1)) || fail "passed $passed, failed $failed"
}
