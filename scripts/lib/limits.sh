# Sourced: the one definition of the nested time limits' defaults, in whole seconds, and
# the one check that each limit is above the one inside it (docs/time-limits.md). Each
# leg's own limit is its row of tests/legs/legs.txt. What sets a limit takes its default
# from here: tests/wine/run-in-wine.sh, tests/wine/ctest-leg.sh, the runners
# (tests/vm/run.sh, tests/wine10/run.sh, tests/harness/run.sh), the schedule (through
# legs_cmake, scripts/lib/legs.sh) and tests/fresh/run.sh. It is staged into the emulated
# machine and the Wine 10 root with the rest of scripts/lib (tests/wine/stage.sh).
#
#   limits[NAME]   NAME's default; an AFK_ one is set from the environment when there
#   ctest_margin   how far CTest's limit of each test (tests/wine/ctest-leg.sh) is above
#                  its program's (run-in-wine.sh's), so that the program's comes first
#   limits_check   refuses (1), on stderr, each limit not above the one inside it, naming
#                  both and their values in use, and an AFK_ one that is no whole number
#                  above 0; it needs the table read (legs_read). The table's reader runs it
#                  as it is sourced: before ./test.sh, a step of its schedule,
#                  tests/vm/run.sh, tests/wine10/run.sh, tests/fresh/run.sh or .ci/run
#                  does anything
# shellcheck disable=SC2034 # the scripts that source this file read them
declare -gA limits=(
  [AFK_WINE_TIMEOUT]=300         # each Windows program (run-in-wine.sh)
  [AFK_VM_WINE_TIMEOUT]=600      # each program inside the emulated machine, in its own time
  [AFK_VM_TIMEOUT]=2400          # the emulated machine, start to power-off (tests/vm/run.sh)
  [AFK_WINE10_TIMEOUT]=1800      # a whole run in the Wine 10 root (tests/wine10/run.sh)
  [AFK_HARNESS_TEST_TIMEOUT]=60  # each of the harness's bats tests (tests/harness/run.sh)
  [AFK_HARNESS_TIMEOUT]=300      # the harness's whole run
  [build_limit]=3600             # each build of the schedule: an empty compiler cache, one processor
  [maker_limit]=3600             # each maker of the schedule: the emulated machine's image, from nothing
  [AFK_FRESH_TIMEOUT]=4200       # the ./test.sh inside the bare root (tests/fresh/run.sh)
  [ci]=5400                      # CI's own on the whole .ci/run, 90 min, set where CI is configured
)
ctest_margin=60

# shellcheck disable=SC2154 # the table's columns, which legs_read (scripts/lib/legs.sh) sets
limits_check() {
  local name value leg word words runner inner how largest=build_limit top bad=0
  local -A use=()
  # The runners whose whole run has a limit of its own: a leg's command names one.
  local -A runner_of=([tests/vm/run.sh]=AFK_VM_TIMEOUT [tests/wine10/run.sh]=AFK_WINE10_TIMEOUT
    [tests/harness/run.sh]=AFK_HARNESS_TIMEOUT)
  for name in "${!limits[@]}"; do
    value=${limits[$name]}
    [[ "$name" != AFK_* ]] || value=${!name:-$value}
    if [[ "$value" =~ ^[1-9][0-9]*$ ]]; then
      use[$name]=$value
    else
      echo "legs: bad time limit $name: $value (whole seconds above 0)" >&2
      bad=1
    fi
  done
  ((!bad)) || return 1
  # above OUTER SECONDS INNER SECONDS [HOW]: OUTER's limit must be above INNER's.
  above() { (($2 > $4)) || { echo "legs: $1 $2 s is not above $3 $4 s${5:+ ($5)}" >&2; bad=1; }; }
  # A runner's whole run, above CTest's limit of each test inside; in the Wine 10 root,
  # run-in-wine.sh's default: this machine's AFK_WINE_TIMEOUT does not reach inside.
  above AFK_VM_TIMEOUT "${use[AFK_VM_TIMEOUT]}" "its CTest limit of each test" \
    $((use[AFK_VM_WINE_TIMEOUT] + ctest_margin)) "AFK_VM_WINE_TIMEOUT + $ctest_margin"
  above AFK_WINE10_TIMEOUT "${use[AFK_WINE10_TIMEOUT]}" "its CTest limit of each test" \
    $((limits[AFK_WINE_TIMEOUT] + ctest_margin)) "run-in-wine.sh's default + $ctest_margin"
  above AFK_HARNESS_TIMEOUT "${use[AFK_HARNESS_TIMEOUT]}" AFK_HARNESS_TEST_TIMEOUT "${use[AFK_HARNESS_TEST_TIMEOUT]}"
  # Each leg, above its runner's: that runner's whole run, or CTest's limit of each test
  # run here (tee_ctest). A pair's test has the larger of its two.
  top=${use[build_limit]}
  for leg in "${all_legs[@]}"; do
    inner='' how=''
    read -r -a words <<<"${leg_run[$leg]}"
    for word in "${words[@]}"; do
      if [[ "$word" == tee_ctest ]]; then
        runner="CTest limit of each test" inner=$((use[AFK_WINE_TIMEOUT] + ctest_margin))
        how="AFK_WINE_TIMEOUT + $ctest_margin"
      elif [[ -v runner_of[$word] ]]; then
        runner=${runner_of[$word]} inner=${use[${runner_of[$word]}]}
      fi
    done
    [[ -z "$inner" ]] ||
      above "tests/legs/legs.txt:${leg_line[$leg]}: $leg: limit" "${leg_limit[$leg]}" "its runner's $runner" "$inner" "$how"
    ((${leg_limit[$leg]} <= top)) || { largest="$leg's limit" top=${leg_limit[$leg]}; }
  done
  # The bare root's ./test.sh waits for each build, maker and leg: its limit is above the
  # largest of theirs, and CI's above it.
  ((use[maker_limit] <= top)) || { largest=maker_limit top=${use[maker_limit]}; }
  above AFK_FRESH_TIMEOUT "${use[AFK_FRESH_TIMEOUT]}" "$largest" "$top" \
    "the largest limit of what the ./test.sh inside waits for"
  above "CI's limit of .ci/run" "${use[ci]}" AFK_FRESH_TIMEOUT "${use[AFK_FRESH_TIMEOUT]}"
  unset -f above
  ((!bad))
}
