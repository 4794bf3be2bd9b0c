# Sourced: what every maker of a thing kept in /var/cache/quolmar-afk shares (the bare
# base, scripts/debian-base.sh; the bare root's set-up, tests/fresh/make-setup.sh; the
# emulated machine's image, tests/vm/make-image.sh; the Wine 10 root,
# tests/wine10/make-root.sh): the libraries it needs, and its command line.
#
#   maker_main NAME RECIPE MADE [--key]
#       With --key, prints the key, a hash (kept_key) of what the function RECIPE prints,
#       and ends the script, making nothing. Without, as root and with maker_tools
#       installed, sets kept to the folder NAME-KEY, made by the function MADE
#       (kept_make) unless it is kept already; the caller prints it. Whatever ends the
#       script, its EXIT trap ends what MADE started and removes its work folder and
#       what it made half.
#   maker_key RECIPE [ARG...]
#                        prints the key of what RECIPE ARG... prints, and nothing when
#                        it fails (its status)
#   maker_tools          the programs the maker needs (mmdebstrap unless it says more)
#   maker_key_as_root    1 where RECIPE itself needs root (it asks a throw-away root)
#   maker_usage          the maker's arguments, for its usage line
#   say, die             the maker's messages, named maker_who
maker_lib=$(dirname "${BASH_SOURCE[0]}")
# shellcheck source=scripts/lib/process.sh
. "$maker_lib/process.sh"
# shellcheck source=scripts/lib/root-mounts.sh
. "$maker_lib/root-mounts.sh"
# shellcheck source=scripts/lib/root-install.sh
. "$maker_lib/root-install.sh"
# shellcheck source=scripts/lib/kept.sh
. "$maker_lib/kept.sh"
# shellcheck source=scripts/lib/work-folder.sh
. "$maker_lib/work-folder.sh"

maker_who=${maker_who:-$(basename "$0" .sh)}
maker_tools=(mmdebstrap)
maker_key_as_root=0
maker_usage='[--key]'

say() { echo "$maker_who: $*" >&2; }
die() { say "FAILED: $*"; exit 1; }

maker_main() {
  local name=$1 recipe=$2 made=$3 tool key
  shift 3
  case ${1:-} in --key | '') ;; *) echo "usage: $0 $maker_usage" >&2; exit 2 ;; esac
  # The key alone, where it needs no root, needs neither root nor the tools: the
  # harness's tests check what changes it.
  if [[ "${1:-}" == --key && "$maker_key_as_root" != 1 ]]; then
    maker_key "$recipe"
    exit
  fi
  [[ $(id -u) -eq 0 ]] || die "needs root (it makes a Debian root: mmdebstrap, chroot, mount)"
  for tool in "${maker_tools[@]}"; do
    command -v "$tool" >/dev/null || die "$tool is not installed (scripts/setup.sh)"
  done
  trap 'run_waited_end; work_remove; kept_unmade' EXIT
  trap 'exit 130' INT TERM HUP
  key=$(maker_key "$recipe")
  if [[ "${1:-}" == --key ]]; then
    echo "$key"
    exit 0
  fi
  # Plainly, never under if, || or &&: errexit must hold inside MADE (kept.sh).
  kept_make "$name" "$key" "$made"
}

maker_key() {
  local key
  # errexit, which a command substitution drops: a step of the recipe that fails fails
  # the key, rather than hashing what it printed before.
  key=$(set -e; "$@" | kept_key) || return
  echo "$key"
}
