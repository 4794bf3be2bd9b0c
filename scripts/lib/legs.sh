# Sourced, by ./test.sh, by what its schedule runs (tests/legs/step.sh) and by the
# runners of the legs outside this machine's Wine: the one reader of tests/legs/legs.txt,
# the table of legs, and the legs' results. The results need the work tree as the
# current folder.
#
#   legs_read              reads the table into the names and columns below, and
#                          refuses it, naming each bad line and its fault on stderr
#                          (1); sourcing this file reads it, and fails (2) on a bad one,
#                          or on a time limit not above the one inside it (limits_check,
#                          scripts/lib/limits.sh)
#   all_legs, leg_kernel[LEG], leg_kind[LEG], leg_session[LEG], leg_maker[LEG],
#   leg_beside[LEG], leg_limit[LEG], leg_result[LEG], leg_tests[LEG], leg_run[LEG]
#                          the table's columns; leg_line[LEG], its line
#   legs_cmake FILE        writes the table, and the builds' and makers' limits
#                          (scripts/lib/limits.sh), as CMake's variables, for the schedule
#   legs_row LEG [COMMAND] prints LEG's row as the table has it, with COMMAND for its
#                          command when given (the harness's stand-ins)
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
legs_table=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/tests/legs/legs.txt
# shellcheck source=scripts/lib/limits.sh
. "${legs_table%/tests/legs/legs.txt}/scripts/lib/limits.sh"

# -g: global also when this file is sourced inside a function (a bats test's setup).
declare -ga all_legs=()
declare -gA leg_kernel=() leg_kind=() leg_session=() leg_maker=() leg_beside=() \
  leg_limit=() leg_result=() leg_tests=() leg_run=() leg_line=()
