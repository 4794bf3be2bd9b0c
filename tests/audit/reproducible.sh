#!/usr/bin/env bash
# reproducible.sh PRODUCT: a second clean build of the 32-bit product, in another
# directory, another time zone and later than PRODUCT's (build/i686/quolmar-afk.exe),
# must give byte-identical bytes. Builds only the quolmar-afk target, from an empty
# build directory.
# Exit status 0 when identical; 1 with the differing bytes otherwise.
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
{ (($# == 1)) && [[ -f "$1" ]]; } || { echo "usage: $0 PRODUCT (built by ./build.sh)" >&2; exit 2; }
a=$(realpath "$1")
# shellcheck source=scripts/lib/process.sh
. "$src/scripts/lib/process.sh"
# shellcheck source=scripts/lib/work-folder.sh
. "$src/scripts/lib/work-folder.sh"
work_folder reproducible
trap work_remove EXIT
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

# The link time stamp, were it written, counts seconds: this build is made at least
# two seconds after PRODUCT's.
second=$work/second-build-tree/nested/i686-again
mkdir -p "$(dirname "$second")"
while (($(date +%s) < $(stat -c %Y "$a") + 2)); do sleep 0.5; done
build "$second" XST-13:45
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
