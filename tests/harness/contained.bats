#!/usr/bin/env bats
# A run contained in namespaces of its own (scripts/lib/run-lock.sh run_contained), as
# ./test.sh runs when it starts its own Wine session: whatever it started ends with it,
# SIGKILL included, even what left its process group; what it holds in folders shared
# with other runs is held for them to see, and theirs once it has ended.

setup() {
  # shellcheck source=tests/harness/helpers.bash
  . "$BATS_TEST_DIRNAME/helpers.bash"
  . "$repo_real/scripts/lib/work-folder.sh"
  . "$repo_real/scripts/lib/wine-session.sh"
  . "$repo_real/scripts/lib/run-lock.sh"
  run_containable || skip "this machine makes no PID and mount namespace (not root?)"
  runner=''
}

teardown() {
  [[ -z "$runner" ]] || kill -KILL -- "-$runner" 2>/dev/null || true
}

@test "contained: a run killed with SIGKILL to its process group takes along what left the group" {
  # Wine's services and desktop leave the run's process group (setsid), and so do the
  # programs that timeout runs: a SIGKILL to the group reached none of them.
  # shellcheck disable=SC2016 # the inner shell's own expansions
  AFK_TEST_MARK=$BATS_TEST_TMPDIR setsid bash -c '. "$1/process.sh"; . "$1/run-lock.sh"
    run_contained bash -c "setsid sleep 300 & timeout 300 sleep 300 & sleep 300 & wait"' \
    contained "$repo_real/scripts/lib" &
  runner=$!
  disown # bash would report the SIGKILL below
  started() { (($(marked | wc -l) >= 6)); } # bash twice, unshare, timeout, three sleeps
  poll 20 started || fail "the run did not start: $(marked | xargs -r ps -o pid,pgid,args -p)"

  kill -KILL -- "-$runner"
  gone() { [[ -z "$(marked)" ]]; }
  poll 5 gone || fail "still running after the SIGKILL: $(marked | xargs -r ps -o pid,pgid,args -p)"
}

@test "contained: a folder a contained run holds stays through a sweep outside; it goes once the run is killed" {
  local folder
  work_base=$BATS_TEST_TMPDIR/var-tmp
  mkdir -p "$work_base"
  # Inside, this machine's processes are out of sight and numbers start again at 1: what
  # tells a live run's folder from an ended one's must read the same outside.
  # shellcheck disable=SC2016 # the inner shells' own expansions
  setsid bash -c '. "$1/process.sh"; . "$1/run-lock.sh"
    run_contained bash -c ". \"\$1/work-folder.sh\"; work_base=\$2; work_folder fresh; echo \"\$work\" >\"\$3\"; exec sleep 300" \
      inside "$@"' contained "$repo_real/scripts/lib" "$work_base" "$BATS_TEST_TMPDIR/folder" &
  runner=$!
  disown # bash would report the SIGKILL below
  poll 20 test -s "$BATS_TEST_TMPDIR/folder" || fail "the run made no folder"
  folder=$(cat "$BATS_TEST_TMPDIR/folder")
  [[ -d "$folder" ]] || fail "no folder $folder"

  run work_sweep
  assert_success
  [[ -d "$folder" ]] || fail "the sweep removed the live run's $folder"

  kill -KILL -- "-$runner"
  swept() { work_sweep >/dev/null 2>&1; [[ ! -e "$folder" ]]; }
  poll 10 swept || fail "the killed run's $folder stays"
}
