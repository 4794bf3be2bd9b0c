#!/usr/bin/env bats
# shellcheck disable=SC2030,SC2031 # each test runs in a subshell of its own, and so do out and pid
# The work tree's lock (build/test.lock) and what ./test.sh's legs use while it holds it:
# the runners of the legs outside this machine's Wine (tests/vm/run.sh, which makes
# build/vm-i686 afresh, and tests/wine10/run.sh) and ./build.sh, which reconfigures and
# rebuilds the trees the legs run from. Started by hand during a run, each waits for it,
# saying so, and touches nothing of the run's meanwhile; under the run (AFK_TREE_LOCK),
# each goes on at once; a mistake in how it is called fails at once, without the wait.
# On a copy of the work tree: the runners' makers, the emulated machine, the root and
# cmake are stand-ins that note their calls.

setup() {
  # shellcheck source=tests/harness/helpers.bash
  . "$BATS_TEST_DIRNAME/helpers.bash"
  . "$repo_real/scripts/lib/run-lock.sh"
  # The Wine 10 runner runs its job in namespaces of its own (run_waited).
  run_containable || skip "this machine makes no PID and mount namespace (not root?)"
  copy_repo build.sh tests/vm/run.sh tests/wine10/run.sh scripts/lib tests/legs/legs.txt
  export AFK_TEST_MARK=$BATS_TEST_TMPDIR MARKS=$BATS_TEST_TMPDIR/marks
  unset AFK_TREE_LOCK
  lock=$repo/build/test.lock
  mkdir -p "$MARKS" "$repo/build" "$BATS_TEST_TMPDIR/var-tmp"
  edit "$repo/scripts/lib/kept.sh" "s|^kept_cache=/var/cache/quolmar-afk\$|kept_cache=$BATS_TEST_TMPDIR/kept|"
  edit "$repo/scripts/lib/work-folder.sh" "s|^work_base=/var/tmp\$|work_base=$BATS_TEST_TMPDIR/var-tmp|"

  # The makers: a complete kept folder, at once.
  local maker
  for maker in tests/vm/make-image.sh tests/wine10/make-root.sh; do
    # shellcheck disable=SC2016 # the stand-in's own expansions
    stand_in "$maker" 'mkdir -p "$AFK_TEST_MARK/kept/made"; touch "$AFK_TEST_MARK/kept/made/manifest.txt"
echo "$AFK_TEST_MARK/kept/made"'
  done
  # shellcheck disable=SC2016
  stand_in tests/wine/stage.sh 'mkdir -p "$1/build"'
  # The emulated machine (KEPT JOB OUT LOG LIMIT) and the root (--overlay LOWER UPPER
  # WORK ROOT COMMAND...): a run whose tests all passed.
  # shellcheck disable=SC2016
  stand_in tests/vm/boot.sh 'mkdir -p "$3"; echo 0 >"$3/status"; echo "100% tests passed" >"$3/ctest.log"'
  # shellcheck disable=SC2016
  stand_in scripts/in-root.sh 'out=$3$PWD/build/wine10-out; mkdir -p "$out"; echo "100% tests passed" >"$out/ctest.log"'
  # cmake: configuring makes the tree's build files; building prints nothing.
  # shellcheck disable=SC2016
  stand_in bin/cmake 'while (($#)); do [[ "$1" != -B ]] || { mkdir -p "$2"; touch "$2/Makefile" "$2/CMakeCache.txt"; }; shift; done'
  PATH=$repo/bin:$PATH
}

teardown() { end_marked; }

# stand_in PATH BODY: a script at PATH in the copy that notes PATH in $MARKS/events, then
# runs BODY.
stand_in() {
  mkdir -p "$repo/$(dirname "$1")"
  # shellcheck disable=SC2016 # the stand-in's own expansion
  printf '#!/usr/bin/env bash\nset -eu\necho %q >>"$MARKS/events"\n%s\n' "$1" "$2" >"$repo/$1"
  chmod +x "$repo/$1"
}

