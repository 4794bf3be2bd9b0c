#!/usr/bin/env bash
# Makes, or finds kept, the bare root's set-up: Debian 12's bare base
# (scripts/debian-base.sh) with scripts/setup.sh's installation done in it, as
# ./test.sh does it on a newcomer's machine. The bare-root check (tests/fresh/run.sh)
# runs there, so that it does not install the same packages again on every run.
#
# Usage (as root, where root_capable holds): tests/fresh/make-setup.sh
#   Prints the kept folder: /var/cache/quolmar-afk/bookworm-setup-KEY/ with root/ and
#   manifest.txt. Runs never change it: tests/fresh/run.sh lays a throw-away layer over it.
#        tests/fresh/make-setup.sh --key
#   prints KEY only, making nothing; as root, since it asks the registry from a
#   throw-away root (registry_now, below).
#        tests/fresh/make-setup.sh --key-of BASE-KEY REGISTRY
#   prints the key of the base BASE-KEY and of what the registry serves (REGISTRY, a
#   file of what registry_now prints), with neither root nor network.
# Exit: 0 made or found; 1 failed, said on stderr with the end of the set-up's log.
#
# KEY is a hash of what goes in (setup_recipe): scripts/setup.sh's code (its comment and
# blank lines aside) and what it uses of scripts/lib/root-install.sh (zh_cn_locale_listed); the
# base (its tarball's sha256); and the registry as it is now: the apt sources and
# settings a root gets here, and the versions of every package setup.sh installs on this
# machine (scripts/setup.sh --packages), as apt would install them in the bare base
# (apt-get -s's "Inst" lines). A change to any of them, a new version in the registry
# too, makes the set-up anew from the bare base, so what a run finds kept is what
# setup.sh makes of a bare machine today; a comment does not. The old set-ups are
# removed once no run uses them. The set-up is made in a folder named *.tmp, under the
# maker's lock, and renamed only once complete and checked.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
suite=bookworm
maker_who=fresh-setup
# shellcheck source=scripts/lib/maker.sh
. "$repo/scripts/lib/maker.sh"
maker_key_as_root=1
maker_usage='[--key | --key-of BASE-KEY REGISTRY]'

# setup_recipe BASE-KEY REGISTRY: prints what KEY is a hash of: this tree's set-up code,
# the base's key and the file REGISTRY.
setup_recipe() {
  local base_key=$1 registry=$2
  [[ -n "$base_key" && -s "$registry" ]] || { say "FAILED: no base key, or nothing in $registry"; return 1; }
  echo "base: $suite minbase $base_key"
  kept_file "$repo/scripts/setup.sh"
  kept_code zh_cn_locale_listed
  cat "$registry"
}

# registry_now ROOT: prints what the registry serves a bare root now, seen from ROOT, a
# bare base just unpacked (and changed: it is thrown away after): the root's apt sources
# and settings (a line per file: its path and sha256), then what apt would install of
# setup.sh's packages, and at which versions ("Inst" lines).
registry_now() {
  local root=$1 packages=() prepare=: f
  mapfile -t packages < <("$repo/scripts/setup.sh" --packages)
  ((${#packages[@]})) || { say "FAILED: scripts/setup.sh --packages named no packages"; return 1; }
  # setup.sh adds the architecture before it installs a package of it.
  [[ " ${packages[*]} " != *:i386\ * ]] || prepare='dpkg --add-architecture i386'
  # By their hashes: a setting may hold what is no one's to read in a log (a proxy's
  # address, say).
  for f in "$root"/etc/apt/sources.list "$root"/etc/apt/sources.list.d/* "$root"/etc/apt/apt.conf.d/*; do
    [[ ! -f "$f" ]] || echo "${f#"$root"} $(sha256sum <"$f" | cut -d' ' -f1)"
  done
  # shellcheck disable=SC2016 # the inner shell's own "$@"
  run_waited "$repo/scripts/in-root.sh" "$root" bash -c "set -e; $prepare"'
    apt-get update -qq
    apt-get -s -qq install --no-install-recommends "$@"' apt "${packages[@]}" >"$root.simulated" ||
    { cat "$root.simulated" >&2; say "FAILED: apt could not tell what it would install"; return 1; }
  grep '^Inst ' "$root.simulated" | sort || { say "FAILED: apt would install nothing"; return 1; }
}

# recipe_now: setup_recipe of this machine now, asking the registry from a throw-away
# root in a work folder of its own, removed as it ends.
recipe_now() (
  local base base_key
  trap work_remove EXIT
  base=$("$repo/scripts/debian-base.sh" "$suite") || die "the bare $suite base could not be made"
  base_key=$(sha256sum "$base" | cut -d' ' -f1)
  work_folder setup
  "$repo/scripts/debian-base.sh" unpack "$suite" "$work/probe" || die "the bare $suite base could not be unpacked"
  registry_now "$work/probe" >"$work/registry" || exit 1
  setup_recipe "$base_key" "$work/registry"
)

# setup_made FOLDER: kept_make's maker: the bare base unpacked in FOLDER/root, and
# scripts/setup.sh's installation done there, checked; its log in FOLDER/setup.log.
setup_made() {
  local folder=$1 root=$1/root job=/tmp/quolmar-setup packages installed
  say "making the bare root's set-up $kept (once per change)"
  "$repo/scripts/debian-base.sh" unpack "$suite" "$root" || die "the bare $suite base could not be unpacked"
  # setup.sh runs from a copy of scripts/ in the root, removed after: the root holds what
  # it installed, and nothing of this tree. The packages come through this machine's
  # download folder, as in the bare-root check, so that nothing is fetched twice.
  mkdir -p "$root$job"
  cp -R "$repo/scripts" "$root$job/"
  run_waited "$repo/scripts/in-root.sh" --bind /var/cache/apt/archives "$root" bash -c "cd $job && scripts/setup.sh" \
    >"$folder/setup.log" 2>&1 || { tail -n 20 "$folder/setup.log" >&2; die "scripts/setup.sh failed in the root (its log's end is above)"; }
  rm -rf "${root:?}$job"
  # Checked: every package setup.sh names is installed there.
  mapfile -t packages < <("$repo/scripts/setup.sh" --packages)
  # shellcheck disable=SC2016 # dpkg-query's field syntax
  installed=$(run_waited "$repo/scripts/in-root.sh" "$root" dpkg-query -W -f='${Status}\n' "${packages[@]}") ||
    die "dpkg-query in the root failed"
  (($(grep -cx 'install ok installed' <<<"$installed") == ${#packages[@]})) ||
    die "the root lacks some of setup.sh's packages: $(grep -vx 'install ok installed' <<<"$installed" | sort | uniq -c | xargs)"
  # shellcheck source=/dev/null # the root's own, made just now
  kept_notes+=("release: $(. "$root/etc/os-release" && echo "$PRETTY_NAME")"
    "set-up log: $(grep -c '' "$folder/setup.log") lines, kept beside" "size: $(du -sh "$root" | cut -f1)"
    "packages: ${packages[*]}")
}

if [[ "${1:-}" == --key-of ]]; then
  (($# == 3)) || { echo "usage: $0 --key-of BASE-KEY REGISTRY" >&2; exit 2; }
  maker_key setup_recipe "$2" "$3"
  exit
fi
maker_main "$suite-setup" recipe_now setup_made "$@"
echo "$kept"
