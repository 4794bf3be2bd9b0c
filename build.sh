#!/usr/bin/env bash
# Builds the three trees: build/native (unit tests), build/i686 (the product),
# build/x86_64 (the Wine-runnable build and its test programs).
set -euo pipefail
cd "$(dirname "$0")"
jobs=$(nproc)

configure() { # dir [cmake args...]
  local dir=$1; shift
  [[ -f "$dir/CMakeCache.txt" ]] || cmake -S . -B "$dir" -G "Unix Makefiles" "$@" >/dev/null
}

configure build/native -DCMAKE_BUILD_TYPE=Release
configure build/i686 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-i686-mingw.cmake
configure build/x86_64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-x86_64-mingw.cmake

for dir in build/native build/i686 build/x86_64; do
  echo "build: $dir"
  log="$dir/build.log"
  status=0
  cmake --build "$dir" -j "$jobs" -- --no-print-directory >"$log" 2>&1 || status=$?
  # Progress lines are noise; warnings and errors are not.
  grep -vE '^\[ *[0-9]+%\] (Building|Linking|Built target)' "$log" || true
  ((status == 0)) || { echo "build: $dir failed" >&2; exit 1; }
done
ls -l build/i686/quolmar-afk.exe build/x86_64/quolmar-afk.exe | awk '{print "build: " $9 " " $5 " bytes"}'
# Checksums of the two Windows executables, paths relative to build/:
# check a download with "sha256sum -c SHA256SUMS" beside them.
(cd build && sha256sum i686/quolmar-afk.exe x86_64/quolmar-afk.exe >SHA256SUMS)
echo "build: product build/i686/quolmar-afk.exe $(stat -c %s build/i686/quolmar-afk.exe) bytes (limit 98304); checksums in build/SHA256SUMS"
