#!/usr/bin/env bash
# Installs what is missing, builds, and starts the tool under Wine.
#   DISPLAY set:   the tool runs on that display (inside Wine's 1024x768 virtual desktop)
#                  until you close it.
#   DISPLAY unset: the tool runs on a private virtual display; its window is shown for a
#                  few seconds, a screenshot is saved to build/screenshot-main.png, and the
#                  tool is closed.
# This machine cannot run 32-bit programs under Wine, so the x86_64 build of the tool runs.
set -euo pipefail
cd "$(dirname "$0")"
repo=$(pwd)
tool=build/x86_64/quolmar-afk.exe
title='Quolmar挂机工具'
session=tests/wine/session.sh
show_seconds=3

say() { echo "run: $*"; }
die() { echo "run: $*" >&2; exit 1; }

# poll SECONDS COMMAND...: run COMMAND every 0.1 s until it succeeds; fail at the deadline.
poll() {
  local deadline=$((SECONDS + $1)); shift
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.1
  done
}

# Start a Wine session unless one is running; end it at exit when this script started it.
own_session=0
use_session() {
  if ! "$session" status; then
    own_session=1
    "$session" start
  fi
  # shellcheck source=/dev/null
  . "$("$session" env)"
}

tool_pid=''
tool_running() { [[ -n "$tool_pid" ]] && kill -0 "$tool_pid" 2>/dev/null; }
main_window() { xdotool search --onlyvisible --name "^${title}\$" 2>/dev/null | head -n 1; }
main_window_shown() { [[ -n "$(main_window)" ]]; }
window_or_exit() { main_window_shown || ! tool_running; }
tool_ended() { ! tool_running; }

start_tool() {
  "$AFK_WINE" "$tool" &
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

# What a person sees on the private display. For now: the main window, shown for a few
# seconds, and its screenshot.
demo() {
  local shot=build/screenshot-main.png shown_until=$((SECONDS + show_seconds))
  start_tool
  say "window \"$title\" is up; showing it for $show_seconds s"
  # The tool must stay up the whole time; past the deadline the wait ends.
  showing() { tool_running && ((SECONDS < shown_until)); }
  while showing; do sleep 0.1; done
  tool_running || die "the tool ended while shown"
  # Wine's virtual desktop sits at the top left of the display.
  import -display "$DISPLAY" -window root -crop 1024x768+0+0 +repage "$shot"
  say "screenshot saved to $repo/$shot"
  close_tool
}

cleanup() {
  close_tool
  ((own_session == 0)) || "$repo/$session" stop
}

main() {
  trap cleanup EXIT
  scripts/setup.sh
  ./build.sh
  [[ -f "$tool" ]] || die "$tool was not built"

  if [[ -n "${DISPLAY:-}" ]]; then
    local wanted=$DISPLAY
    use_session
    [[ "$DISPLAY" == "$wanted" ]] ||
      die "a Wine session on $DISPLAY is running; stop it first: $session stop"
    say "starting $tool on $DISPLAY; close its window to end"
    local status=0
    "$AFK_WINE" "$tool" || status=$?
    say "the tool ended with exit code $status"
    return "$status"
  else
    use_session
    demo
  fi
}

main "$@"
