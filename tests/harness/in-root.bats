#!/usr/bin/env bats
# A run inside a root (scripts/in-root.sh, which the bare-root check and the Wine 10 legs
# use): its mounts and its processes are the kernel's to end with it. A run killed with
# SIGKILL, as a whole test run can be, must leave no process running inside and nothing
# mounted, here, before any later run could sweep. The root is a folder of the test's
# own that sees this machine's /usr through a bind mount (Debian's merged /usr: /bin
# and /lib are links into it).

setup() {
  # shellcheck source=tests/harness/helpers.bash
  . "$BATS_TEST_DIRNAME/helpers.bash"
  root=$BATS_TEST_TMPDIR/root
  mkdir -p "$root/usr" "$root/tmp"
  ln -s usr/bin "$root/bin"
  ln -s usr/lib "$root/lib"
  ln -s usr/lib64 "$root/lib64"
  runner=''
}

teardown() {
  local target
  [[ -z "$runner" ]] || kill -KILL "$runner" 2>/dev/null || true
  # Should a run have mounted here, outside a namespace (the fault looked for), its mounts
  # go before bats removes the folder: they are this machine's own /usr, /sys and /dev.
  for target in $(mounted_here | sort -r); do umount -l "$target" || true; done
}

# mounted_here: this machine's mounts in the root; a run's own are in its namespace.
mounted_here() { findmnt -rn -o TARGET | grep -F "$root" || true; }
# members KIND NAMESPACE: the PIDs of processes in that namespace (KIND pid or mnt, as
# /proc/PID/ns/KIND names it). Namespaces, not roots: a process's root reads differently
# from inside another root, as where the bare root's ./test.sh runs these tests.
members() {
  local dir
  for dir in /proc/[0-9]*; do
    [[ "$(readlink "$dir/ns/$1" 2>/dev/null)" != "$2" ]] || echo "${dir#/proc/}"
  done
}
# started: the run's namespace holds its shell and both sleepers; sets first, the first
# process of the namespace (unshare's child), and pid_ns and mnt_ns. Before its exec of
# unshare, in-root.sh's children are its own command substitutions, in this namespace.
started() {
  first=$(cat "/proc/$runner/task/$runner/children" 2>/dev/null) && [[ -n "$first" ]] || return 1
  pid_ns=$(readlink "/proc/${first%% *}/ns/pid") && mnt_ns=$(readlink "/proc/${first%% *}/ns/mnt") &&
    [[ "$pid_ns" != "$(readlink /proc/self/ns/pid)" ]] && (($(members pid "$pid_ns" | wc -l) >= 4))
}
gone() { [[ -z "$(members pid "$pid_ns")" && -z "$(members mnt "$mnt_ns")" ]]; }

@test "in-root: COMMAND's exit status comes back, and it sees a /proc of its namespace" {
  run "$repo_real/scripts/in-root.sh" --bind /usr "$root" bash -c 'ls /proc | grep -c "^[0-9]"; exit 7'
  assert_equal "$status" 7
  # The namespace's own processes: env's bash and ls, grep; none of this machine's.
  ((output < 10)) || fail "the run sees $output processes in /proc"
  [[ -z "$(mounted_here)" ]] || fail "left mounted: $(mounted_here)"
}

@test "in-root: a run killed with SIGKILL leaves no process inside and no mount" {
  local first pid_ns mnt_ns
  "$repo_real/scripts/in-root.sh" --bind /usr "$root" bash -c 'sleep 300 & sleep 300 & wait' &
  runner=$!
  poll 20 started || fail "the run did not start"
  # Inside the root, its mount points read from the root.
  awk '$5 == "/proc" { found = 1 } END { exit !found }' "/proc/${first%% *}/mountinfo" ||
    fail "no /proc mounted in the run's namespace"
  [[ -z "$(mounted_here)" ]] || fail "the run's mounts show outside its namespace: $(mounted_here)"
  kill -KILL "$runner"
  poll 20 gone || fail "left behind: processes $(members pid "$pid_ns" | tr '\n' ' ')," \
    "the mount namespace held by $(members mnt "$mnt_ns" | tr '\n' ' ')"
  [[ -z "$(mounted_here)" ]] || fail "left mounted: $(mounted_here)"
}

@test "in-root: a folder that is no Debian root fails before anything runs inside" {
  run "$repo_real/scripts/in-root.sh" "$root" true
  assert_failure
  assert_output --partial "holds no Debian root"
  [[ -z "$(mounted_here)" ]] || fail "left mounted: $(mounted_here)"
}

# The bare root's own ./test.sh runs its Wine 10 legs in roots of their own, from inside:
# a run in a root must be able to make private namespaces again, which needs its "/" to be
# a mount point.
@test "in-root: a run inside can make a mount and PID namespace of its own" {
  run "$repo_real/scripts/in-root.sh" --bind /usr "$root" \
    unshare --mount --propagation private --pid --fork --kill-child /usr/bin/true
  assert_success
  [[ -z "$(mounted_here)" ]] || fail "left mounted: $(mounted_here)"
}
