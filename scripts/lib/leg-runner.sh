# Sourced, first, by the runners of a leg outside this machine's own Wine
# (tests/vm/run.sh, in the emulated machine; tests/wine10/run.sh, in the Debian 13
# root): it sources what they use (process.sh, root-mounts.sh, kept.sh, work-folder.sh,
# run-lock.sh) and sets repo to the work tree. What they share: their start, their
# options, the job they run inside, and what they say of a run stopped at its limit.
#
#   runner_start WHO LEG ARGS...
#                                  goes to the work tree, parses ARGS (runner_options)
#                                  and takes the tree's lock as WHO (tree_lock): by hand,
#                                  a run waits for a ./test.sh of this tree, whose legs
#                                  use the folders and logs it replaces (build/vm-i686,
#                                  build/ctest-LEG.log); under ./test.sh, at once. The
#                                  time limits are checked as this file is sourced
#                                  (limits_check, through legs.sh), and ARGS before
#                                  the lock, so that a mistake fails at once, not after
#                                  the wait. From then on a signal ends the run at once:
#                                  what it runs in namespaces of its own (run_waited: its
#                                  maker, the emulated machine, the root) ends with it,
#                                  and its work folder (work_folder) goes
#   runner_options LEG ARGS...
#                                  parses [--env NAME=VALUE]... [--result FILE]
#                                  [--junit FILE] [CTEST-ARGS...] into envs, result
#                                  (CTest's output; by default build/ctest-LEG.log),
#                                  junit (CTest's JUnit report; by default
#                                  build/junit-LEG.xml), cases (the folder of the
#                                  test programs' reports of their cases and their
#                                  screenshots: junit without .xml) and ctest_args (by
#                                  default LEG's tests, as the table of legs names them)
#   runner_kept MAKER WHAT         sets kept to the folder MAKER makes or finds (under
#                                  ./test.sh, which asked it already, AFK_KEPT), and
#                                  holds it in use (kept_use) for this run; asks MAKER
#                                  (again) when the folder went away before it was held;
#                                  fails, saying so with the caller's say, when WHAT
#                                  could not be made, or went away each time
#   runner_job FILE OUT [NAME=VALUE...]
#                                  writes the job that runs inside, from the work tree:
#                                  a Wine session of its own (the kept Wine prefix), then
#                                  tests/wine/ctest-leg.sh with ctest_args; CTest's
#                                  output goes to OUT/ctest.log too, its JUnit report to
#                                  OUT/junit.xml, its programs' cases and screenshots to
#                                  OUT/cases (ctest-leg.sh --cases), and the session's and
#                                  CTest's own logs to OUT (its record is the job's
#                                  build/ctest-job); NAME=VALUEs and envs are exported
#                                  first
#   runner_results OUT             copies what came back in OUT (the job's OUT, as seen
#                                  from here) to result, junit and cases, and the
#                                  session's log and CTest's record of every test's whole
#                                  output to build/ctest-LEG/ (where a leg run in this
#                                  work tree has them too: the Wine 10 root's layer goes
#                                  with the run); the cases are
#                                  counted where Python is (scripts/lib/legs.sh,
#                                  result_report), which the roots may lack
#   runner_stopped LIMIT OUTPUT    says which test (and GoogleTest case) OUTPUT shows
#                                  running when the run was stopped at LIMIT seconds
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
# shellcheck source=scripts/lib/process.sh
. "$repo/scripts/lib/process.sh"
# shellcheck source=scripts/lib/root-mounts.sh
. "$repo/scripts/lib/root-mounts.sh"
# shellcheck source=scripts/lib/kept.sh
. "$repo/scripts/lib/kept.sh"
# shellcheck source=scripts/lib/work-folder.sh
. "$repo/scripts/lib/work-folder.sh"
# shellcheck source=scripts/lib/run-lock.sh
. "$repo/scripts/lib/run-lock.sh"
# shellcheck source=scripts/lib/legs.sh
. "$repo/scripts/lib/legs.sh"

# By hand, the lock stays on descriptor 8 for the rest of the run, and what the run starts
# (the emulator, the root's namespace) inherits it: until the last of them has ended, they
# still use the run's folders, and the lock is not free. Under ./test.sh, its run holds it.
# The traps only once the lock is held: bash holds a trapped signal until the command in
# the foreground ends, and the wait for the lock may last 30 minutes.
runner_start() {
  local who=$1; shift
  cd "$repo" || exit 1
  runner_options "$@"
  tree_lock "$who" || exit 1
  trap 'run_waited_end; work_remove' EXIT
  trap 'exit 130' INT TERM HUP
}

