#!/usr/bin/env bats
# The scripts that start what outlives a shell, stopped by a SIGTERM or a SIGKILL to
# their own PID, as by hand: ./test.sh --kept (its makers), .ci/run (./test.sh --kept
# and the bare-root check beside it), and the runners of the legs outside this
# machine's Wine, run by hand (tests/vm/run.sh, tests/wine10/run.sh: the maker each asks
# by hand, then the emulated machine or the root). Each leaves nothing: no maker, no
# process, no mount. On a copy of the work tree whose makers, machine, root, set-up,
# build and bare-root check are stand-ins: the ones named to stay start a program in a
# session of their own, as Wine's services and the emulator are, mount a tmpfs, and stay.

setup() {
  # shellcheck source=tests/harness/helpers.bash
  . "$BATS_TEST_DIRNAME/helpers.bash"
  . "$repo_real/scripts/lib/run-lock.sh"
  run_containable || skip "this machine makes no PID and mount namespace (not root?)"
  copy_repo test.sh .ci/run scripts/lib scripts/runs-i386.sh scripts/junit.py tests/legs \
    tests/vm/run.sh tests/wine10/run.sh
  export AFK_TEST_MARK=$BATS_TEST_TMPDIR MARKS=$BATS_TEST_TMPDIR/marks STANDIN_MOUNTS=$BATS_TEST_TMPDIR/mounts
  unset AFK_TREE_LOCK AFK_KEPT AFK_RUN_CONTAINED AFK_SHARED_CPUS AFK_WINE_SESSION \
    AFK_PRIVATE_DISPLAY
  mkdir -p "$MARKS" "$STANDIN_MOUNTS" "$BATS_TEST_TMPDIR/var-tmp"
  edit "$repo/scripts/lib/kept.sh" "s|^kept_cache=/var/cache/quolmar-afk\$|kept_cache=$BATS_TEST_TMPDIR/kept|"
  edit "$repo/scripts/lib/work-folder.sh" "s|^work_base=/var/tmp\$|work_base=$BATS_TEST_TMPDIR/var-tmp|"

  # stays NAME: mounts a tmpfs, starts a program in a session of its own and another
  # beside, notes $MARKS/up-NAME, and stays.
  cat >"$BATS_TEST_TMPDIR/stays" <<'STANDIN'
#!/usr/bin/env bash
set -euo pipefail
mkdir -p "$STANDIN_MOUNTS/$1"
mount -t tmpfs "standin-$1" "$STANDIN_MOUNTS/$1"
setsid sleep 300 &
sleep 300 &
touch "$MARKS/up-$1"
wait
STANDIN
  chmod +x "$BATS_TEST_TMPDIR/stays"
  # mount: this machine's; but the root probe's first (root_capable: a tmpfs over /tmp, in
  # namespaces of its own) stays as probe when $MARKS/stays-probe is there, as a slow
  # probe would, with it mounted (noted before: $MARKS is under the /tmp it hides);
  # outside a mount namespace of its own it mounts nothing there, and notes
  # $MARKS/probe-outside.
  readlink /proc/self/ns/mnt >"$BATS_TEST_TMPDIR/mnt-ns"
  mkdir -p "$BATS_TEST_TMPDIR/bin"
  cat >"$BATS_TEST_TMPDIR/bin/mount" <<'STANDIN'
#!/usr/bin/env bash
if [[ "$*" == "-t tmpfs probe /tmp" ]]; then
  [[ "$(readlink /proc/self/ns/mnt)" != "$(cat "$AFK_TEST_MARK/mnt-ns")" ]] || { touch "$MARKS/probe-outside"; exit 1; }
  stays=0
  [[ ! -e "$MARKS/stays-probe" ]] || { stays=1; touch "$MARKS/up-probe"; }
  /usr/bin/mount "$@" || exit
  ((!stays)) || exec sleep 300
fi
exec /usr/bin/mount "$@"
STANDIN
  chmod +x "$BATS_TEST_TMPDIR/bin/mount"
  PATH=$BATS_TEST_TMPDIR/bin:$PATH

  # The makers: a complete kept folder, at once.
  local maker
  for maker in vm:tests/vm/make-image.sh wine10:tests/wine10/make-root.sh; do
    # shellcheck disable=SC2016 # the stand-in's own expansions
    stand_in "${maker#*:}" "${maker%%:*}" 'mkdir -p "$AFK_TEST_MARK/kept/made"
touch "$AFK_TEST_MARK/kept/made/manifest.txt"
echo "$AFK_TEST_MARK/kept/made"'
  done
  # shellcheck disable=SC2016
  stand_in tests/wine/stage.sh stage 'mkdir -p "$1/build"'
  stand_in tests/vm/boot.sh boot 'exit 1'
  stand_in scripts/in-root.sh root 'exit 1'
  stand_in scripts/setup.sh setup 'exit 0'
  stand_in build.sh build 'exit 0'
  stand_in tests/fresh/run.sh fresh 'exit 1'
  runner=''
}

