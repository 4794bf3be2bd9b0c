#!/usr/bin/env bats
# Kept folders in use (scripts/lib/kept.sh): a maker removes an old image or root only
# when no run holds it (kept_use's shared lock on FOLDER.use) and no process uses it
# (root_in_use); a run that finds its folder gone fails rather than using half a folder.

setup() {
  # shellcheck source=tests/harness/helpers.bash
  . "$BATS_TEST_DIRNAME/helpers.bash"
  . "$repo_real/scripts/lib/root-mounts.sh"
  . "$repo_real/scripts/lib/kept.sh"
  kept_cache=$BATS_TEST_TMPDIR/cache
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
      kept_cache=$2 work_base=$3
      kept_find vm 0123456789abcdef >/dev/null
      work_folder vm >/dev/null
      mkdir -p "$(work_tmp "$kept")/root"
      touch "$4"
      exec sleep 60' _ "$repo_real" "$cache" "$work_base" "$BATS_TEST_TMPDIR/making"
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
    (kept_find vm fedcba9876543210 >/dev/null) || fail "$where: the next maker failed"
    work_sweep
    for path in "${made[@]}"; do
      [[ ! -e "$path" ]] || fail "$where: left after the maker ended: $path"
    done
  done
}
