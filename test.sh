#!/usr/bin/env bash
# Runs every test, or only the legs named: installs what is missing, builds the trees,
# and runs each leg, a group of tests run the same way (tests/legs/legs.txt, the table of
# legs; ./test.sh --legs names them).
# Usage: ./test.sh [LEG...]     (./test.sh --legs: the legs of this machine)
#        ./test.sh --kept       only makes or finds what the legs of this machine run in
#
# The legs are defined in tests/legs/legs.txt, and the order and place of everything a
# run runs in one schedule, tests/legs/CMakeLists.txt, which CTest runs: the builds, the
# makers of what some legs run in (the emulated machine's image, the Wine 10 root, when
# not kept) and the legs; which runs beside which, on which processor, in which Wine
# session, and the time limit of each. This script takes the work tree's lock
# (run_locked), sets up, picks the legs, writes the resources file from the processors
# the run may use and configures the schedule in build/legs (schedule), and runs it.
# A leg this machine cannot run (not root, or the kernel refuses a mount, chroot or a
# namespace: decided before anything starts) is said not to run; with CI=true, or when
# named, that fails the run. Any later failure is a failure.
# Each leg's result is a JUnit report, build/results/LEG.xml: the one its runner wrote
# (CTest's, bats'), or one that says what became of a leg with none (scripts/lib/legs.sh).
# The run ends with a line a report, then "N passed, N failed" summed from those
# reports, which build/results.xml holds together, and a non-zero exit on any failure.
#
# Sourced (by the harness's tests), it only defines its functions and reads the legs.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
# shellcheck source=scripts/lib/process.sh
. scripts/lib/process.sh
# shellcheck source=scripts/lib/root-mounts.sh
. scripts/lib/root-mounts.sh
# shellcheck source=scripts/lib/work-folder.sh
. scripts/lib/work-folder.sh
# shellcheck source=scripts/lib/wine-session.sh
. scripts/lib/wine-session.sh
# shellcheck source=scripts/lib/run-lock.sh
. scripts/lib/run-lock.sh
# shellcheck source=scripts/lib/cpus.sh
. scripts/lib/cpus.sh
# shellcheck source=scripts/lib/kernel.sh
. scripts/lib/kernel.sh
# shellcheck source=scripts/lib/legs.sh
. scripts/lib/legs.sh

say() { echo "test: $*"; }

# machine_legs: sets available to the legs of this machine (their kernel column): the
# kernel decides between i686 and i686-vm, and whether i686-wine10 exists. Asked here, in
# this shell, before set-up and on a fresh machine too (it needs nothing installed), and
# exported for all that the run starts (scripts/lib/kernel.sh): the kernel is asked once
# a run.
machine_legs() {
  local leg lacks
  kernel_runs_i386 || { say "could not tell whether this kernel runs 32-bit programs" >&2; return 1; }
  lacks=i386
  ((AFK_RUNS_I386 != 0)) || lacks=no-i386
  available=()
  for leg in "${all_legs[@]}"; do
    [[ "${leg_kernel[$leg]}" == "$lacks" ]] || available+=("$leg")
  done
}

passed=0 failed=0 skipped=0
results=() notes=()

