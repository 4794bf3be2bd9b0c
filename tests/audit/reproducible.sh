#!/usr/bin/env bash
# Two clean builds of the 32-bit product, in two different directories, in two
# time zones and some seconds apart, must give byte-identical executables.
# Builds only the quolmar-afk target, each time from an empty build directory.
# Exit status 0 when identical; 1 with the differing bytes otherwise.
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/quolmar-reproducible.XXXXXX")
trap 'rm -rf "$work"' EXIT
unset SOURCE_DATE_EPOCH

build() { # build-dir time-zone
  local dir=$1 tz=$2
  echo "reproducible: building in $dir (TZ=$tz, $(TZ=$tz date '+%F %T %Z'))"
  if ! { TZ=$tz cmake -S "$src" -B "$dir" -G "Unix Makefiles" \
           -DCMAKE_TOOLCHAIN_FILE="$src/cmake/toolchain-i686-mingw.cmake" &&
         TZ=$tz cmake --build "$dir" --target quolmar-afk -j "$(nproc)"; } >"$dir.log" 2>&1; then
    tail -n 40 "$dir.log"
    echo "reproducible: the build in $dir failed"
    exit 1
  fi
}

first=$work/a/i686
second=$work/second-build-tree/nested/i686-again
mkdir -p "$(dirname "$first")" "$(dirname "$second")"
build "$first" UTC0
sleep 2  # the link time stamp, were it written, counts seconds
build "$second" XST-13:45

a=$first/quolmar-afk.exe
b=$second/quolmar-afk.exe
if cmp -s "$a" "$b"; then
  echo "reproducible: identical, $(stat -c %s "$a") bytes, sha256 $(sha256sum "$a" | cut -d' ' -f1)"
  exit 0
fi

echo "reproducible: the two builds differ ($(stat -c %s "$a") and $(stat -c %s "$b") bytes)"
cmp -l "$a" "$b" >"$work/differences" || true
echo "reproducible: $(wc -l <"$work/differences") bytes differ; the first (offset from 1, octal values):"
head -n 20 "$work/differences"
# The section of the first difference.
at=$(($(head -n 1 "$work/differences" | { read -r offset _; echo "$offset"; }) - 1))
where="the headers"
while read -r _ name size _ _ offset _; do
  if ((16#$offset > 0 && at >= 16#$offset && at < 16#$offset + 16#$size)); then where="section $name"; fi
done < <(i686-w64-mingw32-objdump -h "$a" | grep -E '^ +[0-9]+ ')
echo "reproducible: the first difference, at file offset $at, lies in $where"
exit 1