# The values each column may take (a maker: the path of a script in the work tree).
legs_columns=(kernel kind session maker beside limit result tests)
declare -gA legs_allowed=(
  [kernel]='any|i386|no-i386' [kind]='untimed|timed|tcg' [session]='-|[a-z][a-z]_[A-Z][A-Z]\.UTF-8|C\.UTF-8'
  [maker]='-|tests/[a-z0-9/_-]+\.sh' [beside]='-|[a-z0-9_-]+' [limit]='[1-9][0-9]*'
  [result]='ctest|tap|exit' [tests]='-|wine_[a-z0-9_]+'
)
# shellcheck disable=SC2034 # the columns are read by the scripts that source this file
legs_read() {
  local line n=0 leg column value fields bad=0 other
  local -A at=()
  all_legs=() leg_kernel=() leg_kind=() leg_session=() leg_maker=() leg_beside=()
  leg_limit=() leg_result=() leg_tests=() leg_run=() leg_line=()
  # refuse LINE-NUMBER WHY: one bad line, said where it is.
  refuse() { echo "tests/legs/legs.txt:$1: $2" >&2; bad=1; }
  while IFS= read -r line || [[ -n "$line" ]]; do
    n=$((n + 1))
    [[ "$line" =~ ^[[:space:]]*(#|$) ]] && continue
    read -r -a fields <<<"$line"
    leg=${fields[0]}
    if ((${#fields[@]} < ${#legs_columns[@]} + 2)); then
      refuse "$n" "$leg: ${#fields[@]} fields, not the $((${#legs_columns[@]} + 1)) columns and a command"
      continue
    fi
    [[ "$leg" =~ ^[a-z0-9][a-z0-9_-]*$ ]] || { refuse "$n" "bad leg name: $leg"; continue; }
    [[ ! -v at[$leg] ]] || { refuse "$n" "a second leg $leg (the first: line ${at[$leg]})"; continue; }
    at[$leg]=$n leg_line[$leg]=$n
    all_legs+=("$leg")
    for column in "${!legs_columns[@]}"; do
      value=${fields[column + 1]}
      [[ "$value" =~ ^(${legs_allowed[${legs_columns[column]}]})$ ]] ||
        refuse "$n" "$leg: bad ${legs_columns[column]}: $value (${legs_allowed[${legs_columns[column]}]})"
      printf -v "leg_${legs_columns[column]}[$leg]" %s "$value"
    done
    # The command: the rest of the line, as written, after the name and the columns.
    [[ "$line" =~ ^[[:space:]]*([^[:space:]]+[[:space:]]+){$((${#legs_columns[@]} + 1))}(.*[^[:space:]]) ]]
    leg_run[$leg]=${BASH_REMATCH[2]}
  done <"$legs_table"
  # What one row says of another, once all are read.
  for leg in "${all_legs[@]}"; do
    other=${leg_beside[$leg]}
    [[ "$other" == - ]] && continue
    if [[ ! -v at[$other] || "${leg_kind[$other]}" != timed || "${leg_beside[$other]}" != - || "$other" == "$leg" ]]; then
      refuse "${at[$leg]}" "$leg: beside $other, which is no timed leg of its own test"
    elif [[ "${leg_kind[$leg]}" != timed ]]; then
      refuse "${at[$leg]}" "$leg: beside $other, but not timed itself"
    elif [[ "${leg_session[$leg]}" != - && "${leg_session[$other]}" != - && "${leg_session[$leg]}" != "${leg_session[$other]}" ]]; then
      refuse "${at[$leg]}" "$leg: a session under ${leg_session[$leg]}, beside $other's under ${leg_session[$other]}: they share one"
    fi
  done
  for leg in "${all_legs[@]}"; do
    [[ "${leg_maker[$leg]}" == - || -x "${legs_table%/tests/legs/legs.txt}/${leg_maker[$leg]}" ]] ||
      refuse "${at[$leg]}" "$leg: its maker ${leg_maker[$leg]} is no program of the work tree"
    [[ "${leg_run[$leg]}" != *TESTS* || "${leg_tests[$leg]}" != - ]] ||
      refuse "${at[$leg]}" "$leg: its command names TESTS, and it has none"
    [[ "${leg_result[$leg]}" == exit || "${leg_run[$leg]}" == *REPORT* ]] ||
      refuse "${at[$leg]}" "$leg: its result is its runner's report, and its command names no REPORT"
  done
  ((${#all_legs[@]})) || refuse "$n" "no leg"
  unset -f refuse
  ((!bad))
}
legs_read || { echo "legs: tests/legs/legs.txt refused: nothing runs" >&2; return 2; }
limits_check || { echo "legs: a time limit refused (docs/time-limits.md): nothing runs" >&2; return 2; }

legs_cmake() {
  local leg column cell
  {
    echo "# Written by scripts/lib/legs.sh from tests/legs/legs.txt."
    echo "set(all_legs ${all_legs[*]})"
    echo "set(build_limit ${limits[build_limit]})"
    echo "set(maker_limit ${limits[maker_limit]})"
    for leg in "${all_legs[@]}"; do
      for column in kind beside limit; do
        cell=leg_${column}[$leg]
        echo "set(${column}_$leg ${!cell})"
      done
      ! needs_root "$leg" || echo "set(maker_$leg $(maker_name "$leg") ${leg_maker[$leg]})"
    done
  } >"$1"
}

legs_row() {
  local leg=$1 column cell row=()
  for column in "${legs_columns[@]}"; do
    cell=leg_${column}[$leg]
    row+=("${!cell}")
  done
  echo "$leg ${row[*]} ${2:-${leg_run[$leg]}}"
}

leg_log() {
  case ${leg_result[$1]} in
    ctest | tap) echo "build/${leg_result[$1]}-$1.log" ;;
  esac
}

needs_root() { [[ "${leg_maker[$1]}" != - ]]; }
maker_name() { basename "$(dirname "${leg_maker[$1]}")"; }

# A runner that stops before it writes its log and report (a bad time limit, a kept
# root that could not be made) must not have a run before's taken for its own.
leg_command() {
  local words word
  [[ -z "$(leg_log "$1")" ]] || rm -f "$(leg_log "$1")"
  rm -rf "$results_dir/$1.xml" "$results_dir/${1:?}"
  mkdir -p "$results_dir"
  read -r -a words <<<"${leg_run[$1]}"
  command=()
  for word in "${words[@]}"; do
    case $word in
      LOG) word=$(leg_log "$1") ;;
      REPORT) word=$results_dir/$1.xml ;;
      TESTS) word="^${leg_tests[$1]}\$" ;;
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
# report in REPORT (a path CTest takes from the build tree, hence made whole here), its
# record, which no leg beside it shares, in the folder named as LOG less .log, and its
# programs' reports of their cases and their screenshots in REPORT's folder (REPORT
# without .xml).
tee_ctest() {
  local log=$1 report=$2; shift 2
  tee_log "$log" tests/wine/ctest-leg.sh --cases "${report%.xml}" "${log%.log}" --output-junit "$PWD/$report" "$@"
}

# result_report LEG STATUS: the report LEG's runner wrote, with a failure added when the
# runner failed though no test did (a CTest or bats failure that no test accounts for),
# and the cases its GoogleTest programs reported (in its folder, build/results/LEG/) in
# place of the CTest tests that ran them. No report, one cut short (its runner stopped
# before its tests ran, or at its limit), or one with no test in it (its runner found
# none to run) is a failure.
result_report() {
  local leg=$1 status=$2 report=$results_dir/$1.xml said
  # One reading: the cases, and the failure no test accounts for ("ran no test" too).
  if ! said=$("$junit" cases "$report" "$results_dir/$leg" "$leg" "$status" 2>&1); then
    echo "$leg: $said" >&2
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
