#!/usr/bin/env bats
# Kept folders (scripts/lib/kept.sh): kept_make finds or makes one and returns to its
# caller either way; a maker that fails leaves nothing that reads as made. A maker
# removes an old image or root only when no run holds it (kept_use's shared lock on
# FOLDER.use) and no process uses it (root_in_use); a run that finds its folder gone
# fails rather than using half a folder.

setup() {
  # shellcheck source=tests/harness/helpers.bash
  . "$BATS_TEST_DIRNAME/helpers.bash"
  . "$repo_real/scripts/lib/root-mounts.sh"
  . "$repo_real/scripts/lib/kept.sh"
  kept_cache=$BATS_TEST_TMPDIR/cache things=$BATS_TEST_TMPDIR/cache
  folder=$kept_cache/vm-0123456789abcdef
  mkdir -p "$folder/root/etc" "$folder.tmp.1-2/root"
  echo "key: 0123456789abcdef" >"$folder/manifest.txt"
  echo data >"$folder/root/etc/file"
  pids=()
}

teardown() {
  local pid
  for pid in "${pids[@]}"; do end_pid "$pid"; done
}

# start_in COMMAND...: starts COMMAND in the background, remembered for teardown; sets pid.
start_in() {
  "$@" &
  pid=$!
  pids+=("$pid")
}

# links_to LINK PATH: whether LINK (a process's cwd or descriptor in /proc) names PATH;
# polled, as the process gets there a moment after it started.
links_to() { [[ "$(readlink "$1")" == "$2" ]]; }

@test "kept: a folder a run holds stays; once the run has ended it is removed, .use too" {
  # A run: it holds the folder (kept_use), says so, and goes on (a sleep, which keeps the
  # lock's descriptor as a runner's children do).
  # shellcheck disable=SC2016 # the inner shell's own expansions
  start_in bash -c '. "$1/scripts/lib/kept.sh"; kept_use "$2" || exit 1; touch "$3"; exec sleep 60' \
    _ "$repo_real" "$folder" "$BATS_TEST_TMPDIR/held"
  poll 10 test -e "$BATS_TEST_TMPDIR/held"

  run kept_remove "$folder"
  assert_failure
  [[ -f "$folder/manifest.txt" ]] || fail "removed while a run held it"

  end_pid "$pid"
  run kept_remove "$folder"
  assert_success
  [[ ! -e "$folder" && ! -e "$folder.use" ]] || fail "left in place: $(ls "$kept_cache")"
  # The other folder of the same name stays: removal is of the folder named only.
  [[ -d "$folder.tmp.1-2" ]] || fail "removed $folder.tmp.1-2 too"

  # A run that comes to use it now finds it gone.
  run kept_use "$folder"
  assert_failure
}

@test "kept: a folder a process works in or has a file open in stays, though no run holds it" {
  local how
  # how the process uses the folder | whether kept_remove must refuse
  # shellcheck disable=SC2016 # the inner shells' own expansions
  for how in cwd-inside:refuse file-open:refuse cwd-in-another-folder-of-that-name:remove; do
    case ${how%%:*} in
      cwd-inside) start_in bash -c 'cd "$1" && exec sleep 60' _ "$folder/root/etc"
        poll 10 links_to "/proc/$pid/cwd" "$folder/root/etc" ;;
      file-open) start_in sleep 60 3<"$folder/root/etc/file"
        poll 10 links_to "/proc/$pid/fd/3" "$folder/root/etc/file" ;;
      cwd-in-another-folder-of-that-name) start_in bash -c 'cd "$1" && exec sleep 60' _ "$folder.tmp.1-2/root"
        poll 10 links_to "/proc/$pid/cwd" "$folder.tmp.1-2/root" ;;
    esac
    run kept_remove "$folder"
    if [[ "${how#*:}" == refuse ]]; then
      assert_failure
      [[ -f "$folder/manifest.txt" ]] || fail "$how: removed while a process used it"
    else
      assert_success
      [[ ! -e "$folder" ]] || fail "$how: left in place"
    fi
    end_pid "$pid"
  done
}

