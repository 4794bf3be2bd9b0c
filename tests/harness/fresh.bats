#!/usr/bin/env bats
# The bare-root check (tests/fresh/run.sh) stopped by a SIGTERM while its root is in
# use: everything it started ends at once, and only then does its work folder, the root
# and its upper layer in it, go. On a copy of the work tree, with stand-ins for the kept
# set-up (tests/fresh/make-setup.sh) and for the run in the root (scripts/in-root.sh): it
# works in the root's upper layer until it ends, and has started a program of its own in
# another process group, as Wine's services are.

setup() {
  # shellcheck source=tests/harness/helpers.bash
  . "$BATS_TEST_DIRNAME/helpers.bash"
  [[ $(id -u) -eq 0 ]] || skip "the bare-root check runs as root"
  copy_repo tests/fresh/run.sh scripts/lib
  copy_legs
  work_base=$BATS_TEST_TMPDIR/var-tmp
  mkdir -p "$work_base" "$repo/build/i686"
  edit "$repo/scripts/lib/work-folder.sh" "s|^work_base=/var/tmp\$|work_base=$work_base|"
  touch "$repo/build/i686/quolmar-afk.exe" "$repo/build/quolmar-afk.zip"
  stub mmdebstrap 0
  # The kept set-up: a complete folder of the test's own.
  mkdir -p "$BATS_TEST_TMPDIR/cache/bookworm-setup-0123456789abcdef/root" "$repo/tests/fresh"
  echo "key: 0123456789abcdef" >"$BATS_TEST_TMPDIR/cache/bookworm-setup-0123456789abcdef/manifest.txt"
  printf '#!/bin/sh\necho %s\n' "$BATS_TEST_TMPDIR/cache/bookworm-setup-0123456789abcdef" >"$repo/tests/fresh/make-setup.sh"
  cat >"$repo/scripts/in-root.sh" <<'STANDIN'
#!/usr/bin/env bash
# in-root.sh --overlay LOWER UPPER WORK [--bind FOLDER]... ROOT COMMAND...: works in
# UPPER, where the run's changes go, until it ends.
[[ "$1" == --overlay ]] || { touch "$STANDIN_OUT/fault"; exit 1; }
upper=$3
shift 4
while [[ "$1" == --bind ]]; do shift 2; done
setsid sleep 300 &
touch "$STANDIN_OUT/in-use"
for ((i = 0; i < 600; i++)); do
  echo "in use $i" >"$upper/src/in-use" || { touch "$STANDIN_OUT/fault"; exit 1; }
  sleep 0.1
done
STANDIN
  chmod +x "$repo/tests/fresh/make-setup.sh" "$repo/scripts/in-root.sh"
  edit "$repo/tests/fresh/run.sh" "s|^cache=/var/cache/quolmar-afk\$|cache=$BATS_TEST_TMPDIR/cache|"
  edit "$repo/scripts/lib/kept.sh" "s|^kept_cache=/var/cache/quolmar-afk\$|kept_cache=$BATS_TEST_TMPDIR/cache|"
  git -C "$repo" init -q
  git -C "$repo" add -A
  git -C "$repo" -c user.name=t -c user.email=t@t commit -qm copy
  export AFK_TEST_MARK=$BATS_TEST_TMPDIR STANDIN_OUT=$BATS_TEST_TMPDIR
}

teardown() { end_marked; }

@test "fresh: a SIGTERM while its root is in use ends all it started, then removes the root" {
  setsid "$repo/tests/fresh/run.sh" >"$BATS_TEST_TMPDIR/out" 2>&1 &
  local runner=$!
  poll 30 test -e "$STANDIN_OUT/in-use" || fail "the run in the root did not start: $(cat "$BATS_TEST_TMPDIR/out")"
  kill -TERM "$runner"
  ended() { ! kill -0 "$runner" 2>/dev/null; }
  poll 30 ended || fail "tests/fresh/run.sh did not end on SIGTERM"
  nothing_left() { [[ -z "$(marked)" ]]; }
  poll 10 nothing_left || fail "left running: $(marked | xargs -r ps -o pid,args -p)"
  [[ ! -e "$STANDIN_OUT/fault" ]] || fail "the root was removed while the run in it still worked there"
  [[ -f "$BATS_TEST_TMPDIR/cache/bookworm-setup-0123456789abcdef/manifest.txt" ]] || fail "the kept set-up went"
  [[ -z "$(ls -A "$work_base")" ]] || fail "left in $work_base: $(ls -A "$work_base")"
}
