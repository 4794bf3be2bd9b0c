#!/usr/bin/env bash
# Runs every test, or only the legs named: installs what is missing, builds the trees,
# and runs each leg, a group of tests run the same way:
#   native         the unit tests and the checks of the executables and the release
#   fuzz           the rate conversion's fuzz target (tests/fuzz/run.sh)
#   x86_64         the Windows test programs of build/x86_64 under this machine's Wine
#   i686           the product with its 32-bit test programs, under this machine's Wine
#                  (where this kernel runs 32-bit programs)
#   i686-vm        the same in an emulated machine (tests/vm/run.sh), where it runs none
#   x86_64-wine10  the x86_64 leg under Debian 13's Wine 10, in a root of its own
#                  (tests/wine10/run.sh)
#   i686-wine10    the i686 leg so (where this kernel runs 32-bit programs)
# Usage: ./test.sh [LEG...]     (./test.sh --legs: the legs of this machine)
#
# What has no timing runs side by side: the emulated machine's image and the Wine 10
# root are made (when not kept) while the trees build and the native and fuzz legs run.
# The legs whose tests measure time start after that: each build's leg under this
# machine's Wine beside its leg under Wine 10, which has a display, a Wine server and
# a prefix of its own; the emulated machine alone, since it keeps both processors busy
# and its ticks come late when it shares them.
# A leg this machine cannot run (not root, or the kernel refuses a mount or chroot:
# decided before anything starts) is said not to run; with CI=true, or when named,
# that fails the run. Any later failure is a failure.
# Ends with one line "N passed, N failed" and a non-zero exit on any failure.
set -euo pipefail
cd "$(dirname "$0")"
for lib in process root-mounts work-folder run-lock wine-session; do
  # shellcheck source=/dev/null
  . "scripts/lib/$lib.sh"
done

say() { echo "test: $*"; }

# The legs of this machine: the kernel decides between i686 and i686-vm, and whether
# i686-wine10 exists. Asking it needs binutils, which set-up installs.
all_legs=(native fuzz x86_64 i686 i686-vm x86_64-wine10 i686-wine10)
machine_legs() {
  local status=0
  scripts/runs-i386.sh || status=$?
  case $status in
    0) echo native fuzz x86_64 i686 x86_64-wine10 i686-wine10 ;;
    1) echo native fuzz x86_64 i686-vm x86_64-wine10 ;;
    *) say "could not tell whether this kernel runs 32-bit programs" >&2; return 1 ;;
  esac
}

passed=0
failed=0
results=()
summary() {
  ((${#results[@]} == 0)) || printf 'test: %s\n' "${results[@]}"
  echo "$passed passed, $failed failed"
  ((failed == 0))
}

# count_ctest LEG LOG STATUS: the counts of one CTest run, from its output in LOG and
# its exit STATUS, added to the totals and reported as "LEG: N of T passed".
# CTest ends with "NN% tests passed, F tests failed out of T".
count_ctest() {
  local leg=$1 log=$2 status=$3 counts ctest_failed ctest_total
  # No log at all: the leg's runner failed before CTest ran, and said why.
  counts=$(sed -nE 's/^[0-9]+% tests passed, ([0-9]+) tests? failed out of ([0-9]+).*/\1 \2/p' "$log" 2>/dev/null |
    tail -n 1) || counts=''
  if [[ -z "$counts" ]]; then
    say "$leg: ctest reported no results" >&2
    failed=$((failed + 1))
    results+=("$leg: FAILED, no CTest results (its runner's words are above)")
    return
  fi
  read -r ctest_failed ctest_total <<<"$counts"
  # A CTest failure that no test accounts for still fails the run.
  ((status == 0 || ctest_failed > 0)) || ctest_failed=$((ctest_failed + 1))
  passed=$((passed + ctest_total - ctest_failed))
  failed=$((failed + ctest_failed))
  results+=("$leg: $((ctest_total - ctest_failed)) of $ctest_total passed")
}

# count_fuzz STATUS: the fuzz leg's result, from its exit STATUS.
count_fuzz() {
  if (($1 == 0)); then
    passed=$((passed + 1)) results+=("fuzz: passed")
  else
    failed=$((failed + 1)) results+=("fuzz: FAILED")
  fi
}

# leg_command LEG LOG: the command that runs LEG, CTest's output going to LOG.
leg_command() {
  local leg=$1 log=$2
  case $leg in
    native) command=(tee_ctest "$log" -LE '^wine_') ;;
    x86_64 | i686) command=(tee_ctest "$log" -L "^wine_$leg\$") ;;
    i686-vm) command=(tests/vm/run.sh --result "$log") ;;
    *-wine10) command=(tests/wine10/run.sh "${leg%-wine10}" --result "$log") ;;
  esac
}
tee_ctest() {
  local log=$1; shift
  tests/wine/ctest-leg.sh "$@" 2>&1 | tee "$log"
}

