#!/usr/bin/env bash
# Bare Debian roots (mmdebstrap --variant=minbase), kept as tarballs so that each is made
# once per machine: Debian 12 (bookworm), where the bare-root check (tests/fresh/run.sh)
# starts.
#
# Usage (as root):
#   scripts/debian-base.sh [SUITE]
#     Prints the path of SUITE's tarball (bookworm, the only one, when not given),
#     making it first when it is not kept yet.
#   scripts/debian-base.sh unpack SUITE ROOT
#     Unpacks SUITE's base into the folder ROOT and gives it apt-config's settings.
#   scripts/debian-base.sh apt-config ROOT
#     Gives an unpacked root this machine's way to its package registry (sources, with
#     the root's own release named in them; proxies, index options, name servers), not
#     its packages: without it the root could not install anything here.
# Exit: 0 done (the path on stdout, for the first form); 1 failed, said on stderr with
# the end of mmdebstrap's log. Whether this machine can make roots at all is the
# caller's to ask first (root_capable, scripts/lib/root-mounts.sh).
#
# mmdebstrap (scripts/lib/root-install.sh root_made) installs from the Debian archives
# this machine's apt is set up with, the registry every root here installs from. A
# tarball is written under a temporary name and renamed only once complete: an
# interrupted or failed run leaves nothing that a later run would take for a base.
set -euo pipefail
cache=/var/cache/quolmar-afk
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=lib/process.sh
. "$here/lib/process.sh"
# shellcheck source=lib/root-install.sh
. "$here/lib/root-install.sh"
# shellcheck source=lib/work-folder.sh
. "$here/lib/work-folder.sh"

say() { echo "debian-base: $*" >&2; }

# codename OS-RELEASE-FILE: the release's code name, as apt's sources spell it.
codename() { sed -n 's/^VERSION_CODENAME=//p' "$1" | tr -d '"'; }

apt_config() {
  local root=$1 ours theirs f
  [[ -d "$root/etc/apt" && -f "$root/etc/os-release" ]] || { say "$root is no Debian root"; exit 1; }
  rm -f "$root/etc/apt/sources.list"
  [[ ! -e /etc/apt/sources.list ]] || cp -a /etc/apt/sources.list "$root/etc/apt/"
  [[ ! -d /etc/apt/sources.list.d ]] || cp -a /etc/apt/sources.list.d "$root/etc/apt/"
  # This machine's sources name its own release (bookworm, bookworm-updates,
  # bookworm-security); a root of another release gets the same registry with its own.
  ours=$(codename /etc/os-release) theirs=$(codename "$root/etc/os-release")
  [[ -n "$ours" && -n "$theirs" ]] || { say "no release code name in /etc/os-release or $root's"; exit 1; }
  if [[ "$ours" != "$theirs" ]]; then
    for f in "$root/etc/apt/sources.list" "$root"/etc/apt/sources.list.d/*; do
      [[ ! -f "$f" ]] || sed -i -E "s/\\b$ours(-[a-z]+)?\\b/$theirs\\1/g" "$f"
    done
  fi
  for f in /etc/apt/apt.conf.d/*; do
    # Settings of the container this machine may run in, not of its registry.
    case "$(basename "$f")" in docker-*) ;; *) cp -a "$f" "$root/etc/apt/apt.conf.d/" ;; esac
  done
  cp -L /etc/resolv.conf "$root/etc/resolv.conf"
}

# make_base SUITE: prints the path of SUITE's tarball, made when missing.
make_base() {
  local suite=$1 base
  case $suite in bookworm) ;; *) say "unknown suite: $suite (bookworm)"; exit 2 ;; esac
  base=$cache/$suite-minbase.tar
  [[ $(id -u) -eq 0 ]] || { say "FAILED: needs root (mmdebstrap)"; exit 1; }
  mkdir -p "$cache"
  # One maker at a time; a second caller waits and then finds the tarball.
  exec 7>"$cache/$suite-base.lock"
  flock -w 1800 7 || { say "FAILED: another run holds $cache/$suite-base.lock"; exit 1; }
  if [[ -f "$base" ]]; then
    echo "$base"
    return 0
  fi
  # What a maker killed before its clean-up left (it held the lock, so it has gone).
  rm -f "$base.tmp"*
  command -v mmdebstrap >/dev/null || { say "FAILED: mmdebstrap is not installed (scripts/setup.sh)"; exit 1; }
  # Globals: the trap runs after this function has returned.
  work_folder base
  tmp=$(work_tmp "$base")
  trap 'run_waited_end; work_remove; rm -f "$tmp"' EXIT
  trap 'exit 130' INT TERM HUP
  say "making a bare $suite root with mmdebstrap (once; kept in $base)"
  root_made "$suite" "$work/root" "$work/mmdebstrap.log" || { say "FAILED: no bare $suite root"; exit 1; }
  tar -C "$work/root" -cf "$tmp" .
  mv -f "$tmp" "$base"
  echo "$base"
}

case ${1:-} in
  apt-config)
    (($# == 2)) || { echo "usage: $0 apt-config ROOT" >&2; exit 2; }
    apt_config "$2" ;;
  unpack)
    (($# == 3)) || { echo "usage: $0 unpack SUITE ROOT" >&2; exit 2; }
    base=$(make_base "$2")
    mkdir -p "$3"
    tar -C "$3" -xf "$base" || { say "unpacking $base into $3 failed"; exit 1; }
    apt_config "$3" ;;
  *)
    (($# <= 1)) || { echo "usage: $0 [SUITE] | unpack SUITE ROOT | apt-config ROOT" >&2; exit 2; }
    make_base "${1:-bookworm}" ;;
esac
