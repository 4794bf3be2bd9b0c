# Sourced, by ./test.sh and by what its schedule runs (tests/legs/step.sh): the legs, as
# tests/legs/legs.txt defines them, and their results. Needs the work tree as the
# current folder.
#
#   all_legs, leg_kernel[LEG], leg_kind[LEG], leg_needs[LEG], leg_result[LEG],
#   leg_run[LEG]
#                          the table's columns that the scripts read (which leg runs
#                          beside which, and the limits, are the schedule's)
#   leg_log LEG            prints the log of LEG's runner's output (none for an
#                          exit-status leg)
#   needs_root LEG         whether LEG runs in a root that a maker makes
#   maker_name LEG         prints the name of that maker's folder (vm, wine10)
#   leg_command LEG        sets command to what runs LEG, and removes the log and the report
#                          a run before left
#   result_leg LEG STATUS  LEG's result, from its runner's report and exit STATUS
#   result_fail NAME WHY   a failure of the leg NAME (or of the run, NAME run, or of a
#                          build), added to what its report holds
#
# Results: build/results/NAME.xml, a JUnit report, for each leg, each build that failed
# and the run itself (set-up); nothing is counted from what a runner prints for people.
results_dir=build/results
junit=scripts/junit.py
unwritten=0

all_legs=()
# -g: global also when this file is sourced inside a function (a bats test's setup).
declare -gA leg_kernel=() leg_kind=() leg_needs=() leg_result=() leg_run=()
# shellcheck disable=SC2034 # the columns are read by the scripts that source this file
legs_read() {
  local leg kernel kind needs result run
  while read -r leg kernel kind needs _ _ result run; do
    [[ -n "$leg" && "$leg" != \#* ]] || continue
    all_legs+=("$leg")
    leg_kernel[$leg]=$kernel leg_kind[$leg]=$kind leg_needs[$leg]=$needs
    leg_result[$leg]=$result leg_run[$leg]=$run
  done <tests/legs/legs.txt
}
legs_read

leg_log() {
  case ${leg_result[$1]} in
    ctest | tap) echo "build/${leg_result[$1]}-$1.log" ;;
  esac
}

needs_root() { [[ "${leg_needs[$1]}" == */* ]]; }
maker_name() { basename "$(dirname "${leg_needs[$1]}")"; }

# A runner that stops before it writes its log and report (a bad time limit, a kept
# root that could not be made) must not have a run before's taken for its own.
leg_command() {
  local words word
  [[ -z "$(leg_log "$1")" ]] || rm -f "$(leg_log "$1")"
  rm -f "$results_dir/$1.xml"
  mkdir -p "$results_dir"
  read -r -a words <<<"${leg_run[$1]}"
  command=()
  for word in "${words[@]}"; do
    case $word in
      LOG) word=$(leg_log "$1") ;;
      REPORT) word=$results_dir/$1.xml ;;
    esac
    command+=("$word")
  done
}
# tee_log LOG COMMAND...: COMMAND's output, both streams, shown and kept in LOG.
tee_log() {
  local log=$1; shift
  "$@" 2>&1 | tee "$log"
}
# tee_ctest LOG REPORT CTEST-ARGS...: a leg's CTest, its output kept in LOG, its JUnit
# report in REPORT (a path CTest takes from the build tree, hence made whole here).
tee_ctest() {
  local log=$1 report=$2; shift 2
  tee_log "$log" tests/wine/ctest-leg.sh --output-junit "$PWD/$report" "$@"
}

# result_report LEG STATUS: the report LEG's runner wrote, with a failure added when the
# runner failed though no test did (a CTest or bats failure that no test accounts for).
# No report, or one cut short (its runner stopped before its tests ran, or at its
# limit), is a failure.
result_report() {
  local leg=$1 status=$2 report=$results_dir/$1.xml counts f
  if counts=$("$junit" count "$report" 2>&1); then
    read -r _ f _ <<<"$counts"
    if ((status != 0 && f == 0)); then
      "$junit" merge "$report" "$report" "fail:$leg: exit status $status, though no test failed"
    fi
  else
    echo "$leg: $counts" >&2
    rm -f "$report"
    result_fail "$leg" "no results (its runner's words are above)"
  fi
}
# result_exit LEG STATUS: a leg that is one test, from its exit STATUS.
result_exit() {
  if (($2 == 0)); then
    "$junit" merge "$results_dir/$1.xml" "pass:$1"
  else
    result_fail "$1" "exit status $2"
  fi
}
result_fail() {
  local report=$results_dir/$1.xml held=()
  mkdir -p "$results_dir"
  [[ ! -f "$report" ]] || held=("$report")
  "$junit" merge "$report" ${held[@]+"${held[@]}"} "fail:$1: $2" || {
    # Before set-up there may be no Python to write it: this shell keeps the count.
    echo "$1: FAILED, $2 (and its report could not be written)" >&2
    unwritten=$((unwritten + 1))
  }
}
result_leg() {
  case ${leg_result[$1]} in
    ctest | tap) result_report "$1" "$2" ;;
    exit) result_exit "$1" "$2" ;;
  esac
}
