#!/usr/bin/env bash
# Installs what is missing, builds, and starts the tool under Wine.
#   DISPLAY set:   the tool runs on that display (inside Wine's 1024x768 virtual desktop)
#                  until you close it.
#   DISPLAY unset: the tool runs on a private virtual display and shows its job: a
#                  screenshot of its window is saved to build/screenshot-main.png, Start is
#                  clicked, a recorder window takes the foreground and records the key
#                  presses for a few seconds (what it saw is printed, and a screenshot of
#                  the running state is saved to build/screenshot-running.png), and the
#                  tool is closed.
# It runs the product, build/i686/quolmar-afk.exe, where the kernel runs 32-bit programs
# (under Wine's 32-bit loader), and the same sources built for x86_64 otherwise; it says
# which.
set -euo pipefail
cd "$(dirname "$0")"
repo=$(pwd)
# shellcheck source=scripts/lib/poll.sh
. scripts/lib/poll.sh
# shellcheck source=scripts/lib/process.sh
. scripts/lib/process.sh
# shellcheck source=scripts/lib/wine-session.sh
. scripts/lib/wine-session.sh
# shellcheck source=scripts/lib/run-lock.sh
. scripts/lib/run-lock.sh
title='Quolmar挂机工具'
start_caption='开始挂机'
record_ms=3000

say() { echo "run: $*"; }
die() { echo "run: $*" >&2; exit 1; }

# The build to show: the product where this machine runs 32-bit programs.
pick_build() {
  local build
  build=$(session_builds | head -n 1)
  session_pick "$build"
  recorder=$tests/key_recorder.exe
  if [[ "$build" == i686 ]]; then
    say "running the product, $tool (32-bit)"
  else
    say "running $tool, the 64-bit build of the same sources: this kernel runs no 32-bit programs"
  fi
  [[ -f "$tool" ]] || die "$tool was not built"
}

tool_pid=''
tool_running() { [[ -n "$tool_pid" ]] && kill -0 "$tool_pid" 2>/dev/null; }
main_window() { xdotool search --onlyvisible --name "^${title}\$" 2>/dev/null | head -n 1; }
main_window_shown() { [[ -n "$(main_window)" ]]; }
window_or_exit() { main_window_shown || ! tool_running; }
tool_ended() { ! tool_running; }

start_tool() {
  "${fixed_layout[@]}" "$loader" "$tool" &
  tool_pid=$!
  poll 30 window_or_exit || die "no window titled \"$title\" within 30 s"
  tool_running || die "the tool ended before its window showed"
}

# Close the tool as a user would, with Escape; if it does not go, end it.
close_tool() {
  local window status=0
  tool_running || return 0
  window=$(main_window)
  if [[ -n "$window" ]]; then
    xdotool windowfocus --sync "$window" key Escape 2>/dev/null || true
  fi
  if ! poll 10 tool_ended; then
    say "the tool did not close on Escape; ending it"
    kill -TERM "$tool_pid" 2>/dev/null || true
  fi
  wait "$tool_pid" || status=$?
  tool_pid=''
  say "the tool ended with exit code $status"
}

screenshot() { # FILE: the Wine desktop, which sits at the top left of the display
  import -display "$DISPLAY" -window root -crop 1024x768+0+0 +repage "$1"
  say "screenshot saved to $repo/$1"
}

# What a person sees on the private display: the main window; a click on Start with the
# pointer; the presses that follow, recorded by a window that holds the foreground as the
# game's window would; then the tool is closed.
demo() {
  local record=build/key-record.txt x='' y='' recorder_pid status=0
  start_tool
  say "window \"$title\" is up"
  sleep 1  # shown and drawn
  tool_running || die "the tool ended while shown"
  screenshot build/screenshot-main.png

  read -r x y < <("${fixed_layout[@]}" "$loader" "$recorder" locate "$title" "$start_caption") || true
  [[ "$x" =~ ^[0-9]+$ && "$y" =~ ^[0-9]+$ ]] || die "no button \"$start_caption\" in the window"
  xdotool mousemove --sync "$x" "$y" click 1
  say "clicked Start at ($x, $y); a recorder window takes the foreground and records for $record_ms ms"
  "${fixed_layout[@]}" "$loader" "$recorder" record "$record_ms" >"$record" &
  recorder_pid=$!
  # About two presses of each key in: the running state on screen, the recorder in front.
  sleep 2.2
  tool_running || die "the tool ended while running"
  screenshot build/screenshot-running.png
  wait "$recorder_pid" || status=$?
  ((status == 0)) || die "the recorder failed with exit code $status"
  sed 's/^/  /' "$record"
  grep -qE '^A pressed [1-9][0-9]* times, Space pressed [1-9]' "$record" ||
    die "the recorder saw no presses of A and Space"
  close_tool
}

cleanup() {
  close_tool
  session_done
}

main() {
  trap cleanup EXIT
  scripts/setup.sh
  ./build.sh

  if [[ -n "${DISPLAY:-}" ]]; then
    local wanted=$DISPLAY
    session_use
    pick_build
    [[ "$DISPLAY" == "$wanted" ]] ||
      die "a Wine session on $DISPLAY is running; stop it first: tests/wine/session.sh stop"
    say "starting $tool on $DISPLAY; close its window to end"
    local status=0
    "${fixed_layout[@]}" "$loader" "$tool" || status=$?
    say "the tool ended with exit code $status"
    return "$status"
  else
    session_use
    pick_build
    demo
  fi
}

# One user of the work tree at a time: a run of ./test.sh (or another ./run.sh) ends
# before this one builds, and this one before that one does.
run_locked run ./run.sh main "$@"
