#!/usr/bin/env bash
# A Wine session for running the tool and its test programs:
#   - a private WINEPREFIX, build/wineprefix (build/wineprefix-NAME for the session
#     AFK_WINE_SESSION=NAME, below) or $AFK_WINE_PREFIX (made once, reused; a
#     marker file says it is complete with the settings below, and it is rebuilt when
#     that is missing; build/wineprefix is then copied from the one kept for every work
#     tree in /var/cache/quolmar-afk, made there once; the emulated machine of tests/vm/
#     and the Wine 10 root keep their own inside):
#       * Wine's virtual desktop at 1024x768 for every GUI program,
#       * winedbg's crash dialog off, so one crash cannot hang a run;
#       * SimSun, the GUI font's face, replaced by a face with its metrics (make_gui_font.py);
#   - its own Xvfb when DISPLAY is unset (or AFK_PRIVATE_DISPLAY=1);
#   - a persistent wineserver, so that each program starts in a fraction of a second.
#
# Usage: session.sh start    start a session (or keep the live one) and write the env file
#        session.sh stop     end what the session started and remove the env file
#        session.sh sweep    end the session if it is dead or a run's: for a run that has
#                            just taken the work tree's lock, whose holder started it
#        session.sh status   exit 0 when a live session exists
#        session.sh env      print the env file's path (source it to use the session)
#        session.sh prefix-key
#                            print what a prefix is made from (its settings and the code
#                            that makes it), for the keys of the kept roots that hold one
#        session.sh kept-key
#                            print the key of the prefix kept for this machine's sessions
#                            (/var/cache/quolmar-afk/wineprefix-KEY): a hash of that, of
#                            whether wine32 is there, of the fonts and of Wine's version
#
# The env file (build/wine-session.env, build/wine-session-NAME.env, or
# $AFK_WINE_SESSION_ENV) exports WINEPREFIX, DISPLAY, LC_ALL, WINEDEBUG, WINEDLLOVERRIDES,
# AFK_WINE (the wine64 loader), AFK_WINE32 (the 32-bit loader, empty where wine32 is not
# installed), the process ids of what the session started, for stopping it
# (AFK_XVFB_PID, empty when the display is the user's, and AFK_WINESERVER_PID), and the
# run that owns the session, AFK_SESSION_OWNER (from the environment of `start`; empty
# for a session started by hand).
#
# The session is alive while its display and its Wine server hold their locks (beside
# the env file: wine-session-display.lock, wine-session-server.lock), which each inherits
# from the start and keeps for as long as it lives: the kernel lets go of a lock when its
# holder ends, however it ends, and a lock reads the same from every PID namespace. A
# process id is used only to signal the process that holds the lock, in the namespace
# that started it.
#
# Started or stopped by hand, it takes the work tree's lock first (build/test.lock,
# scripts/lib/run-lock.sh), and so waits for a run of ./test.sh, ./run.sh and the like to
# end: never does it end or use a run's session, which lives in the run's namespaces.
# A run's session is the run's own; the run ends it, or, should the run be killed first,
# the next holder of the lock, which finds it left (sweep).
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
# shellcheck source=../../scripts/lib/poll.sh
. "$repo/scripts/lib/poll.sh"
# shellcheck source=../../scripts/lib/process.sh
. "$repo/scripts/lib/process.sh"
# shellcheck source=../../scripts/lib/run-lock.sh
. "$repo/scripts/lib/run-lock.sh"
# shellcheck source=../../scripts/lib/root-mounts.sh
. "$repo/scripts/lib/root-mounts.sh"
# shellcheck source=../../scripts/lib/work-folder.sh
. "$repo/scripts/lib/work-folder.sh"
# shellcheck source=../../scripts/lib/kept.sh
. "$repo/scripts/lib/kept.sh"
build="$repo/build"
# AFK_WINE_SESSION=NAME: another session of this work tree, beside the usual one, with
# a display, a Wine server and a prefix of its own (build/wine-session-NAME.*,
# build/wineprefix-NAME): a run's legs that measure real time may run side by side,
# each in a session of its own, where their key presses cannot reach each other.
session_name=${AFK_WINE_SESSION:-}
[[ "$session_name" =~ ^[A-Za-z0-9_-]*$ ]] || {
  echo "wine-session: bad AFK_WINE_SESSION: $session_name" >&2
  exit 2
}
prefix="${AFK_WINE_PREFIX:-$build/wineprefix${session_name:+-$session_name}}"
env_file="${AFK_WINE_SESSION_ENV:-$build/wine-session${session_name:+-$session_name}.env}"
# One start or stop at a time, of any session of the work tree.
lock_file="$build/wine-session.flock"
display_lock="${env_file%.env}-display.lock"
server_lock="${env_file%.env}-server.lock"
marker="$prefix/.afk-prefix-ready"
log="${env_file%.env}.log"
# Where a display's socket is made (the harness's tests point it at a folder of their own).
x11_sockets=/tmp/.X11-unix