# run_leg LEG: one leg in the foreground, its output shown as it comes.
run_leg() {
  local leg=$1 log=build/ctest-$1.log status=0 command
  say "$leg"
  if [[ "$leg" == fuzz ]]; then
    tests/fuzz/run.sh || status=$?
    count_fuzz "$status"
    return
  fi
  leg_command "$leg" "$log"
  "${command[@]}" || status=$?
  count_ctest "$leg" "$log" "$status"
}

# Legs in the background: started with their output in build/leg-LEG.log, shown once
# they have ended (leg_end).
declare -A leg_pid=()
leg_start() {
  local leg=$1 command
  say "$leg: started beside the others; its output goes to build/leg-$leg.log"
  if [[ "$leg" == fuzz ]]; then
    command=(tests/fuzz/run.sh)
  else
    leg_command "$leg" "build/ctest-$leg.log"
  fi
  rm -f "build/ctest-$leg.log"
  "${command[@]}" >"build/leg-$leg.log" 2>&1 </dev/null &
  leg_pid[$leg]=$!
}
leg_end() {
  local leg=$1 status=0
  wait "${leg_pid[$leg]}" || status=$?
  unset "leg_pid[$leg]"
  # What CTest printed; on failure all the leg printed, the runner's own words too.
  say "$leg: ended (exit $status)"
  if ((status == 0)) && [[ -f "build/ctest-$leg.log" ]]; then
    sed 's/^/  /' "build/ctest-$leg.log"
  elif ((status != 0)); then
    sed 's/^/  /' "build/leg-$leg.log"
  fi
  if [[ "$leg" == fuzz ]]; then
    count_fuzz "$status"
    return
  fi
  count_ctest "$leg" "build/ctest-$leg.log" "$status"
}

