#!/usr/bin/env bats
# shellcheck disable=SC2030,SC2031 # each test runs in a subshell of its own, and so do the settings it sources
# The Wine session's display (tests/wine/session.sh start_xvfb), with a stand-in Xvfb
# first on PATH. Xvfb is started in the background, and start_xvfb waits until it has
# written its display number, or has died, which its lock tells. Between the fork and
# the exec, and for as long as an exec takes on a busy machine, the process's command
# line is not Xvfb's: a check that read it took a start that was going well for one that
# had died ("Xvfb ended at start"). The stand-in is that slow: for a second its command
# line names no Xvfb.

setup() {
  # shellcheck source=tests/harness/helpers.bash
  . "$BATS_TEST_DIRNAME/helpers.bash"
  copy_repo tests/wine/session.sh scripts/lib
  mkdir -p "$repo/build" "$BATS_TEST_TMPDIR/x11" "$BATS_TEST_TMPDIR/bin"
  export STANDIN_SOCKETS=$BATS_TEST_TMPDIR/x11 STANDIN_IDS=$BATS_TEST_TMPDIR/ids
  export STANDIN_LIB=$repo/scripts/lib
  cat >"$BATS_TEST_TMPDIR/bin/Xvfb" <<'STANDIN'
#!/usr/bin/env bash
# Xvfb -displayfd FD ...: notes its process_id, then for a second is a shell whose
# command line names no Xvfb (its arguments passed on in the environment); then ends
# (STANDIN_END=die) or, as Xvfb does, makes display 97's socket, writes 97 to FD and
# stays until killed.
set -euo pipefail
if [[ -z "${STANDIN_FD:-}" ]]; then
  . "$STANDIN_LIB/process.sh"
  process_id $$ >>"$STANDIN_IDS"
  while (($#)); do
    [[ "$1" != -displayfd ]] || STANDIN_FD=$2
    shift
  done
  export STANDIN_FD STANDIN_SELF=$0
  exec -a slow-start bash -c 'sleep 1; exec "$STANDIN_SELF"'
fi
[[ "${STANDIN_END:-}" != die ]] || exit 3
python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' "$STANDIN_SOCKETS/X97"
echo 97 >&"$STANDIN_FD"
exec sleep 120
STANDIN
  chmod +x "$BATS_TEST_TMPDIR/bin/Xvfb"
  PATH=$BATS_TEST_TMPDIR/bin:$PATH
  unset AFK_SESSION_OWNER
  . "$repo/tests/wine/session.sh"
  # shellcheck disable=SC2034 # session.sh's, read by start_xvfb
  x11_sockets=$STANDIN_SOCKETS
}

# Every stand-in started ends, with what it started when setsid made it a process
# group of its own; only while its PID is still the stand-in's.
teardown() {
  local id
  # A whole session's stand-ins (session_tree) carry the test's mark.
  end_marked
  [[ -f "$STANDIN_IDS" ]] || return 0
  while read -r id; do
    if process_live "$id"; then
      kill -TERM -- "-${id%%-*}" 2>/dev/null || kill -TERM "${id%%-*}" 2>/dev/null || true
      poll 10 process_gone "$id" || fail "stand-in ${id%%-*} did not end"
    fi
  done <"$STANDIN_IDS"
}

@test "session: an Xvfb slow to reach its exec still starts, alive while it holds its lock" {
  start_xvfb
  assert_equal "$display" :97
  assert_equal "$xvfb_pid" "$(head -n 1 "$STANDIN_IDS" | cut -d- -f1)"
  # The stand-in holds the display's lock, and this shell does not.
  held "$display_lock" || fail "nothing holds $display_lock"
  holds "$xvfb_pid" "$display_lock" || fail "the stand-in does not hold $display_lock"
  ! holds $$ "$display_lock" || fail "this shell still holds $display_lock"
  kill -TERM "$xvfb_pid"
  poll 10 free "$display_lock" || fail "the lock outlived the stand-in"
}

@test "session: an Xvfb that ends before it gives its display number fails the start" {
  STANDIN_END=die run start_xvfb
  assert_failure
  assert_output --partial "Xvfb ended at start"
}

# A run's own session must end with the run, however the run ends: its display stays in
# the run's process group, which a SIGKILL to the run takes whole. A session started by
# hand must outlive the shell that started it, and gets a group of its own.
@test "session: a run's display is in the run's process group; one started by hand is not" {
  local owned
  for owned in yes no; do
    if [[ $owned == yes ]]; then AFK_SESSION_OWNER=test.sh; else unset AFK_SESSION_OWNER; fi
    # shellcheck source=/dev/null # followed once, in setup; each more costs shellcheck seconds
    . "$repo/tests/wine/session.sh"
    x11_sockets=$STANDIN_SOCKETS
    rm -f "$STANDIN_SOCKETS/X97"
    start_xvfb
    if [[ $owned == yes ]]; then
      assert_equal "$(ps -o pgid= -p "$xvfb_pid" | tr -d ' ')" "$(ps -o pgid= -p $$ | tr -d ' ')"
    else
      assert_equal "$(ps -o pgid= -p "$xvfb_pid" | tr -d ' ')" "$xvfb_pid"
    fi
    kill -TERM "$xvfb_pid"
    poll 10 free "$display_lock" || fail "the stand-in did not end"
  done
}

# A session beside the usual one (AFK_WINE_SESSION=NAME) shares nothing with it that one
# session holds or writes alone: its prefix, env file, locks and log.
@test "session: a named session's files are its own; a name that is no file name is refused" {
  local each var
  local -A seen=()
  for each in '' i686 x86_64; do
    AFK_WINE_SESSION=$each . "$repo/tests/wine/session.sh"
    for var in prefix env_file display_lock server_lock log marker; do
      [[ ! -v seen[${!var}] ]] || fail "sessions '$each' and '${seen[${!var}]}' share $var ${!var}"
      seen[${!var}]=$each
    done
  done
  [[ "$prefix" == "$repo/build/wineprefix-x86_64" && "$env_file" == "$repo/build/wine-session-x86_64.env" ]] ||
    fail "x86_64: prefix $prefix, env file $env_file"
  for each in ../x 'a b' 'x/y'; do
    AFK_WINE_SESSION=$each run bash -c '. "$1"' sourcing "$repo/tests/wine/session.sh"
    assert_failure 2
    assert_output "wine-session: bad AFK_WINE_SESSION: $each"
  done
}

@test "session: its first program starts only once its server listens, not before, when it would start a server of its own" {
  session_tree
  STANDIN_SERVER_LATE=1 run "$repo/tests/wine/session.sh" start
  assert_success
  run "$repo/tests/wine/session.sh" stop
  assert_success
}

@test "session: its programs' locale is a setting (AFK_WINE_LOCALE); a live session under another is refused, not used" {
  session_tree
  local env_file=$repo/build/wine-session.env
  AFK_WINE_LOCALE=C.UTF-8 run "$repo/tests/wine/session.sh" start
  assert_success
  grep -qx 'export LC_ALL=C.UTF-8' "$env_file" || fail "the env file: $(cat "$env_file")"
  # Started again under the usual locale, or used by a leg that names it, while it lives.
  run "$repo/tests/wine/session.sh" start
  assert_failure
  assert_output --partial "the live session runs its programs under C.UTF-8, not zh_CN.UTF-8"
  # shellcheck disable=SC2016 # the inner shell's own expansions
  AFK_WINE_LOCALE=zh_CN.UTF-8 run bash -c '. "$1/scripts/lib/wine-session.sh" && session_use' _ "$repo"
  assert_failure
  assert_output --partial "the live session runs its programs under C.UTF-8, not zh_CN.UTF-8"
  run "$repo/tests/wine/session.sh" stop
  assert_success
  AFK_WINE_LOCALE='zh CN' run "$repo/tests/wine/session.sh" status
  assert_failure 2
  assert_output "wine-session: bad AFK_WINE_LOCALE: zh CN"
}
