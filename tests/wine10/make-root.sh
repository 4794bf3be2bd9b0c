#!/usr/bin/env bash
# Makes, or finds kept, the Debian 13 root in which the Wine 10 legs run: Debian 13's
# Wine (with its 32-bit half where this kernel runs 32-bit programs), Xvfb, the zh_CN
# locale, the fonts that tests/wine/session.sh uses and ctest, with a Wine prefix made
# inside it once by that same session.sh.
#
# Usage (as root): tests/wine10/make-root.sh
# Prints the kept folder: /var/cache/quolmar-afk/wine10-KEY/ with root/ and
# manifest.txt. Runs never change it: tests/wine10/run.sh lays a throw-away layer over it.
# Exit: 0 made or found; 1 failed; 3 where this machine cannot make one (not root,
# debootstrap or mount refused), said on stderr and, in place of the path, on stdout.
#
# KEY is a hash of what goes in: the package list below and the scripts that make the
# root and its Wine prefix (this one, tests/wine/session.sh, scripts/debian-base.sh,
# scripts/root-mounts.sh). A change to any of them makes a new root; the others are
# removed. The root is made in a folder named *.tmp.PID, renamed only when it is
# complete and checked, so an interrupted or failed build is never taken for one; its
# mounts are undone whatever happens.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
# Where the root keeps its Wine prefix.
prefix=/var/lib/quolmar-afk/wineprefix
# shellcheck source=../../scripts/root-mounts.sh
. "$repo/scripts/root-mounts.sh"

exec 5>&2
say() { echo "wine10-root: $*" >&2; }
# The reason goes to stdout too, where the path would have: the caller reports it.
not_run() { say "$*"; echo "$*"; exit 3; }
die() { say "FAILED: $*"; exit 1; }

[[ $(id -u) -eq 0 ]] || not_run "needs root (debootstrap, chroot, mount)"

packages=(wine wine64 xvfb locales fonts-wqy-microhei fonts-wqy-zenhei fonts-wine cmake)
i386=0
"$repo/scripts/runs-i386.sh" || i386=$?
case $i386 in
  0) packages+=(wine32:i386) ;;  # the i686 (Wine 10) leg runs too
  1) ;;
  *) die "could not tell whether this kernel runs 32-bit programs" ;;
esac

key=$( {
  printf '%s\n' "${packages[@]}" "$prefix"
  cat "$here/make-root.sh" "$repo/tests/wine/session.sh" "$repo/scripts/debian-base.sh" \
    "$repo/scripts/root-mounts.sh"
} | sha256sum | cut -c1-16)
if root_kept wine10 "$key" 1800; then
  echo "$root_kept_final"
  exit 0
fi
final=$root_kept_final

t0=$SECONDS
tmp=$final.tmp.$$
root=$tmp/root
cleanup() {
  exec 2>&5
  root_discard "$root" "$tmp" || true
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

base_status=0
"$repo/scripts/debian-base.sh" unpack trixie "$root" || base_status=$?
case $base_status in
  0) ;;
  3) not_run "no Debian 13 root could be made here" ;;
  *) die "the bare Debian 13 base could not be unpacked" ;;
esac
say "making the Wine 10 root $final (once; a few minutes)"
root_mount_system "$root" && root_mount_apt_cache "$root" || not_run "mount refused: $root_mount_failed"

# Nothing installed here may start a service on this machine.
printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
chmod +x "$root/usr/sbin/policy-rc.d"
log=$tmp/apt.log
{
  if ((i386 == 0)); then root_chroot "$root" dpkg --add-architecture i386; fi &&
    root_chroot "$root" apt-get -o DPkg::Lock::Timeout=600 update -qq &&
    root_chroot "$root" apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${packages[@]}"
} >"$log" 2>&1 || { tail -n 20 "$log" >&2; die "installing the root's packages failed"; }
# The tool's texts are code page 936; Wine takes its ANSI code page from the locale.
sed -i 's/^# *zh_CN.UTF-8 UTF-8/zh_CN.UTF-8 UTF-8/' "$root/etc/locale.gen"
grep -qx 'zh_CN.UTF-8 UTF-8' "$root/etc/locale.gen" || echo 'zh_CN.UTF-8 UTF-8' >>"$root/etc/locale.gen"
root_chroot "$root" locale-gen >>"$log" 2>&1 || { tail -n 5 "$log" >&2; die "locale-gen failed"; }
rm -f "$root/usr/sbin/policy-rc.d"
rm -rf "$root/var/lib/apt/lists/"* "$root/var/cache/apt/"*.bin

# The Wine prefix, made once by the same session.sh that makes this machine's, so runs
# skip its set-up.
stage=/var/lib/quolmar-afk/stage
mkdir -p "$root$stage/tests/wine"
cp "$repo/tests/wine/session.sh" "$root$stage/tests/wine/"
root_chroot "$root" bash -c "cd $stage && export AFK_WINE_PREFIX=$prefix &&
  tests/wine/session.sh start && tests/wine/session.sh stop" >>"$log" 2>&1 ||
  { tail -n 20 "$log" "$root$stage/build/wine-session.log" >&2 || true; die "making the Wine prefix failed"; }
rm -rf "${root:?}$stage"
[[ -f "$root$prefix/.afk-prefix-ready" ]] || die "the root holds no complete Wine prefix"
root_release "$root" || die "the root's mounts could not be undone"

wine_version=$(chroot "$root" dpkg-query -W -f='${Version}' wine) || die "no wine package in the root"
{
  echo "key: $key"
  echo "made: $(date -u +%FT%TZ) in $((SECONDS - t0)) s"
  echo "release: $(. "$root/etc/os-release" && echo "$PRETTY_NAME")"
  echo "wine: $wine_version"
  echo "packages: ${packages[*]}"
  echo "wine prefix: $prefix"
  echo "size: $(du -sh "$root" | cut -f1)"
} >"$tmp/manifest.txt"
mv -T "$tmp" "$final"
say "root ready in $((SECONDS - t0)) s: $final ($(du -sh "$final" | cut -f1))"
echo "$final"
