#!/usr/bin/env bash
# Runs the native build's CTest under Debian 13's Wine 10, in its kept root
# (tests/wine10/make-root.sh): ./test.sh runs the x86_64 (Wine 10) leg so,
# `tests/wine10/run.sh -L '^wine_x86_64$'`, against this tree's own build/x86_64 bytes
# and test programs, built by this machine's compilers.
#
# Usage (as root): tests/wine10/run.sh [--env NAME=VALUE]... [--result FILE] CTEST-ARGS...
#   --env     set for the run inside (e.g. GTEST_FILTER, while trying something out);
#   --result  where CTest's output goes (default build/ctest-wine10.log), or, where no
#             root can be made, one line "not run: REASON".
# The kept root is never changed: a run sees it through an overlay whose changes are
# thrown away. What the tests need is copied into that layer at this work tree's own
# absolute path (tests/wine/stage.sh), so the build tree's test lists hold unchanged,
# and the run's Wine session, build/ files and display are its own.
#
# Time limits: each program has run-in-wine.sh's (300 s) and CTest's, a minute more;
# the whole run has AFK_WINE10_TIMEOUT (default 1800 s), past which it is stopped and
# fails naming the test it was running.
# Exit: CTest's exit status inside; 1 when the run failed or was stopped; 3 where no
# root can be made here.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
cd "$repo"
# shellcheck source=../../scripts/root-mounts.sh
. scripts/root-mounts.sh

result=build/ctest-wine10.log
envs=()
while (($#)); do
  case $1 in
    --env) [[ "${2:-}" == [A-Za-z_]*=* ]] || { echo "$0: --env NAME=VALUE" >&2; exit 2; }
      envs+=("$2"); shift 2 ;;
    --result) result=${2:?}; shift 2 ;;
    *) break ;;
  esac
done
(($#)) || { echo "usage: $0 [--env NAME=VALUE]... [--result FILE] CTEST-ARGS..." >&2; exit 2; }
limit=${AFK_WINE10_TIMEOUT:-1800}
[[ "$limit" =~ ^[1-9][0-9]*$ ]] || { echo "$0: bad time limit: $limit" >&2; exit 2; }

say() { echo "wine10: $*" >&2; }
mkdir -p build
rm -f "$result"
not_run() { echo "not run: $*" >"$result"; exit 3; }

kept_status=0
kept=$("$here/make-root.sh") || kept_status=$?
((kept_status != 3)) || not_run "$kept"
((kept_status == 0)) || { say "FAILED: the Debian 13 root could not be made"; exit 1; }

work=$(mktemp -d /var/tmp/quolmar-wine10.XXXXXX)
root=$work/root
trap 'root_discard "$root" "$work"' EXIT
trap 'exit 130' INT TERM HUP

mkdir -p "$work/upper" "$work/overlay-work"
root_mount overlay "$root" -t overlay \
  -o "lowerdir=$kept/root,upperdir=$work/upper,workdir=$work/overlay-work" &&
  root_mount_system "$root" || not_run "mount refused: $root_mount_failed"

# The programs of each build: the x86_64 leg's, and the product with its 32-bit test
# programs for the i686 leg where the root has Wine's 32-bit half.
programs=(build/x86_64/*.exe)
[[ ! -x "$kept/root/usr/lib/wine/wine" ]] || programs+=(build/i686/quolmar-afk.exe build/i686-tests/*.exe)
tests/wine/stage.sh "$root$repo" "${programs[@]}" || { say "FAILED: staging the test programs"; exit 1; }
prefix=$(sed -n 's/^wine prefix: //p' "$kept/manifest.txt")
[[ -n "$prefix" ]] || { say "FAILED: $kept/manifest.txt names no Wine prefix"; exit 1; }
{
  echo 'set -u'
  printf 'export AFK_WINE_PREFIX=%q\n' "$prefix"
  for e in ${envs[@]+"${envs[@]}"}; do printf 'export %q=%q\n' "${e%%=*}" "${e#*=}"; done
  echo 'echo "wine10: $(. /etc/os-release && echo "$PRETTY_NAME"), $(/usr/lib/wine/wine64 --version)"'
  echo 'tests/wine/session.sh start || { cat build/wine-session.log; exit 1; }'
  printf 'ctest --test-dir build/native --output-on-failure --no-tests=error --timeout 360'
  printf ' %q' "$@"
  echo
  echo 'status=$?'
  echo 'tests/wine/session.sh stop'
  echo 'exit "$status"'
} >"$root$repo/build/wine10-job.sh"

# In the background, so that a signal to this script is taken at once (bash holds a
# trap until a foreground command ends); the trap's clean-up ends the run inside.
status=0
timeout -k 30 "$limit" chroot "$root" "${root_env[@]}" bash -c "cd $(printf %q "$repo") && exec bash build/wine10-job.sh" \
  </dev/null 2>&1 | tee "$result" &
wait $! || status=$?
if ((status == 124 || status == 137)); then
  # CTest announces each test as "Start N: NAME"; GoogleTest each case as "[ RUN ] NAME".
  last_test=$(sed -nE 's/^ *Start +[0-9]+: (.*)/\1/p' "$result" | tail -n 1)
  last_case=$(sed -nE 's/^\[ RUN +\] (.*)/\1/p' "$result" | tail -n 1)
  say "FAILED: stopped at the limit of $limit s while running ${last_test:-no test yet}${last_case:+ (last case started: $last_case)}"
  exit 1
fi
exit "$status"
