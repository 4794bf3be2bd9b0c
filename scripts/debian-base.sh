#!/usr/bin/env bash
# Bare Debian roots (mmdebstrap --variant=minbase), kept as tarballs so that each is made
# once per machine, and again only when the code that makes it changes: Debian 12
# (bookworm), where the bare-root check (tests/fresh/run.sh) starts.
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
#   scripts/debian-base.sh --key [SUITE]
#     Prints the key of SUITE's base, making nothing (no root needed).
# Exit: 0 done (the path on stdout, for the first form); 1 failed, said on stderr with
# the end of mmdebstrap's log. Whether this machine can make roots at all is the
# caller's to ask first (root_capable, scripts/lib/root-mounts.sh).
#
# mmdebstrap (scripts/lib/root-install.sh root_made) installs from the Debian archives
# this machine's apt is set up with, the registry every root here installs from. The
# base is kept as every kept thing is (scripts/lib/kept.sh): in
# /var/cache/quolmar-afk/SUITE-minbase-KEY/, as minbase.tar, KEY a hash of the suite and
# of the code that makes it (base_recipe, comments aside), so that a change to that code
# makes a new base and the old one is removed once no run uses it. It is made under a
# temporary name and renamed only once complete: an interrupted or failed run leaves
# nothing that a later run would take for a base.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
maker_who=debian-base
# shellcheck source=lib/maker.sh
. "$here/lib/maker.sh"

# codename OS-RELEASE-FILE: the release's code name, as apt's sources spell it.
codename() { sed -n 's/^VERSION_CODENAME=//p' "$1" | tr -d '"'; }

apt_config() {
  local root=$1 ours theirs f
  [[ -d "$root/etc/apt" && -f "$root/etc/os-release" ]] || die "$root is no Debian root"
  rm -f "$root/etc/apt/sources.list"
  [[ ! -e /etc/apt/sources.list ]] || cp -a /etc/apt/sources.list "$root/etc/apt/"
  [[ ! -d /etc/apt/sources.list.d ]] || cp -a /etc/apt/sources.list.d "$root/etc/apt/"
  # This machine's sources name its own release (bookworm, bookworm-updates,
  # bookworm-security); a root of another release gets the same registry with its own.
  ours=$(codename /etc/os-release) theirs=$(codename "$root/etc/os-release")
  [[ -n "$ours" && -n "$theirs" ]] || die "no release code name in /etc/os-release or $root's"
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

# known SUITE: fails, saying so, unless SUITE is one this script makes.
known() {
  case $1 in bookworm) ;; *) say "unknown suite: $1 (bookworm)"; return 1 ;; esac
}

# base_recipe: prints what the key of suite's base is a hash of.
base_recipe() {
  echo "$suite minbase"
  kept_code base_made
}

# base_made FOLDER: kept_make's maker: suite's bare root, made in a work folder, as
# FOLDER/minbase.tar.
base_made() {
  local folder=$1
  work_folder base
  say "making a bare $suite root with mmdebstrap (once; kept in $kept)"
  root_made "$suite" "$work/root" "$work/mmdebstrap.log" || die "no bare $suite root"
  tar -C "$work/root" -cf "$folder/minbase.tar" .
  # shellcheck source=/dev/null # the root's own, made just now
  kept_notes+=("release: $(. "$work/root/etc/os-release" && echo "$PRETTY_NAME")"
    "size: $(du -sh "$folder/minbase.tar" | cut -f1)")
}

# make_base SUITE [--key]: sets base to the path of SUITE's tarball, made when missing;
# with --key, prints its key and ends. Globals (suite, the traps): the maker reads suite,
# and the traps run after this has returned.
make_base() {
  suite=$1
  known "$suite" || exit 2
  maker_main "$suite-minbase" base_recipe base_made "${@:2}"
  base=$kept/minbase.tar
}

case ${1:-} in
  apt-config)
    (($# == 2)) || { echo "usage: $0 apt-config ROOT" >&2; exit 2; }
    apt_config "$2" ;;
  unpack)
    (($# == 3)) || { echo "usage: $0 unpack SUITE ROOT" >&2; exit 2; }
    make_base "$2"
    # Held while it is read, so that no maker of another key removes it meanwhile.
    kept_use "$kept" || die "$kept went away"
    mkdir -p "$3"
    tar -C "$3" -xf "$base" || die "unpacking $base into $3 failed"
    apt_config "$3" ;;
  --key)
    (($# <= 2)) || { echo "usage: $0 --key [SUITE]" >&2; exit 2; }
    make_base "${2:-bookworm}" --key ;;
  *)
    (($# <= 1)) || { echo "usage: $0 [SUITE] | unpack SUITE ROOT | apt-config ROOT | --key [SUITE]" >&2; exit 2; }
    make_base "${1:-bookworm}"
    echo "$base" ;;
esac
