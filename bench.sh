#!/usr/bin/env bash
# Benchmarks of the tool against two reference programs built alongside it (bench/):
# the product (build/i686) against 32-bit references where the kernel runs 32-bit
# programs, the x86_64 build against 64-bit ones otherwise; the table says which.
# start-up, idle processor time, key press rates, processor time per press, peak working
# set and executable size. Installs what is missing and builds first, starts a Wine
# session (and stops it at the end if it started it), runs bench/bench_driver.cpp under
# Wine, prints one Markdown table and writes it, with notes on the method, to
# build/bench.md. Takes about two minutes. Not part of ./test.sh.
#
# Usage: ./bench.sh [--quick]     (--quick: short stretches, rough figures, for trying it out)
set -euo pipefail
cd "$(dirname "$0")"
# shellcheck source=scripts/lib/process.sh
. scripts/lib/process.sh
# shellcheck source=scripts/lib/run-lock.sh
. scripts/lib/run-lock.sh
# shellcheck source=scripts/lib/wine-session.sh
. scripts/lib/wine-session.sh

case "${1:-}" in
  "" | --quick) ;;
  *) echo "usage: $0 [--quick]" >&2; exit 2 ;;
esac

# The benchmark shares the build tree and the Wine session with ./test.sh, and its key
# presses and foreground changes would disturb the tests' (and theirs its figures): one
# at a time, through the test run's lock.
bench() {
  scripts/setup.sh
  ./build.sh

  # The minimal window for 32-bit Windows, compiled and linked as the product is (the same
  # compiler, win32 thread model), for the size comparison.
  mkdir -p build/bench-i686
  i686-w64-mingw32-g++-win32 -std=c++17 -Os -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables \
    -mwindows -static -static-libgcc -static-libstdc++ -s -Wl,--no-insert-timestamp \
    -Wl,--nxcompat -Wl,--dynamicbase -Wl,--enable-reloc-section \
    -o build/bench-i686/minimal_window.exe bench/minimal_window.cpp

  trap session_done EXIT
  session_use
  measured=$(session_builds | head -n 1)
  session_pick "$measured"
  driver=$tests/bench_driver.exe
  if [[ "$measured" == i686 ]]; then
    what="the product (build/i686, 32-bit, run as WoW64) against 32-bit references"
  else
    # Not in the emulated machine that runs the i686 tests here: its figures would
    # measure the emulator, not the tool.
    what="the x86_64 build against 64-bit references (this kernel runs no 32-bit programs; the product's own bytes are measured only where it does, never emulated)"
  fi
  echo "bench: measuring $what"
  load_before=$(cut -d' ' -f1-3 /proc/loadavg)
  out=build/bench.out
  status=0
  AFK_WINE_TIMEOUT=600 tests/wine/run-in-wine.sh "$driver" "$@" >"$out" || status=$?
  load_after=$(cut -d' ' -f1-3 /proc/loadavg)
  if ((status != 0)); then
    echo "bench: the benchmark driver failed (exit $status); its output is in $out" >&2
    cat "$out" >&2
    exit 1
  fi

  {
    echo "Measured $(date -u +%F) with \`./bench.sh${1:+ $1}\`: $("$AFK_WINE" --version 2>/dev/null || echo Wine),"
    echo "$what; a 1024 × 768 virtual desktop, $(nproc) processors ($(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)),"
    echo "load average $load_before before and $load_after after."
    echo
    tr -d '\r' <"$out"
  } >build/bench.md
  cat build/bench.md
}
run_locked bench ./bench.sh bench "$@"
