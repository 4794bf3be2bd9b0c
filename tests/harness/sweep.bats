#!/usr/bin/env bats
# The sweep of an ended run's leftovers (scripts/lib/work-folder.sh work_sweep): what a
# run killed with SIGKILL left goes, and nothing that a live run holds, nor anything that
# is no run's work folder. Run on folders of the test's own (work_base, kept_cache).

setup() {
  # shellcheck source=tests/harness/helpers.bash
  . "$BATS_TEST_DIRNAME/helpers.bash"
  . "$repo_real/scripts/lib/work-folder.sh"
  work_base=$BATS_TEST_TMPDIR/var-tmp
  kept_cache=$BATS_TEST_TMPDIR/cache
  mkdir -p "$work_base" "$kept_cache"
  holders=()
}

teardown() {
  local pid
  for pid in "${holders[@]}"; do end_pid "$pid"; done
}

# hold KIND: a run in the background that makes a work folder of KIND and holds it, as a
# run does, until killed; sets folder to its path and holder to its PID.
hold() {
  # shellcheck disable=SC2016 # the run's own expansions
  bash -c '. "$1/work-folder.sh"; work_base=$2; work_folder "$3"; echo "$work" >"$4"; exec sleep 60' \
    run "$repo_real/scripts/lib" "$work_base" "$1" "$BATS_TEST_TMPDIR/folder-$1" &
  holder=$!
  holders+=("$holder")
  poll 10 test -s "$BATS_TEST_TMPDIR/folder-$1" || fail "the run made no folder"
  folder=$(cat "$BATS_TEST_TMPDIR/folder-$1")
}

@test "sweep: what an ended run held goes; a live run's stays, and what is no run's folder" {
  local dead live path
  hold vm
  dead=$folder
  kill -KILL "$holder"
  wait "$holder" || true
  hold fresh
  live=$folder
  # Named as a run's work folder was before they were held (for its maker's process),
  # no run's folder, and a maker's folder in the cache (the next maker's to remove).
  mkdir "$work_base/quolmar-wine10.123-456.Mn4pR8" "$work_base/quolmar-notes" "$work_base/other.x1"
  mkdir "$kept_cache/vm-0123456789abcdef.tmp" "$kept_cache/wine10-fedcba9876543210.tmp.1-2"
  mkdir -p "$dead/root/etc"

  run work_sweep
  assert_success
  assert_output "work-folder: removing $dead"
  [[ ! -e "$dead" ]] || fail "left in place: $dead"
  for path in "$live" "$work_base/quolmar-wine10.123-456.Mn4pR8" "$work_base/quolmar-notes" \
    "$work_base/other.x1" "$kept_cache/vm-0123456789abcdef.tmp" "$kept_cache/wine10-fedcba9876543210.tmp.1-2"; do
    [[ -e "$path" ]] || fail "removed: $path"
  done

  # Once its run has ended, however, the live one's goes too.
  end_pid "$holder"
  run work_sweep
  assert_success
  [[ ! -e "$live" ]] || fail "left in place after its run ended: $live"
}

@test "sweep: a run removes its own folder once what it started has ended, and not before" {
  local out=$BATS_TEST_TMPDIR/out
  # The run started a program that still writes there 2 s after the run has asked to
  # remove its folder: the folder goes only once that has ended.
  # shellcheck disable=SC2016 # the run's own expansions
  bash -c '. "$1/work-folder.sh"; work_base=$2; work_folder run
    (sleep 2; touch "$work/late" || touch "$3/fault") & work_remove; echo "$work"' \
    run "$repo_real/scripts/lib" "$work_base" "$BATS_TEST_TMPDIR" >"$out" 2>&1 || fail "work_remove failed: $(cat "$out")"
  folder=$(tail -n 1 "$out")
  [[ "$folder" == "$work_base"/quolmar-run.* && ! -e "$folder" ]] || fail "$(cat "$out")"
  [[ ! -e "$BATS_TEST_TMPDIR/fault" ]] || fail "the folder was removed while its program still wrote there"
}
