# Sourced: waiting for a condition with a deadline, never a bare sleep.
#
#   poll SECONDS COMMAND...   runs COMMAND every 0.05 s until it succeeds; fails at the
#                             deadline
poll() {
  local deadline=$((SECONDS + $1)); shift
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.05
  done
}