# hold: takes the tree's lock in the background, as a run of ./test.sh does, until release.
hold() {
  rm -f "$BATS_TEST_TMPDIR/held" "$BATS_TEST_TMPDIR/release"
  (
    exec 8>"$lock"
    flock 8
    touch "$BATS_TEST_TMPDIR/held"
    poll 60 test -e "$BATS_TEST_TMPDIR/release"
  ) 3>&- &
  holder=$!
  poll 10 test -e "$BATS_TEST_TMPDIR/held" || fail "the holder did not take the lock"
}
release() {
  touch "$BATS_TEST_TMPDIR/release"
  wait "$holder" || fail "the holder failed"
}

# start COMMAND...: starts the copy's COMMAND in the background from another folder, as
# by hand, its output in $out; ended: whether it has ended.
start() {
  out=$BATS_TEST_TMPDIR/out
  (cd "$BATS_TEST_TMPDIR" && exec "$repo/$1" "${@:2}") >"$out" 2>&1 3>&- &
  pid=$!
}
ended() { ! kill -0 "$pid" 2>/dev/null; }

# The commands, each with who it says it is and a file of the holding run's that it
# replaces: the emulated machine's job folder, the Wine 10 leg's log, a tree's build log.
cases='tests/vm/run.sh|vm|build/vm-i686/job/running
tests/wine10/run.sh x86_64|wine10|build/ctest-x86_64-wine10.log
build.sh native|build|build/native/build.log'

# the_runs FILE: prints FILE as the holding run left it ("the run's"), or what it became.
the_runs() { cat "$repo/$1" 2>/dev/null || echo "(gone)"; }