wine_dir=/usr/lib/wine
wine64="$wine_dir/wine64"
# The 32-bit loader, from wine32:i386, installed only where the kernel runs 32-bit
# programs (scripts/setup.sh). In a 64-bit prefix it runs 32-bit programs as WoW64.
wine32="$wine_dir/wine"
[[ -x "$wine32" ]] || wine32=''
wineserver="$wine_dir/wineserver64"
[[ -x "$wineserver" ]] || wineserver=$(command -v wineserver || echo wineserver)

# What the prefix must hold. Changing this text rebuilds the prefix.
# The dialog font of a Chinese Windows is SimSun at 12 pixels: 12-pixel lines, ASCII
# letters 6 pixels wide and ideographs 12. The tool's layout is made for it: the rate
# rows leave a run of spaces for their edit boxes, and the help note's lines fill its
# label. Wine asks for SimSun by that name, and the prefix replaces it with a face of
# the same metrics made from a free font (make_gui_font.py, installed below), so that
# the windows are drawn as a Chinese Windows draws them.
prefix_settings='REGEDIT4

[HKEY_CURRENT_USER\Software\Wine\Explorer]
"Desktop"="Default"

[HKEY_CURRENT_USER\Software\Wine\Explorer\Desktops]
"Default"="1024x768"

[HKEY_CURRENT_USER\Software\Wine\WineDbg]
"ShowCrashDialog"=dword:00000000

[HKEY_CURRENT_USER\Software\Wine\Fonts\Replacements]
"SimSun"="AFK GUI Test"
'

# Wine draws the caption buttons (close, minimise) as letters of its Marlett font,
# which Windows keeps in its Fonts folder. Debian's fonts-wine puts it where this Wine
# does not look, and without it the close box shows a plain "r"; the prefix gets a copy.
marlett=/usr/share/wine/fonts/marlett.ttf
gui_font_maker="$repo/tests/wine/make_gui_font.py"

# The locale of the programs the session runs (AFK_WINE_LOCALE; the env file's LC_ALL):
# Wine takes a program's code page from it, and zh_CN.UTF-8 gives 936, a Chinese
# Windows's. The prefix itself is made under zh_CN.UTF-8 whatever the session's is, so
# that every session's prefix is the same.
session_locale=${AFK_WINE_LOCALE:-zh_CN.UTF-8}
[[ "$session_locale" =~ ^[A-Za-z_]+(\.[A-Za-z0-9-]+)?$ ]] || {
  echo "wine-session: bad AFK_WINE_LOCALE: $session_locale" >&2
  exit 2
}
export WINEPREFIX="$prefix"
export LC_ALL=zh_CN.UTF-8
export WINEDEBUG=-all
# No Mono or Gecko installer prompts; no menu entries written into the user's home.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

say() { echo "wine-session: $*" >&2; }
die() { say "$*"; exit 1; }

# held LOCK: whether a process holds the lock file LOCK. free LOCK: the opposite.
held() { [[ -e "$1" ]] && ! flock -n "$1" true; }
free() { ! held "$1"; }