runner_options() {
  local leg=$1; shift
  result=build/ctest-$leg.log junit=build/junit-$leg.xml record=build/ctest-$leg
  envs=()
  while (($#)); do
    case $1 in
      --env) [[ "${2:-}" == [A-Za-z_]*=* ]] || { echo "$0: --env NAME=VALUE" >&2; exit 2; }
        envs+=("$2"); shift 2 ;;
      --result) result=${2:?}; shift 2 ;;
      --junit) junit=${2:?}; shift 2 ;;
      *) break ;;
    esac
  done
  [[ "$junit" == *?.xml ]] || { echo "$0: --junit FILE.xml, not $junit" >&2; exit 2; }
  cases=${junit%.xml}
  ctest_args=("$@")
  (($#)) || ctest_args=(-L "^${leg_tests[$leg]}\$")
}

# Between a maker's answer and kept_use nothing holds the folder: another work tree's
# maker of another key may remove it meanwhile (under ./test.sh, that gap is the whole
# untimed part of the run). Asked again, the maker finds it or makes it anew; should its
# answer have gone three times, the run fails.
runner_kept() {
  local maker=$1 what=$2 asks=0
  mkdir -p build
  rm -rf "$result" "$junit" "$cases"
  kept=${AFK_KEPT:-}
  while :; do
    if [[ -z "$kept" ]]; then
      ((asks < 3)) || { say "FAILED: $what went away each time it was made or found"; exit 1; }
      asks=$((asks + 1))
      runner_ask "$maker" || { say "FAILED: $what could not be made"; exit 1; }
    fi
    kept_use "$kept" && return 0
    say "$kept went away before this run could hold it; asking its maker again"
    kept=''
  done
}

# runner_ask MAKER: sets kept to the folder MAKER prints. MAKER runs in namespaces of its
# own (run_waited), so that it ends with this run, however that ends; in a command
# substitution's subshell it would outlive a SIGKILL to this script, and go on making. Its
# answer comes through a file whose name goes at once: nothing is left of it, however
# this run ends.
runner_ask() {
  local file write read status=0
  file=$(mktemp build/kept-answer.XXXXXX) || return 1
  # Two openings: the reading starts at the start, wherever the writing got to.
  exec {write}>"$file"
  exec {read}<"$file"
  rm -f "$file"
  run_waited "$1" >&"$write" {read}<&- || status=$?
  kept=''
  read -r kept <&"$read" || true
  exec {write}>&- {read}<&-
  ((status == 0)) && [[ -n "$kept" ]]
}

runner_job() {
  local file=$1 out=$2 e; shift 2
  # shellcheck disable=SC2016 # the job's own expansions, for the shell that runs it inside
  {
    echo 'set -u'
    # shellcheck disable=SC2154 # kept.sh's, which the runners source first
    printf 'export AFK_WINE_PREFIX=%q\n' "$kept_prefix"
    for e in "$@" ${envs[@]+"${envs[@]}"}; do printf 'export %q=%q\n' "${e%%=*}" "${e#*=}"; done
    printf 'mkdir -p %q\n' "$out"
    echo 'echo "inside: $(. /etc/os-release && echo "$PRETTY_NAME"), $(/usr/lib/wine/wine64 --version), $(nproc) processors"'
    echo 'tests/wine/session.sh start || { cat build/wine-session.log; exit 1; }'
    # CTest takes a relative path from its build tree: the job runs from the work tree.
    printf 'tests/wine/ctest-leg.sh --cases %q/cases build/ctest-job --output-junit "$PWD"/%q/junit.xml' "$out" "$out"
    printf ' %q' "${ctest_args[@]}"
    printf ' 2>&1 | tee %q/ctest.log\n' "$out"
    echo 'status=${PIPESTATUS[0]}'
    echo 'tests/wine/session.sh stop'
    printf 'cp -f build/wine-session.log build/ctest-job/Testing/Temporary/LastTest.log %q/ 2>/dev/null\n' "$out"
    echo 'exit "$status"'
  } >"$file"
}

runner_results() {
  [[ ! -f "$1/ctest.log" ]] || cp "$1/ctest.log" "$result"
  [[ ! -f "$1/junit.xml" ]] || cp "$1/junit.xml" "$junit"
  rm -rf "$cases" "$record"
  [[ ! -d "$1/cases" ]] || cp -R "$1/cases" "$cases"
  [[ ! -f "$1/wine-session.log" ]] || { mkdir -p "$record" && cp "$1/wine-session.log" "$record/"; }
  [[ ! -f "$1/LastTest.log" ]] || { mkdir -p "$record/Testing/Temporary" && cp "$1/LastTest.log" "$record/Testing/Temporary/"; }
}

runner_stopped() {
  local limit=$1 output=$2 last_test last_case
  # CTest announces each test as "Start N: NAME"; GoogleTest each case as "[ RUN ] NAME".
  # The emulated machine's console marks the job's lines "afk-guest| ".
  last_test=$(sed -nE 's/\r$//; s/^(afk-guest\| )? *Start +[0-9]+: (.*)/\2/p' "$output" | tail -n 1)
  last_case=$(sed -nE 's/\r$//; s/^(afk-guest\| )?\[ RUN +\] (.*)/\2/p' "$output" | tail -n 1)
  echo "stopped at its limit of $limit s while running ${last_test:-no test yet}${last_case:+ (last case started: $last_case)}"
}
