#!/usr/bin/env bats
# Every Wine program starts with the kernel's address randomisation off (fixed_layout,
# scripts/lib/process.sh): with it on, Debian's Wine 8 ends about one new process in
# 8,000 before any of its code runs, and a test that started the tool failed with
# "CreateProcess failed, error 1359". A stand-in Wine loader notes the personality it
# was started with; its children inherit that one.

setup() {
  # shellcheck source=tests/harness/helpers.bash
  . "$BATS_TEST_DIRNAME/helpers.bash"
  copy_repo tests/wine/run-in-wine.sh tests/wine/session.sh scripts/lib
  mkdir -p "$repo/build" "$BATS_TEST_TMPDIR/wine"
  export STANDIN_OUT=$BATS_TEST_TMPDIR/personality
  # The loader notes its personality; the server only answers.
  # shellcheck disable=SC2016 # the stand-in's own expansions
  printf '#!/bin/sh\ncat /proc/self/personality >>"$STANDIN_OUT"\nexit "${STANDIN_EXIT:-0}"\n' \
    >"$BATS_TEST_TMPDIR/wine/wine64"
  printf '#!/bin/sh\nexit 0\n' >"$BATS_TEST_TMPDIR/wine/wineserver64"
  chmod +x "$BATS_TEST_TMPDIR/wine/wine64" "$BATS_TEST_TMPDIR/wine/wineserver64"
  server_pid=''
}

teardown() {
  [[ -z "$server_pid" ]] || end_pid "$server_pid"
}

# assert_fixed: every start the stand-in noted had address randomisation off.
assert_fixed() {
  local personality starts=0
  [[ -s "$STANDIN_OUT" ]] || fail "the stand-in loader was not started"
  while read -r personality; do
    ((0x$personality & 0x0040000)) || fail "a Wine program started with address randomisation on (personality $personality)"
    starts=$((starts + 1))
  done <"$STANDIN_OUT"
  echo "$starts start(s), each with a fixed layout"
}

@test "wine start: a test program starts with a fixed address layout" {
  live_session "$BATS_TEST_TMPDIR/wine/wine64"
  printf 'MZ' >"$BATS_TEST_TMPDIR/program.exe"
  run "$repo/tests/wine/run-in-wine.sh" "$BATS_TEST_TMPDIR/program.exe"
  assert_success
  assert_fixed
}

@test "wine start: a session's own Wine programs start with a fixed address layout" {
  edit "$repo/tests/wine/session.sh" "s|^wine_dir=/usr/lib/wine\$|wine_dir=$BATS_TEST_TMPDIR/wine|"
  stub Xvfb
  # The prefix's set-up is the session's first Wine program; the stand-in fails it, and
  # the start ends there, after its second try. The prefix is the work tree's own, made
  # there (AFK_WINE_PREFIX), as the emulated machine's and the Wine 10 root's are: the
  # one kept for every work tree would ask the stand-in its version first. The kept
  # folders are the test's own all the same.
  edit "$repo/scripts/lib/kept.sh" "s|^kept_cache=/var/cache/quolmar-afk\$|kept_cache=$BATS_TEST_TMPDIR/kept|"
  STANDIN_EXIT=1 AFK_WINE_PREFIX=$repo/build/wineprefix run env -u DISPLAY "$repo/tests/wine/session.sh" start
  assert_failure
  assert_output --partial "making the prefix failed twice"
  assert_fixed
}
