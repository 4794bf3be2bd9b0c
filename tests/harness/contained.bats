#!/usr/bin/env bats
# A run contained in namespaces of its own (scripts/lib/run-lock.sh run_contained), as
# ./test.sh runs when it starts its own Wine session: whatever it started ends with it,
# SIGKILL included, even what left its process group; what it leaves in folders shared
# with other runs is named so that they can tell it lives.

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

# marked: the PIDs of the processes started with this test's mark in their environment,
# whatever their namespace, session or process group.
marked() {
  local dir
  for dir in /proc/[0-9]*; do
    tr '\0' '\n' 2>/dev/null <"$dir/environ" | grep -qxF "AFK_TEST_MARK=$BATS_TEST_TMPDIR" &&
      echo "${dir#/proc/}"
  done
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

@test "contained: a folder made inside is named for the run outside, which a sweep outside keeps" {
  local folder
  work_base=$BATS_TEST_TMPDIR/var-tmp kept_cache=$BATS_TEST_TMPDIR/cache
  mkdir -p "$work_base" "$kept_cache"
  # Inside, this machine's processes are out of sight and numbers start again at 1: a
  # folder named for a process inside reads, outside, as an ended run's, and another
  # run's sweep would remove it from under the live one.
  # shellcheck disable=SC2016 # the inner shell's own expansions
  run run_contained bash -c '. "$1/process.sh"; . "$1/work-folder.sh"; work_base=$2; work_folder fresh' \
    contained "$repo_real/scripts/lib" "$work_base"
  assert_success
  folder=$output
  [[ -d "$folder" ]] || fail "no folder $folder"

  run work_sweep
  assert_success
  [[ -d "$folder" ]] || fail "the sweep removed the live run's $folder"
}
