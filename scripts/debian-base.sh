#!/usr/bin/env bash
# Prints the path of a tarball of a bare Debian 12 root (debootstrap --variant=minbase),
# making it first when it is not kept yet. Both the bare-root check (tests/fresh/run.sh)
# and the emulated machine's image (tests/vm/make-image.sh) start from it, so the
# download happens once per machine.
#
# Usage (as root): scripts/debian-base.sh
#   Exit: 0 with the path on stdout; 1 failed; 3 where the machine refuses to make the
#   root (debootstrap refused), said on stderr.
# scripts/debian-base.sh apt-config ROOT
#   Gives an unpacked root this machine's way to its package registry (sources,
#   proxies, index options, name servers), not its packages: without it the root could
#   not install anything here.
#
# The tarball is written under a temporary name and renamed only once complete: an
# interrupted or failed run leaves nothing that a later run would take for a base.
set -euo pipefail
suite=bookworm
mirror=${AFK_DEBIAN_MIRROR:-http://deb.debian.org/debian}
cache=/var/cache/quolmar-afk
base=$cache/$suite-minbase.tar

say() { echo "debian-base: $*" >&2; }

if [[ "${1:-}" == apt-config ]]; then
  root=${2:?usage: $0 apt-config ROOT}
  [[ -d "$root/etc/apt" ]] || { say "$root is no Debian root"; exit 1; }
  rm -f "$root/etc/apt/sources.list"
  [[ ! -e /etc/apt/sources.list ]] || cp -a /etc/apt/sources.list "$root/etc/apt/"
  [[ ! -d /etc/apt/sources.list.d ]] || cp -a /etc/apt/sources.list.d "$root/etc/apt/"
  for conf in /etc/apt/apt.conf.d/*; do
    # Settings of the container this machine may run in, not of its registry.
    case "$(basename "$conf")" in docker-*) ;; *) cp -a "$conf" "$root/etc/apt/apt.conf.d/" ;; esac
  done
  cp -L /etc/resolv.conf "$root/etc/resolv.conf"
  exit 0
fi
(($# == 0)) || { echo "usage: $0 [apt-config ROOT]" >&2; exit 2; }

[[ $(id -u) -eq 0 ]] || { say "needs root (debootstrap)"; exit 3; }
mkdir -p "$cache"
# One maker at a time; a second caller waits and then finds the tarball.
exec 7>"$cache/base.lock"
flock -w 1800 7 || { say "another run holds $cache/base.lock"; exit 1; }

if [[ -f "$base" ]]; then
  echo "$base"
  exit 0
fi

command -v debootstrap >/dev/null || { say "debootstrap is not installed (scripts/setup.sh)"; exit 1; }
work=$(mktemp -d /var/tmp/quolmar-base.XXXXXX)
tmp="$base.tmp.$$"
cleanup() {
  # debootstrap mounts proc and sys inside the root it makes; an interrupted run may
  # leave them there.
  local m
  for m in $(findmnt -rn -o TARGET | grep "^$work/" | sort -r); do
    umount -l "$m" || say "could not unmount $m"
  done
  rm -rf "$work" "$tmp"
}
trap cleanup EXIT

say "making a bare $suite root with debootstrap (once; kept in $base)"
if ! debootstrap --variant=minbase "$suite" "$work/root" "$mirror" >"$work/debootstrap.log" 2>&1; then
  tail -n 5 "$work/debootstrap.log" >&2
  say "debootstrap refused to make a $suite root"
  exit 3
fi
tar -C "$work/root" -cf "$tmp" .
mv -f "$tmp" "$base"
echo "$base"
