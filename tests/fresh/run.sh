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
# The bare base is kept as a tarball in /var/cache/quolmar-afk (scripts/debian-base.sh),
# and so is what ./test.sh's set-up (scripts/setup.sh) makes of it, for as long as
# nothing that goes into that changes (tests/fresh/make-setup.sh says what does): the run
# starts in that set-up, through a throw-away layer, and its ./test.sh still runs
# setup.sh, which finds everything installed and current. A change to setup.sh, or a new
# package version in the registry, makes the set-up anew from the bare base first, so
# the check still proves what a bare machine gets. The run inside has this machine's
# kernel, so where that runs no 32-bit programs its ./test.sh takes the emulated i686 leg
# too; it reuses the machine's image (tests/vm/) through a bind mount of that folder.
# The packages come through this machine's own apt configuration and download cache, so
# the root sees the same package versions as the machine itself.
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
suite=bookworm
cache=/var/cache/quolmar-afk
# The table of legs, and every time limit, this one's too, checked before anything runs.
# shellcheck source=scripts/lib/legs.sh
. "$repo/scripts/lib/legs.sh"
limit=${AFK_FRESH_TIMEOUT:-${limits[AFK_FRESH_TIMEOUT]}}
started=$SECONDS
# shellcheck source=scripts/lib/process.sh
. "$repo/scripts/lib/process.sh"
# shellcheck source=scripts/lib/work-folder.sh
. "$repo/scripts/lib/work-folder.sh"
# shellcheck source=scripts/lib/root-mounts.sh
. "$repo/scripts/lib/root-mounts.sh"
# shellcheck source=scripts/lib/kept.sh
. "$repo/scripts/lib/kept.sh"

say() { echo "fresh: $*"; }
fail() { say "FAILED: $*"; exit 1; }

[[ $(id -u) -eq 0 ]] || fail "needs root (mmdebstrap, mount, chroot)"
product=$repo/build/i686/quolmar-afk.exe
zip=$repo/build/quolmar-afk.zip
rm -f "$repo/build/fresh-results.xml"
[[ -f "$product" && -f "$zip" ]] || fail "no $product or $zip to compare with: run ./build.sh first"
command -v mmdebstrap >/dev/null || "$repo/scripts/setup.sh" >/dev/null
command -v mmdebstrap >/dev/null || fail "mmdebstrap is not installed"

# The bare base with setup.sh's installation done, made or found kept, and held for this
# run, so that no maker removes it meanwhile.
setup=$("$repo/tests/fresh/make-setup.sh") || fail "the bare $suite root's set-up could not be made"
kept_use "$setup" || fail "$setup went away"

work_folder fresh
# The root shows the kept set-up with upper laid over it: what the run changes or makes
# (the clone, its builds, apt's lists read afresh) goes there, and goes with the work folder.
root=$work/root upper=$work/upper
mkdir -p "$root" "$upper/etc" "$work/overlay-work"

# The run inside has a mount and PID namespace of its own (scripts/in-root.sh): whatever
# still runs there (a Wine server, a display) and every mount end with it, however it
# ends, and only files are left to remove, once nothing holds the work folder.
trap 'run_waited_end; work_remove' EXIT
trap 'exit 130' INT TERM HUP

# ---- the bare root, set up
# The name servers as they are now, not as when the set-up was made.
cp -L /etc/resolv.conf "$upper/etc/resolv.conf"
# A clean clone of what is committed: no build products, no untracked files.
git clone --quiet --no-hardlinks "$repo" "$upper/src"
say "a bare $suite root set up ($setup) with a clean clone of $(git -C "$upper/src" rev-parse --short HEAD), in $work"

# ---- the run inside
# Bound in: the downloaded packages, so that nothing fetched once is fetched again; the
# kept bases, the emulated machine's image and the Wine 10 root (made there when
# missing): each is keyed by what goes into it and renamed into place only when complete.
# And this machine's /var/tmp, where the run inside makes its work folders: the Wine 10
# legs lay overlays of their own with their upper layer there, which overlayfs refuses
# on an overlay, and the emulated machine's disks are made there. Shared, it stays
# consistent: each work folder is held by its run's lock, and a sweep removes only
# those nothing holds, this run's own not among them.
mkdir -p "$cache"
say "running ./test.sh inside (time limit $limit s)"
# CI=true goes in too: there as here, a leg that cannot run fails the run.
# timeout stays in this run's process group (--foreground): a signal to the group, a
# SIGKILL too, reaches unshare, and with it everything inside; at the limit, ending
# unshare is enough. The whole pipeline is what run_waited waits for, and ends.
status=0
# shellcheck disable=SC2016 # the pipeline's own arguments, in the shell that runs it
run_waited bash -o pipefail -c 'timeout --foreground -k 30 "$@" 2>&1 | sed -u "s/^/fresh|  /"' inside \
  "$limit" "$repo/scripts/in-root.sh" --overlay "$setup/root" "$upper" "$work/overlay-work" \
  --bind /var/tmp --bind /var/cache/apt/archives --bind "$cache" "$root" \
  ${CI:+CI="$CI"} bash -c 'cd /src && ./test.sh' || status=$?
# The run's results, for .ci/run to count, whether it passed or not.
cp "$upper/src/build/results.xml" "$repo/build/fresh-results.xml" || say "the run inside left no build/results.xml"
if ((status != 0)); then
  # The root goes with this run: its logs stay, for the failure to be read.
  mkdir -p "$repo/build/fresh-logs"
  # With CTest's record of every step's whole output (the schedule's LastTest.log).
  cp -rp "$upper"/src/build/*.log "$upper/src/build/results" \
    "$upper/src/build/legs/Testing/Temporary/LastTest.log" "$repo/build/fresh-logs/" ||
    say "some logs could not be kept"
  fail "./test.sh inside the bare root failed (exit $status); its logs are in build/fresh-logs/"
fi

# ---- the same bytes
# Read from the upper layer: the overlay went with the run's namespace, and the clone
# and all it built are there whole.
inside_product=$upper/src/build/i686/quolmar-afk.exe
inside_zip=$upper/src/build/quolmar-afk.zip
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
    <(tr -d '\r' <"$upper/src/$record") >"$work/record.diff" || status=$?
  case $status in
    0) say "the two build records are the same" ;;
    1) say "the two build records differ:"; sed 's/^/fresh|  /' "$work/record.diff" ;;
    *) say "the two build records could not be compared (diff exit $status)" ;;
  esac
fi
((same)) || fail "the bare root built other bytes"
say "passed in $((SECONDS - started)) s"
