#!/usr/bin/env bash
# What each test of ./test.sh's schedule (tests/legs/CMakeLists.txt) runs, under its CTest:
#   step.sh build NAME TREE... ./build.sh TREE...; a failure is the result named NAME
#                              (build/results/NAME.xml)
#   step.sh maker NAME MAKER   makes or finds what some legs run in (MAKER prints its
#                              folder), its output in build/kept-NAME.log; the folder,
#                              once made or found, in build/kept-NAME.path, for those
#                              legs' runners (AFK_KEPT), which ask again only when it
#                              went away before they held it, and for
#                              ./test.sh, which tells a leg whose maker failed by its
#                              absence
#   step.sh legs LEG...        the first LEG in the foreground, the others, which run
#                              beside it, in the background (their output in
#                              build/leg-LEG.log); each leaves its result in
#                              build/results/LEG.xml
# First it takes what CTest gave it (CTEST_RESOURCE_GROUP_0_*): a processor (cpus, tcg),
# which it keeps to; a Wine session (sessions): "main" is this machine's, the one started
# by hand if one is live, or the step's own; another is a session of that name
# (AFK_WINE_SESSION), on a display of its own, so that no key press of one timed test
# reaches another's windows. With AFK_STEP_SHARED=1 and no processor given, it keeps to
# those the emulated machine leaves (AFK_SHARED_CPUS, from ./test.sh).
# Where ./test.sh's run is contained, CTest starts the step in namespaces of its own
# (STEP_LAUNCHER, tests/legs/CMakeLists.txt).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
# shellcheck source=scripts/lib/process.sh
. scripts/lib/process.sh
# shellcheck source=scripts/lib/wine-session.sh
. scripts/lib/wine-session.sh
# shellcheck source=scripts/lib/legs.sh
. scripts/lib/legs.sh

say() { echo "step: $*"; }

# resources: keeps to the processor CTest gave, and sets session to the Wine session.
session=''
resources() {
  local n i group name id cpus=()
  n=${CTEST_RESOURCE_GROUP_COUNT:-0}
  for ((i = 0; i < n; i++)); do
    group=CTEST_RESOURCE_GROUP_$i
    for name in ${!group//,/ }; do
      id=CTEST_RESOURCE_GROUP_${i}_${name^^}
      # "id:ID,slots:N"
      id=${!id#id:} id=${id%%,*}
      case $name in
        cpus | tcg) cpus+=("$id") ;;
        sessions) session=$id ;;
      esac
    done
  done
  if ((${#cpus[@]} == 0)) && [[ "${AFK_STEP_SHARED:-}" == 1 && -n "${AFK_SHARED_CPUS:-}" ]]; then
    cpus=("$AFK_SHARED_CPUS")
  fi
  if ((${#cpus[@]})); then
    taskset -pc "$(IFS=,; echo "${cpus[*]}")" "$BASHPID" >/dev/null
    say "on processors $(IFS=,; echo "${cpus[*]}")"
  fi
}

step_build() {
  local name=$1; shift
  rm -f "$results_dir/$name.xml"
  ./build.sh "$@" || { result_fail "$name" "./build.sh $* failed"; return 1; }
}

step_maker() {
  local name=$1 maker=$2 folder status=0
  rm -f "build/kept-$name.path"
  say "making or finding kept: $maker (output in build/kept-$name.log)"
  folder=$("$maker" 2>"build/kept-$name.log") || status=$?
  if ((status != 0)); then
    cat "build/kept-$name.log"
    say "making what the legs run in failed: $maker, exit $status"
    return 1
  fi
  echo "$folder" >"build/kept-$name.path"
  say "kept: $folder"
}

# leg_env LEG: the folder LEG's maker made or found, for its runner.
leg_env() {
  if needs_root "$1"; then
    AFK_KEPT=$(cat "build/kept-$(maker_name "$1").path")
    export AFK_KEPT
  fi
}

step_legs() {
  local host=$1 leg i status=0 ended pids=() partners=("${@:2}")
  for leg in "$@"; do
    # The legs of this test that have a session share it, under the locale they name
    # (the table of legs refuses two).
    [[ "${leg_session[$leg]}" != - ]] || continue
    export AFK_WINE_LOCALE=${leg_session[$leg]}
    if [[ -n "$session" && "$session" != main ]]; then
      export AFK_WINE_SESSION=$session AFK_PRIVATE_DISPLAY=1
      # Under the run's lock, a session of that name left is an ended run's.
      session_sweep
    fi
    trap session_done EXIT
    if ! session_use; then
      say "the Wine session did not start" >&2
      for i in "$@"; do result_fail "$i" "not run: the Wine session did not start"; done
      return 1
    fi
    break
  done
  for leg in "${partners[@]}"; do
    say "$leg: started beside $host; its output goes to build/leg-$leg.log"
    leg_command "$leg"
    (leg_env "$leg"; "${command[@]}") >"build/leg-$leg.log" 2>&1 </dev/null &
    pids+=($!)
  done
  say "$host"
  leg_command "$host"
  (leg_env "$host"; "${command[@]}") || status=$?
  result_leg "$host" "$status"
  for i in "${!partners[@]}"; do
    leg=${partners[i]} ended=0
    wait "${pids[i]}" || ended=$?
    say "$leg: ended (exit $ended)"
    sed 's/^/  /' "build/leg-$leg.log"
    result_leg "$leg" "$ended"
    ((ended == 0)) || status=1
  done
  return "$status"
}

main() {
  local what=${1:-}
  shift || true
  resources
  case $what in
    build) step_build "$@" ;;
    maker) step_maker "$@" ;;
    legs) step_legs "$@" ;;
    *) echo "usage: $0 build NAME TREE... | maker NAME MAKER | legs LEG..." >&2; return 2 ;;
  esac
}

main "$@"