teardown() {
  local target
  [[ -z "$runner" ]] || kill -KILL "$runner" 2>/dev/null || true
  end_marked
  # A stand-in that mounted outside a namespace of its run's (the fault looked for) left
  # its tmpfs here: it goes before bats removes the folder.
  for target in $(mounted_here | sort -r); do umount -l "$target" || true; done
}

# stand_in PATH NAME BODY: a script at PATH in the copy that stays (as NAME) when
# $MARKS/stays-NAME is there, and otherwise runs BODY.
stand_in() {
  mkdir -p "$repo/$(dirname "$1")"
  # shellcheck disable=SC2016 # the stand-in's own expansion
  printf '#!/usr/bin/env bash\nset -eu\n[[ ! -e "$MARKS/stays-%s" ]] || exec %q %q\n%s\n' \
    "$2" "$BATS_TEST_TMPDIR/stays" "$2" "$3" >"$repo/$1"
  chmod +x "$repo/$1"
}

# mounted_here: the mounts under the test's folder that this machine sees.
mounted_here() { findmnt -rn -o TARGET | grep -F "$BATS_TEST_TMPDIR" || true; }
nothing_marked() { [[ -z "$(marked)" ]]; }
# up_or_ended NAME ID: whether the stand-in NAME is up, or the process ID has ended.
up_or_ended() { [[ -e "$MARKS/up-$1" ]] || process_gone "$2"; }

# stopped SIGNAL COMMAND STAYS: starts the copy's COMMAND (words) from another folder,
# as by hand; once every stand-in named in STAYS (words) is up, sends SIGNAL to its PID
# alone, and fails unless it ends and leaves no process and no mount.
stopped() {
  local signal=$1 cmd=$2 stays=$3 args name id out=$BATS_TEST_TMPDIR/out
  read -r -a args <<<"$cmd"
  rm -f "$MARKS"/*
  for name in $stays; do touch "$MARKS/stays-$name"; done
  (cd "$BATS_TEST_TMPDIR" && exec "$repo/${args[0]}" "${args[@]:1}") >"$out" 2>&1 </dev/null &
  runner=$!
  disown # bash would report the signal to come
  id=$(process_id "$runner") || fail "$cmd ended at once: $(cat "$out")"
  for name in $stays; do
    poll 30 up_or_ended "$name" "$id" || fail "$cmd: $name did not start: $(cat "$out")"
    [[ -e "$MARKS/up-$name" ]] || fail "$cmd ended before $name started: $(cat "$out")"
  done
  kill "-$signal" "$runner"
  poll 30 process_gone "$id" || fail "$cmd did not end on SIG$signal: $(cat "$out")"
  poll 10 nothing_marked ||
    fail "$cmd, sent SIG$signal while $stays ran, left: $(marked | xargs -r ps -o pid,args -p)"
  [[ -z "$(mounted_here)" ]] || fail "$cmd, sent SIG$signal while $stays ran, left mounted: $(mounted_here)"
  [[ ! -e "$MARKS/probe-outside" ]] || fail "$cmd probed for roots outside namespaces of its own"
  runner=''
}

@test "stopped: ./test.sh --kept, sent a SIGTERM or a SIGKILL while it probes for roots or its maker runs, leaves no maker, no process and no mount" {
  local signal stays
  # What stays: the root probe (root_capable), its mounts made; the Wine 10 root's maker,
  # which every machine's legs need.
  for stays in probe wine10; do
    for signal in TERM KILL; do
      stopped "$signal" "test.sh --kept" "$stays"
    done
  done
}

@test "stopped: .ci/run, sent a SIGTERM or a SIGKILL while ./test.sh --kept's maker and the bare-root check run, leaves no maker, no process and no mount" {
  local signal
  for signal in TERM KILL; do
    stopped "$signal" .ci/run "fresh wine10"
  done
}

@test "stopped: the runners by hand, sent a SIGTERM or a SIGKILL while their maker or their machine or root runs, leave no process and no mount" {
  local signal cmd stays
  # the runner | what stays: its maker (asked by hand), or the emulated machine or the root
  while IFS='|' read -r cmd stays; do
    for signal in TERM KILL; do
      stopped "$signal" "$cmd" "$stays"
    done
  done <<'CASES'
tests/vm/run.sh|vm
tests/vm/run.sh|boot
tests/wine10/run.sh x86_64|wine10
tests/wine10/run.sh x86_64|root
CASES
}