# The makers of what some legs run in, made when not kept, in the background: one after
# the other, since both install through this machine's one package download folder.
makers_pid=''
makers_start() {
  local makers=() leg
  for leg in "$@"; do
    case $leg in
      i686-vm) makers+=(tests/vm/make-image.sh) ;;
      *-wine10) in_list tests/wine10/make-root.sh ${makers[@]+"${makers[@]}"} || makers+=(tests/wine10/make-root.sh) ;;
    esac
  done
  ((${#makers[@]})) || return 0
  say "making or finding kept: ${makers[*]} (output in build/kept.log)"
  bash -c 'for maker; do "$maker" || exit; done' makers "${makers[@]}" >build/kept.log 2>&1 </dev/null &
  makers_pid=$!
}
makers_end() {
  local status=0
  [[ -n "$makers_pid" ]] || return 0
  wait "$makers_pid" || status=$?
  makers_pid=''
  ((status == 0)) || { sed 's/^/  /' build/kept.log; say "making what the legs run in failed; its output is above" >&2; }
  return "$status"
}

# in_list LEG LEG...: whether the first LEG is among the others.
in_list() {
  local leg=$1
  shift
  [[ " $* " == *" $leg "* ]]
}

# drop ARRAY LEG...: ARRAY (a name) without the LEGs.
drop() {
  local -n array=$1
  local kept=() leg
  shift
  for leg in "${array[@]}"; do
    in_list "$leg" "$@" || kept+=("$leg")
  done
  array=(${kept[@]+"${kept[@]}"})
}

# On any exit: what still runs in the background ends, and the Wine session started
# here with it.
ending() {
  local pid
  for pid in $makers_pid "${leg_pid[@]}"; do
    kill -TERM "$pid" 2>/dev/null || true
  done
  for pid in $makers_pid "${leg_pid[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  session_done
}

main() {
  local available=() legs=() not_run=() leg timed=() needs_session=0 capable=1 makers_ok=1
  trap ending EXIT
  work_sweep || say "some leftovers of an ended run could not be removed (see above)" >&2
  session_sweep || say "the Wine session of an ended run could not be ended (see above)" >&2
  # What this machine cannot do, decided now: later, a refused mount is a failure.
  root_capable || capable=0

  if ! scripts/setup.sh || ! read -r -a available < <(machine_legs); then
    say "set-up failed" >&2
    failed=$((failed + 1))
    summary
    return 1
  fi
  for leg in "$@"; do
    in_list "$leg" "${available[@]}" ||
      { say "no leg $leg on this machine; its legs: ${available[*]}" >&2; failed=$((failed + 1)); }
  done
  ((failed == 0)) || { summary; return 1; }
  # Named legs run in this machine's order.
  for leg in "${available[@]}"; do
    (($# == 0)) || in_list "$leg" "$@" || continue
    legs+=("$leg")
  done
  for leg in "${legs[@]}"; do
    if [[ ("$leg" == i686-vm || "$leg" == *-wine10) ]] && ((!capable)); then
      not_run+=("$leg")
      if [[ "${CI:-}" == true ]] || (($#)); then
        failed=$((failed + 1)) results+=("$leg: FAILED, not run here: $root_incapable")
      else
        results+=("$leg: not run: $root_incapable")
      fi
    fi
  done
  drop legs "${not_run[@]}"

  makers_start "${legs[@]}"
  if ! ./build.sh; then
    say "the build failed" >&2
    failed=$((failed + 1))
    summary
    return 1
  fi
  # The legs with no timing: the fuzz target beside the native leg.
  ! in_list fuzz "${legs[@]}" || leg_start fuzz
  ! in_list native "${legs[@]}" || run_leg native
  ! in_list fuzz "${legs[@]}" || leg_end fuzz
  makers_end || makers_ok=0

  for leg in "${legs[@]}"; do
    case $leg in native | fuzz) ;; *) timed+=("$leg") ;; esac
    case $leg in x86_64 | i686) needs_session=1 ;; esac
  done
  if ((!makers_ok)); then
    for leg in "${timed[@]}"; do
      case $leg in
        i686-vm | *-wine10) failed=$((failed + 1)) results+=("$leg: FAILED, what it runs in could not be made (build/kept.log)") ;;
      esac
    done
    drop timed i686-vm x86_64-wine10 i686-wine10
  fi
  if ((needs_session)) && ! session_use; then
    say "the Wine session did not start" >&2
    failed=$((failed + 1))
    summary
    return 1
  fi
  local build here ten
  for build in x86_64 i686; do
    here=0 ten=0
    ! in_list "$build" "${timed[@]}" || here=1
    ! in_list "$build-wine10" "${timed[@]}" || ten=1
    if ((here && ten)); then
      leg_start "$build-wine10"
      run_leg "$build"
      leg_end "$build-wine10"
    elif ((here)); then
      run_leg "$build"
    elif ((ten)); then
      run_leg "$build-wine10"
    fi
  done
  ! in_list i686-vm "${timed[@]}" || run_leg i686-vm
  summary
}

# What needs no lock: the usage, and names that are no leg.
if [[ "${1:-}" == --legs || "${1:-}" == -h || "${1:-}" == --help ]]; then
  echo "usage: ./test.sh [LEG...]; the legs: ${all_legs[*]}"
  read -r -a available < <(machine_legs) && echo "the legs of this machine: ${available[*]}"
  exit 0
fi
for leg in "$@"; do
  in_list "$leg" "${all_legs[@]}" || { echo "test: no leg $leg; the legs: ${all_legs[*]}" >&2; exit 2; }
done
run_locked test main "$@"
