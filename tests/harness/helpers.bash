# Loaded by every test file of the harness's own tests: bats-support and bats-assert
# (scripts/setup.sh installs them), and copies of the work tree's scripts to run in.
# A test works on copies in its own temporary folder: this tree's build/ may be in use
# by a run of ./test.sh (the harness leg runs inside one), and the machine's kept folders
# and work folders are never touched.
bats_load_library bats-support
bats_load_library bats-assert

repo_real=$(cd "$BATS_TEST_DIRNAME/../.." && pwd)
. "$repo_real/scripts/lib/process.sh"
. "$repo_real/scripts/lib/poll.sh"

# copy_repo PATH...: copies the work tree's PATHs (files, or folders whole) into a
# tree of the test's own, and sets repo to it.
copy_repo() {
  local path
  repo=$BATS_TEST_TMPDIR/repo
  for path in "$@"; do
    mkdir -p "$repo/$(dirname "$path")"
    cp -pR "$repo_real/$path" "$repo/$path"
  done
}

# copy_legs: copies the table of legs (tests/legs) and the makers it names into the copy
# of the work tree: its reader refuses a maker that is no program there.
copy_legs() {
  local makers
  # In a shell of its own, which shellcheck does not follow into the reader from every
  # test file (seconds each).
  # shellcheck disable=SC2016 # the inner shell's own expansions
  mapfile -t makers < <(bash -c '. "$1/scripts/lib/legs.sh" && printf "%s\n" "${leg_maker[@]}"' _ "$repo_real" |
    grep -vx -- - | sort -u)
  copy_repo tests/legs "${makers[@]}"
}

# stub NAME [EXIT]: puts a program NAME first on PATH that only exits with EXIT (1).
stub() {
  mkdir -p "$BATS_TEST_TMPDIR/bin"
  printf '#!/bin/sh\nexit %s\n' "${2:-1}" >"$BATS_TEST_TMPDIR/bin/$1"
  chmod +x "$BATS_TEST_TMPDIR/bin/$1"
  [[ ":$PATH:" == *":$BATS_TEST_TMPDIR/bin:"* ]] || PATH=$BATS_TEST_TMPDIR/bin:$PATH
}

# edit FILE SED-SCRIPT: edits FILE in place with sed, and fails unless that changed it:
# an edit that silently matched nothing would make a test of "no change" pass for nothing.
edit() {
  local file=$1 before
  before=$(cat "$file")
  sed -i -e "$2" "$file"
  if [[ "$(cat "$file")" == "$before" ]]; then
    echo "edit: '$2' changed nothing in $file" >&2
    return 1
  fi
}

# comments_leave KEY-COMMAND...: applies the edits on stdin, one a line as FILE|SED-SCRIPT
# (FILE in the copy of the work tree), each on top of the last and each adding a comment
# or a blank line, and fails when one changes what KEY-COMMAND prints: a kept thing's key.
comments_leave() {
  local before after file edit
  before=$("$@") || fail "no key before the edits"
  while IFS='|' read -r file edit; do
    edit "$repo/$file" "$edit" || fail "the edit $edit of $file failed"
    after=$("$@") || fail "no key after $file ($edit)"
    [[ "$after" == "$before" ]] || fail "a comment in $file ($edit) changed the key: $before -> $after"
  done
}

# end_pid PID: ends a process this test started, and waits (up to 10 s) until it has gone.
end_pid() {
  local pid=$1 id
  id=$(process_id "$pid") || return 0
  kill -TERM "$pid" 2>/dev/null || true
  poll 10 process_gone "$id" || { kill -KILL "$pid" 2>/dev/null || true; }
}

# lock_held FILE: whether a process holds the lock FILE.
lock_held() { ! flock -n "$1" true; }