# holds PID LOCK: whether process PID has LOCK open, and so is the one to signal: a
# number from another PID namespace, or one that came back, names another process.
holds() {
  local fd
  [[ "$1" =~ ^[0-9]+$ ]] || return 1
  for fd in "/proc/$1/fd"/*; do
    [[ ! "$fd" -ef "$2" ]] || return 0
  done 2>/dev/null
  return 1
}

# end_process PID LOCK NAME: TERM the holder of LOCK, wait until the lock is free, then KILL.
end_process() {
  local pid=$1 lock=$2 name=$3
  free "$lock" && return 0
  ! holds "$pid" "$lock" || kill -TERM "$pid" 2>/dev/null || true
  poll 5 free "$lock" && return 0
  ! holds "$pid" "$lock" || kill -KILL "$pid" 2>/dev/null || true
  poll 5 free "$lock" || say "$name does not end: $lock is still held"
}

# The values recorded in the env file, read without sourcing it into this shell's state.
recorded() { # NAME
  [[ -f "$env_file" ]] || return 0
  # shellcheck source=/dev/null # the session's env file, written by write_env below
  (set +u; . "$env_file" >/dev/null 2>&1; printf '%s' "${!1:-}")
}

session_live() {
  [[ -f "$env_file" ]] && held "$server_lock" || return 1
  [[ -z "$(recorded AFK_XVFB_PID)" ]] || held "$display_lock"
}

server_stop() { # end every Wine process of the prefix and its wineserver
  [[ -d "$prefix" ]] || return 0
  "$wineserver" -k >/dev/null 2>&1 9>&- 8>&- || true
  # -w returns once the server of this prefix has gone (at once when there is none).
  timeout 30 "$wineserver" -w >/dev/null 2>&1 9>&- 8>&- || say "wineserver -w timed out"
  end_orphans
}

# Wine processes of this prefix whose wineserver died abruptly (killed, crashed) wait
# for it forever. They are found by PID: a Wine binary, with this prefix in its
# environment. Only under the work tree's lock, when no run of this tree is alive: what
# runs with this prefix then has no server.
end_orphans() {
  local dir pid id exe orphans=() ids=()
  for dir in /proc/[0-9]*; do
    pid=${dir#/proc/}
    id=$(process_id "$pid") || continue
    exe=$(readlink "$dir/exe" 2>/dev/null) || continue
    [[ "$exe" == "$wine_dir"/* ]] || continue
    tr '\0' '\n' 2>/dev/null <"$dir/environ" | grep -qxF "WINEPREFIX=$prefix" || continue
    orphans+=("$pid") ids+=("$id")
  done
  ((${#orphans[@]})) || return 0
  say "ending ${#orphans[@]} Wine processes left without their wineserver: ${orphans[*]}"
  kill -KILL "${orphans[@]}" 2>/dev/null || true
  gone() { local i; for i in "${ids[@]}"; do process_gone "$i" || return 1; done; }
  poll 5 gone || say "Wine processes still running: ${orphans[*]}"
}

# Made without a display: no window needs to show while Wine sets itself up. Each step
# under fixed_layout, as every Wine program, and so the services it starts.
# wineboot returns early; wineserver -w waits until the set-up is finished.
# The limits only catch a hang: the set-up takes about 15 s here, but some 100 s in
# the emulated machine of tests/vm/, which makes its prefix with this same code.
set_up_prefix() {
  set_up_step timeout 300 "$wine64" wineboot -i &&
    set_up_step timeout 300 "$wineserver" -w &&
    set_up_step timeout 120 "$wine64" regedit /S "$(winepath_of "$build/wineprefix-settings.reg")" &&
    set_up_step timeout 120 "$wineserver" -w
}
set_up_step() {
  local status=0
  env -u DISPLAY "${fixed_layout[@]}" "$@" || status=$?
  ((status == 0)) || echo "wine-session: failed (exit $status): $*"
  return "$status"
}

# What a prefix is made from: its settings, and the code below that makes it and what it
# calls (kept_code) and its GUI font (comment lines aside): a change to any
# makes every prefix anew, and the roots kept with a prefix inside are keyed by it.
prefix_key() {
  printf '%s\n' "$prefix_settings"
  kept_code make_prefix
  [[ -f "$gui_font_maker" ]] || die "$gui_font_maker missing"
  kept_file "$gui_font_maker"
}

# What the prefix was made with, beyond that: a prefix made without wine32 has no 32-bit
# system directory, and one made with it fails to start where wine32 has gone.
prefix_marker() {
  prefix_key
  echo "; 32-bit programs: $([[ -n "$wine32" ]] && echo yes || echo no)"
  echo "; Fonts: marlett.ttf afk-gui-test.ttf"
}

make_prefix() {
  if [[ -f "$marker" ]] && cmp -s "$marker" <(prefix_marker); then
    return 0
  fi
  say "making the Wine prefix $prefix (once)"
  local t0=$SECONDS attempt
  printf '%s' "$prefix_settings" >"$build/wineprefix-settings.reg"
  # A first set-up in a new root has been seen to fail once in many runs, its log lost
  # with the root: a failure shows the log's end and is tried once more from scratch.
  for attempt in 1 2; do
    server_stop
    rm -rf "$prefix"
    mkdir -p "$prefix"
    set_up_prefix >>"$log" 2>&1 9>&- && break
    say "making the prefix failed (attempt $attempt of 2); the end of $log:"
    tail -n 25 "$log" >&2
    ((attempt < 2)) || die "making the prefix failed twice"
  done
  rm -f "$build/wineprefix-settings.reg"
  [[ -f "$marlett" ]] || die "$marlett missing: run scripts/setup.sh (fonts-wine)"
  cp "$marlett" "$prefix/drive_c/windows/Fonts/marlett.ttf"
  install_gui_font "$prefix/drive_c/windows/Fonts"
  # The registry is on disk now; check that the settings arrived.
  grep -q '"Default"="1024x768"' "$prefix/user.reg" || die "prefix settings missing; see $log"
  grep -q '"ShowCrashDialog"=dword:00000000' "$prefix/user.reg" || die "prefix settings missing; see $log"
  # Written whole, then renamed: a marker cut short by an interruption would only
  # mismatch and so rebuild the prefix, but one that reads complete must be.
  prefix_marker >"$marker.tmp.$$"
  mv -f "$marker.tmp.$$" "$marker"
  say "prefix ready in $((SECONDS - t0)) s"
}

# The prefix kept for every work tree of the machine, in /var/cache/quolmar-afk
# (scripts/lib/kept.sh): wineprefix-KEY/prefix, KEY a hash of what the marker holds and of
# the Wine that made it. A session whose own prefix is missing or stale copies it (cp -a)
# rather than making one; a run never changes the kept one, it works on its copy. Only
# this machine's own prefix: the emulated machine and the Wine 10 root make theirs
# inside, at the path AFK_WINE_PREFIX names, and are keyed by prefix_key themselves.
prefix_kept_key() {
  { prefix_marker; "$wine64" --version; } | kept_key
}

prefix_made() {
  if [[ -f "$marker" ]] && cmp -s "$marker" <(prefix_marker); then
    return 0
  fi
  if [[ -n "${AFK_WINE_PREFIX:-}" ]]; then
    make_prefix
    return
  fi
  if ! { mkdir -p "$kept_cache" && [[ -w "$kept_cache" ]]; } 2>/dev/null; then
    say "$kept_cache is not writable here: making this work tree's prefix, kept nowhere"
    make_prefix
    return
  fi
  local key t0=$SECONDS
  key=$(prefix_kept_key) || die "no key for the kept prefix: $wine64 --version failed"
  # kept_make, called plainly: under a "||" no failure inside would end it (errexit is
  # off there); what fails there says so, and ends this start. The start sets its own
  # EXIT trap only later (cmd_start).
  trap kept_unmade EXIT
  kept_make wineprefix "$key" prefix_kept_made
  trap - EXIT
  say "copying the kept Wine prefix $kept to $prefix"
  server_stop
  # Copied under another name and renamed once whole: an interrupted copy holds the marker
  # (copied early or late) but not the rest, and must not read as complete.
  rm -rf "$prefix" "$prefix.tmp"
  mkdir -p "$(dirname "$prefix")"
  (kept_use "$kept" && cp -a "$kept/prefix" "$prefix.tmp") || die "copying $kept failed"
  mv -T "$prefix.tmp" "$prefix"
  say "prefix ready in $((SECONDS - t0)) s"
}

# prefix_kept_made FOLDER: kept_make's maker: the prefix kept for every work tree, in
# FOLDER/prefix, by the same make_prefix as any prefix.
prefix_kept_made() {
  local prefix=$1/prefix marker=$1/prefix/.afk-prefix-ready version size
  local -x WINEPREFIX=$1/prefix
  say "making the Wine prefix kept in $kept, for every work tree of this machine"
  # Nothing it starts (a wineserver) may keep the maker's lock.
  make_prefix 6>&-
  version=$("$wine64" --version)
  size=$(du -sh "$prefix" | cut -f1)
  kept_notes+=("wine: $version" "size: $size" "marker:" "$(cat "$marker")")
}

# install_gui_font DIR: the GUI font that replaces SimSun, and its licence, into DIR.
# Made here by make_gui_font.py (python3-fonttools), or, where a kept root or image makes
# its prefix without Python, taken from AFK_GUI_FONT_DIR, where its maker put the font
# it made on the machine outside with the same program.
install_gui_font() {
  if [[ -n "${AFK_GUI_FONT_DIR:-}" ]]; then
    cp "$AFK_GUI_FONT_DIR/afk-gui-test.ttf" "$AFK_GUI_FONT_DIR/afk-gui-test-COPYING.txt" "$1/" ||
      die "no GUI font in $AFK_GUI_FONT_DIR"
  else
    /usr/bin/python3 "$gui_font_maker" "$1" >>"$log" 2>&1 ||
      die "making the GUI font failed (python3-fonttools and fonts-wqy-zenhei: scripts/setup.sh); see $log"
  fi
}

# A session started by a run (AFK_SESSION_OWNER) stays in the run's process group, so that
# whatever ends the group, SIGKILL included, ends its display and Wine server with the
# run, and the Wine programs with their server. One started by hand gets a session of its
# own (setsid), so that no signal to the shell that started it reaches it.
detached=(setsid)
[[ -z "${AFK_SESSION_OWNER:-}" ]] || detached=()

# Wine maps Unix paths under drive Z: (the root).
winepath_of() { printf 'Z:%s' "${1//\//\\}"; }

# hold LOCK: opens LOCK on descriptor 7 and locks it, for the process started next to
# inherit and hold for as long as it lives; this shell closes its own copy once that
# has started. Fails when another holds it.
hold() {
  exec 7>"$1"
  flock -n 7 || { exec 7>&-; return 1; }
}

start_xvfb() { # sets xvfb_pid and display
  local fdfile="${env_file%.env}.display"
  rm -f "$fdfile"
  hold "$display_lock" || die "a display of this session's still holds $display_lock"
  # -displayfd: Xvfb picks a free display number itself and writes it once it accepts clients.
  "${detached[@]}" Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fdfile" </dev/null >>"$log" 2>&1 9>&- 8>&- &
  xvfb_pid=$!
  exec 7>&-
  displayed() { [[ -s "$fdfile" ]] && grep -q '^[0-9][0-9]*$' "$fdfile"; }
  xvfb_ready_or_dead() { displayed || free "$display_lock"; }
  poll 30 xvfb_ready_or_dead || die "Xvfb did not start within 30 s; see $log"
  displayed || die "Xvfb ended at start; see $log"
  display=":$(cat "$fdfile")"
  rm -f "$fdfile"
  poll 10 test -S "$x11_sockets/X${display#:}" || die "Xvfb socket for $display missing"
}

start_server() { # sets server_pid
  # A server left from an earlier run of this prefix (not persistent, or orphaned) goes first.
  server_stop
  hold "$server_lock" || die "a Wine server of this session's still holds $server_lock"
  "${detached[@]}" "${fixed_layout[@]}" "$wineserver" -f -p </dev/null >>"$log" 2>&1 9>&- 8>&- &
  server_pid=$!
  exec 7>&-
  # A program started before the server listens starts a server of its own, which takes
  # the prefix from this one: it then ends at once, and the session has no server that
  # holds its lock. The server makes its socket in its own folder, its working one.
  server_ready_or_dead() { [[ -S "/proc/$server_pid/cwd/socket" ]] || free "$server_lock"; }
  poll 30 server_ready_or_dead || die "wineserver did not listen within 30 s; see $log"
  held "$server_lock" || die "wineserver ended at start; see $log"
  # Warm up: the first program starts Wine's own services (and the desktop), under
  # fixed_layout as every Wine program; later programs find them running. This also
  # proves the server answers.
  timeout 120 "${fixed_layout[@]}" "$wine64" cmd.exe /c exit 0 </dev/null >>"$log" 2>&1 9>&- 8>&- || die "first Wine program failed; see $log"
  held "$server_lock" || die "wineserver ended at start; see $log"
}

write_env() {
  local tmp="$env_file.tmp.$$"
  {
    echo "# Wine session made by tests/wine/session.sh; source this file to use it."
    local name
    for name in WINEPREFIX DISPLAY WINEDEBUG WINEDLLOVERRIDES; do
      printf 'export %s=%q\n' "$name" "${!name}"
    done
    printf 'export LC_ALL=%q\n' "$session_locale"
    printf 'export AFK_WINE=%q\n' "$wine64"
    printf 'export AFK_WINE32=%q\n' "$wine32"
    printf 'export AFK_XVFB_PID=%q\n' "$xvfb_pid"
    printf 'export AFK_WINESERVER_PID=%q\n' "$server_pid"
    printf 'export AFK_SESSION_OWNER=%q\n' "${AFK_SESSION_OWNER:-}"
  } >"$tmp"
  mv -f "$tmp" "$env_file"
}

stop_unlocked() {
  server_stop
  end_process "$(recorded AFK_WINESERVER_PID)" "$server_lock" wineserver
  end_process "$(recorded AFK_XVFB_PID)" "$display_lock" Xvfb
  rm -f "$env_file"
}

cmd_start() {
  if session_live; then
    [[ "$(recorded LC_ALL)" == "$session_locale" ]] ||
      die "the live session runs its programs under $(recorded LC_ALL), not $session_locale: stop it first"
    say "session already running ($(recorded DISPLAY)); $env_file"
    return 0
  fi
  [[ ! -f "$env_file" ]] || { say "clearing a stale session"; stop_unlocked; }
  { command -v Xvfb >/dev/null && [[ -x "$wine64" ]]; } || die "Wine or Xvfb missing: run scripts/setup.sh"
  local t0=$SECONDS
  : >"$log" # the log of this session only
  prefix_made
  xvfb_pid='' server_pid='' display=''
  # From here on, a failure ends what was started.
  trap 'stop_partial' EXIT
  if [[ -z "${DISPLAY:-}" || "${AFK_PRIVATE_DISPLAY:-0}" == 1 ]]; then
    start_xvfb
    export DISPLAY="$display"
  elif ! timeout 10 xdotool getdisplaygeometry >/dev/null 2>&1 9>&-; then
    die "cannot open display $DISPLAY (unset DISPLAY, or set AFK_PRIVATE_DISPLAY=1, for a private one)"
  fi
  start_server
  write_env
  trap - EXIT
  say "session up on $DISPLAY in $((SECONDS - t0)) s; source $env_file"
}

stop_partial() {
  local status=$?
  ((status == 0)) && return 0
  server_stop
  end_process "${server_pid:-}" "$server_lock" wineserver
  end_process "${xvfb_pid:-}" "$display_lock" Xvfb
  rm -f "$env_file"
}

main() {
  local cmd=${1:-}
  mkdir -p "$build"
  case "$cmd" in
    start | stop)
      # By hand, after any run of this work tree (tree_lock); and one start or stop at a
      # time. Nothing started while the locks are held may inherit their descriptors
      # (8>&-, 9>&-), or they would live as long as the session's processes.
      tree_lock wine-session
      exec 9>"$lock_file"
      flock -w 300 9 || die "another session start or stop holds $lock_file"
      if [[ "$cmd" == start ]]; then cmd_start; else stop_unlocked; fi
      ;;
    sweep)
      tree_lock wine-session
      [[ -f "$env_file" ]] || return 0
      if ! session_live; then
        say "clearing a session that has ended"
      elif [[ -n "$(recorded AFK_SESSION_OWNER)" ]]; then
        say "ending the session of a run that has ended ($(recorded AFK_SESSION_OWNER))"
      else
        return 0
      fi
      exec 9>"$lock_file"
      flock -w 300 9 || die "another session start or stop holds $lock_file"
      stop_unlocked
      ;;
    status) session_live ;;
    env) echo "$env_file" ;;
    prefix-key) prefix_key ;;
    kept-key) prefix_kept_key ;;
    *) echo "usage: $0 start|stop|sweep|status|env|prefix-key|kept-key" >&2; exit 2 ;;
  esac
}

# Sourced (by the harness's tests), it only defines its settings and functions.
[[ "${BASH_SOURCE[0]}" != "$0" ]] || main "$@"