# tally [OUT]: sets passed, failed, skipped and results (a line a report) from the reports:
# the legs' in their order, then the builds' and the run's; with OUT, writes them all in
# one report there, in the same reading. Fails when OUT could not be written.
tally() {
  local name p f s line report pairs=() merge=() told status=0 totalled=0
  passed=0 failed=$unwritten skipped=0 results=()
  [[ -z "${1:-}" ]] || merge=(--merge "$1")
  for name in "${all_legs[@]}"; do
    [[ ! -f "$results_dir/$name.xml" ]] || pairs+=("$name" "$results_dir/$name.xml")
  done
  for report in "$results_dir"/*.xml; do
    [[ -f "$report" ]] || continue
    name=${report##*/} name=${name%.xml}
    [[ -v leg_result[$name] ]] || pairs+=("$name" "$report")
  done
  ((${#pairs[@]} + ${#merge[@]})) || return 0
  # Every report in one call, which tells its totals last: a reading of one costs this
  # machine's Python a third of a second.
  told=$("$junit" tell ${merge[@]+"${merge[@]}"} ${pairs[@]+"${pairs[@]}"}) || status=$?
  while read -r p f s line; do
    if [[ -n "$line" ]]; then
      results+=("$line")
    elif [[ -n "$s" ]]; then
      passed=$p failed=$((failed + f)) skipped=$s totalled=1
    fi
  done <<<"$told"
  ((totalled && ${#results[@]} == ${#pairs[@]} / 2)) ||
    { failed=$((failed + 1)) results+=("run: FAILED, the reports could not all be read"); }
  ((${#merge[@]} == 0 || status == 0))
}

# summary [STATUS]: the line of each report, the notes, and the totals; every report in
# one, build/results.xml (what .ci/run reads), from the same reading. A CTest exit STATUS
# not 0 fails the run when no report holds a failure. Fails when anything failed.
summary() {
  local status=${1:-0} skipped_too=''
  mkdir -p "$results_dir"
  if ! tally build/results.xml; then
    result_fail run "the results could not be put together in build/results.xml"
    tally
  elif ((status != 0 && failed == 0)); then
    # Told again, with the run's own failure: only when CTest failed and no test did.
    result_fail run "CTest failed (exit $status) though no leg did (see above)"
    summary
    return
  fi
  ((${#results[@]} == 0)) || printf 'test: %s\n' "${results[@]}"
  ((${#notes[@]} == 0)) || printf 'test: %s\n' "${notes[@]}"
  ((skipped == 0)) || skipped_too=", $skipped skipped"
  echo "$passed passed, $failed failed$skipped_too"
  ((failed == 0))
}

# schedule DIR KEPT_ONLY LEG...: configures DIR from the schedule (tests/legs/) for the
# LEGs, each step in namespaces of its own where the run is contained (run_is_contained),
# and writes its resources file, DIR/resources.json, from the processors this run
# may use: the emulated machine under TCG gets the last to itself (tcg) where there are
# two or more and the LEGs include it, and everything it does not run beside keeps to
# the others (AFK_SHARED_CPUS); each of those is a processor for a timed test (cpus),
# with a Wine session of its own (sessions: "main", this machine's, then side_N).
schedule() {
  local dir=$1 kept_only=$2 cpus=() tcg=() leg i sessions=() json launcher=()
  shift 2
  mapfile -t cpus < <(cpus_allowed)
  ((${#cpus[@]})) || return 1
  for leg in "$@"; do
    if [[ "${leg_kind[$leg]}" == tcg ]] && ((${#cpus[@]} >= 2 && ${#tcg[@]} == 0)) && ! kvm_usable; then
      tcg=("${cpus[-1]}")
      unset "cpus[-1]"
    fi
  done
  for i in "${!cpus[@]}"; do
    sessions+=("$( ((i == 0)) && echo main || echo "side_$i")")
  done
  AFK_SHARED_CPUS=$(IFS=,; echo "${cpus[*]}")
  export AFK_SHARED_CPUS
  json='{"version":{"major":1,"minor":0},"local":[{'
  json+="\"cpus\":[$(resource_ids "${cpus[@]}")],\"sessions\":[$(resource_ids "${sessions[@]}")]"
  ((${#tcg[@]} == 0)) || json+=",\"tcg\":[$(resource_ids "${tcg[@]}")]"
  json+='}]}'
  mkdir -p "$dir"
  echo "$json" >"$dir/resources.json"
  legs_cmake "$dir/legs.cmake"
  # CTest's kill at a step's time limit then ends all the step started. CTest cannot name
  # itself the step's parent (own_ns): a CTest that died before the step's parent-death
  # signal was set leaves it to the run's namespaces, which end with the run.
  ! run_is_contained || launcher=(/usr/bin/setpriv --pdeathsig KILL "${own_ns_unshare[@]}")
  cmake --no-warn-unused-cli -S tests/legs -B "$dir" "-DLEGS=$(IFS=';'; echo "$*")" "-DKEPT_ONLY=$kept_only" \
    "-DTCG_CPU=$( ((${#tcg[@]})) && echo ON || echo OFF)" "-DSTEP_LAUNCHER=$(IFS=';'; echo "${launcher[*]}")" \
    >"$dir/configure.log" 2>&1 ||
    { cat "$dir/configure.log" >&2; return 1; }
}
# run_is_contained: whether this run is contained, PID 1 of its namespaces (run_locked,
# kept_only): its steps can be too. Otherwise a live Wine session started by hand is
# this run's, and its steps must see it (a Wine server sees its clients in its /proc).
run_is_contained() { (($$ == 1)); }

# resource_ids ID...: the IDs as a resources file lists them, one slot each.
resource_ids() {
  local id list=()
  for id in "$@"; do list+=("{\"id\":\"$id\",\"slots\":1}"); done
  (IFS=,; echo "${list[*]}")
}

# schedule_run DIR: runs the schedule configured in DIR: CTest's line a test as each
# ends, and the output of any that failed.
# -j 64: as many tests at once as their fixtures, dependencies and resources let run.
schedule_run() {
  ctest --test-dir "$1" -j 64 --output-on-failure
}

# unrun LEG...: a failure for each LEG that left no report: it was not run (what it
# runs in could not be made, a build failed) or was stopped before its result.
unrun() {
  local leg name
  for leg in "$@"; do
    [[ ! -f "$results_dir/$leg.xml" ]] || continue
    if needs_root "$leg" && name=$(maker_name "$leg") && [[ ! -f "build/kept-$name.path" ]]; then
      result_fail "$leg" "what it runs in could not be made (build/kept-$name.log)"
    else
      result_fail "$leg" "not run, or stopped before its result: see CTest's words above, and build/legs/Testing/Temporary/LastTest.log"
    fi
  done
}

# pick_legs LEG...: sets legs to the legs of this machine (available) to run, in its
# order: the LEGs, or all when none is named. A LEG this machine lacks fails at once
# (1). Where root_capable failed (capable=0), a leg that needs a root is not run, which
# fails the run with CI=true or when that leg was named.
pick_legs() {
  local leg lacking=0
  local -A here=() named=()
  for leg in "${available[@]}"; do here[$leg]=1; done
  for leg in "$@"; do
    [[ -n "$leg" && -n "${here[$leg]+1}" ]] ||
      { say "no leg $leg on this machine; its legs: ${available[*]}" >&2
        result_fail run "no leg $leg on this machine"; lacking=1; }
  done
  ((!lacking)) || return 1
  for leg in "$@"; do named[$leg]=1; done
  legs=()
  for leg in "${available[@]}"; do
    (($# == 0)) || [[ -v named[$leg] ]] || continue
    if needs_root "$leg" && ((!capable)); then
      if [[ "${CI:-}" == true ]] || (($#)); then
        result_fail "$leg" "not run here: $root_incapable"
      else
        notes+=("$leg: not run: $root_incapable")
      fi
      continue
    fi
    legs+=("$leg")
  done
}

# run_failed WHY...: the run ends here, a failure, with its summary.
run_failed() {
  say "$*" >&2
  result_fail run "$*"
  summary
}

main() {
  local available=() legs=() capable=1 status=0
  # The results of a run before are not this one's.
  rm -rf "$results_dir" build/results.xml
  # What this machine cannot do, decided now: later, a refused mount is a failure.
  root_capable || capable=0

  if ! machine_legs || ! scripts/setup.sh; then
    run_failed "set-up failed"
    return 1
  fi
  pick_legs "$@" || { summary; return 1; }
  schedule build/legs OFF "${legs[@]}" || { run_failed "the schedule could not be made"; return 1; }
  say "the schedule: ctest --test-dir build/legs -N"
  schedule_run build/legs || status=$?
  unrun "${legs[@]}"
  summary "$status"
}

# kept_only: makes or finds what this machine's legs run in, and nothing more: .ci/run
# starts it beside the bare root's set-up, and the run inside finds them made, or waits
# for their makers. Its schedule is build/legs-kept, apart from a run's.
# It runs again contained (run_contained), as a run does, so that its makers and all they
# start and mount end with it, however it ends: a SIGKILL to its own PID too. It takes no
# tree lock: .ci/run runs it beside ./build.sh --release, which would wait for that lock,
# and the makers keep to locks of their own (kept_make).
# Exit: 0 when all were made or found.
kept_only() {
  local available=()
  if [[ "${AFK_RUN_CONTAINED:-}" != 1 ]]; then
    if run_containable; then
      run_contained /bin/bash ./test.sh --kept
      return
    fi
    # Here root_capable only says why (it fails on the namespaces, if on nothing before).
    root_capable || { say "no root can be made here: $root_incapable" >&2; return 1; }
    say "no root can be made here: the kernel refuses a mount or PID namespace" >&2
    return 1
  fi
  # What this starts is no contained run's first script.
  unset AFK_RUN_CONTAINED
  # Inside, where its probe's mounts end with the run, should a signal cut it short.
  root_capable || { say "no root can be made here: $root_incapable" >&2; return 1; }
  machine_legs || return 1
  schedule build/legs-kept ON "${available[@]}" && schedule_run build/legs-kept
}

# cli ARGS...: the usage and names that are no leg, which need no lock; then the run.
cli() {
  local leg available=()
  if [[ "${1:-}" == --legs || "${1:-}" == -h || "${1:-}" == --help ]]; then
    echo "usage: ./test.sh [LEG...] | --kept; the legs: ${all_legs[*]}"
    machine_legs && echo "the legs of this machine: ${available[*]}"
    return 0
  fi
  if [[ "${1:-}" == --kept ]]; then
    (($# == 1)) || { echo "usage: ./test.sh --kept" >&2; return 2; }
    kept_only
    return
  fi
  for leg in "$@"; do
    [[ -n "$leg" && -n "${leg_result[$leg]+1}" ]] ||
      { echo "test: no leg $leg; the legs: ${all_legs[*]}" >&2; return 2; }
  done
  # The leftovers of ended runs go first: the folders that nothing holds (once, before
  # the run contains itself and runs this again, run_locked).
  if [[ "${AFK_RUN_CONTAINED:-}" != 1 ]]; then
    work_sweep || say "some leftovers of an ended run could not be removed (see above)" >&2
  fi
  run_locked test ./test.sh main "$@"
}

[[ "${BASH_SOURCE[0]}" != "$0" ]] || { cli "$@"; exit; }