# marked: the PIDs of the processes started with this test's mark (AFK_TEST_MARK, set to
# BATS_TEST_TMPDIR) in their environment, whatever their namespace, session or group.
marked() {
  local found path
  # A process that ended meanwhile makes grep fail, the others still listed; the grep
  # itself, which is marked too, has ended once it has answered.
  found=$(grep -lsxzF "AFK_TEST_MARK=$BATS_TEST_TMPDIR" /proc/[0-9]*/environ || true)
  [[ -n "$found" ]] || return 0
  while read -r path; do
    [[ ! -e "$path" ]] || { path=${path#/proc/}; echo "${path%/environ}"; }
  done <<<"$found"
}

# end_marked: ends every marked process (for a teardown).
end_marked() {
  local pids
  mapfile -t pids < <(marked)
  ((${#pids[@]} == 0)) || kill -KILL "${pids[@]}" 2>/dev/null || true
}

# live_session LOADER: a live Wine session of the copy of the work tree (mkdir
# "$repo/build" first), as session.sh records one, its programs started by LOADER, its
# server a process of the test's own that holds the server's lock (server_pid: end it
# with end_pid).
live_session() {
  # shellcheck disable=SC2016 # the server's own expansions
  bash -c 'exec 7>"$1"; flock 7; exec sleep 120' server "$repo/build/wine-session-server.lock" &
  server_pid=$!
  {
    printf 'export AFK_WINE=%q AFK_WINE32=\n' "$1"
    printf 'export AFK_WINESERVER_PID=%q AFK_XVFB_PID= AFK_SESSION_OWNER=\n' "$server_pid"
  } >"$repo/build/wine-session.env"
  poll 10 lock_held "$repo/build/wine-session-server.lock" || fail "the server's lock is not held"
}

# session_tree: a copy of the work tree holding the Wine session's scripts, with Wine and
# Xvfb stand-ins (standin_wine), and nothing of a run of the test's own caller's in the
# environment; STANDIN_RUN is a folder for the test's run to mark its steps in.
session_tree() {
  copy_repo tests/wine/session.sh tests/wine/make_gui_font.py scripts/lib
  standin_wine
  export AFK_TEST_MARK=$BATS_TEST_TMPDIR STANDIN_RUN=$BATS_TEST_TMPDIR/run
  unset AFK_TREE_LOCK AFK_SESSION_OWNER AFK_WINE_PREFIX AFK_WINE_SESSION_ENV DISPLAY
  mkdir -p "$STANDIN_RUN"
}

# standin_wine: a Wine session's programs as stand-ins, for tests/wine/session.sh in the
# copy of the work tree (copy_repo tests/wine scripts/lib first), pointed at them: a
# loader that makes what session.sh checks in a prefix, a server that stays until ended,
# and an Xvfb, first on PATH, that gives the first free display from 97 (its socket in a
# folder of the test's own) and stays; the prefix a session keeps goes to
# $BATS_TEST_TMPDIR/kept. The loader notes its personality in STANDIN_OUT when that is
# set, and exits at once with STANDIN_EXIT when that is.
standin_wine() {
  local dir=$BATS_TEST_TMPDIR/wine
  mkdir -p "$dir/font" "$BATS_TEST_TMPDIR/x11" "$BATS_TEST_TMPDIR/bin" "$repo/build"
  cat >"$dir/wine64" <<'STANDIN'
#!/usr/bin/env bash
[[ -z "${STANDIN_OUT:-}" ]] || cat /proc/self/personality >>"$STANDIN_OUT"
[[ -z "${STANDIN_EXIT:-}" ]] || exit "$STANDIN_EXIT"
case $1 in
  # A program with no server listening would start one of its own.
  cmd.exe) compgen -G "$STANDIN_WINE_DIR/server.*/socket" >/dev/null || { echo "wine: no server listens" >&2; exit 1; } ;;
  wineboot) mkdir -p "$WINEPREFIX/drive_c/windows/Fonts" ;;
  regedit) printf '"Default"="1024x768"\n"ShowCrashDialog"=dword:00000000\n' >>"$WINEPREFIX/user.reg" ;;
esac
STANDIN
  # -f -p: the server, until ended, with its socket in its working folder as Wine's has,
  # STANDIN_SERVER_LATE seconds after it started; -k and -w find nothing more to end or
  # wait for.
  cat >"$dir/wineserver64" <<STANDIN
#!/bin/sh
[ "\$1" = -f ] || exit 0
sleep "\${STANDIN_SERVER_LATE:-0}"
cd "\$(mktemp -d "$dir/server.XXXXXX")" &&
  python3 -c 'import socket; socket.socket(socket.AF_UNIX).bind("socket")' && exec sleep 300
STANDIN
  cat >"$BATS_TEST_TMPDIR/bin/Xvfb" <<'STANDIN'
#!/usr/bin/env bash
while (($#)); do [[ "$1" != -displayfd ]] || fd=$2; shift; done
for n in 97 98 99; do
  python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' "$STANDIN_SOCKETS/X$n" 2>/dev/null || continue
  echo "$n" >&"$fd"
  exec sleep 300
done
exit 1
STANDIN
  chmod +x "$dir/wine64" "$dir/wineserver64" "$BATS_TEST_TMPDIR/bin/Xvfb"
  touch "$dir/font/afk-gui-test.ttf" "$dir/font/afk-gui-test-COPYING.txt"
  export AFK_GUI_FONT_DIR=$dir/font STANDIN_SOCKETS=$BATS_TEST_TMPDIR/x11 STANDIN_WINE_DIR=$dir
  [[ ":$PATH:" == *":$BATS_TEST_TMPDIR/bin:"* ]] || PATH=$BATS_TEST_TMPDIR/bin:$PATH
  edit "$repo/tests/wine/session.sh" "s|^wine_dir=/usr/lib/wine\$|wine_dir=$dir|"
  edit "$repo/tests/wine/session.sh" "s|^x11_sockets=/tmp/.X11-unix\$|x11_sockets=$STANDIN_SOCKETS|"
  # The prefix a session keeps for every work tree goes to a folder of the test's own.
  edit "$repo/scripts/lib/kept.sh" "s|^kept_cache=/var/cache/quolmar-afk\$|kept_cache=$BATS_TEST_TMPDIR/kept|"
}
