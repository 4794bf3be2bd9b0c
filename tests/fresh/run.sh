#!/usr/bin/env bash
# The README's promise, checked as a newcomer meets it: on a bare Debian 12 root
# (mmdebstrap --variant=minbase), a clean clone of the committed tree passes ./test.sh
# alone, which must install everything it calls; and this independent builder must
# get the same bytes as the build outside: the product and the players' zip.
#
# Usage (as root, where root_capable holds): tests/fresh/run.sh
#   Compares with build/i686/quolmar-afk.exe and build/quolmar-afk.zip of this tree,
#   which ./build.sh (or ./build.sh --release) has made.
# Exit: 0 passed; 1 failed. The run inside prints every leg's line, marked "fresh|  ",
# and its own "N passed, N failed", which .ci/run counts.
#
# The unpacked base system is kept as a tarball in /var/cache/quolmar-afk
# (scripts/debian-base.sh), so a second run on the same machine skips the download. The
# run inside has this machine's kernel, so where that runs no 32-bit programs its
# ./test.sh takes the emulated i686 leg too; it reuses the machine's image (tests/vm/)
# through a bind mount of that folder. The packages that ./test.sh installs inside come
# through this machine's own apt configuration and download cache, so the root sees the
# same package versions as the machine itself.
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
suite=bookworm
cache=/var/cache/quolmar-afk
limit=${AFK_FRESH_TIMEOUT:-3600}
started=$SECONDS
# shellcheck source=scripts/lib/process.sh
. "$repo/scripts/lib/process.sh"
# shellcheck source=scripts/lib/work-folder.sh
. "$repo/scripts/lib/work-folder.sh"

say() { echo "fresh: $*"; }
fail() { say "FAILED: $*"; exit 1; }

[[ $(id -u) -eq 0 ]] || fail "needs root (mmdebstrap, mount, chroot)"
product=$repo/build/i686/quolmar-afk.exe
zip=$repo/build/quolmar-afk.zip
[[ -f "$product" && -f "$zip" ]] || fail "no $product or $zip to compare with: run ./build.sh first"
command -v mmdebstrap >/dev/null || "$repo/scripts/setup.sh" >/dev/null
command -v mmdebstrap >/dev/null || fail "mmdebstrap is not installed"

work_folder fresh
root=$work/root

# The run inside has a mount and PID namespace of its own (scripts/in-root.sh): whatever
# still runs there (a Wine server, a display) and every mount end with it, however it
# ends, and only files are left to remove, once nothing holds the work folder.
trap 'run_waited_end; work_remove' EXIT
trap 'exit 130' INT TERM HUP

# ---- the bare root, with the machine's way to its package registry, not its packages
"$repo/scripts/debian-base.sh" unpack "$suite" "$root" || fail "the bare $suite base could not be unpacked"

# A clean clone of what is committed: no build products, no untracked files.
git clone --quiet --no-hardlinks "$repo" "$root/src"
say "a bare $suite root with a clean clone of $(git -C "$root/src" rev-parse --short HEAD), in $work"

# ---- the run inside
# Bound in: the downloaded packages, so that nothing fetched once is fetched again; the
# kept bases, the emulated machine's image and the Wine 10 root (made there when
# missing): each is keyed by what goes into it and renamed into place only when complete.
mkdir -p "$cache"
say "running ./test.sh inside (time limit $limit s)"
# CI=true goes in too: there as here, a leg that cannot run fails the run.
# timeout stays in this run's process group (--foreground): a signal to the group, a
# SIGKILL too, reaches unshare, and with it everything inside; at the limit, ending
# unshare is enough. The whole pipeline is what run_waited waits for, and ends.
status=0
# shellcheck disable=SC2016 # the pipeline's own arguments, in the shell that runs it
run_waited bash -o pipefail -c 'timeout --foreground -k 30 "$@" 2>&1 | sed -u "s/^/fresh|  /"' inside \
  "$limit" "$repo/scripts/in-root.sh" --bind /var/cache/apt/archives --bind "$cache" "$root" \
  ${CI:+CI="$CI"} bash -c 'cd /src && ./test.sh' || status=$?
if ((status != 0)); then
  # The root goes with this run: its logs stay, for the failure to be read.
  mkdir -p "$repo/build/fresh-logs"
  cp -p "$root"/src/build/*.log "$repo/build/fresh-logs/" || say "some logs could not be kept"
  fail "./test.sh inside the bare root failed (exit $status); its logs are in build/fresh-logs/"
fi

# ---- the same bytes
inside_product=$root/src/build/i686/quolmar-afk.exe
inside_zip=$root/src/build/quolmar-afk.zip
same=1 zip_differs=0
for pair in "$product:$inside_product" "$zip:$inside_zip"; do
  outside=${pair%%:*} inside=${pair#*:}
  a=$(sha256sum "$outside" | cut -d' ' -f1)
  b=$(sha256sum "$inside" 2>/dev/null | cut -d' ' -f1) || b=missing
  if [[ "$a" == "$b" ]]; then
    say "$(basename "$outside"): the same bytes inside and out, sha256 $a"
  else
    say "$(basename "$outside"): differs: sha256 $a outside, ${b:-missing} inside"
    same=0
    if [[ "$outside" == "$zip" ]]; then zip_differs=1; fi
  fi
done
# The zip holds the build record, which names the commit, the tree's state and the
# package versions on each side: where they differ, that is why.
if ((zip_differs)); then
  record=build/release/BUILDINFO.txt
  status=0
  diff -u --label "outside $record" --label "inside $record" <(tr -d '\r' <"$repo/$record") \
    <(tr -d '\r' <"$root/src/$record") >"$work/record.diff" || status=$?
  case $status in
    0) say "the two build records are the same" ;;
    1) say "the two build records differ:"; sed 's/^/fresh|  /' "$work/record.diff" ;;
    *) say "the two build records could not be compared (diff exit $status)" ;;
  esac
fi
((same)) || fail "the bare root built other bytes"
say "passed in $((SECONDS - started)) s"