# begin FILE: a run that holds the lock (hold), with FILE as it left it; nothing run yet.
begin() {
  rm -f "$MARKS"/*
  mkdir -p "$repo/$(dirname "$1")"
  echo "the run's" >"$repo/$1"
  hold
}

# ran CMD FILE: the command started (start) has ended well, having run: its stand-ins
# were called and FILE replaced.
ran() {
  wait "$pid" || fail "$1 failed: $(cat "$out")"
  [[ -s "$MARKS/events" && "$(the_runs "$2")" != "the run's" ]] ||
    fail "$1 did not run: $2: $(the_runs "$2"); $(cat "$out")"
}

@test "runners: by hand, each waits for the run that holds the tree lock, saying so, and touches nothing of it; then goes on" {
  local cmd who file args
  while IFS='|' read -r cmd who file; do
    read -r -a args <<<"$cmd"
    begin "$file"
    start "${args[@]}"
    waiting() { grep -qx "$who: another run of this work tree holds build/test.lock; waiting (up to 30 min)" "$out"; }
    poll 20 eval 'waiting || ended' || fail "$cmd neither waited nor ended: $(cat "$out")"
    ! ended || fail "$cmd did not wait for the run: $(cat "$out")"
    [[ "$(the_runs "$file")" == "the run's" ]] || fail "$cmd changed $file while waiting: $(the_runs "$file")"
    [[ ! -e "$MARKS/events" ]] || fail "$cmd went on while waiting: $(cat "$MARKS/events")"

    release
    poll 30 ended || fail "$cmd did not go on once the run had ended: $(cat "$out")"
    ran "$cmd" "$file"
  done <<<"$cases"
}

@test "runners: under the run that holds the tree lock (AFK_TREE_LOCK), each goes on at once" {
  local cmd who file args
  while IFS='|' read -r cmd who file; do
    read -r -a args <<<"$cmd"
    begin "$file"
    AFK_TREE_LOCK=$lock start "${args[@]}"
    poll 30 ended || fail "$cmd waited under the run that holds the lock: $(cat "$out")"
    ! grep -q 'waiting' "$out" || fail "$cmd: $(cat "$out")"
    ran "$cmd" "$file"
    release
  done <<<"$cases"
}

@test "runners: a mistake in how each is called fails at once, with no wait for the lock" {
  local env cmd words args
  hold
  # environment | command | what it says
  while IFS='|' read -r env cmd words; do
    read -r -a args <<<"$cmd"
    out=$BATS_TEST_TMPDIR/out
    env "$env" "$repo/${args[0]}" "${args[@]:1}" >"$out" 2>&1 3>&- &
    pid=$!
    poll 20 ended || fail "$env $cmd waited: $(cat "$out")"
    status=0
    wait "$pid" || status=$?
    ((status == 2)) || fail "$env $cmd: exit $status: $(cat "$out")"
    grep -qF -- "$words" "$out" || fail "$env $cmd: $(cat "$out")"
    ! grep -q 'waiting' "$out" || fail "$env $cmd: $(cat "$out")"
  done <<'CASES'
AFK_VM_TIMEOUT=abc|tests/vm/run.sh|bad time limit AFK_VM_TIMEOUT: abc
X=1|tests/vm/run.sh --env GTEST_FILTER|--env NAME=VALUE
AFK_WINE10_TIMEOUT=0|tests/wine10/run.sh x86_64|bad time limit AFK_WINE10_TIMEOUT: 0
X=1|tests/wine10/run.sh x86|usage:
X=1|build.sh natve|usage:
X=1|tests/vm/run.sh --junit build/report|--junit FILE.xml
CASES
  release
  [[ ! -e "$MARKS/events" ]] || fail "went on: $(cat "$MARKS/events")"
}

@test "runners: under ./test.sh, which asked each maker once (AFK_KEPT), a runner asks no maker again" {
  local cmd args
  mkdir -p "$AFK_TEST_MARK/kept/given"
  touch "$AFK_TEST_MARK/kept/given/manifest.txt"
  for cmd in "tests/vm/run.sh" "tests/wine10/run.sh x86_64"; do
    read -r -a args <<<"$cmd"
    rm -f "$MARKS"/*
    AFK_KEPT=$AFK_TEST_MARK/kept/given start "${args[@]}"
    poll 30 ended || fail "$cmd did not end: $(cat "$out")"
    wait "$pid" || fail "$cmd failed: $(cat "$out")"
    [[ -s "$MARKS/events" ]] || fail "$cmd ran nothing: $(cat "$out")"
    ! grep -qE 'make-image|make-root' "$MARKS/events" || fail "$cmd asked its maker: $(cat "$MARKS/events")"
  done
}

# Between the maker's answer under ./test.sh and the runner's hold on the folder,
# nothing holds it: another work tree's maker of another key may remove it meanwhile.
@test "runners: a kept folder given (AFK_KEPT) that went away is asked for again; a maker that fails, or whose folder goes each time, fails the run" {
  local maker cmd args case asks want words status
  for maker in tests/vm/make-image.sh tests/wine10/make-root.sh; do
    # shellcheck disable=SC2016 # the stand-in's own expansions
    stand_in "$maker" 'case $(cat "$MARKS/maker") in
  fails) exit 1 ;;
  gone) echo "$AFK_TEST_MARK/kept/gone" ;;
  *) mkdir -p "$AFK_TEST_MARK/kept/made"; touch "$AFK_TEST_MARK/kept/made/manifest.txt"; echo "$AFK_TEST_MARK/kept/made" ;;
esac'
  done
  mkdir -p "$AFK_TEST_MARK/kept"
  # what the maker does | how often it is asked | the runner's exit | what it says
  while IFS='|' read -r case asks want words; do
    for cmd in "tests/vm/run.sh" "tests/wine10/run.sh x86_64"; do
      read -r -a args <<<"$cmd"
      rm -f "$MARKS"/* "$AFK_TEST_MARK"/kept/*.use
      echo "$case" >"$MARKS/maker"
      AFK_KEPT=$AFK_TEST_MARK/kept/gone start "${args[@]}"
      poll 30 ended || fail "$cmd, maker $case: did not end: $(cat "$out")"
      status=0
      wait "$pid" || status=$?
      ((status == want)) || fail "$cmd, maker $case: exit $status: $(cat "$out")"
      (($(grep -cE 'make-image|make-root' "$MARKS/events") == asks)) ||
        fail "$cmd, maker $case: asked $(grep -cE 'make-image|make-root' "$MARKS/events") times, not $asks"
      grep -qF -- "$words" "$out" || fail "$cmd, maker $case: $(cat "$out")"
      # A folder gone gets no FOLDER.use, which nothing would remove; one used is held.
      [[ ! -e "$AFK_TEST_MARK/kept/gone.use" ]] || fail "$cmd, maker $case: kept/gone.use was made"
      [[ "$case" != makes || -e "$AFK_TEST_MARK/kept/made.use" ]] || fail "$cmd: the folder made was not held"
    done
  done <<'CASES'
makes|1|0|kept/gone went away before this run could hold it; asking its maker again
fails|1|1|could not be made
gone|3|1|went away each time it was made or found
CASES
}

@test "runners: each runs the leg's CTest with a folder for its programs' cases and screenshots, and brings it back beside the report, with the session's log and CTest's record, in place of a run before's" {
  local cmd args leg
  # What the job runs inside: the session, and a CTest that writes its report, and its
  # programs' cases and screenshots in the folder it is given (--cases).
  # shellcheck disable=SC2016 # the stand-ins' own expansions
  stand_in tests/wine/stage.sh 'mkdir -p "$1/build" "$1/tests/wine"
printf "#!/bin/sh\nexit 0\n" >"$1/tests/wine/session.sh"
cp "$AFK_TEST_MARK/ctest-leg.sh" "$1/tests/wine/ctest-leg.sh"
chmod +x "$1/tests/wine/session.sh" "$1/tests/wine/ctest-leg.sh"'
  cat >"$AFK_TEST_MARK/ctest-leg.sh" <<'STANDIN'
#!/usr/bin/env bash
set -eu
[[ $1 == --cases && $4 == --output-junit ]] || { echo "ctest-leg: $*"; exit 3; }
mkdir -p "$2"
echo '<testsuites/>' >"$2/wine_x.xml"
touch "$2/screenshot.bmp"
echo '<testsuite/>' >"$5"
mkdir -p build/ctest-job/Testing/Temporary
echo "the record" >build/ctest-job/Testing/Temporary/LastTest.log
echo "the session" >build/wine-session.log
echo "100% tests passed"
STANDIN
  # The emulated machine and the root run the job, from where its work tree is inside.
  # shellcheck disable=SC2016
  stand_in tests/vm/boot.sh 'status=0; (cd "$2" && bash .afk-vm/job.sh) || status=$?
mkdir -p "$3"; cp -a "$2/.afk-vm/out/." "$3/"; echo "$status" >"$3/status"'
  # shellcheck disable=SC2016
  stand_in scripts/in-root.sh 'cd "$3$PWD" && bash build/wine10-job.sh'
  for cmd in "tests/vm/run.sh" "tests/wine10/run.sh x86_64"; do
    read -r -a args <<<"$cmd"
    leg=$([[ $cmd == *vm* ]] && echo i686-vm || echo x86_64-wine10)
    mkdir -p "$repo/build/junit-$leg"
    touch "$repo/build/junit-$leg/before.xml"
    start "${args[@]}"
    poll 30 ended || fail "$cmd did not end: $(cat "$out")"
    wait "$pid" || fail "$cmd failed: $(cat "$out")"
    grep -q '100% tests passed' "$repo/build/ctest-$leg.log" || fail "$cmd: $(cat "$out")"
    [[ -f "$repo/build/junit-$leg.xml" && -f "$repo/build/junit-$leg/wine_x.xml" && -f "$repo/build/junit-$leg/screenshot.bmp" ]] ||
      fail "$cmd brought back: $(ls -R "$repo/build"); $(cat "$out")"
    [[ ! -e "$repo/build/junit-$leg/before.xml" ]] || fail "$cmd left a run before's case report"
    grep -qx "the record" "$repo/build/ctest-$leg/Testing/Temporary/LastTest.log" &&
      grep -qx "the session" "$repo/build/ctest-$leg/wine-session.log" ||
      fail "$cmd did not bring back CTest's record and the session's log: $(ls -R "$repo/build")"
  done
}