# A maker in progress and a sweep in different PID namespaces, as when a run of another
# work tree, or the bare-root check inside its root, starts while a maker makes an image:
# a process number means nothing in the other namespace, a lock the same in both.
@test "kept: a maker in progress in another PID namespace keeps what it makes from every sweep" {
  local where made path maker_ns sweep_ns cache=$kept_cache
  . "$repo_real/scripts/lib/work-folder.sh"
  # Set again after the library: never the machine's own folders.
  kept_cache=$cache work_base=$BATS_TEST_TMPDIR/var-tmp
  mkdir -p "$work_base"
  rm -rf "$folder" "$folder.tmp.1-2"
  # where the maker runs | where the sweep runs
  for where in inside:outside outside:inside; do
    # A PID namespace of its own, with its own /proc, as a contained run has.
    maker_ns=() sweep_ns=()
    [[ ${where%%:*} == outside ]] || maker_ns=(unshare --pid --fork --kill-child --mount-proc)
    [[ ${where#*:} == outside ]] || sweep_ns=(unshare --pid --fork --kill-child --mount-proc)
    rm -f "$BATS_TEST_TMPDIR/making"
    # The maker: its maker's lock and a folder in the cache under its making name
    # (work_tmp), a work folder of its own; it goes on until killed.
    # shellcheck disable=SC2016 # the maker's own expansions
    start_in ${maker_ns[@]+"${maker_ns[@]}"} bash -c '
      for lib in process root-mounts kept work-folder; do . "$1/scripts/lib/$lib.sh"; done
      kept_cache=$2 work_base=$3 making=$4
      stays() { work_folder vm; mkdir -p "$1/root"; touch "$making"; exec sleep 60; }
      kept_make vm 0123456789abcdef stays' _ "$repo_real" "$cache" "$work_base" "$BATS_TEST_TMPDIR/making"
    poll 20 test -e "$BATS_TEST_TMPDIR/making" || fail "$where: the maker did not start"
    made=("$cache"/vm-0123456789abcdef.tmp* "$work_base"/quolmar-vm.*)
    ((${#made[@]} == 2)) || fail "$where: the maker made ${made[*]}"

    # The sweep a run starts with, from the other namespace.
    # shellcheck disable=SC2016 # the sweep's own expansions
    run ${sweep_ns[@]+"${sweep_ns[@]}"} bash -c '
      for lib in process work-folder; do . "$1/scripts/lib/$lib.sh"; done
      kept_cache=$2 work_base=$3 work_sweep' _ "$repo_real" "$cache" "$work_base"
    assert_success
    for path in "${made[@]}"; do
      [[ -d "$path" ]] || fail "$where: the sweep removed $path from under the live maker"
    done

    # Once the maker has ended, the next maker removes what it left in the cache, and
    # the sweep its work folder.
    kill -KILL "$pid"
    wait "$pid" || true
    (kept_make vm fedcba9876543210 true) || fail "$where: the next maker failed"
    work_sweep
    for path in "${made[@]}"; do
      [[ ! -e "$path" ]] || fail "$where: left after the maker ended: $path"
    done
  done
}

# caller KEY MAKER...: a maker's script as the makers are written (errexit on, unless
# ERREXIT=off; kept_unmade in its EXIT trap), which calls kept_make NAME KEY MAKER for
# each MAKER in turn, in the folders of the test's own, and says each time it goes on.
# The makers: fills fills its folder; fails fails a command midway, and would go on
# without errexit; returns returns 3 (a maker of a script without errexit); each notes
# its call in $BATS_TEST_TMPDIR/calls.
caller() {
  # shellcheck disable=SC2016 # the caller's own expansions
  bash -c '
    [[ $ERREXIT == off ]] || set -euo pipefail
    for lib in process root-mounts work-folder kept; do . "$1/scripts/lib/$lib.sh"; done
    kept_cache=$2 work_base=$3 calls=$4 kept_wait=${KEPT_WAIT:-2400}
    trap kept_unmade EXIT
    fills() { echo "$1" >>"$calls"; echo made >"$1/thing"; kept_notes+=("filled: yes" "by: fills"); }
    fails() { echo "$1" >>"$calls"; mkdir "$1/part"; false; touch "$calls.after-false"; }
    returns() { echo "$1" >>"$calls"; mkdir "$1/part"; return 3; }
    key=$5
    shift 5
    for maker in "$@"; do
      kept_make thing "$key" "$maker"
      echo "went on: $? $kept"
    done
    # What the caller starts next must not hold the maker lock.
    if flock -n "$kept_cache/thing.lock" true; then echo "lock free"; fi' \
    _ "$repo_real" "$things" "$BATS_TEST_TMPDIR/var-tmp" "$BATS_TEST_TMPDIR/calls" "$@"
}

# calls: how many times a maker ran.
calls() { if [[ -f "$BATS_TEST_TMPDIR/calls" ]]; then grep -c '' "$BATS_TEST_TMPDIR/calls"; else echo 0; fi; }

@test "kept: kept_make returns to its caller whether it makes the folder or finds it, and the lock is free after" {
  local thing=$things/thing-0123456789abcdef
  mkdir -p "$BATS_TEST_TMPDIR/var-tmp"
  # Made by the first call, found by the second: the caller goes on after each.
  ERREXIT=on run caller 0123456789abcdef fills fills
  assert_success
  assert_equal "$(grep -c "^went on: 0 $thing\$" <<<"$output")" 2
  assert_line "lock free"
  assert_equal "$(calls)" 1
  [[ -f "$thing/thing" ]] || fail "not made: $(ls -A "$things")"
  grep -qx 'key: 0123456789abcdef' "$thing/manifest.txt" && grep -q '^made: .* in [0-9]* s$' "$thing/manifest.txt" &&
    grep -qx 'filled: yes' "$thing/manifest.txt" && grep -qx 'by: fills' "$thing/manifest.txt" ||
    fail "manifest: $(cat "$thing/manifest.txt")"
  [[ ! -e "$thing.tmp" ]] || fail "the making folder is left"

  # Found by another script: no maker runs.
  ERREXIT=on run caller 0123456789abcdef fills
  assert_success
  assert_line "went on: 0 $thing"
  assert_equal "$(calls)" 1

  # Another key: made, the old key's folder removed.
  ERREXIT=on run caller fedcba9876543210 fills
  assert_success
  assert_line "went on: 0 $things/thing-fedcba9876543210"
  assert_equal "$(calls)" 2
  [[ ! -e "$thing" ]] || fail "the old key's folder stays"
}

@test "kept: a maker that fails, or a maker lock that stays held, leaves nothing that reads as made" {
  local errexit maker lock expected code holder
  mkdir -p "$BATS_TEST_TMPDIR/var-tmp" "$things"
  # errexit in the caller | the maker | the maker lock | the caller's line after
  # kept_make ("-": none, the script ends there) | the caller's exit status
  while IFS='|' read -r errexit maker lock expected code; do
    echo "case: $errexit $maker $lock"
    rm -f "$BATS_TEST_TMPDIR/calls" "$BATS_TEST_TMPDIR/calls.after-false"
    holder=''
    if [[ $lock == held ]]; then
      # One process that holds the lock: flock COMMAND would leave its child, killed
      # alone, holding bats' output for its minute.
      # shellcheck disable=SC2016 # the inner shell's own expansions
      start_in bash -c 'exec 5>"$1" && flock 5 && exec sleep 60' _ "$things/thing.lock"
      holder=$pid
      poll 10 lock_held "$things/thing.lock" || fail "the lock was not taken"
    fi
    ERREXIT=$errexit KEPT_WAIT=1 run caller 0123456789abcdef "$maker"
    assert_equal "$status" "$code"
    if [[ "$expected" == - ]]; then
      refute_output --partial "went on"
    else
      assert_line "$expected $things/thing-0123456789abcdef"
    fi
    [[ $lock == free ]] || { assert_output --partial "thing.lock is still held"; assert_equal "$(calls)" 0; }
    # errexit holds inside the maker: it ends at the command that failed.
    [[ ! -e "$BATS_TEST_TMPDIR/calls.after-false" ]] || fail "$errexit $maker: the maker went on after a failure"
    [[ "$(cd "$things" && echo thing*)" == thing.lock ]] || fail "$errexit $maker $lock: left: $(ls -A "$things")"
    [[ -z "$holder" ]] || end_pid "$holder"
  done <<'CASES'
on|fails|free|-|1
off|returns|free|went on: 1|0
on|fills|held|-|1
off|fills|held|went on: 1|0
CASES
}
