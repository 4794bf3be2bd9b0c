#!/usr/bin/env bats
# The sweep of an ended run's leftovers (scripts/lib/work-folder.sh work_sweep): what a
# run killed with SIGKILL left goes, and nothing of a run still going, however its PID
# reads. Run on folders of the test's own (work_base, kept_cache).

setup() {
  # shellcheck source=tests/harness/helpers.bash
  . "$BATS_TEST_DIRNAME/helpers.bash"
  . "$repo_real/scripts/lib/root-mounts.sh"
  . "$repo_real/scripts/lib/work-folder.sh"
  work_base=$BATS_TEST_TMPDIR/var-tmp
  kept_cache=$BATS_TEST_TMPDIR/cache
  mkdir -p "$work_base" "$kept_cache"
}

teardown() {
  [[ -z "${sleeper:-}" ]] || end_pid "$sleeper"
}

@test "sweep: a dead owner's leftovers go; a live owner's stay, and a reused PID is no owner" {
  local dead live pid start reused
  # An owner that has ended: its process ran, then was killed and reaped.
  sleep 60 &
  sleeper=$!
  dead=$(process_id "$sleeper")
  end_pid "$sleeper"
  wait "$sleeper" || true
  sleeper=''
  process_gone "$dead"
  live=$(process_id $$)
  # This PID runs, but started at another time than the one the name records: the
  # process that owned the folder has ended and its number came back.
  pid=${live%%-*} start=${live#*-}
  reused=$pid-$((start - 1))

  mkdir "$work_base/quolmar-vm.$dead.aB3dE9" "$work_base/quolmar-fresh.$live.Qx7yZ2"
  mkdir "$work_base/quolmar-wine10.$reused.Mn4pR8"
  mkdir -p "$work_base/quolmar-vm.$dead.aB3dE9/root/etc"
  mkdir "$work_base/quolmar-notes" "$work_base/other.$dead.x1"
  mkdir "$kept_cache/vm-0123456789abcdef.tmp.$dead" "$kept_cache/wine10-fedcba9876543210.tmp.$live"
  touch "$kept_cache/bookworm-minbase.tar.tmp.$reused" "$kept_cache/trixie-minbase.tar.tmp.$live"
  mkdir "$kept_cache/vm-0123456789abcdef"

  run work_sweep
  assert_success
  assert_output --partial "removing $work_base/quolmar-vm.$dead.aB3dE9"

  # Gone: the dead owner's and the reused PID's.
  local path
  for path in "$work_base/quolmar-vm.$dead.aB3dE9" "$work_base/quolmar-wine10.$reused.Mn4pR8" \
    "$kept_cache/vm-0123456789abcdef.tmp.$dead" "$kept_cache/bookworm-minbase.tar.tmp.$reused"; do
    [[ ! -e "$path" ]] || fail "left in place: $path"
  done
  # Kept: the live owner's, and what is named for no owner or is no run's.
  for path in "$work_base/quolmar-fresh.$live.Qx7yZ2" "$kept_cache/wine10-fedcba9876543210.tmp.$live" \
    "$kept_cache/trixie-minbase.tar.tmp.$live" "$kept_cache/vm-0123456789abcdef" \
    "$work_base/quolmar-notes" "$work_base/other.$dead.x1"; do
    [[ -e "$path" ]] || fail "removed: $path"
  done
}

